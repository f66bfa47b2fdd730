/*
 * Helpers for tests that drive another program from outside. WaitFor polls a condition, and
 * LimitedCommandLine wraps a program in RunLimited.exe. TTestProcess owns a process handle and
 * ends the process by force if it still runs. ProgramOf reads a process's image path, which
 * ProgramDialogs uses to keep only the dialogs of the named program.
 */
#include "ProgramWindows.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "TextEncoding.h"

bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs) {
  // After the loop the condition is checked once more. With 120 ms it is tried at 0, 50 and 100,
  // then finally at about 150; with 0 only that final check runs.
  for (DWORD waited = 0; waited < timeoutMs; waited += 50) {
    if (condition()) return true;
    Sleep(50);
  }
  return condition();
}

std::wstring LimitedCommandLine(const std::wstring& program, const std::wstring& arguments) {
  std::wstring commandLine = L"\"" + TestBinPath(L"RunLimited.exe") + L"\" \"" + program + L"\"";
  // Arguments are appended unquoted, so the caller quotes any that hold spaces; only the program
  // path is quoted here.
  if (!arguments.empty()) commandLine += L" " + arguments;
  return commandLine;
}

TTestProcess::TTestProcess(std::wstring commandLine) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into its command-line buffer, hence the copy taken by value. On
  // failure _process stays empty and _id stays 0.
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    ADD_FAILURE() << "cannot start " << WideToUtf8(commandLine);
    return;
  }
  _process.reset(pi.hProcess);
  // Only the process handle is kept; the thread handle closes at the end of the constructor.
  TUniqueHandleNull thread(pi.hThread);
  _id = pi.dwProcessId;
}

TTestProcess::TTestProcess(DWORD id)
    : _process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, id)), _id(id) {}

TTestProcess::~TTestProcess() {
  // A zero wait that times out means the process still runs; it is then terminated, with up to 5 s
  // for it to end.
  if (_process && WaitForSingleObject(_process.get(), 0) == WAIT_TIMEOUT) {
    TerminateProcess(_process.get(), 1);
    WaitForSingleObject(_process.get(), 5000);
  }
}

bool TTestProcess::Ended(DWORD timeoutMs) const {
  // Only a signalled handle counts, so a time-out or a failed wait gives false.
  return WaitForSingleObject(_process.get(), timeoutMs) == WAIT_OBJECT_0;
}

DWORD TTestProcess::ExitCode() const {
  DWORD code = STILL_ACTIVE;
  // If the query fails, code keeps STILL_ACTIVE.
  GetExitCodeProcess(_process.get(), &code);
  return code;
}

std::wstring ProgramOf(DWORD processId) {
  TUniqueHandleNull process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  wchar_t path[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  // No access, or a path that does not fit in MAX_PATH, gives the empty string.
  if (!process || !QueryFullProcessImageNameW(process.get(), 0, path, &size)) return {};
  return path;
}

std::vector<std::pair<HWND, DWORD>> ProgramDialogs(const std::wstring& programFileName, const std::wstring& caption,
                                                   int controlId) {
  // Inputs and results travel in one struct through LPARAM, because the callback lambda captures
  // nothing and so converts to the plain function pointer EnumWindows takes.
  struct TSearch {
    const std::wstring& programFileName;
    const std::wstring& caption;
    int controlId;
    std::vector<std::pair<HWND, DWORD>> found;
  } search{programFileName, caption, controlId, {}};
  EnumWindows(
      [](HWND window, LPARAM context) -> BOOL {
        auto& search = *reinterpret_cast<TSearch*>(context);
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        wchar_t className[64] = {}, windowCaption[256] = {};
        GetClassNameW(window, className, 64);
        GetWindowTextW(window, windowCaption, 256);
        // "#32770" is the class of standard dialogs. ProgramOf, which opens the process, runs
        // last; the leading backslash keeps "app.exe" from matching "myapp.exe".
        if (std::wstring(className) == L"#32770" && windowCaption == search.caption &&
            GetDlgItem(window, search.controlId) && ProgramOf(process).ends_with(L"\\" + search.programFileName))
          search.found.emplace_back(window, process);
        // TRUE keeps the enumeration going, so every matching window is collected.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}
