#pragma once
// For tests that start a program and drive it from outside: a start with a standard user's token, the program a
// process runs, the dialogs of a program, and a wait that polls.
#include <windows.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Handles.h"

// Polls `condition` every 50 ms for up to timeoutMs; true as soon as it holds.
bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs = 30000);

// The command line that runs `program` (a full path) with `arguments` under the limited half of this process's
// token: RunLimited.exe, which waits for the program and passes on its exit code.
std::wstring LimitedCommandLine(const std::wstring& program, const std::wstring& arguments = {});

// A process started by command line (a failed start is a test failure), or one opened by id; ended by force if it
// still runs when the object goes.
class TTestProcess {
public:
  explicit TTestProcess(std::wstring commandLine);
  explicit TTestProcess(DWORD id);
  ~TTestProcess();
  TTestProcess(const TTestProcess&) = delete;
  TTestProcess& operator=(const TTestProcess&) = delete;

  bool Ended(DWORD timeoutMs) const;
  DWORD ExitCode() const;  // STILL_ACTIVE while it runs
  DWORD Id() const { return _id; }

private:
  TUniqueHandleNull _process;
  DWORD _id = 0;
};

// The program file of a process; empty when it cannot be read.
std::wstring ProgramOf(DWORD processId);

// The top-level dialogs with the caption given that hold the control given, of processes that run the program
// file named (other test programs make windows of the same caption): (window, process id).
std::vector<std::pair<HWND, DWORD>> ProgramDialogs(const std::wstring& programFileName, const std::wstring& caption,
                                                   int controlId);
