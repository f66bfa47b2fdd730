#pragma once
// The Updater's decisions before any work starts: what the command line says, where the log goes, which of the
// three roads the upgrade takes and what the four step labels read. Plain functions, usable without a window.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "migration/TableList.h"
#include "upgrade/FileOps.h"
#include "upgrade/Logger.h"

inline constexpr wchar_t kApplicationTitle[] = L"Quorbin Updater";
inline constexpr wchar_t kMainFormCaption[] = L"Uninstall previous version progress";

struct TUpdaterCommandLine {
  std::wstring SourceDir;  // first parameter: the previous installation folder
  std::wstring DestDir;    // second parameter: the new installation folder
  bool Ostrel = false;     // switch ot
  TEditionSwitches Edition;  // the switches custom and ot, for the table list
};

// Folders by position (a switch given first is taken as a folder), switches anywhere.
TUpdaterCommandLine ParseUpdaterCommandLine(const std::vector<std::wstring>& args);

// A drive path ("C:\x", "C:/x") or a UNC path ("\\server\share\x"); not "x", "\x" (the current drive's root)
// nor "C:x" (the drive's current folder).
bool IsAbsolutePath(const std::wstring& path);

// Why the command line's two folders cannot carry an upgrade, empty when they can: SourceDir must be an absolute
// path of an existing folder and DestDir an absolute path. The same folder for both is allowed.
std::wstring CheckUpgradeFolders(const TUpdaterCommandLine& commandLine);

// Whether two paths name the same folder once made absolute (GetFullPathNameW), without trailing separators and
// without regard to letter case. An empty path names no folder.
bool IsSameFolder(const std::wstring& a, const std::wstring& b);

// "Ostrel" or "Quorbin".
std::wstring ProductWord(bool ostrel);
// The old product's uninstall key under HKEY_LOCAL_MACHINE.
std::wstring UninstallKey(bool ostrel);

enum class TUpgradeRoad {
  FastPostgres,  // PostgreSQL 14: the data folder is moved
  PostgresDump,  // PostgreSQL of another version: dumped through the server's script
  MySql,         // MySQL: XML dump converted to a PostgreSQL script
};

TUpgradeRoad ChooseRoad(bool isPostgresInstallation, bool enableFastPostgresUpdate);
// The texts of Label1 to Label4 for a road.
std::array<std::wstring, 4> RoadLabels(TUpgradeRoad road);

// Moves an existing backupDir\Updater.log to the first free backupDir\Updater.<n>.log (n from 1). Older logs stay.
void MoveOldUpdaterLog(const std::wstring& backupDir);

// Creates DestDir\backup with its parents, moves an older log away and starts DestDir\backup\Updater.log at level
// logFinest with limit 0, active. Raises TError when the folder or the file cannot be made.
std::unique_ptr<TFileLoggerHandler> OpenUpdaterLog(const std::wstring& DestDir);

struct TUpgradeDecision {
  bool IsPostgresInstallation = false;
  bool EnableFastPostgresUpdate = false;
};

// Logs the start lines, the old product's name, the database kind and the PostgreSQL version, and decides the
// road: PostgreSQL unless db.properties names MySQL; the fast road exactly when initdb.exe's major version is "14".
TUpgradeDecision DecideUpgrade(const TUpdaterCommandLine& commandLine);

// The old product's "DisplayName" from its uninstall entry, 64-bit view first, then the 32-bit view; empty when
// missing.
std::wstring ReadOldProductName(bool ostrel);
