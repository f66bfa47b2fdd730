// StandinJava.exe, copied as "<runtime>\bin\java.exe": plays a Java runtime that is asked to run vmtest.jar.
//
//   java.exe [-<vm type>] -jar <path of vmtest.jar>
//
// It writes a description of the runtime to standard output in one write and ends with 0:
//
//   Java runtime <version> (<vm type> VM)
//   Runtime folder: <the folder above bin>
//
// The version is the JAVA_VERSION line of a "release" file in the runtime folder (as runtimes carry it), or
// "17.0.9" without one; the VM type is "server" when no option names one. A jar that does not exist gives the
// runtime's complaint on standard error and exit code 1. When a file named "hang" lies beside the program it
// never answers: it waits until it is ended.
#include <windows.h>

#include <string>

namespace {

void Write(DWORD which, const std::string& text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(which), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::string ToAnsi(const std::wstring& text) {
  int size = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
  return bytes;
}

std::wstring FolderOf(const std::wstring& path) {
  size_t cut = path.find_last_of(L'\\');
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The value of JAVA_VERSION="..." in the runtime's release file; empty when there is none.
std::string ReleaseVersion(const std::wstring& runtime) {
  HANDLE file = CreateFileW((runtime + L"\\release").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  char buffer[4096];
  DWORD read = 0;
  ReadFile(file, buffer, sizeof buffer, &read, nullptr);
  CloseHandle(file);
  std::string text(buffer, read);
  size_t at = text.find("JAVA_VERSION=\"");
  if (at == std::string::npos) return {};
  at += 14;
  size_t end = text.find('"', at);
  return end == std::string::npos ? std::string() : text.substr(at, end - at);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring bin = FolderOf(self);
  if (Exists(bin + L"\\hang")) {
    for (;;) Sleep(INFINITE);
  }

  std::wstring vmType = L"server", jar;
  for (int i = 1; i < argc; ++i) {
    std::wstring argument = argv[i];
    if (argument == L"-jar" && i + 1 < argc) {
      jar = argv[++i];
    } else if (argument.size() > 1 && argument[0] == L'-') {
      vmType = argument.substr(1);
    }
  }
  if (jar.empty() || !Exists(jar)) {
    Write(STD_ERROR_HANDLE, "Error: Unable to access jarfile " + ToAnsi(jar) + "\r\n");
    return 1;
  }

  std::wstring runtime = FolderOf(bin);
  std::string version = ReleaseVersion(runtime);
  if (version.empty()) version = "17.0.9";
  Write(STD_OUTPUT_HANDLE, "Java runtime " + version + " (" + ToAnsi(vmType) + " VM)\r\nRuntime folder: " +
                               ToAnsi(runtime) + "\r\n");
  return 0;
}
