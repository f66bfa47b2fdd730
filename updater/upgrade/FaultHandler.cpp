#include "upgrade/FaultHandler.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cwchar>
#include <exception>
#include <iterator>

namespace {

// Set before any fault, read by the handler: fixed storage, so the handler needs no heap.
wchar_t g_logFile[MAX_PATH * 2];
std::atomic<bool> g_ending{false};

// Appends "[dd.mm.yyyy hh:nn:ss.zzz] message" and CR LF to the log, in the ANSI code page as the log is written.
void WriteFaultLine(const wchar_t* message) noexcept {
  if (!g_logFile[0]) return;
  SYSTEMTIME now;
  GetLocalTime(&now);
  wchar_t separator[8] = L":";
  if (!GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIME, separator, static_cast<int>(std::size(separator))))
    wcscpy(separator, L":");
  wchar_t line[1024];
  int length = swprintf(line, std::size(line), L"[%02u.%02u.%04u %02u%ls%02u%ls%02u.%03u] %ls\r\n", now.wDay,
                        now.wMonth, now.wYear, now.wHour, separator, now.wMinute, separator, now.wSecond,
                        now.wMilliseconds, message);
  if (length <= 0) return;
  char bytes[4096];
  int size = WideCharToMultiByte(CP_ACP, 0, line, length, bytes, static_cast<int>(sizeof(bytes)), nullptr, nullptr);
  if (size <= 0) return;
  HANDLE file = CreateFileW(g_logFile, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, bytes, static_cast<DWORD>(size), &written, nullptr);
  CloseHandle(file);  // a raw handle on purpose: this runs in a broken process, with nothing to unwind
}

// Logs once (a second fault while ending only ends) and ends the process with exit code 0.
[[noreturn]] void EndAfterFault(const wchar_t* message) noexcept {
  if (!g_ending.exchange(true)) WriteFaultLine(message);
  TerminateProcess(GetCurrentProcess(), 0);
  ExitProcess(0);  // not reached
}

const wchar_t* FaultName(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return L"access violation";
    case EXCEPTION_STACK_OVERFLOW: return L"stack overflow";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return L"integer division by zero";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return L"illegal instruction";
    case EXCEPTION_IN_PAGE_ERROR: return L"in-page error";
    default: return L"fault";
  }
}

LONG WINAPI OnUnhandledFault(EXCEPTION_POINTERS* info) {
  DWORD code = info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : 0;
  void* address = info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionAddress : nullptr;
  wchar_t message[256];
  swprintf(message, std::size(message), L"Fatal error: %ls (exception 0x%08lX at %p); the Updater ends",
           FaultName(code), static_cast<unsigned long>(code), address);
  EndAfterFault(message);
}

void OnTerminate() {
  wchar_t message[512] = L"Fatal error: an exception no handler caught; the Updater ends";
  try {
    if (std::exception_ptr current = std::current_exception()) std::rethrow_exception(current);
  } catch (const std::exception& e) {
    wchar_t what[320] = L"";
    MultiByteToWideChar(CP_UTF8, 0, e.what(), -1, what, static_cast<int>(std::size(what)) - 1);
    swprintf(message, std::size(message), L"Fatal error: an exception no handler caught (%ls); the Updater ends",
             what);
  } catch (...) {
  }
  EndAfterFault(message);
}

void OnAbort(int) { EndAfterFault(L"Fatal error: the program aborted; the Updater ends"); }

}  // namespace

void InstallFaultHandler() {
  // No system box for a fault, a missing disk or an unopenable file, and no Windows Error Reporting dialog for
  // what no handler can catch.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  using TWerSetFlags = HRESULT(WINAPI*)(DWORD);
  if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
    auto werSetFlags =
        reinterpret_cast<TWerSetFlags>(reinterpret_cast<void*>(GetProcAddress(kernel, "WerSetFlags")));
    if (werSetFlags) werSetFlags(0x4);  // WER_FAULT_REPORTING_NO_UI
  }
  SetUnhandledExceptionFilter(OnUnhandledFault);
  std::set_terminate(OnTerminate);
  std::signal(SIGABRT, OnAbort);
}

void SetFaultLogFile(const std::wstring& fileName) {
  size_t length = std::min(fileName.size(), std::size(g_logFile) - 1);
  wmemcpy(g_logFile, fileName.data(), length);
  g_logFile[length] = L'\0';
}
