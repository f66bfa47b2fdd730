#pragma once
// Create Heap Dump (the settings dialog's button): jcmd.exe of the server's runtime writes a heap dump of the
// server service's JVM into the installation's temp folder, the dump is packed into heapdump.zip beside it (one
// deflated entry "heapdump.hprof") and deleted, and the administrator is told where the archive lies, with the
// folder opened on it. A small progress dialog, THeapDumpForm, is shown modally meanwhile.
//
// One heap dump at a time: while one runs (its dialog may have been closed by hand) the button refuses another,
// which would race it on the same files.
#include <windows.h>

#include <functional>
#include <string>

#include "InstallContract.h"
#include "WorkerThread.h"
#include "model/ManagerHost.h"

class TForm;
class THeapDumpForm;

struct THeapDumpOptions {
  // The manager's folder, ending with a backslash ("..\temp" is found from it); empty: the executable's folder.
  std::wstring Folder;
  // The Procrun key whose "Jvm" value gives the runtime root (tests use their own).
  std::wstring JavaKey = InstallContract::kProcrunJavaKey;
  // Opens the file browser on the archive; TWinUtils::OpenFolderAndSelectFile when empty (tests record it).
  std::function<void(const std::wstring& archive)> OpenFolder;
  // The link the worker reaches its dialog through; its closing at the manager's end silences the worker (no box,
  // no file browser). Null: plain synchronous calls.
  THostLink* Host = nullptr;
};

// The command line for jcmd: the program's path quoted (a path with blanks cannot be taken for another program),
// the process id, and the dump path quoted.
std::wstring JcmdCommandLine(const std::wstring& jcmdPath, DWORD pid, const std::wstring& dumpPath);
// The folder of a path with "." and ".." resolved, ending with a backslash.
std::wstring CanonicalFolderOf(const std::wstring& path);

// The button's command: three checks (service running with a process id, jcmd.exe present, temp folder there or
// creatable), each failing with a message owned by the settings dialog; then the worker and the modal dialog
// (StartHeapDump). Returns when the dialog closes.
void ButtonCreateHeapDumpClick(TForm& settingsForm, const THeapDumpOptions& options = {});

// What a jcmd run needs: the server's process id, jcmd's path under the runtime root, and the temp folder.
struct TJcmdTarget {
  DWORD ProcessId = 0;
  std::wstring JcmdPath;
  std::wstring TempFolder;
};
// The failure texts of the checks (string-table key and fallback of each), which differ between the dumps.
struct TJcmdCheckTexts {
  const wchar_t* NotRunningKey;
  const wchar_t* NotRunning;
  const wchar_t* NoJcmdKey;
  const wchar_t* NoJcmd;
  const wchar_t* NoTempKey;
  const wchar_t* NoTemp;
};
// The heap dump's texts of the checks.
extern const TJcmdCheckTexts kHeapDumpCheckTexts;

// The checks both dumps make before their worker starts: the server runs with a process id, jcmd.exe is under the
// runtime root, the temp folder exists or can be made. False after the first failing check, whose box (owned by
// `owner`, the settings dialog) has been shown.
bool CheckJcmdTarget(HWND owner, const THeapDumpOptions& options, const TJcmdCheckTexts& texts, TJcmdTarget& target);

// The heap dump of a checked target: takes `dialog` over, starts the worker and shows the dialog until it closes
// (the worker closes it, or the administrator does and the worker finishes on its own). The settings dialog's
// button passes the heap-dump dialog, the command line its console's stand-in.
void StartHeapDump(TOperationDialog& dialog, const TJcmdTarget& target, const THeapDumpOptions& options);

// True while a heap dump's worker runs.
bool HeapDumpRunning();

// The progress dialog once a heap dump has been started (null before).
THeapDumpForm* HeapDumpForm();

// The progress dialog, shared by the heap dump and the thread dump: made on first use, again only when its window
// went with an owner that no longer exists.
THeapDumpForm& PrepareHeapDumpForm(TForm& settingsForm);

// The worker changes and closes its dialog only while the dialog holds the worker's code.
class THeapDumpThread : public TWorkerThread {
public:
  THeapDumpThread(TOperationDialog& form, const std::wstring& JCmdPath, DWORD ServicePid, const std::wstring& DumpPath,
                  const std::wstring& Code, std::function<void(const std::wstring&)> openFolder,
                  THostLink* link = nullptr);
  ~THeapDumpThread() override;

protected:
  void Execute() override;

private:
  // The dialog steps, run on the interface thread; each does nothing once the dialog holds another code.
  void ShowArchivingLabel();
  void CloseHeapDumpForm();
  // Packs the dump into the archive; false, after closing the dialog and telling why, when that failed.
  bool Archive(const std::wstring& archivePath);

  TOperationDialog& _form;
  std::wstring _JCmdPath;
  DWORD _ServicePid;
  std::wstring _DumpPath;
  std::wstring _code;
  std::function<void(const std::wstring&)> _openFolder;
  THostLink* _link;
};
