#include "upgrade/FileOps.h"

#include <windows.h>

#include "Errors.h"
#include "Handles.h"

std::string ReadWholeFile(const std::wstring& path) {
  TUniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) ThrowLastError(L"CreateFileW", path);
  std::string bytes;
  char buffer[16384];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr)) ThrowLastError(L"ReadFile", path);
    if (read == 0) return bytes;
    bytes.append(buffer, read);
  }
}

bool IsExistingFile(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsExistingFolder(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool ForceDirectories(const std::wstring& path) {
  std::wstring trimmed = path;
  while (trimmed.size() > 3 && (trimmed.back() == L'\\' || trimmed.back() == L'/')) trimmed.pop_back();
  if (trimmed.empty()) return false;
  if (IsExistingFolder(trimmed)) return true;
  size_t slash = trimmed.find_last_of(L"\\/");
  if (slash != std::wstring::npos && slash > 0) {
    std::wstring parent = trimmed.substr(0, slash);
    if (parent.size() > 2 || (parent.size() == 2 && parent[1] != L':')) ForceDirectories(parent);
  }
  return CreateDirectoryW(trimmed.c_str(), nullptr) || IsExistingFolder(trimmed);
}
