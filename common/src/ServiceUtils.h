#pragma once
// Control of Windows services through the service control manager. Every function opens its own handles and
// closes them before it returns; none raises. The machine argument is empty for the local computer. How long the
// waits pause and who hears of a service that cannot be opened is the caller's choice (TServicePolicy).
#include <windows.h>
#include <winsvc.h>

#include <string>

// Service state codes: the service manager's dwCurrentState values (SERVICE_STOPPED 1 to SERVICE_PAUSED 7) and
// two of the manager's own, which TServiceUtils never returns.
constexpr int SERVICE_NOT_POLLED = -2;     // the status monitor has not polled yet
constexpr int SERVICE_NOT_INSTALLED = -1;  // IsServiceInstalled answered false at the last poll

// What a caller chooses for the waits and the failures of the service helpers.
struct TServicePolicy {
  // The longest pause between two status polls while a service is pending.
  DWORD LongestPollPause = 2000;
  // Told the Windows error code when a service cannot be opened; null: nobody is told.
  void (*OnOpenFailure)(DWORD error) = nullptr;
};

class TServiceUtils {
public:
  TServiceUtils() = delete;

  // The service exists and can be opened for status queries.
  static bool IsServiceInstalled(const std::wstring& sServiceName, const std::wstring& sMachine = {});
  // The service's dwCurrentState; SERVICE_STOPPED when the manager or the service cannot be opened or queried.
  static int ServiceGetStatus(const std::wstring& sServiceName, const std::wstring& sMachine = {});
  // Process id of the running service; 0 when it is not running or on any failure.
  static DWORD ServiceGetPid(const std::wstring& sServiceName, const std::wstring& sMachine = {});
  // The service's dwStartType; kStartTypeUnknown when the configuration cannot be read. A service that cannot be
  // opened is told to the policy's OnOpenFailure.
  static DWORD ServiceGetStartType(const std::wstring& sServiceName, const std::wstring& sMachine = {},
                                   const TServicePolicy& policy = {});
  // Changes the start type (SERVICE_AUTO_START or SERVICE_DEMAND_START) under the service database lock. False
  // when the lock cannot be had, the service cannot be opened or the change is refused.
  static bool ServiceSetStartType(const std::wstring& sServiceName, DWORD dwNewStartType,
                                  const std::wstring& sMachine = {});
  // Starts the service and waits while it is start pending; true when it reached SERVICE_RUNNING. A service that
  // is already running gives false. A service that cannot be opened is told to the policy's OnOpenFailure.
  static bool ServiceStart(const std::wstring& aServiceName, const std::wstring& aMachine = {},
                           const TServicePolicy& policy = {});
  // Sends the stop control and waits until the service stops; true when it reached SERVICE_STOPPED (a service
  // that was already stopped gives true).
  static bool ServiceStop(const std::wstring& aServiceName, const std::wstring& aMachine = {},
                          const TServicePolicy& policy = {});

  // The pause between two status polls while waiting: the service's wait hint, at most the policy's
  // LongestPollPause; a stop wait pauses at least 200 ms.
  static DWORD StartPollPause(DWORD waitHint, const TServicePolicy& policy = {});
  static DWORD StopPollPause(DWORD waitHint, const TServicePolicy& policy = {});

  static constexpr DWORD kStartTypeUnknown = 0xFFFFFFFF;
};
