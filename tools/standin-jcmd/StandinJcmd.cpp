// StandinJcmd.exe: stands in for the JDK's jcmd.exe, copied as <runtime>\bin\jcmd.exe. It serves two commands,
//
//   jcmd.exe PID GC.heap_dump FILE
//   jcmd.exe PID Thread.print       (prints a thread dump's text, kThreadDump below, after "PID:")
//
// and behaves as a file beside it, "standin-jcmd.ini", says (one key=value a line; all optional):
//
//   mode=dump        (default) write a heap dump of `size` bytes to FILE, as the real one does: refused when FILE
//                    exists already (the real jcmd never overwrites), and when PID is not a running process
//   mode=complain    write nothing; a complaint about PID goes to standard error
//   size=N           bytes of the dump (default 1048576)
//   wait-file=PATH   before writing or printing, wait until PATH exists (so a test or the demo can look at the
//                    progress)
//
// Every call appends its whole command line, in UTF-8 with CR LF, to "jcmd-calls.txt" beside it. Like the real
// tool it reports on standard output ("PID:" first); its complaints about the target go to standard error.
#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::wstring OwnFolder() {
  std::vector<wchar_t> path(32768);
  DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  std::wstring self(path.data(), length);
  return self.substr(0, self.find_last_of(L'\\') + 1);
}

std::string Utf8(const std::wstring& text) {
  int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(length > 0 ? length : 0), '\0');
  if (length > 0)
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), length, nullptr, nullptr);
  return bytes;
}

void WriteAll(HANDLE h, const char* data, size_t size) {
  while (size > 0) {
    DWORD chunk = size > (1u << 20) ? (1u << 20) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(h, data, chunk, &written, nullptr) || written == 0) return;
    data += written;
    size -= written;
  }
}

void Say(DWORD stream, const std::wstring& line) {
  std::string bytes = Utf8(line + L"\r\n");
  WriteAll(GetStdHandle(stream), bytes.data(), bytes.size());
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

struct TSettings {
  std::wstring mode = L"dump";
  uint64_t size = 1 << 20;
  std::wstring waitFile;
};

TSettings ReadSettings(const std::wstring& file) {
  TSettings settings;
  HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return settings;
  std::string bytes(65536, '\0');
  DWORD read = 0;
  ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  CloseHandle(h);
  bytes.resize(read);
  int length = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring text(static_cast<size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), length);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.back() == L'\r' || line.back() == L' ')) line.pop_back();
    size_t equals = line.find(L'=');
    if (equals == std::wstring::npos) continue;
    std::wstring key = line.substr(0, equals), value = line.substr(equals + 1);
    if (key == L"mode") settings.mode = value;
    if (key == L"size") settings.size = std::wcstoull(value.c_str(), nullptr, 10);
    if (key == L"wait-file") settings.waitFile = value;
  }
  return settings;
}

// Records shaped like a heap dump's: a header, then instance records with ids close to each other and
// primitive arrays of text, from a fixed pseudo-random sequence.
bool WriteDump(const std::wstring& path, uint64_t size) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  static const char* const kWords[] = {"the", "server", "session", "request", "user", "order", "room", "name"};
  std::string block;
  block.reserve((1u << 20) + 512);
  uint32_t seed = 2026;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  uint64_t objectId = 0x700000000ull;
  auto put = [&block](uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) block.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  block.append("JAVA PROFILE 1.0.2", 19);
  put(8, 4);
  put(0, 8);
  uint64_t left = size;
  while (left > 0) {
    while (block.size() < (1u << 20)) {
      objectId += 16 * (1 + next() % 5);
      if (next() % 5 != 0) {
        block.push_back(0x21);
        put(objectId, 8);
        put(1, 4);
        put(0x7F0000000ull + 0x400 * (next() % 400), 8);
        put(16, 4);
        put(objectId - 16 * (1 + next() % 4000), 8);
        put(next() % 3 == 0 ? next() % 1000 : 0, 4);
        put(0, 4);
      } else {
        std::string text;
        for (uint32_t n = 2 + next() % 20; n > 0; --n) text += std::string(kWords[next() % 8]) + " ";
        block.push_back(0x23);
        put(objectId, 8);
        put(1, 4);
        put(text.size(), 4);
        block.push_back(8);
        block += text;
      }
    }
    size_t chunk = left < block.size() ? static_cast<size_t>(left) : block.size();
    WriteAll(h, block.data(), chunk);
    left -= chunk;
    block.clear();
  }
  CloseHandle(h);
  return true;
}

// Text shaped like a JVM's thread dump, with a thread name outside ASCII (UTF-8) and CR LF line ends.
constexpr char kThreadDump[] =
    "2026-01-05 10:11:12\r\n"
    "Full thread dump OpenJDK 64-Bit Server VM (17.0.9+9 mixed mode):\r\n"
    "\r\n"
    "\"main\" #1 prio=5 os_prio=0 cpu=1234.56ms elapsed=99.10s tid=0x000001c8 nid=0x1a2c runnable\r\n"
    "   java.lang.Thread.State: RUNNABLE\r\n"
    "\tat java.net.PlainSocketImpl.accept0(java.base@17.0.9/Native Method)\r\n"
    "\r\n"
    "\"Gr\xC3\xB6\xC3\x9F" "e-worker-1\" #22 daemon prio=5 os_prio=0 tid=0x000001d0 nid=0x1b3c waiting on condition\r\n"
    "   java.lang.Thread.State: TIMED_WAITING (parking)\r\n"
    "\r\n"
    "JNI global refs: 17, weak refs: 0\r\n";

bool ProcessRunning(const std::wstring& pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, std::wcstoul(pid.c_str(), nullptr, 10));
  DWORD exitCode = 0;
  bool running = process && GetExitCodeProcess(process, &exitCode) && exitCode == STILL_ACTIVE;
  if (process) CloseHandle(process);
  return running;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring folder = OwnFolder();
  {
    std::string line = Utf8(std::wstring(GetCommandLineW()) + L"\r\n");
    HANDLE log = CreateFileW((folder + L"jcmd-calls.txt").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log != INVALID_HANDLE_VALUE) {
      WriteAll(log, line.data(), line.size());
      CloseHandle(log);
    }
  }
  bool threadPrint = argc == 3 && std::wstring(argv[2]) == L"Thread.print";
  if (!threadPrint && (argc != 4 || std::wstring(argv[2]) != L"GC.heap_dump")) {
    Say(STD_ERROR_HANDLE, L"Usage: jcmd <pid> GC.heap_dump <file> | jcmd <pid> Thread.print");
    return 1;
  }
  std::wstring pid = argv[1];
  TSettings settings = ReadSettings(folder + L"standin-jcmd.ini");
  if (threadPrint && settings.mode != L"complain") {
    if (!ProcessRunning(pid)) {
      Say(STD_ERROR_HANDLE, L"java.lang.IllegalArgumentException: Process " + pid + L" not found");
      return 1;
    }
    while (!settings.waitFile.empty() && !Exists(settings.waitFile)) Sleep(20);
    Say(STD_OUTPUT_HANDLE, pid + L":");
    WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), kThreadDump, sizeof kThreadDump - 1);
    return 0;
  }
  std::wstring path = threadPrint ? std::wstring() : argv[3];
  if (settings.mode == L"complain") {
    Say(STD_ERROR_HANDLE, pid + L": com.sun.tools.attach.AttachNotSupportedException: Insufficient memory or "
                                L"insufficient privileges to attach");
    return 1;
  }
  if (!ProcessRunning(pid)) {
    Say(STD_ERROR_HANDLE, L"java.lang.IllegalArgumentException: Process " + pid + L" not found");
    return 1;
  }
  Say(STD_OUTPUT_HANDLE, pid + L":");
  if (Exists(path)) {
    Say(STD_OUTPUT_HANDLE, L"Unable to create " + path + L": File exists");
    return 0;
  }
  while (!settings.waitFile.empty() && !Exists(settings.waitFile)) Sleep(20);
  Say(STD_OUTPUT_HANDLE, L"Dumping heap to " + path + L" ...");
  if (!WriteDump(path, settings.size)) {
    Say(STD_OUTPUT_HANDLE, L"Unable to create " + path + L": error " + std::to_wstring(GetLastError()));
    return 0;
  }
  Say(STD_OUTPUT_HANDLE, L"Heap dump file created [" + std::to_wstring(settings.size) + L" bytes in 0.100 secs]");
  return 0;
}
