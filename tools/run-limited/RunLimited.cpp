// RunLimited.exe PROGRAM [ARGUMENTS...]: starts the command line after "RunLimited.exe" with the linked token of
// the caller's elevated token, so the program sees itself not elevated (TokenIsElevated 0), waits for it and exits
// with its exit code. The program shares the caller's console and standard handles (passed on explicitly, so a
// windowed program gets them too, as a console program would).
//
// Exit codes of its own: 0xFFFFFFFF when the linked token cannot be had or the program cannot be started.
#include <windows.h>

#include <cstdio>
#include <string>

#include "Handles.h"

namespace {

constexpr DWORD kFailed = 0xFFFFFFFF;

int Fail(const char* step) {
  std::fprintf(stderr, "RunLimited: %s failed with error %lu\n", step, GetLastError());
  return static_cast<int>(kFailed);
}

// The command line after the program's own name, as the system gave it (quoting kept).
std::wstring CommandTail() {
  const wchar_t* line = GetCommandLineW();
  bool quoted = false;
  for (; *line; ++line) {
    if (*line == L'"') quoted = !quoted;
    if (!quoted && (*line == L' ' || *line == L'\t')) break;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

}  // namespace

int wmain() {
  std::wstring commandLine = CommandTail();
  if (commandLine.empty()) {
    std::fprintf(stderr, "usage: RunLimited.exe PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  TUniqueHandleNull token, primary;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, token.put())) return Fail("OpenProcessToken");
  TOKEN_LINKED_TOKEN linked{};
  DWORD size = 0;
  if (!GetTokenInformation(token.get(), TokenLinkedToken, &linked, sizeof linked, &size))
    return Fail("GetTokenInformation(TokenLinkedToken)");
  TUniqueHandleNull linkedToken(linked.LinkedToken);
  if (!DuplicateTokenEx(linkedToken.get(), TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation, TokenPrimary,
                        primary.put()))
    return Fail("DuplicateTokenEx");

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // The caller's standard handles, when it has them: they came inherited, so they can be inherited again; this
  // program holds no other inheritable handle.
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  const bool passHandles = startup.hStdOutput && startup.hStdOutput != INVALID_HANDLE_VALUE;
  if (passHandles) startup.dwFlags |= STARTF_USESTDHANDLES;
  PROCESS_INFORMATION process{};
  if (!CreateProcessAsUserW(primary.get(), nullptr, commandLine.data(), nullptr, nullptr, passHandles ? TRUE : FALSE,
                            0, nullptr, nullptr, &startup, &process))
    return Fail("CreateProcessAsUserW");
  TUniqueHandleNull processHandle(process.hProcess), thread(process.hThread);
  std::fflush(stdout);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = kFailed;
  GetExitCodeProcess(process.hProcess, &code);
  return static_cast<int>(code);
}
