// Stands in for the previous version's uninstaller (unins000.exe in the old installation folder). It records how it
// was called in uninstall-call.txt beside itself (command line, then current folder, one a line, UTF-8) and removes
// what the old installer laid down: bin, jre, tomcat\conf and tomcat\.keystore. The stop script as it found it
// is kept as uninstall-stop-script.bat, so a test can see what the caller did to it beforehand. Like a real uninstaller it leaves
// what the server made later (the database folders, the web applications) for the caller to remove.
#include <windows.h>

#include <string>

namespace {

void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring child = path + L"\\" + name;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(child);
      else
        DeleteFileW(child.c_str());
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  RemoveDirectoryW(path.c_str());
}

std::string Utf8(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n, nullptr, nullptr);
  return bytes;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  wchar_t buffer[MAX_PATH * 4];
  std::wstring self(buffer, GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer))));
  std::wstring folder = self.substr(0, self.find_last_of(L'\\'));
  std::wstring current(buffer, GetCurrentDirectoryW(static_cast<DWORD>(std::size(buffer)), buffer));

  std::string record = Utf8(GetCommandLineW()) + "\r\n" + Utf8(current) + "\r\n";
  HANDLE file = CreateFileW((folder + L"\\uninstall-call.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
    CloseHandle(file);
  }
  CopyFileW((folder + L"\\bin\\stop_tomcat_service.bat").c_str(), (folder + L"\\uninstall-stop-script.bat").c_str(), FALSE);
  for (const wchar_t* part : {L"\\bin", L"\\jre", L"\\tomcat\\conf"}) RemoveTree(folder + part);
  DeleteFileW((folder + L"\\tomcat\\.keystore").c_str());
  return 0;
}
