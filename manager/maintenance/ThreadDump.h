#pragma once
// Create Thread Dump (the settings dialog's button beside Create Heap Dump): jcmd.exe of the server's runtime
// prints the threads of the server service's JVM, and what it prints is saved unchanged as
// "threaddump yyyy-mm-dd hh.nn.ss.txt" in the installation's temp folder, which is then opened on the file. The
// heap dump's progress dialog is shown modally meanwhile, with texts of its own.
#include <windows.h>

#include <functional>
#include <string>

#include "maintenance/HeapDump.h"

// The command line for jcmd: the program's path quoted, the process id, "Thread.print".
std::wstring JcmdThreadPrintCommandLine(const std::wstring& jcmdPath, DWORD pid);
// "threaddump yyyy-mm-dd hh.nn.ss.txt" for the given local time; a later copy of the same second (copy 2, 3, ...)
// is "threaddump yyyy-mm-dd hh.nn.ss (2).txt" and so on.
std::wstring ThreadDumpFileName(const SYSTEMTIME& time, unsigned copy = 1);
// Writes the bytes into a new file of the folder named by ThreadDumpFileName for the time, taking the next copy
// number while a file of that name exists, so an earlier dump of the same second is never replaced. 0 and the
// file's path in `path`, or the system's error code (nothing left behind).
DWORD SaveThreadDump(const std::wstring& folder, const SYSTEMTIME& time, const std::string& bytes, std::wstring& path);

// The thread dump's texts of the checks.
extern const TJcmdCheckTexts kThreadDumpCheckTexts;

// The button's command: the heap dump's checks (service running with a process id, jcmd.exe present, temp folder
// there or creatable), each failing with a message owned by the settings dialog; then the worker and the modal
// dialog. Returns when the dialog closes (closing it by hand leaves the worker to finish on its own).
void ButtonCreateThreadDumpClick(TForm& settingsForm, const THeapDumpOptions& options = {});

// The thread dump of a checked target: takes `dialog` over, starts the worker and shows the dialog until it closes.
// The worker hands the new file's path to options.OpenFolder.
void StartThreadDump(TOperationDialog& dialog, const TJcmdTarget& target, const THeapDumpOptions& options);

class TThreadDumpThread : public TWorkerThread {
public:
  TThreadDumpThread(TOperationDialog& form, const std::wstring& JCmdPath, DWORD ServicePid,
                    const std::wstring& TempFolder,
                    const std::wstring& Code, std::function<void(const std::wstring&)> openFolder,
                    THostLink* link = nullptr);

protected:
  void Execute() override;

private:
  // Closes the dialog unless it holds another operation's code by now.
  void CloseDumpForm();

  TOperationDialog& _form;
  std::wstring _JCmdPath;
  DWORD _ServicePid;
  std::wstring _TempFolder;
  std::wstring _code;
  std::function<void(const std::wstring&)> _openFolder;
  THostLink* _link;
};
