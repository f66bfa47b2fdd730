#pragma once
// OtManager's command-line commands: the window's operations for scripts and scheduled tasks, run without any
// window, without the single-instance mutex and without the stop event, so a manager in the tray goes on as it
// was. Output goes to TCommandConsole, in the interface language; the exit code tells the outcome:
//
//   /status                 one line per managed service; 0 both run, 1 one does not run, 2 one is not installed
//   /start /stop /restart   the server's service, with the window's workers and messages; 0 done, 1 failed
//   /backup FILE [/keep N]  the backup into FILE (with "<date>" in it replaced, see BackupNaming.h); /keep then
//                           deletes the older dated backups of FILE's folder beyond the newest N
//   /heapdump /threaddump   the dumps of the settings dialog; the path of the file made is printed
//   /?                      the list of commands; 0
//
// Refusals: a command line that is not one of these (an unknown switch, a missing or bad value) gives the list and
// 87; a command that would change something in a process that is not elevated gives "Administrator rights are
// required" and 5; a command while another one runs gives 170; a service that stays pending without progress
// gives 1053; a backup folder that does not exist gives 3.
#include <string>
#include <vector>

#include "connector/JavaPort.h"

namespace CommandExit {
inline constexpr int Done = 0;
inline constexpr int Failed = 1;
inline constexpr int NotRunning = 1;
inline constexpr int NotInstalled = 2;
inline constexpr int PathNotFound = 3;     // ERROR_PATH_NOT_FOUND
inline constexpr int AccessDenied = 5;     // ERROR_ACCESS_DENIED
inline constexpr int BadCommand = 87;      // ERROR_INVALID_PARAMETER
inline constexpr int Busy = 170;           // ERROR_BUSY
inline constexpr int NoResponse = 1053;    // ERROR_SERVICE_REQUEST_TIMEOUT
}  // namespace CommandExit

enum class TCommandKind { None, Usage, Status, Start, Stop, Restart, Backup, HeapDump, ThreadDump, Invalid };

struct TCommandRequest {
  TCommandKind Kind = TCommandKind::None;
  std::wstring File;  // /backup
  int Keep = 0;       // /keep; 0 without it
  std::wstring Problem;  // Invalid: what is wrong, for the message before the list
};

// Reads the arguments (the program name excluded). None: no command, the manager starts as a tray program with the
// start-up switches elevate, background, settings and lang_dumpx (other arguments that are not switches are
// ignored, as ever). A switch is "/" or "-" and its name, letter case ignored. Invalid: an unknown switch, two
// commands, a command with start-up switches or stray arguments, /backup without a file, /keep without /backup or
// with anything but a whole number from 1 to 9999.
TCommandRequest ParseCommandLine(const std::vector<std::wstring>& arguments);

// Loads the selected interface language, reads the arguments (ParseCommandLine, so its refusals speak that
// language too) and runs their command in this process; gives the exit code. For arguments that hold a command
// (ParseCommandLine's kind is not None). `managerFolder` is the manager's folder, ending with a backslash.
int RunCommand(const std::vector<std::wstring>& arguments, const std::wstring& managerFolder);

// The /status line of a managed service's row for its state (SERVICE_NOT_INSTALLED for a missing one), the server's
// with its ports from the connector record when it runs.
std::wstring ServiceStatusLine(int row, int state, const TJavaPortInfo& javaPort);
// The exit code of /status for the two states.
int StatusExitCode(int serverState, int databaseState);
