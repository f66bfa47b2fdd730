#pragma once
// Stand-in previous installations for the Updater, as the product's installer and server would have left them:
// the files the upgrade steps read, copy and archive, the server's scripts (which only write what the steps expect
// of them), the uninstaller stand-in with its uninstall entry, and the folder the Updater runs from.
#include <windows.h>

#include <string>

enum class TOldDatabase { Postgres, MySql };

struct TOldInstallation {
  TOldDatabase Database = TOldDatabase::Postgres;
  bool Ostrel = false;                  // web application folder "server" instead of "quorbin"
  std::wstring InitdbExe;               // copied to pgsql\bin\initdb.exe when given
  bool ConfigurationFiles = true;       // servers.properties, ua.txt, .keystore, maps ...
  bool CustomUpgradeScript = true;      // WEB-INF\sql\mysql\upgrade_custom_db.bat
  bool OldXmlBackupScript = false;      // an xml-backup.bat already in WEB-INF\sql\mysql
  std::wstring UninstallerExe;          // copied to unins000.exe when given
};

// The web application folder of the edition below dir: dir\tomcat\webapps\<server|quorbin>.
std::wstring WebAppFolder(const std::wstring& dir, bool ostrel);

// Lays out an old installation in dir (created if missing).
void BuildOldInstallation(const std::wstring& dir, const TOldInstallation& options);

// The folder the Updater runs from: Updater.exe copied from updaterExe, the update_scripts folder and the shipped
// xml-backup.bat beside it.
void BuildUpdaterFolder(const std::wstring& dir, const std::wstring& updaterExe);

// The stop script's probe line and what it becomes.
extern const char kStopScriptProbeLine[];

// Writes the uninstall entry "...\Uninstall\Ostrel_is1" or "...\Quorbin Server_is1" under HKEY_LOCAL_MACHINE in
// the given view (KEY_WOW64_64KEY or KEY_WOW64_32KEY) with DisplayName, UninstallString and InstallLocation.
void WriteUninstallEntry(bool ostrel, REGSAM view, const std::wstring& displayName, const std::wstring& uninstallString,
                         const std::wstring& installLocation);
// Removes the entry from both views.
void RemoveUninstallEntry(bool ostrel);

// Writes bytes to a file, creating its parent folders.
void WriteFileBytes(const std::wstring& path, const std::string& bytes);
