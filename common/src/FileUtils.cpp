#include "FileUtils.h"

#include <windows.h>

#include <algorithm>

#include "Errors.h"
#include "Handles.h"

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

void RemoveFolderTree(const std::wstring& path) {
  WIN32_FIND_DATAW data;
  TUniqueFind find(FindFirstFileW((path + L"\\*").c_str(), &data));
  if (find) {
    do {
      std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring child = path + L"\\" + name;
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        RemoveFolderTree(child);
      } else {
        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
          RemoveDirectoryW(child.c_str());
        else
          DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(find.get(), &data));
  }
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryW(path.c_str());
}
