#pragma once
// Control of Windows services through the service control manager. Every function opens its own handles and
// closes them before it returns; none raises. The machine argument is empty for the local computer.
//
// In the Updater (ProgramKind) the pending waits pause up to 10000 ms per poll instead of 2000 ms, and no message
// box is shown when a service cannot be opened.
#include <windows.h>
#include <winsvc.h>

#include <string>

// Service state codes: the service manager's dwCurrentState values (SERVICE_STOPPED 1 to SERVICE_PAUSED 7) and
// two of the manager's own, which TServiceUtils never returns.
constexpr int SERVICE_NOT_POLLED = -2;     // the status monitor has not polled yet
constexpr int SERVICE_NOT_INSTALLED = -1;  // IsServiceInstalled answered false at the last poll

class TServiceUtils {
public:
  TServiceUtils() = delete;

  // The service exists and can be opened for status queries.
  static bool IsServiceInstalled(const std::wstring& sServiceName, const std::wstring& sMachine = {});
  // The service's dwCurrentState; SERVICE_STOPPED when the manager or the service cannot be opened or queried.
  static int ServiceGetStatus(const std::wstring& sServiceName, const std::wstring& sMachine = {});
  // Process id of the running service; 0 when it is not running or on any failure.
  static DWORD ServiceGetPid(const std::wstring& sServiceName, const std::wstring& sMachine = {});
  // The service's dwStartType; kStartTypeUnknown when the configuration cannot be read. The manager's build
  // shows the system's error text in a message box when the service cannot be opened.
  static DWORD ServiceGetStartType(const std::wstring& sServiceName, const std::wstring& sMachine = {});
  // Changes the start type (SERVICE_AUTO_START or SERVICE_DEMAND_START) under the service database lock. False
  // when the lock cannot be had, the service cannot be opened or the change is refused.
  static bool ServiceSetStartType(const std::wstring& sServiceName, DWORD dwNewStartType,
                                  const std::wstring& sMachine = {});
  // Starts the service and waits while it is start pending; true when it reached SERVICE_RUNNING. A service that
  // is already running gives false. The manager's build shows the system's error text in a message box when the
  // service cannot be opened.
  static bool ServiceStart(const std::wstring& aServiceName, const std::wstring& aMachine = {});
  // Sends the stop control and waits until the service stops; true when it reached SERVICE_STOPPED (a service
  // that was already stopped gives true).
  static bool ServiceStop(const std::wstring& aServiceName, const std::wstring& aMachine = {});

  // The pause between two status polls while waiting: the service's wait hint, at most 2000 ms (10000 ms in
  // the Updater); a stop wait pauses at least 200 ms.
  static DWORD StartPollPause(DWORD waitHint);
  static DWORD StopPollPause(DWORD waitHint);

  static constexpr DWORD kStartTypeUnknown = 0xFFFFFFFF;
};
