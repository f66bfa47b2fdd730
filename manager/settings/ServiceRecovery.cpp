/*
 * Reads and writes a Windows service's failure recovery settings through the service control
 * manager, and decides whether a stop will be followed by a restart. ReadServiceRecovery queries
 * the failure actions and the non-crash flag together. WriteServiceRecovery sets both from one
 * restart choice. StopLeadsToRestart combines a read result with the exit code that
 * ServiceStopExitCode reports.
 */
#include "settings/ServiceRecovery.h"

#include "Handles.h"

namespace {

constexpr DWORD kRestartDelayMs = 60 * 1000;

TUniqueService OpenServiceFor(const std::wstring& name, DWORD access) {
  // The manager handle is closed on return, and the service handle stays usable without it.
  TUniqueService manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return {};
  return TUniqueService(OpenServiceW(manager.get(), name.c_str(), access));
}

// QueryServiceConfig2W into a buffer aligned for the pointers the answer holds; empty on failure.
std::vector<ULONGLONG> QueryConfig2(SC_HANDLE service, DWORD level) {
  DWORD needed = 0;
  // The first call, made without a buffer, must fail with ERROR_INSUFFICIENT_BUFFER; success or
  // any other error gives an empty result.
  if (QueryServiceConfig2W(service, level, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return {};
  // Rounded up to whole ULONGLONGs: needed 36 gives 5 elements, i.e. 40 bytes.
  std::vector<ULONGLONG> buffer((needed + sizeof(ULONGLONG) - 1) / sizeof(ULONGLONG));
  if (!QueryServiceConfig2W(service, level, reinterpret_cast<BYTE*>(buffer.data()),
                            static_cast<DWORD>(buffer.size() * sizeof(ULONGLONG)), &needed))
    return {};
  return buffer;
}

}  // namespace

std::vector<SC_ACTION> RecoveryRestartActions() {
  // Without the last entry the service manager would repeat the last restart for every later failure.
  return {{SC_ACTION_RESTART, kRestartDelayMs}, {SC_ACTION_RESTART, kRestartDelayMs}, {SC_ACTION_NONE, 0}};
}

bool ActionsRestart(const SERVICE_FAILURE_ACTIONSW& actions) {
  return actions.cActions > 0 && actions.lpsaActions && actions.lpsaActions[0].Type == SC_ACTION_RESTART;
}

TServiceRecovery ReadServiceRecovery(const std::wstring& serviceName) {
  TServiceRecovery recovery;
  TUniqueService service = OpenServiceFor(serviceName, SERVICE_QUERY_CONFIG);
  if (!service) return recovery;
  std::vector<ULONGLONG> actions = QueryConfig2(service.get(), SERVICE_CONFIG_FAILURE_ACTIONS);
  std::vector<ULONGLONG> flag = QueryConfig2(service.get(), SERVICE_CONFIG_FAILURE_ACTIONS_FLAG);
  // Known stays false unless both queries worked; Restarts then looks only at the first action.
  if (actions.empty() || flag.empty()) return recovery;
  recovery.Known = true;
  recovery.Restarts = ActionsRestart(*reinterpret_cast<const SERVICE_FAILURE_ACTIONSW*>(actions.data()));
  recovery.OnNonCrashFailures =
      reinterpret_cast<const SERVICE_FAILURE_ACTIONS_FLAG*>(flag.data())->fFailureActionsOnNonCrashFailures != FALSE;
  return recovery;
}

bool WriteServiceRecovery(const std::wstring& serviceName, bool restart) {
  // A restart action needs the right to start the service as well.
  TUniqueService service = OpenServiceFor(serviceName, SERVICE_CHANGE_CONFIG | SERVICE_START);
  if (!service) return false;
  std::vector<SC_ACTION> actions = restart ? RecoveryRestartActions() : std::vector<SC_ACTION>{};
  SC_ACTION none{SC_ACTION_NONE, 0};
  SERVICE_FAILURE_ACTIONSW failure{};
  // Not restarting writes a reset period of zero and an empty action list.
  failure.dwResetPeriod = restart ? kRecoveryResetSeconds : 0;
  failure.cActions = static_cast<DWORD>(actions.size());
  // An empty list with a non-null pointer deletes the actions; a null pointer would leave them as they are.
  failure.lpsaActions = actions.empty() ? &none : actions.data();
  if (!ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_FAILURE_ACTIONS, &failure)) return false;
  // The non-crash flag follows restart, so with restart on, a stop with an error exit code also
  // triggers the actions.
  SERVICE_FAILURE_ACTIONS_FLAG flag{restart ? TRUE : FALSE};
  return ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &flag) != FALSE;
}

bool StopLeadsToRestart(const TServiceRecovery& recovery, DWORD exitCode) {
  if (!recovery.Restarts || exitCode == NO_ERROR) return false;
  // ERROR_PROCESS_ABORTED restarts even without the flag; any other non-zero code restarts only
  // when OnNonCrashFailures is set.
  return exitCode == ERROR_PROCESS_ABORTED || recovery.OnNonCrashFailures;
}

DWORD ServiceStopExitCode(const std::wstring& serviceName) {
  TUniqueService service = OpenServiceFor(serviceName, SERVICE_QUERY_STATUS);
  SERVICE_STATUS status{};
  // An unopenable service or unreadable status counts as a clean stop (NO_ERROR), so
  // StopLeadsToRestart then returns false.
  if (!service || !QueryServiceStatus(service.get(), &status)) return NO_ERROR;
  return status.dwWin32ExitCode;
}
