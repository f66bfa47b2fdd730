/*
 * Joins the manager's folder with the contract's relative logs path, then resolves the result with
 * FullPathOrSame.
 */
#include "app/LogsFolder.h"

#include "FileUtils.h"
#include "InstallContract.h"

std::wstring ServerLogsFolder(const std::wstring& managerFolder) {
  return FullPathOrSame(managerFolder + InstallContract::kServerLogsFolder);
}
