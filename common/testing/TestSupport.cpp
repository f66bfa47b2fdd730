/*
 * Helpers shared by the test programs: finding the build's program folders, making and removing a
 * private temporary folder, writing and reading whole files, and counting this process's threads.
 * They also run a program with a time-out, map a Windows path to its Linux form under Wine, and
 * read how a dialog colours a static control. Each function stands alone; the only state kept is
 * the counter TTempDir uses to name its folders.
 */
#include "TestSupport.h"

#include <shellapi.h>
#include <tlhelp32.h>

#include <stdexcept>

#include "FileUtils.h"
#include "Handles.h"
#include "TextEncoding.h"

std::wstring TestExeDir() { return FolderOf(ExecutablePath()); }

// Replaces the last part of the test program's folder with bin, so "C:\b\tests" gives "C:\b\bin".
// A folder without a backslash is kept whole and gets "\bin" added.
std::wstring TestBinDir() {
  std::wstring dir = TestExeDir();
  std::wstring parent = dir.substr(0, dir.find_last_of(L'\\'));
  return parent + L"\\bin";
}

std::wstring TestBinPath(const std::wstring& fileName) { return TestBinDir() + L"\\" + fileName; }

TTempDir::TTempDir() {
  wchar_t temp[MAX_PATH + 1];
  // GetTempPathW's result ends in a backslash, which is dropped below so the name joins with
  // exactly one.
  GetTempPathW(MAX_PATH + 1, temp);
  std::wstring base(temp);
  if (!base.empty() && base.back() == L'\\') base.pop_back();
  // Shared by all instances and raised atomically, so two folders made in the same tick still get
  // different names. CreateDirectoryW fails on a name that exists, and the loop then tries the
  // next.
  static LONG counter = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::wstring candidate = base + L"\\ot-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                             std::to_wstring(InterlockedIncrement(&counter)) + L"-" + std::to_wstring(GetTickCount());
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      _path = candidate;
      return;
    }
  }
  // Reached only after 1000 names in a row could not be created.
  throw std::runtime_error("cannot create a temporary folder");
}

TTempDir::~TTempDir() { RemoveTree(_path); }

void RemoveTree(const std::wstring& path) { RemoveFolderTree(path); }

void WriteBytes(const std::wstring& path, const std::string& bytes) {
  ForceDirectories(FolderOf(path));
  // CREATE_ALWAYS truncates an existing file, so afterwards it holds exactly `bytes`.
  TUniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) throw std::runtime_error("cannot write " + WideToUtf8(path));
  DWORD written = 0;
  // Empty bytes leave an empty file without any WriteFile call.
  if (!bytes.empty() && !WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
    throw std::runtime_error("cannot write " + WideToUtf8(path));
}

std::string ReadBytes(const std::wstring& path) {
  // The sharing flags let it read a file that another handle holds open for writing or deleting. A
  // file that cannot be opened reads as empty, like a missing one.
  TUniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return {};
  // The loop ends when ReadFile fails or reads 0 bytes, which marks the end of the file.
  std::string result;
  char buffer[65536];
  DWORD read = 0;
  while (ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read) result.append(buffer, read);
  return result;
}

size_t ThreadCountOfThisProcess() {
  // The snapshot lists the threads of every process, hence the filter by owner below.
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateToolhelp32Snapshot failed");
  TUniqueHandleNull owner(snapshot);
  size_t count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  return count;
}

DWORD RunAndWait(const std::wstring& commandLine, DWORD timeoutMs, const std::wstring& currentDir) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // A copy is needed because CreateProcessW may write into its command-line buffer.
  std::wstring cmd = commandLine;
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      currentDir.empty() ? nullptr : currentDir.c_str(), &si, &pi))
    return 0xFFFFFFFF;
  TUniqueHandleNull process(pi.hProcess), thread(pi.hThread);
  // On time-out the process is ended and given up to 5 s to go, so it does not outlive the test.
  // The result is then 0xFFFFFFFF, as for a failed start.
  if (WaitForSingleObject(process.get(), timeoutMs) != WAIT_OBJECT_0) {
    TerminateProcess(process.get(), 0xFFFFFFFF);
    WaitForSingleObject(process.get(), 5000);
    return 0xFFFFFFFF;
  }
  DWORD code = 0xFFFFFFFF;
  GetExitCodeProcess(process.get(), &code);
  return code;
}

std::string UnixPath(const std::wstring& windowsPath) {
  // Wine maps drive Z: to the Linux root.
  std::wstring full = windowsPath;
  wchar_t buffer[MAX_PATH * 4];
  // The path is made absolute first; if that fails or the buffer is too small, it is used as
  // given.
  DWORD n = GetFullPathNameW(windowsPath.c_str(), static_cast<DWORD>(std::size(buffer)), buffer, nullptr);
  if (n && n < std::size(buffer)) full.assign(buffer, n);
  using WineGetUnixFileName = char*(__cdecl*)(const wchar_t*);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  // Found only under Wine. The string it returns is allocated on the process heap and freed there.
  auto getUnix = reinterpret_cast<WineGetUnixFileName>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")));
  if (getUnix) {
    if (char* unixName = getUnix(full.c_str())) {
      std::string result(unixName);
      HeapFree(GetProcessHeap(), 0, unixName);
      return result;
    }
  }
  // Without Wine, a Z: drive is dropped and backslashes become slashes, so "Z:\tmp\x" gives
  // "/tmp/x"; other drives keep their letter.
  std::string utf8 = WideToUtf8(full);
  if (utf8.size() > 2 && (utf8[0] == 'Z' || utf8[0] == 'z') && utf8[1] == ':') utf8 = utf8.substr(2);
  for (char& c : utf8)
    if (c == '\\') c = '/';
  return utf8;
}

TStaticLook StaticLookOf(HWND dialog, HWND control) {
  TUniqueDc dc(CreateCompatibleDC(nullptr));
  // The dialog answers as it would for the control: it may set text and background colours on the
  // DC, and it returns its brush.
  auto brush = reinterpret_cast<HGDIOBJ>(SendMessageW(dialog, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc.get()),
                                                      reinterpret_cast<LPARAM>(control)));
  LOGBRUSH logBrush{};
  // A missing brush, or one that is not solid, gives CLR_INVALID.
  bool solid =
      brush && GetObjectW(brush, sizeof logBrush, &logBrush) == sizeof logBrush && logBrush.lbStyle == BS_SOLID;
  return {GetTextColor(dc.get()), GetBkColor(dc.get()), solid ? logBrush.lbColor : CLR_INVALID};
}

// The closing std::dec puts the stream back to decimal for whatever follows.
void PrintTo(const TStaticLook& look, std::ostream* out) {
  *out << std::hex << "{text 0x" << look.Text << ", background 0x" << look.Background << ", brush 0x" << look.Brush
       << "}" << std::dec;
}
