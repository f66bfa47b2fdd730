// StandinService.exe: a Windows service of our own that stands in for the server's and the database's services.
// Its options come from its binary path, so each installation behaves as its test or demo wants:
//
//   --start-pending=MS     stay START_PENDING for MS before running (default 0)
//   --start-hint=MS        wait hint reported while start pending (default 1000)
//   --start-drop-after=MS  while start pending, the check point falls to 0 after MS and stays there
//   --fail-start=CODE      after the start pending time, report STOPPED with this Win32 exit code
//   --port=PORT            the port the server's connector would listen on: after the start pending time the start
//                          fails as with --fail-start when another program already listens on PORT (the service
//                          itself does not listen)
//   --refuse-stop          never accept the stop control
//   --stop-pending=MS      stay STOP_PENDING for MS after the stop control (default 0)
//   --stop-hint=MS         wait hint reported while stop pending (default 1000)
//   --stop-drop-after=MS   while stop pending, the check point falls to 0 after MS and stays there
//   --step=MS              check points rise by one every MS while pending (default 100)
//   --pid-file=PATH        write the process id there, in decimal, when the service starts
//
// Whatever the options, setting the event "Global\OtStandinServiceQuit-<process id>" makes the service report
// STOPPED at once and end: tests use it to remove services that refuse to stop or stay pending.
//
// Run outside the service manager it prints this list and exits with 2.
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

struct TOptions {
  DWORD startPending = 0;
  DWORD startHint = 1000;
  DWORD startDropAfter = INFINITE;
  bool failStart = false;
  DWORD failCode = ERROR_SERVICE_SPECIFIC_ERROR;
  bool refuseStop = false;
  DWORD stopPending = 0;
  DWORD stopHint = 1000;
  DWORD stopDropAfter = INFINITE;
  DWORD step = 100;
  DWORD port = 0;
  std::wstring pidFile;
};

TOptions options;
SERVICE_STATUS_HANDLE statusHandle = nullptr;
SERVICE_STATUS status{};
HANDLE stopEvent = nullptr;
HANDLE quitEvent = nullptr;

const wchar_t kUsage[] =
    L"StandinService: a stand-in Windows service. Options (in the service's binary path):\n"
    L"  --start-pending=MS --start-hint=MS --start-drop-after=MS --fail-start=CODE\n"
    L"  --refuse-stop --stop-pending=MS --stop-hint=MS --stop-drop-after=MS\n"
    L"  --step=MS --port=PORT --pid-file=PATH\n";

// Parses "--name=value"; false on an unknown option or a bad number.
bool ParseOption(const std::wstring& arg) {
  size_t eq = arg.find(L'=');
  std::wstring name = arg.substr(0, eq);
  std::wstring value = eq == std::wstring::npos ? std::wstring() : arg.substr(eq + 1);
  auto number = [&](DWORD& out) {
    if (value.empty()) return false;
    wchar_t* end = nullptr;
    unsigned long n = std::wcstoul(value.c_str(), &end, 10);
    if (*end) return false;
    out = static_cast<DWORD>(n);
    return true;
  };
  if (name == L"--start-pending") return number(options.startPending);
  if (name == L"--start-hint") return number(options.startHint);
  if (name == L"--start-drop-after") return number(options.startDropAfter);
  if (name == L"--fail-start") {
    options.failStart = true;
    return value.empty() || number(options.failCode);
  }
  if (name == L"--refuse-stop") return value.empty() && (options.refuseStop = true);
  if (name == L"--stop-pending") return number(options.stopPending);
  if (name == L"--stop-hint") return number(options.stopHint);
  if (name == L"--stop-drop-after") return number(options.stopDropAfter);
  if (name == L"--step") return number(options.step) && options.step > 0;
  if (name == L"--port") return number(options.port) && options.port > 0 && options.port < 65536;
  if (name == L"--pid-file") {
    options.pidFile = value;
    return !value.empty();
  }
  return false;
}

void Report(DWORD state, DWORD checkPoint = 0, DWORD waitHint = 0) {
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwCheckPoint = checkPoint;
  status.dwWaitHint = waitHint;
  status.dwControlsAccepted = state == SERVICE_RUNNING && !options.refuseStop ? SERVICE_ACCEPT_STOP : 0;
  SetServiceStatus(statusHandle, &status);
}

// True when a socket cannot take the port on all IPv4 addresses because another program listens there.
bool PortTaken(DWORD port) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
  bool taken = false;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s != INVALID_SOCKET) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<u_short>(port));
    taken = bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && WSAGetLastError() == WSAEADDRINUSE;
    closesocket(s);
  }
  WSACleanup();
  return taken;
}

bool QuitRequested(DWORD waitMs = 0) { return WaitForSingleObject(quitEvent, waitMs) == WAIT_OBJECT_0; }

// Stays in a pending state for `duration` ms, the check point rising by one every step from 1, or falling to 0
// at `dropAfter` and staying there. False when the quit event ended it.
bool Pending(DWORD state, DWORD duration, DWORD hint, DWORD dropAfter) {
  DWORD started = GetTickCount();
  DWORD checkPoint = 1;
  bool dropped = false;
  Report(state, checkPoint, hint);
  for (;;) {
    DWORD elapsed = GetTickCount() - started;
    if (elapsed >= duration) return true;
    DWORD wait = duration - elapsed < options.step ? duration - elapsed : options.step;
    if (!dropped && dropAfter != INFINITE && dropAfter >= elapsed && dropAfter - elapsed < wait)
      wait = dropAfter - elapsed;
    if (QuitRequested(wait)) return false;
    elapsed = GetTickCount() - started;
    if (!dropped && dropAfter != INFINITE && elapsed >= dropAfter) {
      dropped = true;
      checkPoint = 0;
    } else if (!dropped) {
      ++checkPoint;
    }
    Report(state, checkPoint, hint);
  }
}

DWORD WINAPI Handler(DWORD control, DWORD, void*, void*) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      if (options.refuseStop) return ERROR_CALL_NOT_IMPLEMENTED;
      SetEvent(stopEvent);
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WritePidFile() {
  if (options.pidFile.empty()) return;
  HANDLE file = CreateFileW(options.pidFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  std::string text = std::to_string(GetCurrentProcessId());
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

void WINAPI ServiceMain(DWORD argc, wchar_t** argv) {
  statusHandle = RegisterServiceCtrlHandlerExW(argc > 0 ? argv[0] : L"", Handler, nullptr);
  if (!statusHandle) return;
  WritePidFile();
  if (Pending(SERVICE_START_PENDING, options.startPending, options.startHint, options.startDropAfter)) {
    if (options.failStart || (options.port != 0 && PortTaken(options.port))) {
      status.dwWin32ExitCode = options.failCode;
      status.dwServiceSpecificExitCode = options.failCode == ERROR_SERVICE_SPECIFIC_ERROR ? 1 : 0;
    } else {
      Report(SERVICE_RUNNING);
      HANDLE events[] = {stopEvent, quitEvent};
      if (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0)
        Pending(SERVICE_STOP_PENDING, options.stopPending, options.stopHint, options.stopDropAfter);
    }
  }
  Report(SERVICE_STOPPED);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!ParseOption(argv[i])) {
      std::fwprintf(stderr, L"unknown or bad option: %ls\n%ls", argv[i], kUsage);
      return 2;
    }
  }
  stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const std::wstring quitName = L"Global\\OtStandinServiceQuit-" + std::to_wstring(GetCurrentProcessId());
  quitEvent = CreateEventW(nullptr, TRUE, FALSE, quitName.c_str());
  wchar_t emptyName[] = L"";
  SERVICE_TABLE_ENTRYW table[] = {{emptyName, ServiceMain}, {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherW(table)) {
    std::fwprintf(stderr, L"%ls", kUsage);
    return 2;
  }
  return 0;
}
