/*
 * Takes a thread dump: the button reuses the heap dump's checks, and StartThreadDump takes over
 * the shared dialog and starts a TThreadDumpThread. The worker runs jcmd's Thread.print and saves
 * the output with SaveThreadDump, under a time-stamped name that never replaces an existing file.
 * It then opens the folder on that file. Every path closes the dialog only through its operation
 * code, and failures become worker boxes.
 */
#include "maintenance/ThreadDump.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "Application.h"
#include "Errors.h"
#include "FileSecurity.h"
#include "FileUtils.h"
#include "MessageBoxes.h"
#include "ServiceUtils.h"
#include "WinUtils.h"
#include "localisation/Language.h"
#include "localisation/TextFormat.h"
#include "maintenance/HeapDumpForm.h"
#include "maintenance/MaintenanceTexts.h"
#include "settings/JavaRuntime.h"

namespace {

// How many copies of one second's name are tried before giving up.
constexpr unsigned kMaxCopies = 1000;

// Writes the bytes to a file that does not exist yet; a file left half written is removed. 0 or the system's error
// code (ERROR_FILE_EXISTS when the name is taken).
DWORD WriteNewFile(const std::wstring& path, const std::string& bytes) {
  // The server's threads and their stacks: readable by administrators only.
  SECURITY_ATTRIBUTES* security = nullptr;
  try {
    // If the protected attributes cannot be built, the function returns before any file is made.
    security = ProtectedFileAttributes();
  } catch (const TError&) {
    return ERROR_INVALID_SECURITY_DESCR;
  }
  // CREATE_NEW fails with ERROR_FILE_EXISTS on a taken name, which SaveThreadDump relies on; in
  // that case the existing file is left alone.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, security, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD error = 0;
  size_t done = 0;
  while (done < bytes.size()) {
    // WriteFile takes a DWORD count, so each call writes at most 1 MiB: 2.5 MiB takes writes of 1,
    // 1 and 0.5 MiB.
    DWORD chunk = bytes.size() - done > (1u << 20) ? (1u << 20) : static_cast<DWORD>(bytes.size() - done);
    DWORD written = 0;
    // A write of zero bytes would loop forever, so it counts as a failure, reported as
    // ERROR_WRITE_FAULT when no error code is set.
    if (!WriteFile(h, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
      error = GetLastError();
      if (error == 0) error = ERROR_WRITE_FAULT;
      break;
    }
    done += written;
  }
  // A failed close is reported only when no write failed first; any error removes the file this
  // call created.
  if (!CloseHandle(h) && error == 0) error = GetLastError();
  if (error != 0) DeleteFileW(path.c_str());
  return error;
}

}  // namespace

const TJcmdCheckTexts kThreadDumpCheckTexts = {
    L"res_thread_dump_service_not_running", L"Ostrel Service must be installed and running to create thread dump.",
    L"res_thread_dump_jcmd_not_found",
    L"jcmd.exe utility not found. You need full JDK or bundled JRE to create thread dump.",
    L"res_thread_dump_cannot_create_temp_folder", L"Can not create temp folder for thread dump."};

// For C:\jdk\bin\jcmd.exe and pid 1234 this gives "C:\jdk\bin\jcmd.exe" 1234 Thread.print.
std::wstring JcmdThreadPrintCommandLine(const std::wstring& jcmdPath, DWORD pid) {
  return L"\"" + jcmdPath + L"\" " + std::to_wstring(pid) + L" Thread.print";
}

std::wstring ThreadDumpFileName(const SYSTEMTIME& time, unsigned copy) {
  wchar_t name[64] = {};
  swprintf(name, 64, L"threaddump %04u-%02u-%02u %02u.%02u.%02u", time.wYear, time.wMonth, time.wDay, time.wHour,
           time.wMinute, time.wSecond);
  std::wstring result = name;
  // Copies 0 and 1 get no suffix; 2024-05-17 14:03:09 with copy 2 gives "threaddump 2024-05-17
  // 14.03.09 (2).txt".
  if (copy > 1) result += L" (" + std::to_wstring(copy) + L")";
  return result + L".txt";
}

DWORD SaveThreadDump(const std::wstring& folder, const SYSTEMTIME& time, const std::string& bytes, std::wstring& path) {
  std::wstring prefix = folder;
  if (!prefix.empty() && prefix.back() != L'\\') prefix += L'\\';
  DWORD error = ERROR_FILE_EXISTS;
  // Only a taken name moves on to the next copy; success or any other error ends the loop. With
  // all 1000 names taken, the result is ERROR_FILE_EXISTS and path names copy 1000.
  for (unsigned copy = 1; copy <= kMaxCopies && error == ERROR_FILE_EXISTS; ++copy) {
    path = prefix + ThreadDumpFileName(time, copy);
    error = WriteNewFile(path, bytes);
  }
  return error;
}

void ButtonCreateThreadDumpClick(TForm& settingsForm, const THeapDumpOptions& options) {
  TJcmdTarget target;
  if (!CheckJcmdTarget(settingsForm.Handle(), options, kThreadDumpCheckTexts, target)) return;
  StartThreadDump(PrepareHeapDumpForm(settingsForm), target, options);
}

void StartThreadDump(TOperationDialog& dialog, const TJcmdTarget& target, const THeapDumpOptions& options) {
  std::wstring tempFolder = FullPathOrSame(target.TempFolder);
  // The code is taken before the worker starts, so the worker carries the dialog's current code;
  // no service name is given.
  std::wstring code =
      dialog.TakeOver(Text(L"res_thread_dump_caption", L"Create Thread Dump"),
                      Text(L"res_thread_dump_creating_dump", L"Creating thread dump... Please wait."), {});

  auto openFolder = options.OpenFolder;
  if (!openFolder) openFolder = [](const std::wstring& file) { TWinUtils::OpenFolderAndSelectFile(file); };
  TWorkerThread::Start(std::make_unique<TThreadDumpThread>(dialog, target.JcmdPath, target.ProcessId, tempFolder,
                                                           code, std::move(openFolder), options.Host));
  dialog.ShowOperation();
}

TThreadDumpThread::TThreadDumpThread(TOperationDialog& form, const std::wstring& JCmdPath, DWORD ServicePid,
                                     const std::wstring& TempFolder, const std::wstring& Code,
                                     std::function<void(const std::wstring&)> openFolder, THostLink* link)
    : _form(form),
      _JCmdPath(JCmdPath),
      _ServicePid(ServicePid),
      _TempFolder(TempFolder),
      _code(Code),
      _openFolder(std::move(openFolder)),
      _link(link) {}

void TThreadDumpThread::Execute() {
  std::string output;
  std::vector<std::wstring> errors;
  DWORD exitCode = 0;
  // There is no time limit, and the temp folder is jcmd's working folder.
  bool ended = TWinUtils::ExecConsoleAppBytes(JcmdThreadPrintCommandLine(_JCmdPath, _ServicePid), output, errors,
                                              exitCode, _TempFolder, INFINITE);
  // A run that did not end, ended with a nonzero code or printed nothing is a failure. The dialog
  // closes before the box, which lists jcmd's error output.
  if (!ended || exitCode != 0 || output.empty()) {
    SynchronizeThrough(_link, [this] { CloseDumpForm(); });
    ShowWorkerError(Text(L"res_thread_dump_error_execute_jcmd", L"Error while executing jcmd.exe:") + L"\n" +
                    JoinLines(errors));
    return;
  }

  // The name uses the time the output arrived, not the time of the click.
  SYSTEMTIME now{};
  GetLocalTime(&now);
  std::wstring path;
  if (DWORD error = SaveThreadDump(_TempFolder, now, output, path)) {
    SynchronizeThrough(_link, [this] { CloseDumpForm(); });
    ShowWorkerError(FormatText(Text(L"res_thread_dump_cannot_write", L"Can not write the thread dump %s:"), {path}) +
                    L"\n" + SystemErrorText(error));
    return;
  }
  SynchronizeThrough(_link, [this] { CloseDumpForm(); });
  // Once the link has been closed at the manager's end, the folder is not opened.
  if (MayStillShow(_link)) _openFolder(path);
}

void TThreadDumpThread::CloseDumpForm() { _form.CloseIfCurrent(_code); }
