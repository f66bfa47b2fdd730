#include "Links.h"

#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <vector>

#include "FileUtils.h"
#include "Handles.h"
#include "TestSupport.h"

namespace {


// Starts a Linux program (which cannot be waited for under Wine) and waits until `done` holds.
template <typename TDone>
bool RunLinux(const std::wstring& program, const std::wstring& arguments, TDone done) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring commandLine = program + L" " + arguments;
  if (!CreateProcessW((L"Z:\\bin\\" + program).c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &si, &pi))
    return false;
  TUniqueHandleNull process(pi.hProcess), thread(pi.hThread);
  for (int i = 0; i < 200 && !done(); ++i) Sleep(25);
  return done();
}

std::wstring Quoted(const std::wstring& windowsPath) {
  std::string unix = UnixPath(windowsPath);
  return L"\"" + std::wstring(unix.begin(), unix.end()) + L"\"";
}

bool LinuxLink(const std::wstring& link, const std::wstring& target) {
  return RunLinux(L"ln", L"-s " + Quoted(target) + L" " + Quoted(link), [&] { return PathExists(link); });
}

// A junction: an empty folder carrying a mount-point reparse point that names the target.
bool MakeJunction(const std::wstring& link, const std::wstring& target) {
  std::wstring full = FullPathOrSame(target);
  std::wstring substitute = L"\\??\\" + full;
  if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
  TUniqueFile folder(CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  // Tag, data length, reserved; then substitute name offset and length, print name offset and length (bytes);
  // then both names, each ended by a nul.
  size_t substituteBytes = substitute.size() * sizeof(wchar_t), printBytes = full.size() * sizeof(wchar_t);
  size_t dataLength = 8 + substituteBytes + 2 + printBytes + 2;
  std::vector<BYTE> buffer(8 + dataLength, 0);
  DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  WORD header[6] = {static_cast<WORD>(dataLength), 0, 0, static_cast<WORD>(substituteBytes),
                    static_cast<WORD>(substituteBytes + 2), static_cast<WORD>(printBytes)};
  memcpy(buffer.data(), &tag, 4);
  memcpy(buffer.data() + 4, header, sizeof header);
  memcpy(buffer.data() + 16, substitute.data(), substituteBytes);
  memcpy(buffer.data() + 16 + substituteBytes + 2, full.data(), printBytes);
  DWORD returned = 0;
  if (folder && DeviceIoControl(folder.get(), FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                                nullptr, 0, &returned, nullptr))
    return true;
  folder.reset();
  RemoveDirectoryW(link.c_str());
  return false;
}

}  // namespace

bool MakeFolderLink(const std::wstring& link, const std::wstring& target) {
  return MakeJunction(link, target) || LinuxLink(link, target);
}

bool MakeFileLink(const std::wstring& link, const std::wstring& target) {
  if (CreateSymbolicLinkW(link.c_str(), target.c_str(), 0) && PathExists(link)) return true;
  return LinuxLink(link, target);
}

bool RemoveLink(const std::wstring& link) {
  DWORD attributes = GetFileAttributesW(link.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  // Windows removes a junction or a folder's symbolic link as an empty folder, a file's as a file; Wine would
  // delete what a file link leads to, so there the link goes through /bin/rm.
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return RemoveDirectoryW(link.c_str()) != FALSE;
    return DeleteFileW(link.c_str()) != FALSE;
  }
  return RunLinux(L"rm", L"-f " + Quoted(link), [&] { return !PathExists(link); });
}
