#include "commands/Commands.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>

#include "Application.h"
#include "Errors.h"
#include "FileUtils.h"
#include "Handles.h"
#include "InstallContract.h"
#include "ServiceUtils.h"
#include "WorkerThread.h"
#include "app/ServiceOperations.h"
#include "commands/BackupNaming.h"
#include "commands/CommandConsole.h"
#include "elevation/UACUtils.h"
#include "localisation/Language.h"
#include "localisation/MessageTexts.h"
#include "localisation/ResourceStrings.h"
#include "localisation/TextFormat.h"
#include "maintenance/Backup.h"
#include "maintenance/HeapDump.h"
#include "maintenance/MaintenanceTexts.h"
#include "maintenance/ThreadDump.h"
#include "model/ManagerModel.h"

namespace {

// Held by the command that changes something, for its whole run: a second one refuses while it is there. In the
// machine-wide namespace, as the services are the machine's.
constexpr wchar_t kCommandMutexName[] = L"Global\\TarnholtServerManagerCommand";

// A service that stays in one pending state with the same check point this long (or twice its wait hint, when
// that is longer) is taken for stuck.
constexpr DWORD kLeastPatienceMs = 5000;
// How long the command waits for a worker to finish after it closed its dialog (it only reports by then).
constexpr DWORD kWorkerEndMs = 60000;

struct TSwitchName {
  const wchar_t* Name;
  TCommandKind Kind;
};
constexpr TSwitchName kCommands[] = {
    {L"?", TCommandKind::Usage},          {L"status", TCommandKind::Status},
    {L"start", TCommandKind::Start},      {L"stop", TCommandKind::Stop},
    {L"restart", TCommandKind::Restart},  {L"backup", TCommandKind::Backup},
    {L"heapdump", TCommandKind::HeapDump}, {L"threaddump", TCommandKind::ThreadDump},
};
constexpr const wchar_t* kStartupSwitches[] = {L"elevate", L"background", L"settings", L"lang_dumpx"};

bool IsSwitch(const std::wstring& argument) {
  return argument.size() > 1 && (argument[0] == L'/' || argument[0] == L'-');
}

std::wstring SwitchName(const std::wstring& argument) {
  std::wstring name = argument.substr(1);
  for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(c));
  return name;
}

std::wstring DisplayName(int row) {
  return row == 0 ? Text(L"TMainFormListServices0", L"Quorbin Server")
                  : Text(L"TMainFormListServices1", L"MySQL Server");
}

int StateOf(const wchar_t* service) {
  return TServiceUtils::IsServiceInstalled(service) ? TServiceUtils::ServiceGetStatus(service) : SERVICE_NOT_INSTALLED;
}

void PrintUsage(TCommandConsole& console, bool asFailure) {
  // The commands themselves are not translated, only what they do.
  struct TUsageLine {
    const wchar_t* Command;
    const TMessageText& Does;
  };
  static const TUsageLine kLines[] = {
      {L"/status", kCmdUsageStatus},   {L"/start", kCmdUsageStart},           {L"/stop", kCmdUsageStop},
      {L"/restart", kCmdUsageRestart}, {L"/backup FILE [/keep N]", kCmdUsageBackup},
      {L"/heapdump", kCmdUsageHeapdump}, {L"/threaddump", kCmdUsageThreaddump}, {L"/?", kCmdUsageHelp},
  };
  std::wstring text = MessageText(kCmdUsage);
  for (const TUsageLine& line : kLines) {
    std::wstring command = line.Command;
    command.resize(std::max<size_t>(command.size() + 2, 24), L' ');
    text += L"\n  " + command + MessageText(line.Does);
  }
  text += L"\n" + MessageText(kCmdUsageAdmin);
  // The list goes out in one piece, so it is not mixed with another writer's lines.
  if (asFailure)
    console.Err(text);
  else
    console.Out(text);
}

// Watches a service while a command waits for an operation's worker: false once the service has stayed in one
// pending state without its check point moving for the patience (the worker would wait for ever).
class TPendingWatch {
public:
  explicit TPendingWatch(const wchar_t* service) : _service(service) {}
  bool operator()() {
    SERVICE_STATUS status{};
    if (!Query(status) || !IsPending(status.dwCurrentState)) {
      _since = 0;
      return true;
    }
    ULONGLONG now = GetTickCount64();
    if (_since == 0 || status.dwCurrentState != _last.dwCurrentState || status.dwCheckPoint != _last.dwCheckPoint) {
      _last = status;
      _since = now;
      return true;
    }
    const ULONGLONG patience = std::max<ULONGLONG>(kLeastPatienceMs, 2ull * status.dwWaitHint);
    if (now - _since < patience) return true;
    StuckState = status.dwCurrentState;
    StuckSeconds = (now - _since) / 1000;
    return false;
  }
  DWORD StuckState = 0;
  ULONGLONG StuckSeconds = 0;

private:
  static bool IsPending(DWORD state) {
    return state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING || state == SERVICE_CONTINUE_PENDING ||
           state == SERVICE_PAUSE_PENDING;
  }
  bool Query(SERVICE_STATUS& status) const {
    TUniqueService manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) return false;
    TUniqueService service(OpenServiceW(manager.get(), _service, SERVICE_QUERY_STATUS));
    return service && QueryServiceStatus(service.get(), &status);
  }

  const wchar_t* _service;
  SERVICE_STATUS _last{};
  ULONGLONG _since = 0;
};

// What a command that runs an operation of the window shares.
struct TCommandRun {
  TCommandConsole& Console;
  TManagerModel& Model;
  TConsoleOperationDialog& Dialog;
  TPendingWatch Watch{InstallContract::kServerService};

  TCommandRun(TCommandConsole& console, TManagerModel& model, TConsoleOperationDialog& dialog)
      : Console(console), Model(model), Dialog(dialog) {
    Dialog.Watch = [this] { return Watch(); };
  }

  // After the dialog's wait: the code for a service that stopped answering (its worker is left to the end of the
  // process), else waits for the worker's last reports and gives 0.
  int AfterWait() {
    if (Dialog.GivenUp()) {
      const bool starting =
          Watch.StuckState == SERVICE_START_PENDING || Watch.StuckState == SERVICE_CONTINUE_PENDING;
      const std::wstring state = starting ? MessageText(kCmdStateStarting)
                                          : MessageText(kCmdStateStopping);
      Console.Err(FormatText(MessageText(kCmdServiceStuck),
                             {DisplayName(0), state, std::to_wstring(Watch.StuckSeconds)}));
      return CommandExit::NoResponse;
    }
    TWorkerThread::WaitForAll(kWorkerEndMs);
    return CommandExit::Done;
  }

  void PrintServerState() {
    Console.Out(ServiceStatusLine(0, StateOf(InstallContract::kServerService), Model.JavaPort()));
  }

  int Outcome() const { return Console.FailureReported() ? CommandExit::Failed : CommandExit::Done; }
};

int RunServiceCommand(TCommandRun& run, TCommandKind kind) {
  if (kind == TCommandKind::Restart)
    RunServiceRestartOf(run.Model, run.Dialog, 0, DisplayName(0));
  else
    RunServiceStartOrStop(run.Model, run.Dialog, 0, DisplayName(0), kind == TCommandKind::Start);
  if (int stuck = run.AfterWait()) return stuck;
  run.PrintServerState();
  return run.Outcome();
}

// The file names (no folders) of a folder.
std::vector<std::wstring> FileNamesIn(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data{};
  TUniqueFind find(FindFirstFileW((folder + L"*").c_str(), &data));
  if (!find) return names;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(data.cFileName);
  } while (FindNextFileW(find.get(), &data));
  return names;
}

// Deletes the older dated backups beyond `keep`; false when one could not be deleted.
bool KeepNewest(TCommandConsole& console, const std::wstring& folder, const std::wstring& newName, int keep) {
  bool allGone = true;
  for (const std::wstring& name : BackupsBeyondKeep(FileNamesIn(folder), newName, keep)) {
    const std::wstring path = folder + name;
    if (DeleteFileW(path.c_str())) {
      console.Out(FormatText(MessageText(kCmdBackupDeleted), {path}));
    } else {
      allGone = false;
      console.Err(FormatText(MessageText(kCmdBackupCannotDelete), {path}) +
                  L" " + SystemErrorText(GetLastError()));
    }
  }
  return allGone;
}

int RunBackup(TCommandRun& run, const TCommandRequest& request, const std::wstring& managerFolder) {
  TCommandConsole& console = run.Console;
  SYSTEMTIME now{};
  GetLocalTime(&now);
  const std::wstring file = FullPathOrSame(ExpandBackupDate(request.File, now));
  const std::wstring name = file.substr(file.find_last_of(L"\\/") + 1);
  const std::wstring folder = file.substr(0, file.size() - name.size());  // with its separator; empty for none
  if (IsPathChangedByCommandProcessor(file)) {
    console.Err(FormatText(Text(L"res_backup_path_refused",
                                L"The backup cannot be written to %s: the command processor would change the "
                                L"characters %% and ! in its path. Choose another name or folder."),
                           {file}));
    return CommandExit::BadCommand;
  }
  if (request.Keep > 0 && !IsDatedBackupName(name)) {
    console.Err(FormatText(MessageText(kCmdKeepNeedsDatedName),
                           {file}));
    return CommandExit::BadCommand;
  }
  if (folder.empty() || !FolderExists(folder)) {
    console.Err(FormatText(MessageText(kCmdBackupNoFolder), {folder}));
    return CommandExit::PathNotFound;
  }
  if (name.empty() || FolderExists(file)) {
    console.Err(FormatText(MessageText(kCmdBackupIsFolder), {file}));
    return CommandExit::BadCommand;
  }
  // The script's own complaint about an unwritable folder would come after the server was stopped.
  const std::wstring probe = folder + L"~otmanager-" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  TUniqueFile writable(CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (!writable) {
    console.Err(FormatText(MessageText(kCmdBackupFolderNotWritable),
                           {folder}) +
                L" " + SystemErrorText(GetLastError()));
    return CommandExit::Failed;
  }
  writable.reset();

  // Lives until the process ends: a worker given up on (a server that does not respond) may still write to it.
  static TBackupOutcome outcome;
  if (!RunBackupInto(run.Dialog, managerFolder, DisplayName(0), file, &run.Model.Operations, &run.Model.Host,
                     &outcome)) {
    console.Err(Text(L"res_backup_running",
                     L"A backup is being made. Wait until it has finished before you start another one."));
    return CommandExit::Busy;
  }
  if (int stuck = run.AfterWait()) return stuck;

  // The worker's messages have been printed; what they mean for the file comes from its outcome. A server that did
  // not start again after a good backup fails the command, but the backup stands and counts for /keep.
  if (!outcome.Ended || !outcome.ScriptRan) {
    run.PrintServerState();
    return CommandExit::Failed;
  }
  if (outcome.ScriptFailed) {
    // A dated file of a failed backup must not count as a backup for a later /keep.
    if (IsDatedBackupName(name) && FileExists(file)) {
      const std::wstring failed = file + L".failed";
      if (MoveFileExW(file.c_str(), failed.c_str(), 0))
        console.Err(FormatText(MessageText(kCmdBackupFailedRenamed),
                               {failed}));
    }
    run.PrintServerState();
    return CommandExit::Failed;
  }
  if (!FileExists(file)) {
    console.Err(FormatText(MessageText(kCmdBackupNoFile), {file}));
    run.PrintServerState();
    return CommandExit::Failed;
  }
  console.Out(FormatText(MessageText(kCmdBackupWritten), {file}));
  if (request.Keep > 0) KeepNewest(console, folder, name, request.Keep);
  run.PrintServerState();
  return run.Outcome();
}

int RunDump(TCommandRun& run, bool heap, const std::wstring& managerFolder) {
  THeapDumpOptions options;
  options.Folder = managerFolder;
  options.Host = &run.Model.Host;
  std::wstring made;
  options.OpenFolder = [&made](const std::wstring& path) { made = path; };
  TJcmdTarget target;
  if (!CheckJcmdTarget(nullptr, options, heap ? kHeapDumpCheckTexts : kThreadDumpCheckTexts, target))
    return CommandExit::Failed;
  run.Dialog.Watch = nullptr;
  if (heap)
    StartHeapDump(run.Dialog, target, options);
  else
    StartThreadDump(run.Dialog, target, options);
  TWorkerThread::WaitForAll(kWorkerEndMs);
  if (run.Console.FailureReported() || made.empty()) return CommandExit::Failed;
  run.Console.Out(made);
  return CommandExit::Done;
}

int Run(TCommandConsole& console, const TCommandRequest& request, const std::wstring& managerFolder) {
  if (request.Kind == TCommandKind::Usage) {
    PrintUsage(console, false);
    return CommandExit::Done;
  }
  if (request.Kind == TCommandKind::Invalid) {
    console.Err(request.Problem);
    PrintUsage(console, true);
    return CommandExit::BadCommand;
  }
  TManagerModel model(managerFolder);
  model.ReloadJavaPort();
  if (request.Kind == TCommandKind::Status) {
    const int server = StateOf(InstallContract::kServerService);
    const int database = StateOf(InstallContract::kDatabaseService);
    console.Out(ServiceStatusLine(0, server, model.JavaPort()));
    console.Out(ServiceStatusLine(1, database, model.JavaPort()));
    return StatusExitCode(server, database);
  }

  if (!TUACUtils::IsElevated()) {
    console.Err(MessageText(kCmdAdminRequired));
    return CommandExit::AccessDenied;
  }
  TUniqueHandleNull busy(CreateMutexW(nullptr, TRUE, kCommandMutexName));
  if (!busy || GetLastError() == ERROR_ALREADY_EXISTS) {
    console.Err(MessageText(kCmdBusy));
    return CommandExit::Busy;
  }

  // No Initialize of the application object: without its windows the workers' synchronous calls run on their own
  // threads (the console's dialog takes them from any thread), and the command makes no window at all.
  TConsoleOperationDialog dialog(console);
  TCommandRun run(console, model, dialog);
  switch (request.Kind) {
    case TCommandKind::Start:
    case TCommandKind::Stop:
    case TCommandKind::Restart:
      return RunServiceCommand(run, request.Kind);
    case TCommandKind::Backup:
      return RunBackup(run, request, managerFolder);
    case TCommandKind::HeapDump:
      return RunDump(run, true, managerFolder);
    case TCommandKind::ThreadDump:
      return RunDump(run, false, managerFolder);
    default:
      return CommandExit::BadCommand;
  }
}

}  // namespace

TCommandRequest ParseCommandLine(const std::vector<std::wstring>& arguments) {
  TCommandRequest request;
  auto invalid = [](const std::wstring& problem) {
    TCommandRequest refused;
    refused.Kind = TCommandKind::Invalid;
    refused.Problem = problem;
    return refused;
  };
  bool startupSwitch = false, stray = false, keepGiven = false;
  std::wstring strayArgument;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::wstring& argument = arguments[i];
    if (!IsSwitch(argument)) {
      if (!stray) strayArgument = argument;
      stray = true;
      continue;
    }
    const std::wstring name = SwitchName(argument);
    if (std::find_if(std::begin(kStartupSwitches), std::end(kStartupSwitches),
                     [&](const wchar_t* s) { return name == s; }) != std::end(kStartupSwitches)) {
      startupSwitch = true;
      continue;
    }
    if (name == L"keep") {
      if (keepGiven) return invalid(MessageText(kCmdTwice));
      keepGiven = true;
      if (i + 1 >= arguments.size() || !ParseKeepCount(arguments[i + 1], request.Keep))
        return invalid(FormatText(MessageText(kCmdKeepInvalid),
                                  {std::to_wstring(kMaxKeptBackups)}));
      ++i;
      continue;
    }
    auto command = std::find_if(std::begin(kCommands), std::end(kCommands),
                                [&](const TSwitchName& c) { return name == c.Name; });
    if (command == std::end(kCommands))
      return invalid(FormatText(MessageText(kCmdUnknownSwitch), {argument}));
    if (request.Kind != TCommandKind::None)
      return invalid(MessageText(kCmdOneCommand));
    request.Kind = command->Kind;
    if (request.Kind == TCommandKind::Backup) {
      if (i + 1 >= arguments.size() || IsSwitch(arguments[i + 1]) || arguments[i + 1].empty())
        return invalid(MessageText(kCmdBackupNeedsFile));
      request.File = arguments[++i];
    }
  }
  if (request.Kind == TCommandKind::None) {
    if (keepGiven) return invalid(MessageText(kCmdKeepWithoutBackup));
    return request;  // the tray program; stray arguments are ignored there
  }
  if (keepGiven && request.Kind != TCommandKind::Backup)
    return invalid(MessageText(kCmdKeepWithoutBackup));
  if (startupSwitch)
    return invalid(MessageText(kCmdWithStartupSwitch));
  if (stray) return invalid(FormatText(MessageText(kCmdStrayArgument), {strayArgument}));
  return request;
}

int RunCommand(const std::vector<std::wstring>& arguments, const std::wstring& managerFolder) {
  TCommandConsole console;
  console.TakeMessageBoxes();
  try {
    // The interface language the administrator chose, as the settings dialog stored it.
    LoadSelectedLanguage(managerFolder);
  } catch (const std::exception&) {
    // A broken language value: the built-in texts serve.
  }
  try {
    return Run(console, ParseCommandLine(arguments), managerFolder);
  } catch (const std::exception& error) {
    console.Err(ErrorText(error));
    return CommandExit::Failed;
  }
}

std::wstring ServiceStatusLine(int row, int state, const TJavaPortInfo& javaPort) {
  const std::wstring name = DisplayName(row);
  switch (state) {
    case SERVICE_NOT_INSTALLED:
      return FormatText(MessageText(kCmdStatusNotInstalled), {name});
    case SERVICE_STOPPED:
      return FormatText(MessageText(kCmdStatusStopped), {name});
    case SERVICE_START_PENDING:
      return FormatText(MessageText(kCmdStatusStarting), {name});
    case SERVICE_STOP_PENDING:
      return FormatText(MessageText(kCmdStatusStopping), {name});
    case SERVICE_RUNNING:
      break;
    default:
      return FormatText(MessageText(kCmdStatusPaused), {name});
  }
  std::vector<std::wstring> ports;
  if (row == 0) {
    if (javaPort.HttpEnabled) ports.push_back(std::to_wstring(javaPort.HttpPort) + L" (HTTP)");
    if (javaPort.HttpsEnabled) ports.push_back(std::to_wstring(javaPort.HttpsPort) + L" (HTTPS)");
  }
  if (ports.empty()) return FormatText(MessageText(kCmdStatusRunning), {name});
  if (ports.size() == 1)
    return FormatText(MessageText(kCmdStatusRunningOnPort), {name, ports[0]});
  return FormatText(MessageText(kCmdStatusRunningOnPorts),
                    {name, ports[0] + L", " + ports[1]});
}

int StatusExitCode(int serverState, int databaseState) {
  if (serverState == SERVICE_NOT_INSTALLED || databaseState == SERVICE_NOT_INSTALLED) return CommandExit::NotInstalled;
  if (serverState != SERVICE_RUNNING || databaseState != SERVICE_RUNNING) return CommandExit::NotRunning;
  return CommandExit::Done;
}
