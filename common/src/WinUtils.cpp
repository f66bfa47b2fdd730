// winsock2.h must come before windows.h pulls in anything of the older socket header.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "WinUtils.h"

#include <objbase.h>
#include <sddl.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "Handles.h"
#include "LineCollector.h"

namespace {

constexpr DWORD kFailedExitCode = 0xFFFFFFFF;

// ---- Child processes with their output on pipes -------------------------------------------------------------

// One pipe for a child's output: our read end, opened for overlapped reads so that one thread can wait on the
// child and on every pipe at once, and the child's write end, the only inheritable handle.
class TOutputPipe {
public:
  explicit TOutputPipe(size_t chunkSize) : _buffer(chunkSize) {}
  TOutputPipe(const TOutputPipe&) = delete;
  TOutputPipe& operator=(const TOutputPipe&) = delete;
  ~TOutputPipe() {
    // The system writes into _buffer and _overlapped until a pending read is over.
    if (_pending) {
      CancelIoEx(_read.get(), &_overlapped);
      DWORD n = 0;
      GetOverlappedResult(_read.get(), &_overlapped, &n, TRUE);
    }
  }

  // Creates the pipe under a name nobody can foresee, readable and writable by our own account, SYSTEM and the
  // Administrators only. FILE_FLAG_FIRST_PIPE_INSTANCE with one instance makes creation fail rather than join a
  // pipe that someone else made first; a fresh name is then tried. False, with the Windows error in GetLastError,
  // when no pipe could be made.
  bool Create() {
    TUniqueLocal<void> descriptor = OwnOnlyDescriptor();
    if (!descriptor) return false;
    SECURITY_ATTRIBUTES own{sizeof own, descriptor.get(), FALSE};
    DWORD error = ERROR_PIPE_BUSY;
    for (int attempt = 0; attempt < 3; ++attempt) {
      std::wstring name = RandomPipeName();
      if (name.empty()) return false;
      HANDLE read = CreateNamedPipeW(name.c_str(),
                                     PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                     PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
                                     kPipeBufferSize, 0, &own);
      if (read == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        continue;
      }
      _read.reset(read);
      SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
      _write.reset(CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                               nullptr));
      if (!_write) return false;
      _event.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
      return static_cast<bool>(_event);
    }
    SetLastError(error);
    return false;
  }

  HANDLE ChildEnd() const { return _write.get(); }
  // Called right after the child has started (or failed to), so only the child holds the write end.
  void CloseChildEnd() { _write.reset(); }
  bool Pending() const { return _pending; }
  bool Ended() const { return _ended; }
  HANDLE Event() const { return _event.get(); }

  // Reads what is ready, up to a number of reads so that a child writing without pause cannot hold the caller
  // past its time limit, and leaves one read pending; each piece read goes to sink. True when more may be
  // ready at once (no read pending yet).
  template <typename Sink>
  bool Pump(Sink&& sink) {
    for (int reads = 0; !_ended; ++reads) {
      if (reads == kReadsPerPump) return !_pending;
      if (_pending) {
        DWORD n = 0;
        if (!GetOverlappedResult(_read.get(), &_overlapped, &n, FALSE)) {
          if (GetLastError() == ERROR_IO_INCOMPLETE) return false;
          _pending = false;
          _ended = true;  // broken pipe: every writer has closed its end
          return false;
        }
        _pending = false;
        if (n) sink(_buffer.data(), static_cast<size_t>(n));
        continue;
      }
      _overlapped = OVERLAPPED{};
      _overlapped.hEvent = _event.get();
      if (!ReadFile(_read.get(), _buffer.data(), static_cast<DWORD>(_buffer.size()), nullptr, &_overlapped) &&
          GetLastError() != ERROR_IO_PENDING) {
        _ended = true;
        return false;
      }
      _pending = true;  // a read that finished at once is collected by GetOverlappedResult above
    }
    return false;
  }

private:
  static constexpr DWORD kPipeBufferSize = 1 << 16;

  // "\\.\pipe\ostrel-output-" and a new GUID: 122 random bits, so no one can create the name before us.
  static std::wstring RandomPipeName() {
    GUID guid;
    if (FAILED(CoCreateGuid(&guid))) return {};
    wchar_t text[40];
    if (!StringFromGUID2(guid, text, static_cast<int>(std::size(text)))) return {};
    return std::wstring(L"\\\\.\\pipe\\ostrel-output-") + text;
  }

  // A protected DACL granting full control to the process's own user, SYSTEM and the Administrators, nobody else.
  static TUniqueLocal<void> OwnOnlyDescriptor() {
    TUniqueHandleNull token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return {};
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size ? size : 1);
    if (!GetTokenInformation(token.get(), TokenUser, user.data(), size, &size)) return {};
    TUniqueLocal<wchar_t> sid;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, sid.put())) return {};
    std::wstring sddl = std::wstring(L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;") + sid.get() + L")";
    TUniqueLocal<void> descriptor;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, descriptor.put(), nullptr))
      return {};
    return descriptor;
  }

  static constexpr int kReadsPerPump = 64;
  TUniqueHandleNull _read;
  TUniqueFile _write;
  TUniqueHandleNull _event;
  OVERLAPPED _overlapped{};
  std::vector<char> _buffer;
  bool _pending = false;
  bool _ended = false;
};

// Restricts what a child inherits to the given handles, so that pipes of other children started at the same time
// by other threads do not leak into it.
class TInheritList {
public:
  explicit TInheritList(std::vector<HANDLE> handles) : _handles(std::move(handles)) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    _storage = std::make_unique<char[]>(size);
    auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(_storage.get());
    if (InitializeProcThreadAttributeList(list, 1, 0, &size)) {
      if (UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, _handles.data(),
                                    _handles.size() * sizeof(HANDLE), nullptr, nullptr))
        _list = list;
      else
        DeleteProcThreadAttributeList(list);
    }
  }
  ~TInheritList() {
    if (_list) DeleteProcThreadAttributeList(_list);
  }
  TInheritList(const TInheritList&) = delete;
  TInheritList& operator=(const TInheritList&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST Get() const { return _list; }

private:
  std::vector<HANDLE> _handles;
  std::unique_ptr<char[]> _storage;
  LPPROC_THREAD_ATTRIBUTE_LIST _list = nullptr;
};

struct TChild {
  TUniqueHandleNull process;
  TUniqueHandleNull thread;
  DWORD id = 0;
};

// Starts a hidden child with the given standard handles, inheriting only those.
bool StartHidden(const std::wstring& commandLine, const std::wstring& workingDir, DWORD flags, HANDLE input,
                 HANDLE output, HANDLE error, TChild& child) {
  std::vector<HANDLE> inherited;
  for (HANDLE h : {input, output, error})
    if (h && std::find(inherited.begin(), inherited.end(), h) == inherited.end()) inherited.push_back(h);
  TInheritList inheritList(inherited);

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  si.StartupInfo.wShowWindow = SW_HIDE;
  si.StartupInfo.hStdInput = input;
  si.StartupInfo.hStdOutput = output;
  si.StartupInfo.hStdError = error;
  if (inheritList.Get()) {
    si.lpAttributeList = inheritList.Get();
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  } else {
    si.StartupInfo.cb = sizeof si.StartupInfo;
  }
  std::wstring cmd = commandLine;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, flags | NORMAL_PRIORITY_CLASS, nullptr,
                      workingDir.empty() ? nullptr : workingDir.c_str(), &si.StartupInfo, &pi))
    return false;
  child.process.reset(pi.hProcess);
  child.thread.reset(pi.hThread);
  child.id = pi.dwProcessId;
  return true;
}

// Waits for the child to end, up to timeoutMs, pumping the pipes meanwhile. Once it has ended, whatever it wrote
// is still in the pipes: they are read until they report their end or stay empty (a grandchild may keep a write
// end open). False on time-out.
template <typename Sink>
bool PumpUntilEnd(HANDLE process, DWORD timeoutMs, std::vector<TOutputPipe*> pipes, Sink&& sink) {
  ULONGLONG deadline = timeoutMs == INFINITE ? 0 : GetTickCount64() + timeoutMs;
  bool exited = false;
  for (;;) {
    std::vector<HANDLE> waits;
    bool moreReady = false;
    for (size_t i = 0; i < pipes.size(); ++i) {
      moreReady |= pipes[i]->Pump([&](const char* data, size_t size) { sink(i, data, size); });
      if (pipes[i]->Pending()) waits.push_back(pipes[i]->Event());
    }
    if (exited) {
      if (moreReady) continue;
      if (waits.empty()) return true;
      // A pending read that stays empty this long has nothing more from the child.
      DWORD rc = WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE, 50);
      if (rc == WAIT_TIMEOUT || rc == WAIT_FAILED) return true;
      continue;
    }
    DWORD wait = INFINITE;
    if (timeoutMs != INFINITE) {
      ULONGLONG now = GetTickCount64();
      if (now >= deadline) {
        // Time is up, however much output is still flowing, unless the child has just ended.
        if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0) return false;
        exited = true;
        continue;
      }
      wait = static_cast<DWORD>(deadline - now);
    }
    if (moreReady) wait = 0;
    waits.push_back(process);
    DWORD rc = WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE, wait);
    if (rc == WAIT_OBJECT_0 + waits.size() - 1) exited = true;
    if (rc == WAIT_FAILED) return false;
  }
}

}  // namespace

// ---- Network and names ---------------------------------------------------------------------------------------

void TWinUtils::EnumIP(std::wstring& sInt) {
  sInt.clear();
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(1, 1), &wsa) != 0) return;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s != INVALID_SOCKET) {
    // Room for 13 interfaces first; a machine with more gets a larger buffer rather than no list at all.
    for (DWORD size = 1024; size <= 65536; size *= 4) {
      std::vector<char> buffer(size);
      DWORD returned = 0;
      if (WSAIoctl(s, SIO_GET_INTERFACE_LIST, nullptr, 0, buffer.data(), size, &returned, nullptr, nullptr) != 0) {
        int error = WSAGetLastError();
        if (error == WSAEFAULT || error == WSAENOBUFS) continue;
        break;
      }
      size_t count = returned / sizeof(INTERFACE_INFO);
      auto* entries = reinterpret_cast<const INTERFACE_INFO*>(buffer.data());
      for (size_t i = 0; i < count; ++i) {
        const char* text = inet_ntoa(entries[i].iiAddress.AddressIn.sin_addr);
        if (!text) break;
        std::string address(text);
        if (address == "127.0.0.1") continue;
        sInt.append(address.begin(), address.end());
        sInt += L"\r\n";
      }
      break;
    }
    closesocket(s);
  }
  WSACleanup();
}

void TWinUtils::GetComputerNetName(std::wstring& name) {
  wchar_t buffer[256];
  DWORD size = static_cast<DWORD>(std::size(buffer));
  name = GetComputerNameW(buffer, &size) ? std::wstring(buffer, size) : std::wstring();
}

void TWinUtils::GetSystemDir(std::wstring& dir) {
  wchar_t buffer[MAX_PATH];
  UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
  dir = n && n < MAX_PATH ? std::wstring(buffer, n) : std::wstring();
  if (!dir.empty() && dir.back() == L'\\') dir.pop_back();
}

// ---- Processes -----------------------------------------------------------------------------------------------

namespace {

// Starts a command line (no handle inheritance, window state CmdShow) and hands the process to `wait`; the exit
// code once the wait says the child has ended, else kFailedExitCode.
DWORD StartAndWait(const std::wstring& commandLine, int CmdShow, const wchar_t* currentDir,
                   const std::function<bool(HANDLE)>& wait) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = static_cast<WORD>(CmdShow);
  std::wstring cmd = commandLine;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, currentDir, &si, &pi))
    return kFailedExitCode;
  TUniqueHandleNull process(pi.hProcess), thread(pi.hThread);
  if (!wait(process.get())) return kFailedExitCode;
  DWORD exitCode = kFailedExitCode;
  if (!GetExitCodeProcess(process.get(), &exitCode)) return kFailedExitCode;
  return exitCode;
}

bool WaitWithoutLimit(HANDLE process) {
  WaitForInputIdle(process, INFINITE);
  return WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0;
}

}  // namespace

DWORD TWinUtils::WinExec32AndWait(const std::wstring& commandLine, int CmdShow, const std::wstring& CurrentDir) {
  return StartAndWait(commandLine, CmdShow, CurrentDir.empty() ? nullptr : CurrentDir.c_str(), WaitWithoutLimit);
}

DWORD TWinUtils::WinExec32AndWait(const std::wstring& commandLine, int CmdShow,
                                  const std::function<bool(HANDLE process)>& wait) {
  return StartAndWait(commandLine, CmdShow, nullptr, wait);
}

namespace {

// Runs a console program hidden with its standard output and error on two pipes, handing what arrives on each to
// `feed` (pipe 0: output, 1: error). A program still running after `waitingTime` is ended and false answered;
// otherwise its exit code goes to `exitCode`.
template <class Sink>
bool RunWithBothPipes(const std::wstring& commandLine, const std::wstring& workingDir, DWORD waitingTime, Sink&& feed,
                      DWORD& exitCode) {
  TOutputPipe outPipe(1 << 16), errPipe(1 << 16);
  if (!outPipe.Create() || !errPipe.Create()) return false;
  TChild child;
  bool started = StartHidden(commandLine, workingDir, CREATE_NEW_CONSOLE, nullptr, outPipe.ChildEnd(),
                             errPipe.ChildEnd(), child);
  outPipe.CloseChildEnd();
  errPipe.CloseChildEnd();
  if (!started) return false;

  if (!PumpUntilEnd(child.process.get(), waitingTime, {&outPipe, &errPipe}, std::forward<Sink>(feed))) {
    // Without the debug privilege (a manager running unelevated) our own process handle still ends the child.
    if (!TWinUtils::ProcessTerminate(child.id)) {
      TerminateProcess(child.process.get(), kFailedExitCode);
      WaitForSingleObject(child.process.get(), 30000);
    }
    return false;
  }
  if (!GetExitCodeProcess(child.process.get(), &exitCode)) exitCode = kFailedExitCode;
  return true;
}

}  // namespace

bool TWinUtils::ExecConsoleApp(const std::wstring& CommandLine, std::vector<std::wstring>& Output,
                               std::vector<std::wstring>& Errors, const std::wstring& WorkingDir, DWORD WaitingTime) {
  TLineCollector outLines, errLines;
  DWORD exitCode = kFailedExitCode;
  if (!RunWithBothPipes(CommandLine, WorkingDir, WaitingTime,
                        [&](size_t pipe, const char* data, size_t size) {
                          (pipe == 0 ? outLines : errLines).Feed(data, size);
                        },
                        exitCode))
    return false;
  Output = outLines.Finish();
  Errors = errLines.Finish();
  return true;
}

bool TWinUtils::ExecConsoleAppBytes(const std::wstring& CommandLine, std::string& Output,
                                    std::vector<std::wstring>& Errors, DWORD& ExitCode, const std::wstring& WorkingDir,
                                    DWORD WaitingTime) {
  std::string bytes;
  TLineCollector errLines;
  DWORD exitCode = kFailedExitCode;
  if (!RunWithBothPipes(CommandLine, WorkingDir, WaitingTime,
                        [&](size_t pipe, const char* data, size_t size) {
                          if (pipe == 0)
                            bytes.append(data, size);
                          else
                            errLines.Feed(data, size);
                        },
                        exitCode))
    return false;
  Output = std::move(bytes);
  Errors = errLines.Finish();
  ExitCode = exitCode;
  return true;
}

TWinUtils::TCaptureResult TWinUtils::ExecConsoleAppWithCaptureOutput(
    const std::wstring& commandLine, const std::wstring& currentdir,
    const std::function<void(const std::string&)>& CallBackProc) {
  constexpr size_t kChunk = 2400;
  TCaptureResult result;
  TOutputPipe pipe(kChunk);
  if (!pipe.Create()) {
    result.StartError = GetLastError();
    return result;
  }
  TChild child;
  bool started = StartHidden(commandLine, currentdir, 0, nullptr, pipe.ChildEnd(), pipe.ChildEnd(), child);
  DWORD startError = GetLastError();
  pipe.CloseChildEnd();
  if (!started) {
    result.StartError = startError;
    return result;
  }
  result.Started = true;
  std::string chunk;
  PumpUntilEnd(child.process.get(), INFINITE, {&pipe}, [&](size_t, const char* data, size_t size) {
    chunk.assign(data, size);
    OemToCharBuffA(chunk.data(), chunk.data(), static_cast<DWORD>(chunk.size()));
    if (CallBackProc) CallBackProc(chunk);
  });
  // PumpUntilEnd may return once the pipe is quiet; the exit code is there only when the process has ended.
  WaitForSingleObject(child.process.get(), INFINITE);
  if (!GetExitCodeProcess(child.process.get(), &result.ExitCode)) result.ExitCode = kFailedExitCode;
  return result;
}

std::wstring TWinUtils::ScriptCommandLineWith(const std::wstring& systemDir, const std::wstring& script,
                                              const std::vector<std::wstring>& arguments) {
  std::wstring line = L"\"" + systemDir + L"\\cmd.exe\" /d /s /c \"\"" + script + L"\"";
  for (const auto& argument : arguments) line += L" \"" + argument + L"\"";
  return line + L"\"";
}

std::wstring TWinUtils::ScriptCommandLine(const std::wstring& script, const std::vector<std::wstring>& arguments) {
  std::wstring systemDir;
  GetSystemDir(systemDir);
  return ScriptCommandLineWith(systemDir, script, arguments);
}

bool TWinUtils::ProcessTerminate(DWORD dwPID) {
  TUniqueHandleNull token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.put())) return false;
  TOKEN_PRIVILEGES enable{};
  if (!LookupPrivilegeValueW(nullptr, L"SeDebugPrivilege", &enable.Privileges[0].Luid)) return false;
  enable.PrivilegeCount = 1;
  enable.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  TOKEN_PRIVILEGES previous{};
  DWORD previousSize = sizeof previous;
  if (!AdjustTokenPrivileges(token.get(), FALSE, &enable, sizeof previous, &previous, &previousSize) ||
      GetLastError() != ERROR_SUCCESS)
    return false;

  bool ended = false;
  // SYNCHRONIZE as well, or the wait below could not see the end.
  TUniqueHandleNull process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, dwPID));
  if (process && TerminateProcess(process.get(), kFailedExitCode)) {
    WaitForSingleObject(process.get(), 30000);
    ended = true;
  }
  // Back to the state before (previous lists nothing when the privilege was already on).
  if (!AdjustTokenPrivileges(token.get(), FALSE, &previous, 0, nullptr, nullptr) || GetLastError() != ERROR_SUCCESS)
    return false;
  return ended;
}

// ---- Shell and files -----------------------------------------------------------------------------------------

bool TWinUtils::OpenFolderAndSelectFile(const std::wstring& FileName) {
  wchar_t path[MAX_PATH];
  if (FileName.size() >= MAX_PATH || !PathCanonicalizeW(path, FileName.c_str())) return false;
  PIDLIST_ABSOLUTE item = ILCreateFromPathW(path);
  if (!item) return false;
  HRESULT hr = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
  if (hr == CO_E_NOTINITIALIZED) {
    HRESULT init = CoInitialize(nullptr);
    hr = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
    if (SUCCEEDED(init)) CoUninitialize();
  }
  ILFree(item);
  return hr == S_OK;
}

void FindFiles(const std::wstring& mask, std::vector<std::wstring>& list) {
  size_t cut = mask.find_last_of(L"\\/:");
  std::wstring folder = cut == std::wstring::npos ? std::wstring() : mask.substr(0, cut + 1);
  WIN32_FIND_DATAW data;
  TUniqueFind find(FindFirstFileW(mask.c_str(), &data));
  if (!find) return;
  do {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    list.push_back(folder + data.cFileName);
  } while (FindNextFileW(find.get(), &data));
}
