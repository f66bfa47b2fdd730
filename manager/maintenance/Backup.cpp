/*
 * Makes database backups. RunBackupCommand asks the user and picks a file; RunBackupInto takes a
 * file it is given. Each first takes a TBackupClaim on the process-wide backupRunning flag, so
 * only one backup runs at a time. StartBackup then takes over the operation dialog and passes the
 * claim to a TBackupThread. That thread stops the server service, runs the backup script, starts
 * the service again and reports the result, making its dialog changes through Step on the
 * interface thread. The flag is cleared either by the claim's destructor, when no worker was made,
 * or by the worker's destructor.
 */
#include "maintenance/Backup.h"

#include <atomic>
#include <cwchar>
#include <memory>

#include "Application.h"
#include "Errors.h"
#include "FileUtils.h"
#include "InstallContract.h"
#include "MessageBoxes.h"
#include "ServiceUtils.h"
#include "Threads.h"
#include "WinUtils.h"
#include "localisation/TextFormat.h"
#include "maintenance/MaintenanceTexts.h"
#include "maintenance/WorkerMessages.h"
#include "model/ManagerServicePolicy.h"

namespace {

constexpr const wchar_t* kService = InstallContract::kServerService;

// Guards saveDialogHook, which SetSaveDialogHook can replace from any thread. An empty hook means
// the system save dialog is used.
TLock saveDialogLock;
TSaveDialogHook saveDialogHook;

// True from a successful Take until the claim or worker that holds it is destroyed.
std::atomic<bool> backupRunning{false};

// The command's hold on the one backup: taken before its dialogs (another request can come from the tray while
// they are open), given up when the command ends without a worker, handed over to the worker otherwise.
class TBackupClaim {
public:
  bool Take() {
    bool expected = false;
    // Only a caller that finds false sets true, so a second Take fails until the first holder
    // gives the flag back.
    _held = backupRunning.compare_exchange_strong(expected, true);
    return _held;
  }
  // After this the destructor leaves the flag alone, and the worker's destructor clears it.
  void HandOver() { _held = false; }
  ~TBackupClaim() {
    if (_held) backupRunning = false;
  }

private:
  bool _held = false;
};

BOOL ShowSaveDialog(OPENFILENAMEW& dialog) {
  TSaveDialogHook hook;
  {
    TExclusiveLock lock(saveDialogLock);
    // The hook is copied under the lock and called after the lock is released, so the lock is
    // never held during a modal dialog.
    hook = saveDialogHook;
  }
  return hook ? hook(dialog) : GetSaveFileNameW(&dialog);
}

std::wstring DialogCaption() { return Text(L"ServiceControlForm", L"Service Control"); }

// The backup into the chosen file: takes the dialog over, hands the claim to the worker, starts it and shows the
// dialog until it closes.
void StartBackup(TBackupClaim& claim, TOperationDialog& dialog, const std::wstring& managerFolder,
                 const std::wstring& serverLine, const std::wstring& fileName, TOperationMark* operations,
                 THostLink* link, TBackupOutcome* outcome = nullptr) {
  // TakeOver returns a code for this takeover. The worker passes it back to ChangeLabels and
  // CloseIfCurrent.
  std::wstring code = dialog.TakeOver(
      DialogCaption(),
      Text(L"res_try_to_stop", L"Server Manager is attempting to stop the following service on Local Computer"),
      serverLine);
  auto worker = std::make_unique<TBackupThread>(dialog, managerFolder, fileName, code, operations, link, outcome);
  claim.HandOver();  // the worker ends the backup's hold when it is deleted, started or not
  TWorkerThread::Start(std::move(worker));
  // Called only after the worker has started.
  dialog.ShowOperation();
}

}  // namespace

bool BackupRunning() { return backupRunning; }

// Rejects any path containing % or !, for example "backup 100%.sql".
bool IsPathChangedByCommandProcessor(const std::wstring& path) { return path.find_first_of(L"%!") != std::wstring::npos; }

std::wstring ProposedBackupName(const SYSTEMTIME& local) {
  wchar_t name[64] = {};
  // The result has the form "YYYY-MM-DD hh.mm.ss.sql", with dots between the time parts.
  swprintf(name, 64, L"%04u-%02u-%02u %02u.%02u.%02u.sql", local.wYear, local.wMonth, local.wDay, local.wHour,
           local.wMinute, local.wSecond);
  return name;
}

std::wstring BackupScriptPath(const std::wstring& managerFolder) {
  // The default path starts with "..", so managerFolder must end with a separator for the join to
  // form a path.
  return FullPathOrSame(managerFolder +
                  Text(L"backup_script_path", L"..\\tomcat\\webapps\\quorbin\\WEB-INF\\sql\\postgresql\\full-backup.bat"));
}

std::wstring BackupDurationText(ULONGLONG milliseconds) {
  wchar_t number[64] = {};
  // For example, 12345 ms gives "12.345", and the dot is then replaced by the user's decimal
  // separator, such as "12,345".
  swprintf(number, 64, L"%llu.%03llu", milliseconds / 1000, milliseconds % 1000);
  wchar_t separator[8] = L".";
  // A return of 0 means the lookup failed, and the separator is reset to ".".
  if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8) <= 0) wcscpy(separator, L".");
  std::wstring text = number;
  size_t dot = text.find(L'.');
  return text.substr(0, dot) + separator + text.substr(dot + 1);
}

std::wstring BackupSuccessText(ULONGLONG milliseconds) {
  std::wstring pattern =
      Text(L"res_backup_success_message", L"Backup completed successfully. Backup duration: %.3f sec.");
  size_t at = pattern.find(L"%.3f");
  // A language-file pattern without "%.3f" is shown unchanged. The pattern is never passed to
  // printf.
  if (at == std::wstring::npos) return pattern;
  return pattern.substr(0, at) + BackupDurationText(milliseconds) + pattern.substr(at + 4);
}

void SetSaveDialogHook(TSaveDialogHook hook) {
  TExclusiveLock lock(saveDialogLock);
  saveDialogHook = std::move(hook);
}

void RunBackupCommand(TOperationDialog& dialog, const std::wstring& managerFolder, const std::wstring& serverLine,
                      TOperationMark* operations, THostLink* link) {
  HWND owner = Application().Handle();
  TBackupClaim claim;
  // When another backup already holds the flag, the user is warned and nothing else happens.
  if (!claim.Take()) {
    ShowMessageBox(owner,
                   Text(L"res_backup_running",
                        L"A backup is being made. Wait until it has finished before you start another one."),
                   Text(L"res_error", L"Error"), MB_OK | MB_ICONWARNING);
    return;
  }
  // If the user cancels or the application is closing, the claim's destructor releases the flag.
  if (ShowMessageBox(owner,
                     Text(L"res_backup_question",
                          L"This backup operation will disable Quorbin Service for the duration of the backup. Quorbin "
                          L"will be brought up automatically after backup is completed. Click OK to proceed or CANCEL "
                          L"to quit."),
                     Text(L"res_backup_title", L"Backup"), MB_OKCANCEL | MB_ICONWARNING) != IDOK ||
      Application().Terminated())
    return;

  SYSTEMTIME now{};
  GetLocalTime(&now);
  std::wstring proposed = ProposedBackupName(now);
  std::wstring folder = managerFolder + InstallContract::kBackupFolder;
  // If the folder cannot be made, the dialog starts with just the proposed name.
  bool folderThere = EnsureFolder(folder);

  std::wstring start = folderThere ? FullPathOrSame(folder + L"\\" + proposed) : proposed;
  std::vector<wchar_t> file(32768, L'\0');
  // The vector is zero-filled and at most size-1 characters are copied, so the name stays
  // NUL-terminated.
  start.copy(file.data(), std::min(start.size(), file.size() - 1));
  // Filter pairs of description and pattern, ended by a double NUL.
  static const wchar_t kFilter[] = L"SQL files (*.sql)\0*.sql\0All files\0*.*\0";
  std::wstring title = Text(L"res_backup_select_file", L"Backup Location");
  OPENFILENAMEW save{};
  save.lStructSize = sizeof save;
  save.hwndOwner = owner;
  save.lpstrFilter = kFilter;
  save.nFilterIndex = 1;
  save.lpstrFile = file.data();
  save.nMaxFile = static_cast<DWORD>(file.size());
  save.lpstrInitialDir = start.c_str();
  save.lpstrTitle = title.c_str();
  // The old look (no OFN_EXPLORER), no overwrite prompt, no default extension.
  save.Flags = OFN_HIDEREADONLY | OFN_ENABLESIZING;
  // Cancelling also releases the claim, through its destructor.
  if (!ShowSaveDialog(save) || Application().Terminated()) return;
  std::wstring fileName = file.data();
  if (IsPathChangedByCommandProcessor(fileName)) {
    ShowMessageBox(owner,
                   FormatText(Text(L"res_backup_path_refused",
                                   L"The backup cannot be written to %s: the command processor would change the "
                                   L"characters %% and ! in its path. Choose another name or folder."),
                              {fileName}),
                   Text(L"res_error", L"Error"), MB_OK | MB_ICONWARNING);
    return;
  }

  StartBackup(claim, dialog, managerFolder, serverLine, fileName, operations, link);
}

bool RunBackupInto(TOperationDialog& dialog, const std::wstring& managerFolder, const std::wstring& serverLine,
                   const std::wstring& fileName, TOperationMark* operations, THostLink* link,
                   TBackupOutcome* outcome) {
  TBackupClaim claim;
  if (!claim.Take()) return false;
  StartBackup(claim, dialog, managerFolder, serverLine, fileName, operations, link, outcome);
  return true;
}

TBackupThread::TBackupThread(TOperationDialog& dialog, const std::wstring& managerFolder,
                             const std::wstring& AFileName, const std::wstring& ACode, TOperationMark* operations,
                             THostLink* link, TBackupOutcome* outcome)
    : _dialog(dialog), _link(link), _managerFolder(managerFolder), _fileName(AFileName), _code(ACode),
      _outcome(outcome) {
  // When operations is given, a TOperationUnderWay on it lives as long as the worker.
  if (operations) _operation = std::make_unique<TOperationUnderWay>(*operations);
}

TBackupThread::~TBackupThread() {
  if (_outcome) _outcome->Ended = true;
  // Clears the flag whether or not the worker ever ran, since the claim was handed over before
  // Start.
  backupRunning = false;
}

void TBackupThread::Execute() {
  ULONGLONG started = GetTickCount64();
  // The service is stopped only if it is not already stopped. If stopping fails, the dialog is
  // closed and the worker returns without running the script or restarting.
  if (TServiceUtils::ServiceGetStatus(kService) != SERVICE_STOPPED && !TServiceUtils::ServiceStop(kService, {}, ManagerServicePolicy())) {
    Step([this] { CloseControlForm(); });
    ShowWorkerError(FormatText(Text(L"res_service_cannot_stop", L"Can not stop %s Service"), {kService}));
    return;
  }
  Step([this] { ChangeLabelBackupData(); });

  // The system folder's cmd.exe, never %COMSPEC%, which the environment may point at another program.
  std::wstring script = BackupScriptPath(_managerFolder);
  std::vector<std::wstring> output, errors;
  // Runs the script with the chosen file as its argument, in the script's folder, and waits with
  // no time limit.
  bool ran = TWinUtils::ExecConsoleApp(TWinUtils::ScriptCommandLine(script, {_fileName}), output, errors,
                                       FolderOf(script), INFINITE);
  // Read straight after the call, before any other call can overwrite the error.
  DWORD runError = GetLastError();
  std::wstring errorText = JoinLines(errors);
  // A command processor that cannot be started writes nothing, which must not read as a clean backup.
  if (!ran) {
    std::wstring systemDir;
    TWinUtils::GetSystemDir(systemDir);
    errorText = systemDir + L"\\cmd.exe: " + SystemErrorText(runError) + L"\r\n";
  }

  if (_outcome) {
    _outcome->ScriptRan = true;
    // Any text on the error stream, or a failed start, counts as a failed script.
    _outcome->ScriptFailed = !errorText.empty();
  }

  Step([this] { ChangeLabelServiceStop(); });
  // The service is started again even when the script failed.
  bool serviceStarted = TServiceUtils::ServiceStart(kService, {}, ManagerServicePolicy());
  if (_outcome) _outcome->ServerStarted = serviceStarted;
  Step([this] { CloseControlForm(); });
  if (!serviceStarted)
    ShowWorkerError(FormatText(Text(L"res_service_cannot_start", L"Can not start %s Service"), {kService}));

  if (!errorText.empty()) {
    ShowWorkerError(FormatText(Text(L"res_backup_error_message",
                                     L"An unexpected error happened during backup. Error details:%s"),
                                {L"\n" + errorText}));
  } else {
    // The duration runs from before the service was stopped until after it was started again.
    ShowWorkerMessage(BackupSuccessText(GetTickCount64() - started), Text(L"res_backup_title", L"Backup"),
                      MB_OK | MB_ICONINFORMATION);
  }
}

void TBackupThread::Step(const std::function<void()>& step) {
  // Runs the step on the interface thread through the host link when one is given, otherwise
  // through the thread's own Synchronize.
  if (_link)
    _link->Synchronize(step);
  else
    Synchronize(step);
}

void TBackupThread::ChangeLabelBackupData() {
  // Read before ChangeLabels and kept only when the labels change. If they do not, _serviceName
  // stays empty for the restart label.
  const std::wstring serviceLine = _dialog.ServiceLine();
  if (!_dialog.ChangeLabels(_code, Text(L"res_backup_in_progress", L"Backup in Progress..."),
                            Text(L"res_backup_data", L"Backing up data... Please wait."), std::wstring()))
    return;
  _serviceName = serviceLine;
}

void TBackupThread::ChangeLabelServiceStop() {
  // Shows the restart stage, using the service line saved in ChangeLabelBackupData.
  _dialog.ChangeLabels(
      _code, DialogCaption(),
      Text(L"res_try_to_start", L"Server Manager is attempting to start the following service on Local Computer"),
      _serviceName);
}

// Closes the dialog only while this takeover's code is still the current one.
void TBackupThread::CloseControlForm() { _dialog.CloseIfCurrent(_code); }
