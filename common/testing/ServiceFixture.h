#pragma once
// Stand-in services for tests: StandinService.exe (tools/standin-service) installed in the test's Wine prefix
// with the options given. The object removes the service when it goes: it stops it, or makes it quit when it
// refuses to stop or stays pending, waits for its process to end, and deletes it.
#include <windows.h>

#include <string>

#include "Handles.h"

class TStandinService {
public:
  // Installs an own-process, demand-start service under a name no other test or test program uses.
  explicit TStandinService(const std::wstring& options = {});
  // Installs under the given name, such as the real "Tomcat9" the programs use. Test programs running at the
  // same time take turns for a name (a machine-wide semaphore); a service a crashed test left under it is
  // removed first.
  TStandinService(const std::wstring& options, const std::wstring& name);
  // Takes the turn for the name and leaves no service under it, for a test of a program that installs the service
  // itself; the destructor removes whatever is installed under the name by then.
  struct TNotInstalled {};
  TStandinService(TNotInstalled, const std::wstring& name);
  ~TStandinService();
  TStandinService(const TStandinService&) = delete;
  TStandinService& operator=(const TStandinService&) = delete;

  const std::wstring& Name() const { return _name; }

  // StartServiceW; false with GetLastError on failure.
  bool Start();
  // Starts the service and waits until it runs; false when it did not within timeoutMs.
  bool StartAndWaitRunning(DWORD timeoutMs = 20000);
  // Sends the stop control and waits until the service reports stopped; false when it did not within timeoutMs.
  bool StopAndWaitStopped(DWORD timeoutMs = 20000);
  // Polls the service manager until the service reaches `state`; false when it did not within timeoutMs.
  bool WaitForState(DWORD state, DWORD timeoutMs);
  // The service manager's view, read directly (all zero when it cannot be queried).
  SERVICE_STATUS_PROCESS Status() const;
  DWORD StartType() const;

  // A unique service name that is not installed, for tests of unknown services.
  static std::wstring UnusedName();

private:
  void TakeTurn();
  void Install(const std::wstring& options);
  void HoldProcess();
  void Remove() noexcept;

  std::wstring _name;
  TUniqueHandleNull _nameTurn;  // the semaphore of a given name, held while installed
  TUniqueService _manager;
  TUniqueService _service;
  // Held from the moment the service runs, so the destructor can wait for the process to end.
  TUniqueHandleNull _process;
  DWORD _processId = 0;
};
