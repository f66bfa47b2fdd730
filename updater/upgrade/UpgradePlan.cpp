/*
 * Turns the Updater's command line and the old installation into the decisions made before any
 * work: which folders, where the log goes, which road and which label texts. RunUpdater checks the
 * folders with CheckUpgradeFolders; the form then opens the log with OpenUpdaterLog and calls
 * DecideUpgrade, which reads the old product's name from the registry and the database kind and
 * version from the source folder, logging each finding. ChooseRoad and RoadLabels map the two
 * decisions to one of three roads and its four labels.
 */
#include "upgrade/UpgradePlan.h"

#include <windows.h>

#include <cwctype>

#include "Errors.h"
#include "FileUtils.h"
#include "InstallContract.h"
#include "Registry.h"
#include "CmdLineSwitch.h"
#include "upgrade/Discovery.h"
#include "upgrade/FaultHandler.h"

// Only positions count, so args[0] is SourceDir even when it is a switch; a missing folder stays
// empty and is refused by CheckUpgradeFolders.
TUpdaterCommandLine ParseUpdaterCommandLine(const std::vector<std::wstring>& args) {
  TUpdaterCommandLine result;
  if (args.size() > 0) result.SourceDir = args[0];
  if (args.size() > 1) result.DestDir = args[1];
  result.Ostrel = FindCmdLineSwitch(L"ot", args);
  result.Edition = EditionSwitchesFrom(args);
  return result;
}

bool IsAbsolutePath(const std::wstring& path) {
  auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  // Drive form: letter, colon, separator, so "C:\x" and "c:/" pass but "C:x" fails on its third
  // character.
  if (path.size() >= 3 && iswalpha(path[0]) && path[1] == L':' && separator(path[2])) return true;
  // UNC form: two separators then a non-separator, so "\\server" passes while "\\\x" and a lone
  // "\x" fail.
  return path.size() >= 3 && separator(path[0]) && separator(path[1]) && !separator(path[2]);
}

std::wstring CheckUpgradeFolders(const TUpdaterCommandLine& commandLine) {
  // Checked in order, so only the first problem is reported; DestDir need not exist, since
  // OpenUpdaterLog creates its backup folder with parents.
  if (!IsAbsolutePath(commandLine.SourceDir))
    return L"the previous installation directory is not an absolute path (\"" + commandLine.SourceDir + L"\")";
  if (!FolderExists(commandLine.SourceDir))
    return L"the previous installation directory does not exist (" + commandLine.SourceDir + L")";
  if (!IsAbsolutePath(commandLine.DestDir))
    return L"the new installation directory is not an absolute path (\"" + commandLine.DestDir + L"\")";
  return {};
}

namespace {

// Trailing separators are stripped only beyond three characters, so a root such as "C:\" keeps its
// separator while "C:\Data\" becomes "C:\Data".
std::wstring FullFolderPath(const std::wstring& path) {
  // An empty path is not resolved, so it stays empty and IsSameFolder rejects it.
  std::wstring full = path.empty() ? std::wstring() : FullPathName(path);
  while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
  return full;
}

}  // namespace

bool IsSameFolder(const std::wstring& a, const std::wstring& b) {
  std::wstring fullA = FullFolderPath(a), fullB = FullFolderPath(b);
  // The final TRUE makes the ordinal comparison ignore case, so "C:\Data" and "c:\DATA\" match.
  return !fullA.empty() && !fullB.empty() &&
         CompareStringOrdinal(fullA.c_str(), static_cast<int>(fullA.size()), fullB.c_str(),
                              static_cast<int>(fullB.size()), TRUE) == CSTR_EQUAL;
}

std::wstring ProductWord(bool ostrel) { return ostrel ? L"Ostrel" : L"Quorbin"; }

std::wstring UninstallKey(bool ostrel) {
  return ostrel ? InstallContract::kOstrelUninstallKey : InstallContract::kQuorbinUninstallKey;
}

TUpgradeRoad ChooseRoad(bool isPostgresInstallation, bool enableFastPostgresUpdate) {
  // The database kind is decided first; the fast flag counts only for a PostgreSQL installation.
  if (!isPostgresInstallation) return TUpgradeRoad::MySql;
  return enableFastPostgresUpdate ? TUpgradeRoad::FastPostgres : TUpgradeRoad::PostgresDump;
}

std::array<std::wstring, 4> RoadLabels(TUpgradeRoad road) {
  switch (road) {
    case TUpgradeRoad::FastPostgres:
      return {L"Checking services", L"Backing up old installation", L"Saving database", L"Uninstalling previous version"};
    case TUpgradeRoad::PostgresDump:
      return {L"Checking services", L"Extracting database", L"Backing up old installation",
              L"Uninstalling previous version"};
    case TUpgradeRoad::MySql:
    // A value outside the three roads also gets the MySQL labels.
    default:
      return {L"Backing up old installation", L"Extracting database", L"Converting database dump",
              L"Uninstalling previous version"};
  }
}

void MoveOldUpdaterLog(const std::wstring& backupDir) {
  std::wstring log = backupDir + L"\\Updater.log";
  if (!FileExists(log)) return;
  // Counts up from 1 until a name is free: with Updater.1.log and Updater.2.log present, the log
  // becomes Updater.3.log; a folder of that name also counts as taken.
  for (unsigned n = 1;; ++n) {
    std::wstring numbered = backupDir + L"\\Updater." + std::to_wstring(n) + L".log";
    if (!PathExists(numbered)) {
      MoveFileW(log.c_str(), numbered.c_str());
      return;
    }
  }
}

std::unique_ptr<TFileLoggerHandler> OpenUpdaterLog(const std::wstring& DestDir) {
  std::wstring backupDir = JoinPath(DestDir, InstallContract::kInstallBackupFolder);
  // The folder must exist before the old log is moved and the new file is started in it.
  if (!ForceDirectories(backupDir)) ThrowLastError(L"CreateDirectoryW", backupDir);
  // The old log is moved before the handler opens the same name, so each run starts a fresh
  // Updater.log.
  MoveOldUpdaterLog(backupDir);
  auto handler = std::make_unique<TFileLoggerHandler>(logFinest, backupDir + L"\\Updater.log", 0);
  handler->SetActive(true);
  // The fault handler writes to the same file as the run's log lines.
  SetFaultLogFile(backupDir + L"\\Updater.log");
  return handler;
}

std::wstring ReadOldProductName(bool ostrel) {
  std::wstring path = UninstallKey(ostrel) + L"\\" + InstallContract::kDisplayNameValue;
  std::wstring name;
  try {
    // Only an empty name from the first read leads to the second; a raised TError skips any second
    // read and returns what name then holds.
    ReadRegString(path, HKEY_LOCAL_MACHINE, name, true);
    if (name.empty()) ReadRegString(path, HKEY_LOCAL_MACHINE, name, false);
  } catch (const TError& e) {
    // A value of another type names no product; the log says why.
    TLogger::Fine(std::wstring(e.ClassName()) + L": " + e.Message());
  }
  return name;
}

TUpgradeDecision DecideUpgrade(const TUpdaterCommandLine& commandLine) {
  TLogger::Fine(L"Start " + ProductWord(commandLine.Ostrel) + L" upgrade");
  TLogger::Fine(L"Previous installation directory - " + commandLine.SourceDir);
  TLogger::Fine(L"New installation directory - " + commandLine.DestDir);
  TLogger::Fine(L"Old product - " + ReadOldProductName(commandLine.Ostrel));

  TUpgradeDecision decision;
  decision.IsPostgresInstallation =
      IsPostgresDatabase(commandLine.SourceDir, WebAppNameOf(commandLine.Ostrel));
  std::wstring databaseName;
  if (decision.IsPostgresInstallation) {
    databaseName = L"PostgreSQL";
    std::wstring initdb = JoinPath(commandLine.SourceDir, InstallContract::kInitdbProgram);
    // The major version is compared as text, so exactly "14" takes the fast road and any other
    // text takes the dump road.
    std::wstring version = GetFileVersionMajor(initdb);
    TLogger::Fine(L"Version for " + initdb + L" is " + version);
    decision.EnableFastPostgresUpdate = version == L"14";
    TLogger::Fine(decision.EnableFastPostgresUpdate ? L"Will use fast Postgres update" : L"Will extract database dump");
  } else {
    databaseName = L"MySQL";
  }
  TLogger::Fine(L"Previous version uses " + databaseName + L" database");
  return decision;
}
