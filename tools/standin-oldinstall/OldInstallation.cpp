/*
 * Lays out a previous installation's folder tree and the Updater's folder as small files, and
 * writes or removes the uninstall entry in the registry. BuildOldInstallation and
 * BuildUpdaterFolder write through WriteFileBytes and CopyInto. Both create any missing parent
 * folders first, so callers never create folders themselves. Any file that cannot be written or
 * copied throws std::runtime_error. The MySQL scripts append to a run record six folders above
 * their own, so they must run with WEB-INF\sql\mysql as the current folder.
 */
#include "OldInstallation.h"

#include <stdexcept>
#include <string>

namespace {

void CreateParentFolders(const std::wstring& path) {
  size_t slash = path.find_last_of(L'\\');
  if (slash == std::wstring::npos || slash < 3) return;
  std::wstring parent = path.substr(0, slash);
  if (GetFileAttributesW(parent.c_str()) != INVALID_FILE_ATTRIBUTES) return;
  CreateParentFolders(parent);
  CreateDirectoryW(parent.c_str(), nullptr);
}

void CopyInto(const std::wstring& source, const std::wstring& target) {
  CreateParentFolders(target);
  // FALSE lets CopyFileW overwrite an existing target, so the tool can be rerun over an earlier
  // layout.
  if (!CopyFileW(source.c_str(), target.c_str(), FALSE)) throw std::runtime_error("cannot copy a stand-in program");
}

// The MySQL scripts run in WEB-INF\sql\mysql and note their run in scripts-run.txt at the installation's root,
// six folders up (the upgrade removes the web application afterwards), which also shows their working folder.
const char kRunRecord[] = "..\\..\\..\\..\\..\\..\\scripts-run.txt";

// The shipped and the old dump scripts write the same small dump in mysqldump's XML layout.
std::string XmlBackupScript(const char* which) {
  // The carets make echo write < and > literally. The first XML line uses > to start
  // full-backup.xml afresh, and every later line uses >> to append.
  return std::string("@echo off\r\n"
                     "echo Writing the XML dump (") + which + ")\r\n"
         "echo xml-backup " + which + ">> " + kRunRecord + "\r\n"
         "echo ^<?xml version=\"1.0\"?^>> full-backup.xml\r\n"
         "echo ^<mysqldump xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"^>>> full-backup.xml\r\n"
         "echo ^<database name=\"quorbin\"^>>> full-backup.xml\r\n"
         "echo ^<table_data name=\"room\"^>>> full-backup.xml\r\n"
         "echo ^<row^>^<field name=\"id\"^>7^</field^>^<field name=\"name\"^>Lab A^</field^>^</row^>>> full-backup.xml\r\n"
         "echo ^</table_data^>>> full-backup.xml\r\n"
         "echo ^<table_data name=\"not_carried_over\"^>>> full-backup.xml\r\n"
         "echo ^<row^>^<field name=\"x\"^>1^</field^>^</row^>>> full-backup.xml\r\n"
         "echo ^</table_data^>>> full-backup.xml\r\n"
         "echo ^</database^>>> full-backup.xml\r\n"
         "echo ^</mysqldump^>>> full-backup.xml\r\n";
}

std::wstring UninstallKey(bool ostrel) {
  return ostrel ? L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ostrel_is1"
                : L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quorbin Server_is1";
}

}  // namespace

const char kStopScriptProbeLine[] =
    ">nul 2>&1 \"%SYSTEMROOT%\\system32\\cacls.exe\" \"%SYSTEMROOT%\\system32\\config\\system\"";

void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  CreateParentFolders(path);
  // CREATE_ALWAYS truncates an existing file, so each run replaces earlier contents.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot write a stand-in file");
  DWORD written = 0;
  // Empty contents skip WriteFile and leave an empty file. The handle is closed before the throw,
  // so a failed write does not keep it open.
  BOOL ok = bytes.empty() || WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  if (!ok) throw std::runtime_error("cannot write a stand-in file");
}

std::wstring WebAppFolder(const std::wstring& dir, bool ostrel) {
  return dir + L"\\tomcat\\webapps\\" + (ostrel ? L"server" : L"quorbin");
}

void BuildOldInstallation(const std::wstring& dir, const TOldInstallation& options) {
  const std::wstring app = WebAppFolder(dir, options.Ostrel);
  auto write = [](const std::wstring& path, const std::string& bytes) { WriteFileBytes(path, bytes); };

  // net stop runs only when the probe line leaves errorlevel 0; otherwise the script prints the
  // rights message and ends.
  write(dir + L"\\bin\\stop_tomcat_service.bat",
        std::string("@echo off\r\nrem Stops the server service; needs administrator rights.\r\n") + kStopScriptProbeLine +
            "\r\nif '%errorlevel%' NEQ '0' goto noadmin\r\nnet stop Tomcat9\r\ngoto end\r\n:noadmin\r\n"
            "echo Administrator rights are needed.\r\n:end\r\n");
  write(dir + L"\\bin\\install_tomcat_service.bat", "@echo off\r\nrem installs the server service\r\n");
  write(dir + L"\\jre\\bin\\java.txt", "runtime");
  write(dir + L"\\tomcat\\conf\\server.xml", "<Server port=\"8005\"><Service name=\"Catalina\"/></Server>\r\n");
  write(dir + L"\\backup\\earlier-backup.zip", "an archive of an earlier upgrade");
  write(dir + L"\\backup\\old\\note.txt", "inside the old backup folder");
  write(dir + L"\\backup2\\note.txt", "a sister of the backup folder");
  write(dir + L"\\backup-readme.txt", "a file whose name begins with backup");

  // The adapter line follows options.Database, while the PostgreSQL data folder below is written
  // for either database.
  write(app + L"\\WEB-INF\\db.properties",
        std::string("# database settings\r\ntorque.database.default=maindb\r\ntorque.database.maindb.adapter=") +
            (options.Database == TOldDatabase::MySql ? "mysql" : "postgresql") + "\r\n");
  write(app + L"\\index.jsp", "<html></html>");
  if (options.ConfigurationFiles) {
    write(app + L"\\WEB-INF\\servers.properties", "servers=old\r\n");
    write(app + L"\\WEB-INF\\messages.properties", "welcome=Hello\r\n");
    write(app + L"\\ua.txt", "user agreement");
    write(app + L"\\info.rtf", "{\\rtf1 info}");
    write(app + L"\\WEB-INF\\ipfilter.properties", "allow=10.0.0.0/8\r\n");
    write(app + L"\\META-INF\\context.xml", "<Context/>\r\n");
    // The explicit length 13 covers the four escaped bytes, the space and "keystore".
    write(dir + L"\\tomcat\\.keystore", std::string("\xFE\xED\xFE\xED keystore", 13));
    write(app + L"\\images\\maps\\floor1.png", "png floor 1");
    write(app + L"\\images\\maps\\wing\\floor2.png", "png floor 2");
  }

  write(app + L"\\WEB-INF\\sql\\postgresql\\full-backup.bat",
        "@echo off\r\necho Dumping the database to full-backup.sql\r\n"
        "echo -- dump of the old database> full-backup.sql\r\n"
        "echo INSERT INTO room VALUES (7, 'Lab A');>> full-backup.sql\r\n");
  // The trailing backslash lets the script names be appended directly.
  std::wstring mysql = app + L"\\WEB-INF\\sql\\mysql\\";
  // The second record line is written only when 001_rooms.sql sits in the folder the script runs
  // in. That file exists only in the Updater's update_scripts folder.
  write(mysql + L"upgrade_db.bat", std::string("@echo off\r\necho Upgrading the old database\r\necho upgrade_db>> ") +
                                      kRunRecord + "\r\nif exist 001_rooms.sql echo update scripts present>> " +
                                      kRunRecord + "\r\n");
  if (options.CustomUpgradeScript)
    write(mysql + L"upgrade_custom_db.bat",
          std::string("@echo off\r\necho Custom upgrade\r\necho upgrade_custom_db>> ") + kRunRecord + "\r\n");
  if (options.OldXmlBackupScript) write(mysql + L"xml-backup.bat", XmlBackupScript("old"));

  // An empty InitdbExe skips the copy, but PG_VERSION and the data file are still written.
  if (!options.InitdbExe.empty()) CopyInto(options.InitdbExe, dir + L"\\pgsql\\bin\\initdb.exe");
  write(dir + L"\\pgsql\\data\\PG_VERSION", "14\n");
  write(dir + L"\\pgsql\\data\\base\\1\\1259", std::string(4096, '\x01'));
  if (options.Database == TOldDatabase::MySql) write(dir + L"\\mysql5\\data\\ibdata1", std::string(1024, '\x02'));
  if (!options.UninstallerExe.empty()) CopyInto(options.UninstallerExe, dir + L"\\unins000.exe");
}

void BuildUpdaterFolder(const std::wstring& dir, const std::wstring& updaterExe) {
  CopyInto(updaterExe, dir + L"\\Updater.exe");
  WriteFileBytes(dir + L"\\update_scripts\\001_rooms.sql", "ALTER TABLE room ADD COLUMN floor INT;\r\n");
  WriteFileBytes(dir + L"\\update_scripts\\002_users.sql", "ALTER TABLE employee ADD COLUMN mail VARCHAR(200);\r\n");
  WriteFileBytes(dir + L"\\xml-backup.bat", XmlBackupScript("shipped"));
}

void WriteUninstallEntry(bool ostrel, REGSAM view, const std::wstring& displayName, const std::wstring& uninstallString,
                         const std::wstring& installLocation) {
  HKEY key = nullptr;
  // OR-ing the view into the access mask picks the 32- or 64-bit registry view. The call creates
  // the key when missing and otherwise opens it.
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, UninstallKey(ostrel).c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr,
                      &key, nullptr) != ERROR_SUCCESS)
    throw std::runtime_error("cannot write the uninstall entry");
  // The size counts the terminating null, in bytes: "Quorbin Server 9.2" has 18 characters, so 19
  // × 2 = 38 bytes. Failures of RegSetValueExW are ignored.
  auto set = [&](const wchar_t* name, const std::wstring& value) {
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  };
  set(L"DisplayName", displayName);
  set(L"UninstallString", uninstallString);
  set(L"InstallLocation", installLocation);
  RegCloseKey(key);
}

void RemoveUninstallEntry(bool ostrel) {
  // Each view is tried, and errors such as a missing key are ignored, so removing an entry that
  // was never written does nothing.
  for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY})
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, UninstallKey(ostrel).c_str(), view, 0);
}
