#pragma once
// Backup Data: the server's own backup script writes the database to a file the administrator chooses. The
// script runs through the system folder's command processor with the server service stopped, and the service is started again
// afterwards; the service-control dialog shows the progress, and a message box the outcome with the duration of
// the whole operation. The backup counts as failed exactly when the script wrote to its standard error (or the
// command processor could not be started at all).
#include <windows.h>
#include <commdlg.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "WorkerThread.h"
#include "model/ManagerHost.h"
#include "model/OperationMark.h"

// One backup at a time: while one runs (its dialog may have been closed by hand) the command refuses another,
// whose script would run while the first one's worker starts the server again.
bool BackupRunning();

// True when the command processor would hand the path to the script changed: it expands %NAME% inside quotes,
// and !NAME! where delayed expansion is on (a registry setting of the machine or the user). Such a path is
// refused before anything stops.
bool IsPathChangedByCommandProcessor(const std::wstring& path);

// The proposed file name for a local time: "yyyy-mm-dd hh.nn.ss.sql".
std::wstring ProposedBackupName(const SYSTEMTIME& local);
// The absolute path of the backup script: the string table's backup_script_path appended to the manager's folder.
std::wstring BackupScriptPath(const std::wstring& managerFolder);
// A duration in whole milliseconds as seconds with three decimals and the user locale's decimal separator.
std::wstring BackupDurationText(ULONGLONG milliseconds);
// The success text: res_backup_success_message with the duration in place of its "%.3f".
std::wstring BackupSuccessText(ULONGLONG milliseconds);

// The save dialog: GetSaveFileNameW, unless a test installed a hook that fills in the answer instead. An empty
// hook puts the system's dialog back.
using TSaveDialogHook = std::function<BOOL(OPENFILENAMEW& dialog)>;
void SetSaveDialogHook(TSaveDialogHook hook);

// The command (TMainForm::BackupActionExecute): confirmation, save dialog, worker, modal progress dialog. Returns
// when the dialog closes. `managerFolder` ends with a backslash; `serverLine` is the server's line in the main
// window's service list, which the dialog shows while the service stops and starts. `operations`, when given, is
// marked from the worker's start to its end (the status monitor takes the server's stop for the manager's own).
// `link`, when given, carries the worker's dialog steps, and its closing at the manager's end silences the worker.
// A confirmation or save dialog that the manager's end cancels ends the command like the administrator's cancel.
void RunBackupCommand(TOperationDialog& dialog, const std::wstring& managerFolder, const std::wstring& serverLine,
                      TOperationMark* operations = nullptr, THostLink* link = nullptr);

// What a backup's worker found, for a caller that waits for the worker's end (the command line), which its
// messages alone would not tell apart: a start failure after a good backup is not a failed backup.
struct TBackupOutcome {
  std::atomic<bool> Ended{false};          // the worker has done all it does
  std::atomic<bool> ScriptRan{false};      // the server was stopped (or already was) and the script ran
  std::atomic<bool> ScriptFailed{false};   // ... and wrote to its standard error, or could not be started
  std::atomic<bool> ServerStarted{false};  // the server was started again afterwards
};

// The backup into a file chosen already, without the command's questions (the command line's /backup): takes the
// dialog over, starts the worker and shows the dialog until the worker closes it. False, with nothing done, while
// another backup of this process runs. `outcome`, when given, must live until the worker has ended.
bool RunBackupInto(TOperationDialog& dialog, const std::wstring& managerFolder, const std::wstring& serverLine,
                   const std::wstring& fileName, TOperationMark* operations = nullptr, THostLink* link = nullptr,
                   TBackupOutcome* outcome = nullptr);

class TBackupThread : public TWorkerThread {
public:
  TBackupThread(TOperationDialog& dialog, const std::wstring& managerFolder, const std::wstring& AFileName,
                const std::wstring& ACode, TOperationMark* operations = nullptr, THostLink* link = nullptr,
                TBackupOutcome* outcome = nullptr);
  // Ends the one backup that may run.
  ~TBackupThread() override;

protected:
  void Execute() override;

private:
  // The dialog steps, run on the interface thread; each does nothing once the dialog holds another code.
  void ChangeLabelBackupData();
  void ChangeLabelServiceStop();
  void CloseControlForm();
  // Runs a dialog step on the interface thread (through the link, when there is one).
  void Step(const std::function<void()>& step);

  TOperationDialog& _dialog;
  THostLink* _link;
  std::wstring _managerFolder;
  std::wstring _fileName;
  std::wstring _code;
  std::wstring _serviceName;
  // Ends the operation's mark when the worker frees itself.
  std::unique_ptr<TOperationUnderWay> _operation;
  TBackupOutcome* _outcome;
};
