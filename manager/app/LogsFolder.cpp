#include "app/LogsFolder.h"

#include <windows.h>

#include <vector>

#include "InstallContract.h"

std::wstring ServerLogsFolder(const std::wstring& managerFolder) {
  const std::wstring relative = managerFolder + InstallContract::kServerLogsFolder;
  DWORD size = GetFullPathNameW(relative.c_str(), 0, nullptr, nullptr);
  if (size == 0) return relative;
  std::vector<wchar_t> full(size);
  DWORD length = GetFullPathNameW(relative.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return relative;
  return std::wstring(full.data(), length);
}

bool IsFolder(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
