#include "FileUtils.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "Errors.h"
#include "FileSecurity.h"
#include "Handles.h"
#include "LongPath.h"

std::wstring FullPathName(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return {};
    bool fitted = length < full.size();
    full.resize(length);
    if (fitted) return full;
  }
}

namespace {

DWORD AttributesOf(const std::wstring& path) { return GetFileAttributesW(LongPathForApi(path).c_str()); }

}  // namespace

bool PathExists(const std::wstring& path) { return !path.empty() && AttributesOf(path) != INVALID_FILE_ATTRIBUTES; }

bool FileExists(const std::wstring& path) {
  DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : AttributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::wstring& path) {
  DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : AttributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::wstring ExecutableFolder() {
  std::wstring path = ExecutablePath();
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

std::wstring FolderOf(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

bool EnsureFolder(const std::wstring& path) {
  if (FolderExists(path) || CreateDirectoryW(LongPathForApi(path).c_str(), nullptr)) return true;
  DWORD error = GetLastError();
  if (FolderExists(path)) return true;  // made meanwhile by someone else
  SetLastError(error);
  return false;
}

bool ForceDirectories(const std::wstring& path) {
  std::wstring trimmed = path;
  while (trimmed.size() > 3 && (trimmed.back() == L'\\' || trimmed.back() == L'/')) trimmed.pop_back();
  if (trimmed.empty()) return false;
  if (FolderExists(trimmed)) return true;
  size_t slash = trimmed.find_last_of(L"\\/");
  if (slash != std::wstring::npos && slash > 0) {
    std::wstring parent = trimmed.substr(0, slash);
    // A drive ("C:") or the start of a UNC path is no folder to create.
    if (parent.size() > 2 || (parent.size() == 2 && parent[1] != L':')) ForceDirectories(parent);
  }
  return EnsureFolder(trimmed);
}

std::wstring JoinPath(std::wstring_view folder, std::wstring_view fragment) {
  if (folder.empty()) return std::wstring(fragment);
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.remove_suffix(1);
  while (!fragment.empty() && (fragment.front() == L'\\' || fragment.front() == L'/')) fragment.remove_prefix(1);
  std::wstring joined(folder);
  joined += L'\\';
  joined += fragment;
  return joined;
}

std::string_view RawResource(HMODULE module, const wchar_t* name, const wchar_t* type) {
  if (!module) module = GetModuleHandleW(nullptr);
  std::wstring label = IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name)) : name;
  HRSRC resource = FindResourceW(module, name, type);
  if (!resource) ThrowLastError(L"FindResourceW", label);
  HGLOBAL loaded = LoadResource(module, resource);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) ThrowLastError(L"LoadResource", label);
  return std::string_view(static_cast<const char*>(data), SizeofResource(module, resource));
}

namespace {

std::wstring FullPath(const std::wstring& path) {
  std::wstring full = FullPathName(path);
  if (full.empty()) ThrowLastError(L"GetFullPathNameW", path);
  return full;
}

}  // namespace

void ReplaceFileContents(const std::wstring& path, std::string_view bytes) {
  std::wstring full = FullPath(path);
  size_t slash = full.find_last_of(L'\\');
  if (slash == std::wstring::npos) throw TError(L"'" + path + L"' names no folder");
  std::wstring folder = full.substr(0, slash + 1);

  DWORD attributes = GetFileAttributesW(full.c_str());
  bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (!exists && GetLastError() != ERROR_FILE_NOT_FOUND) ThrowLastError(L"GetFileAttributesW", path);
  if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY)) ThrowLastError(L"ReplaceFileW", path, ERROR_ACCESS_DENIED);
  if (exists && (attributes & FILE_ATTRIBUTE_READONLY)) ThrowLastError(L"ReplaceFileW", path, ERROR_ACCESS_DENIED);

  wchar_t temp[MAX_PATH + 1] = {};
  if (folder.size() > MAX_PATH - 14) ThrowLastError(L"GetTempFileNameW", folder, ERROR_FILENAME_EXCED_RANGE);
  if (!GetTempFileNameW(folder.c_str(), L"ot", 0, temp)) ThrowLastError(L"GetTempFileNameW", folder);
  struct TTempFile {
    std::wstring path;
    bool keep = false;
    ~TTempFile() {
      if (!keep) DeleteFileW(path.c_str());
    }
  } tempFile{temp};

  {
    TUniqueFile file(CreateFileW(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) ThrowLastError(L"CreateFileW", temp);
    size_t done = 0;
    while (done < bytes.size()) {
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20));
      DWORD written = 0;
      if (!WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr)) ThrowLastError(L"WriteFile", temp);
      done += written;
    }
    if (!FlushFileBuffers(file.get())) ThrowLastError(L"FlushFileBuffers", temp);
  }

  if (exists) {
    if (!ReplaceFileW(full.c_str(), temp, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
      ThrowLastError(L"ReplaceFileW", path);
  } else if (!MoveFileExW(temp, full.c_str(), MOVEFILE_WRITE_THROUGH)) {
    ThrowLastError(L"MoveFileExW", path);
  }
  tempFile.keep = true;
}

namespace {

bool SamePath(const std::wstring& a, const std::wstring& b) {
  return a.size() == b.size() && CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                                      static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

std::wstring WithoutTrailingSeparators(std::wstring path) {
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return path;
}

// The folder part of an absolute path, empty for a root.
std::wstring ParentOf(const std::wstring& full) {
  size_t slash = full.find_last_of(L"\\/");
  if (slash == std::wstring::npos || slash + 1 >= full.size()) return {};
  std::wstring parent = full.substr(0, slash);
  if (parent.size() == 2 && parent[1] == L':') parent += L'\\';
  return parent;
}

bool IsReparsePoint(HANDLE file, DWORD& attributes) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag)) return false;
  attributes = tag.FileAttributes;
  return attributes & FILE_ATTRIBUTE_REPARSE_POINT;
}

// Marks an open file or empty folder for deletion when its handle closes; a read-only one loses the attribute
// first (the handle needs FILE_WRITE_ATTRIBUTES).
bool DeleteByHandle(HANDLE file) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition)) return true;
  if (GetLastError() != ERROR_ACCESS_DENIED) return false;
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) ||
      !(basic.FileAttributes & FILE_ATTRIBUTE_READONLY)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  FILE_BASIC_INFO attributesOnly{};  // zero times: left as they are
  attributesOnly.FileAttributes = basic.FileAttributes & ~FILE_ATTRIBUTE_READONLY;
  if (attributesOnly.FileAttributes == 0) attributesOnly.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(file, FileBasicInfo, &attributesOnly, sizeof attributesOnly) &&
         SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

// Removes `path` and, for a folder, everything below it. `expected` is the final path the entry must have when it
// is the entry itself and not what a link leads to: its folder's final path and its own name. A link (as the
// listing shows it, or as its handle does) is removed as a link when the system opens the link itself, and left
// alone otherwise; it is never entered.
bool RemoveEntry(const std::wstring& path, const std::wstring& expected, bool listedAsLink) {
  // Without FILE_SHARE_DELETE: while it is open nobody can move the folder away and put a link in its place.
  TUniqueFile entry(CreateFileW(LongPathForApi(path).c_str(),
                                DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!entry) return false;
  DWORD attributes = 0;
  if (IsReparsePoint(entry.get(), attributes)) return DeleteByHandle(entry.get());
  if (attributes == 0) return false;  // the attributes could not be read
  // Not a link as opened, yet listed as one or resolved elsewhere: the system opened what a link leads to (Wine
  // does, for the links it shows as reparse points and for those it does not). Nothing of that is touched.
  if (listedAsLink || !SamePath(FinalPathOfHandle(entry.get()), expected)) {
    SetLastError(ERROR_CANT_RESOLVE_FILENAME);
    return false;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    // Listed through the handle: the folder that was checked above, and no other opening that our own handle's
    // share mode would refuse.
    bool removedAll = true;
    std::vector<std::wstring> names;
    std::vector<bool> linked;
    std::vector<ULONGLONG> buffer(2048);  // on the heap: the recursion is as deep as the tree
    const auto* bytes = reinterpret_cast<const BYTE*>(buffer.data());
    while (GetFileInformationByHandleEx(entry.get(), FileIdBothDirectoryInfo, buffer.data(),
                                        static_cast<DWORD>(buffer.size() * sizeof(ULONGLONG)))) {
      for (size_t offset = 0;;) {
        const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes + offset);
        std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
        if (name != L"." && name != L"..") {
          names.push_back(name);
          linked.push_back(info->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
        }
        if (info->NextEntryOffset == 0) break;
        offset += info->NextEntryOffset;
      }
    }
    if (GetLastError() != ERROR_NO_MORE_FILES) return false;
    for (size_t i = 0; i < names.size(); ++i)
      if (!RemoveEntry(path + L"\\" + names[i], expected + L"\\" + names[i], linked[i])) removedAll = false;
    if (!removedAll) {
      SetLastError(ERROR_DIR_NOT_EMPTY);
      return false;
    }
  }
  return DeleteByHandle(entry.get());
}

}  // namespace

namespace {

// The object name of an open file as the kernel gives it. Wine 8's GetFinalPathNameByHandleW refuses paths of
// MAX_PATH characters or more, which NtQueryObject answers; Wine names the file there as "\\??\\C:\\...", which
// the drive's device name turns into the form GetFinalPathNameByHandleW gives.
std::wstring KernelObjectName(HANDLE file) {
  using TNtQueryObject = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  static auto query = reinterpret_cast<TNtQueryObject>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
  if (!query) return {};
  struct TName {
    USHORT length, maximumLength;
    wchar_t* buffer;
  };
  constexpr int kObjectNameInformation = 1;
  std::vector<BYTE> buffer(sizeof(TName) + 65536 * sizeof(wchar_t));
  ULONG returned = 0;
  if (query(file, kObjectNameInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &returned) < 0) return {};
  const auto* name = reinterpret_cast<const TName*>(buffer.data());
  std::wstring path(name->buffer, name->length / sizeof(wchar_t));
  if (path.size() >= 6 && path.compare(0, 4, L"\\??\\") == 0 && path[5] == L':') {
    wchar_t device[MAX_PATH];
    std::wstring drive = path.substr(4, 2);
    if (!QueryDosDeviceW(drive.c_str(), device, MAX_PATH)) return {};
    return device + path.substr(6);
  }
  return path.rfind(L"\\Device\\", 0) == 0 ? path : std::wstring();
}

}  // namespace

std::wstring FinalPathOfHandle(HANDLE file) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_NT);
    if (length == 0) return KernelObjectName(file);
    bool fitted = length < path.size();
    path.resize(length);
    if (fitted) return path;
  }
}

std::wstring FinalPathOf(const std::wstring& path) {
  TUniqueFile file(CreateFileW(LongPathForApi(path).c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return file ? FinalPathOfHandle(file.get()) : std::wstring();
}

bool IsSameOrBelow(const std::wstring& finalPath, const std::wstring& folderFinalPath) {
  if (folderFinalPath.empty() || finalPath.size() < folderFinalPath.size()) return false;
  if (!SamePath(finalPath.substr(0, folderFinalPath.size()), folderFinalPath)) return false;
  return finalPath.size() == folderFinalPath.size() || folderFinalPath.back() == L'\\' ||
         finalPath[folderFinalPath.size()] == L'\\';
}

TUniqueFile OpenFileBelow(const std::wstring& path, const std::wstring& folderFinalPath, TOpenBelow& result) {
  TUniqueFile file(CreateFileW(LongPathForApi(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) {
    result = TOpenBelow::Failed;
    return file;
  }
  DWORD attributes = 0;
  if (IsReparsePoint(file.get(), attributes)) {
    result = TOpenBelow::Link;
    return {};
  }
  if (!IsSameOrBelow(FinalPathOfHandle(file.get()), folderFinalPath)) {
    result = TOpenBelow::Outside;
    return {};
  }
  result = TOpenBelow::Opened;
  return file;
}

TOpenBelow CopyFileBelow(const std::wstring& source, const std::wstring& folderFinalPath, const std::wstring& target,
                         bool protectedCopy) {
  TOpenBelow result = TOpenBelow::Failed;
  TUniqueFile input = OpenFileBelow(source, folderFinalPath, result);
  if (!input) return result;
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(input.get(), FileBasicInfo, &basic, sizeof basic)) return TOpenBelow::Failed;

  // A new file beside the target, which then takes its name: a link planted under the target's name is replaced,
  // not written through, and a protected copy has its DACL from its first byte on.
  SECURITY_ATTRIBUTES* security = protectedCopy ? ProtectedFileAttributes() : nullptr;
  std::wstring temp;
  TUniqueFile output;
  for (unsigned attempt = 0; attempt < 100 && !output; ++attempt) {
    temp = target + L".~" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64() + attempt);
    output.reset(CreateFileW(LongPathForApi(temp).c_str(), GENERIC_WRITE, 0, security, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!output && GetLastError() != ERROR_FILE_EXISTS) return TOpenBelow::Failed;
  }
  if (!output) return TOpenBelow::Failed;
  bool copied = true;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    DWORD read = 0, written = 0;
    if (!ReadFile(input.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) {
      copied = false;
      break;
    }
    if (read == 0) break;
    if (!WriteFile(output.get(), buffer.data(), read, &written, nullptr) || written != read) {
      copied = false;
      break;
    }
  }
  FILETIME lastWrite{basic.LastWriteTime.LowPart, static_cast<DWORD>(basic.LastWriteTime.HighPart)};
  copied = copied && SetFileTime(output.get(), nullptr, nullptr, &lastWrite);
  output.reset();
  if (copied && MoveFileExW(LongPathForApi(temp).c_str(), LongPathForApi(target).c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return TOpenBelow::Opened;
  DWORD error = GetLastError();
  DeleteFileW(LongPathForApi(temp).c_str());
  SetLastError(error);
  return TOpenBelow::Failed;
}

bool RemoveFolderTree(const std::wstring& path) {
  std::wstring full = WithoutTrailingSeparators(FullPathName(path));
  std::wstring parent = ParentOf(full);
  if (full.empty() || parent.empty()) return false;
  WIN32_FIND_DATAW data;
  TUniqueFind find(FindFirstFileW(LongPathForApi(full).c_str(), &data));
  if (!find) return false;
  // Links above the entry are the caller's to choose; from the entry on, none is followed.
  std::wstring parentFinal = FinalPathOf(parent);
  if (parentFinal.empty()) return false;
  if (parentFinal.back() != L'\\') parentFinal += L'\\';
  return RemoveEntry(full, parentFinal + data.cFileName, data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}
