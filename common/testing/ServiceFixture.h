#pragma once
// Stand-in services for tests: StandinService.exe installed in the test's Wine prefix under a name no other test
// program uses, with the options given (see tools/standin-service). The object removes the service when it goes,
// after stopping it (or ending its process when it will not stop) and waiting for its process to end.
#include <windows.h>

#include <string>

#include "Handles.h"

class TStandinService {
public:
  // Installs an own-process, demand-start service running StandinService.exe with `options`.
  explicit TStandinService(const std::wstring& options = {});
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
  // The service manager's view, read directly (0 state when it cannot be queried).
  SERVICE_STATUS_PROCESS Status() const;
  DWORD StartType() const;

  // A unique service name that is not installed, for tests of unknown services.
  static std::wstring UnusedName();

private:
  void Remove() noexcept;

  std::wstring _name;
  TUniqueService _manager;
  TUniqueService _service;
  // Kept from the moment the service runs, so the destructor can wait for the process to end.
  TUniqueHandleNull _process;
};
