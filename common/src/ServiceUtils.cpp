/*
 * Each function connects to the service control manager, opens the service with only the rights it
 * needs, and lets TUniqueService handles close both on return. OpenService turns an empty manager
 * handle into an empty service handle, so callers test only the service. ServiceStart and
 * ServiceStop poll QueryServiceStatus, pausing by the policy, until the wait is over, a query
 * fails or the checkpoint goes backwards. Every failure becomes a plain return value rather than
 * an exception.
 */
#include "ServiceUtils.h"

#include <algorithm>
#include <vector>

#include "Errors.h"
#include "Handles.h"

namespace {

// The stop floor; it is lowered to LongestPollPause when a policy allows less, so the clamp bounds
// stay ordered.
constexpr DWORD kShortestStopPollPause = 200;

// An empty machine name becomes null, which OpenSCManagerW takes as the local computer.
const wchar_t* MachineOrNull(const std::wstring& machine) { return machine.empty() ? nullptr : machine.c_str(); }

TUniqueService OpenManager(const std::wstring& machine, DWORD access) {
  return TUniqueService(OpenSCManagerW(MachineOrNull(machine), nullptr, access));
}

TUniqueService OpenService(const TUniqueService& manager, const std::wstring& name, DWORD access) {
  if (!manager) return {};
  return TUniqueService(OpenServiceW(manager.get(), name.c_str(), access));
}

void TellOpenFailure(const TServicePolicy& policy, DWORD error) {
  if (policy.OnOpenFailure) policy.OnOpenFailure(error);
}

}  // namespace

DWORD TServiceUtils::StartPollPause(DWORD waitHint, const TServicePolicy& policy) {
  // A wait hint of 0 gives 0, for which ServiceStart skips the Sleep; a hint of 5000 under the
  // default policy gives 2000.
  return std::min(waitHint, policy.LongestPollPause);
}

DWORD TServiceUtils::StopPollPause(DWORD waitHint, const TServicePolicy& policy) {
  // With the default policy a hint of 50 gives 200 and 5000 gives 2000; a LongestPollPause of 100
  // makes both bounds 100, as std::clamp needs the low bound not above the high one.
  return std::clamp(waitHint, std::min(kShortestStopPollPause, policy.LongestPollPause), policy.LongestPollPause);
}

bool TServiceUtils::IsServiceInstalled(const std::wstring& sServiceName, const std::wstring& sMachine) {
  TUniqueService manager = OpenManager(sMachine, SC_MANAGER_CONNECT);
  // Only status rights are asked for, so a service the caller may not query reads as not
  // installed.
  return static_cast<bool>(OpenService(manager, sServiceName, SERVICE_QUERY_STATUS));
}

int TServiceUtils::ServiceGetStatus(const std::wstring& sServiceName, const std::wstring& sMachine) {
  TUniqueService manager = OpenManager(sMachine, SC_MANAGER_CONNECT);
  TUniqueService service = OpenService(manager, sServiceName, SERVICE_QUERY_STATUS);
  SERVICE_STATUS status{};
  if (!service || !QueryServiceStatus(service.get(), &status)) return SERVICE_STOPPED;
  return static_cast<int>(status.dwCurrentState);
}

DWORD TServiceUtils::ServiceGetPid(const std::wstring& sServiceName, const std::wstring& sMachine) {
  TUniqueService manager = OpenManager(sMachine, SC_MANAGER_CONNECT);
  TUniqueService service = OpenService(manager, sServiceName, SERVICE_QUERY_STATUS);
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  if (!service || !QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                        sizeof status, &needed))
    return 0;
  return status.dwProcessId;
}

DWORD TServiceUtils::ServiceGetStartType(const std::wstring& sServiceName, const std::wstring& sMachine,
                                         const TServicePolicy& policy) {
  TUniqueService manager = OpenManager(sMachine, SC_MANAGER_CONNECT);
  TUniqueService service = OpenService(manager, sServiceName, SERVICE_QUERY_CONFIG);
  if (!service) {
    // The error code is read at once, before any later call can replace it.
    TellOpenFailure(policy, GetLastError());
    return kStartTypeUnknown;
  }
  DWORD needed = 0;
  // This first call, with no buffer, only learns the size: success or any error other than
  // ERROR_INSUFFICIENT_BUFFER leaves no size to use.
  if (QueryServiceConfigW(service.get(), nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return kStartTypeUnknown;
  // QUERY_SERVICE_CONFIGW holds pointers: keep the buffer aligned for them.
  std::vector<ULONGLONG> buffer((needed + sizeof(ULONGLONG) - 1) / sizeof(ULONGLONG));
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  // The size passed is the rounded-up buffer: needed 100 bytes gives 13 elements, 104 bytes.
  if (!QueryServiceConfigW(service.get(), config, static_cast<DWORD>(buffer.size() * sizeof(ULONGLONG)), &needed))
    return kStartTypeUnknown;
  return config->dwStartType;
}

bool TServiceUtils::ServiceSetStartType(const std::wstring& sServiceName, DWORD dwNewStartType,
                                        const std::wstring& sMachine) {
  TUniqueService manager = OpenManager(sMachine, SC_MANAGER_CONNECT | SC_MANAGER_LOCK);
  if (!manager) return false;
  // The lock handle holds the database lock until the function returns, across both the open and
  // the change.
  TUniqueServiceLock lock(LockServiceDatabase(manager.get()));
  if (!lock) return false;
  // A service that cannot be opened is a change that did not happen.
  bool changed = false;
  if (TUniqueService service = OpenService(manager, sServiceName, SERVICE_CHANGE_CONFIG)) {
    // SERVICE_NO_CHANGE and the null pointers keep every other setting; only the start type is
    // written.
    changed = ChangeServiceConfigW(service.get(), SERVICE_NO_CHANGE, dwNewStartType, SERVICE_NO_CHANGE, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != FALSE;
  }
  return changed;
}

bool TServiceUtils::ServiceStart(const std::wstring& aServiceName, const std::wstring& aMachine,
                                 const TServicePolicy& policy) {
  DWORD lastState = SERVICE_STOPPED;
  TUniqueService manager = OpenManager(aMachine, SC_MANAGER_CONNECT);
  TUniqueService service = OpenService(manager, aServiceName, SERVICE_START | SERVICE_QUERY_STATUS);
  if (!service) {
    TellOpenFailure(policy, GetLastError());
    return false;
  }
  if (!StartServiceW(service.get(), 0, nullptr)) return false;
  SERVICE_STATUS status{};
  if (!QueryServiceStatus(service.get(), &status)) return false;
  lastState = status.dwCurrentState;
  // Each round remembers the checkpoint; if the next status reports a lower one the wait ends, and
  // the state last read decides the result.
  while (lastState == SERVICE_START_PENDING) {
    DWORD checkPoint = status.dwCheckPoint;
    if (DWORD pause = StartPollPause(status.dwWaitHint, policy)) Sleep(pause);
    if (!QueryServiceStatus(service.get(), &status)) break;
    lastState = status.dwCurrentState;
    if (status.dwCheckPoint < checkPoint) break;
  }
  return lastState == SERVICE_RUNNING;
}

bool TServiceUtils::ServiceStop(const std::wstring& aServiceName, const std::wstring& aMachine,
                                const TServicePolicy& policy) {
  TUniqueService manager = OpenManager(aMachine, SC_MANAGER_CONNECT);
  TUniqueService service = OpenService(manager, aServiceName, SERVICE_STOP | SERVICE_QUERY_STATUS);
  if (!service) return false;
  // A refused control still reports the service's status (stopped, for a service that is not active); for other
  // failures the status stays zero, which is no state at all.
  SERVICE_STATUS status{};
  if (!ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) return status.dwCurrentState == SERVICE_STOPPED;
  if (!QueryServiceStatus(service.get(), &status)) return false;
  // This wait runs while the state is anything but stopped, not only stop pending, and each round
  // sleeps at least the stop floor.
  while (status.dwCurrentState != SERVICE_STOPPED) {
    DWORD checkPoint = status.dwCheckPoint;
    Sleep(StopPollPause(status.dwWaitHint, policy));
    // A failed query leaves status as last read, since the result after the loop is taken from it.
    SERVICE_STATUS next{};
    if (!QueryServiceStatus(service.get(), &next)) break;
    status = next;
    if (status.dwCheckPoint < checkPoint) break;
  }
  return status.dwCurrentState == SERVICE_STOPPED;
}
