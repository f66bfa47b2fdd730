// ExecCaptureBench.exe [MB]: runs StandinConsole.exe (beside this program) writing MB megabytes (default 100) to
// standard output and as much to standard error through TWinUtils::ExecConsoleApp, and prints the time taken,
// the lines collected and this process's peak working set.
#include <windows.h>
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "WinUtils.h"

int wmain(int argc, wchar_t** argv) {
  unsigned long long megabytes = argc > 1 ? std::wcstoull(argv[1], nullptr, 10) : 100;
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring dir(self, n);
  dir.resize(dir.find_last_of(L'\\'));
  std::wstring bytes = std::to_wstring(megabytes << 20);
  std::wstring command = L"\"" + dir + L"\\StandinConsole.exe\" --out " + bytes + L" --err " + bytes;

  std::vector<std::wstring> output, errors;
  auto start = std::chrono::steady_clock::now();
  bool ok = TWinUtils::ExecConsoleApp(command, output, errors, L"", INFINITE);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  std::printf("exec-capture: %llu MB stdout + %llu MB stderr: %s in %.2f s (%.1f MB/s), lines %zu + %zu, "
              "peak working set %.0f MB\n",
              megabytes, megabytes, ok ? "captured" : "FAILED", seconds, 2.0 * megabytes / seconds, output.size(),
              errors.size(), counters.PeakWorkingSetSize / 1048576.0);
  return ok ? 0 : 1;
}
