#include "app/LogsFolder.h"

#include <windows.h>

#include "FileUtils.h"
#include "InstallContract.h"

std::wstring ServerLogsFolder(const std::wstring& managerFolder) {
  return FullPathOrSame(managerFolder + InstallContract::kServerLogsFolder);
}

bool IsFolder(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
