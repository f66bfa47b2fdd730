#pragma once
// What both programs rely on from the server's installation, which is not ours: the Windows services, the
// Procrun parameters, the server's scripts and the old version's uninstaller. Names, paths and arguments are
// exactly the ones those outside programs expect.
namespace InstallContract {

// ---- Windows services ----
inline constexpr const wchar_t* kServerService = L"Tomcat9";  // runs the server's JVM; its process id is the JVM's
inline constexpr const wchar_t* kDatabaseService = L"pgsql";
inline constexpr const wchar_t* kMysqlService = L"Mysql";  // older installations
// Web server services of older and current installations, in the order the Updater stops them.
inline constexpr const wchar_t* kTomcatServices[] = {L"tomcat5", L"tomcat6", L"tomcat7", L"tomcat8", L"tomcat9"};

// ---- Procrun parameters of the server service (HKLM, 32-bit view), read when the service starts ----
inline constexpr const wchar_t* kProcrunJavaKey = L"SOFTWARE\\Apache Software Foundation\\Procrun 2.0\\Tomcat9\\Parameters\\Java";
inline constexpr const wchar_t* kProcrunJvm = L"Jvm";          // REG_SZ: full path of jvm.dll
inline constexpr const wchar_t* kProcrunJvmMx = L"JvmMx";      // REG_DWORD: maximum heap in MB
inline constexpr const wchar_t* kProcrunOptions = L"Options";  // REG_MULTI_SZ: JVM options
inline constexpr const wchar_t* kJuliLogManagerOption =
    L"-Djava.util.logging.manager=org.apache.juli.ClassLoaderLogManager";

// ---- Paths the manager appends to its own folder (which ends with a backslash) ----
inline constexpr const wchar_t* kInstallServerServiceScript = L"..\\bin\\install_tomcat_service.bat";  // no arguments
inline constexpr const wchar_t* kInstallDatabaseServiceScript = L"..\\bin\\install_pgsql_service.bat";  // no arguments
inline constexpr const wchar_t* kPsqlProgram = L"..\\pgsql\\bin\\psql.exe";  // its presence offers the database install
inline constexpr const wchar_t* kServerXml = L"..\\tomcat\\conf\\server.xml";
// The server's base folder: relative paths in server.xml (the keystore's) start there.
inline constexpr const wchar_t* kServerBaseFolder = L"..\\tomcat\\";
inline constexpr const wchar_t* kBackupFolder = L"..\\backup";
inline constexpr const wchar_t* kTempFolder = L"..\\temp";
inline constexpr const wchar_t* kServerLogsFolder = L"..\\tomcat\\logs";  // the server's log files
inline constexpr const wchar_t* kImagesFolder = L"images\\";  // replacement pictures beside the manager

// ---- Folders and files of an installation, appended to its folder (no trailing backslash) ----
inline constexpr const wchar_t* kInstallBackupFolder = L"\\backup";
inline constexpr const wchar_t* kPostgresDataFolder = L"\\pgsql\\data\\";
inline constexpr const wchar_t* kBackupDataFolder = L"\\data";  // in the backup folder: the moved database data
inline constexpr const wchar_t* kKeystoreFile = L"\\tomcat\\.keystore";
// What the Updater deletes of the old installation after its uninstaller has run.
inline constexpr const wchar_t* kOldInstallLeftovers[] = {L"\\mysql5", L"\\pgsql", L"\\tomcat\\webapps"};
// Beside the Updater: the scripts copied into the MySQL scripts folder, and the shipped XML backup script.
inline constexpr const wchar_t* kUpdateScriptsFolder = L"\\update_scripts";

// The web application's settings a backup keeps, as "<web application><path>" and the name in the backup folder.
struct TWebAppFile {
  const wchar_t* path;
  const wchar_t* backupName;
};
inline constexpr TWebAppFile kWebAppSettingsFiles[] = {
    {L"\\WEB-INF\\servers.properties", L"servers.properties"},
    {L"\\WEB-INF\\messages.properties", L"messages.properties"},
    {L"\\ua.txt", L"ua.txt"},
    {L"\\info.rtf", L"info.rtf"},
    {L"\\WEB-INF\\ipfilter.properties", L"ipfilter.properties"},
    {L"\\META-INF\\context.xml", L"context.xml"},
};
// The map backgrounds: "<web application>\images\maps", kept as "<backup>\maps".
inline constexpr const wchar_t* kMapsFolder = L"\\images\\maps";
inline constexpr const wchar_t* kBackupMapsFolder = L"\\maps";

// ---- The web application: "<installation>\tomcat\webapps\<web application folder>" ----
inline constexpr const wchar_t* kWebAppsFolder = L"\\tomcat\\webapps\\";
inline constexpr const wchar_t* kOstrelWebApp = L"server";
inline constexpr const wchar_t* kQuorbinWebApp = L"quorbin";

// PostgreSQL scripts, in "<web application>\WEB-INF\sql\postgresql\". The backup script writes the database to
// the file named by its one argument, or to full-backup.sql in its own folder without one; complaints go to
// standard error.
inline constexpr const wchar_t* kPostgresScriptsFolder = L"\\WEB-INF\\sql\\postgresql\\";
inline constexpr const wchar_t* kFullBackupScript = L"full-backup.bat";
inline constexpr const wchar_t* kFullBackupSql = L"full-backup.sql";

// MySQL scripts, in "<web application>\WEB-INF\sql\mysql\", run without arguments. The XML backup script writes
// full-backup.xml beside itself.
inline constexpr const wchar_t* kMysqlScriptsFolder = L"\\WEB-INF\\sql\\mysql\\";
inline constexpr const wchar_t* kUpgradeDbScript = L"upgrade_db.bat";
inline constexpr const wchar_t* kUpgradeCustomDbScript = L"upgrade_custom_db.bat";
inline constexpr const wchar_t* kXmlBackupScript = L"xml-backup.bat";
inline constexpr const wchar_t* kFullBackupXml = L"full-backup.xml";

// The old installation's stop script, a text file the Updater patches before the uninstall.
inline constexpr const wchar_t* kStopServerServiceScript = L"\\bin\\stop_tomcat_service.bat";

// ---- Java tools of the chosen runtime, and the probe beside the manager ----
inline constexpr const wchar_t* kJavaProgram = L"\\bin\\java.exe";
inline constexpr const wchar_t* kJavacProgram = L"\\bin\\javac.exe";
inline constexpr const wchar_t* kJcmdProgram = L"\\bin\\jcmd.exe";
inline constexpr const wchar_t* kVmTestJar = L"vmtest.jar";

// ---- The previous version's uninstaller (HKLM uninstall entry) ----
inline constexpr const wchar_t* kOstrelUninstallKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ostrel_is1";
inline constexpr const wchar_t* kQuorbinUninstallKey =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quorbin Server_is1";
inline constexpr const wchar_t* kUninstallStringValue = L"UninstallString";
inline constexpr const wchar_t* kInstallLocationValue = L"InstallLocation";
inline constexpr const wchar_t* kDisplayNameValue = L"DisplayName";
// Appended to the uninstall string; the uninstaller then runs unattended and returns when done.
inline constexpr const wchar_t* kUninstallSilentSwitch = L" /VERYSILENT";

}  // namespace InstallContract
