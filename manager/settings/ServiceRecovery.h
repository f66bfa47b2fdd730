#pragma once
// The server service's recovery, as the service manager keeps it: what it does when the service fails. The
// settings dialog's check box sets "restart after 60 s for the first two failures, nothing after that, the count
// reset after a day", and the stop notice says whether a stop it saw will be followed by a restart.
#include <windows.h>
#include <winsvc.h>

#include <string>
#include <vector>

// What a service's failure actions amount to.
struct TServiceRecovery {
  bool Known = false;                // the service manager answered both queries
  bool Restarts = false;             // the first failure restarts the service
  bool OnNonCrashFailures = false;   // the actions also follow a stop with an error exit code
};

// The actions the check box sets, in failure order, and their reset period in seconds.
std::vector<SC_ACTION> RecoveryRestartActions();
inline constexpr DWORD kRecoveryResetSeconds = 24 * 60 * 60;

// Restarts when the first action is a restart: what the service console calls "First failure: Restart".
bool ActionsRestart(const SERVICE_FAILURE_ACTIONSW& actions);

// Reads the service's failure actions and their flag (QueryServiceConfig2W). Unknown when the service cannot be
// opened or either query is refused (Wine's service manager answers ERROR_INVALID_LEVEL to both).
TServiceRecovery ReadServiceRecovery(const std::wstring& serviceName);

// Sets (restart) or clears the failure actions and their flag (ChangeServiceConfig2W). False, with the API's
// error in GetLastError, when the service cannot be opened or either change is refused.
bool WriteServiceRecovery(const std::wstring& serviceName, bool restart);

// Whether the service manager restarts a service that stopped with this exit code (the status's
// dwWin32ExitCode): a process that ended without reporting a stop reads ERROR_PROCESS_ABORTED, which starts the
// actions; any other error exit only with the flag; a clean stop never.
bool StopLeadsToRestart(const TServiceRecovery& recovery, DWORD exitCode);

// The exit code of a stopped service as the service manager reports it; NO_ERROR when it cannot be read.
DWORD ServiceStopExitCode(const std::wstring& serviceName);
