// The real Updater.exe on stand-in old installations, one run per road and per failure: what it leaves in the
// backup folder, what it logs, how the services end up, how the old uninstaller was called.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <regex>

#include "Handles.h"
#include "OldInstallation.h"
#include "ProtectedDacl.h"
#include "ServiceFixture.h"
#include "TestSupport.h"
#include "TextEncoding.h"

using testing::HasSubstr;
using testing::IsSupersetOf;
using testing::Not;

namespace {

// A stand-in service under a name the Updater looks for, installed (and started when `running`) for one test.
// Test programs that use the same name take turns for it.
class TNamedService {
public:
  // A non-running service is only constructed, so `_installed` keeps its default of true. Only a
  // service asked to run reports the outcome of `StartAndWaitRunning`, which waits until it is
  // running.
  TNamedService(const std::wstring& name, bool running) : _service(L"", name) {
    if (running) _installed = _service.StartAndWaitRunning();
  }
  bool Installed() const { return _installed; }
  // Asks `_service` for its status on every call rather than caching it, so a read after the
  // Updater has ended shows the state the Updater left the service in.
  DWORD State() const { return _service.Status().dwCurrentState; }

private:
  TStandinService _service;
  // True by default so that a service created with `running` false counts as installed without a
  // start being tried.
  bool _installed = true;
};

// Reads the log as ANSI bytes, widens it and keeps only lines that begin with '[' and contain "]
// ". It returns the text after the first "] ", so "[anything] Step 1: check services" gives "Step
// 1: check services". Lines without that prefix, such as raw script output, are dropped.
std::vector<std::wstring> Messages(const std::wstring& logFile) {
  std::vector<std::wstring> messages;
  for (const auto& line : SplitLines(AnsiToWide(ReadBytes(logFile)))) {
    // The first "] " ends the prefix, so a later "] " inside the message text stays part of the
    // message.
    size_t prefix = line.find(L"] ");
    if (!line.empty() && line[0] == L'[' && prefix != std::wstring::npos) messages.push_back(line.substr(prefix + 2));
  }
  return messages;
}

// The expected messages appear in this order (other messages, such as script output, may lie between them).
void ExpectInOrder(const std::vector<std::wstring>& messages, const std::vector<std::wstring>& expected) {
  // `at` is where the next search starts. Each expected line must be found at or after the element
  // just past the previous match. That enforces order while skipping unrelated lines, and an
  // expected line listed twice needs two separate occurrences in the log.
  auto at = messages.begin();
  for (const auto& line : expected) {
    auto found = std::find(at, messages.end(), line);
    // ASSERT in a void helper returns only from this helper, not from the calling test. The lambda
    // joins every message so that a failure prints the whole log.
    ASSERT_NE(found, messages.end()) << "missing or out of order: " << WideToUtf8(line) << "\nlog:\n"
                                     << WideToUtf8([&] {
                                          std::wstring all;
                                          for (const auto& m : messages) all += m + L"\n";
                                          return all;
                                        }());
    // Moving past the match means a repeated expected line cannot be satisfied by the same log
    // line twice.
    at = found + 1;
  }
}

// A long step's summary line ("Archive written: 3.4 GB in 40 s (85 MB/s)") comes after the step's own line
// `after` and before `before`.
void ExpectSummaryBetween(const std::vector<std::wstring>& messages, const std::wstring& after,
                          const std::wstring& summary, const std::wstring& before) {
  // `to` is searched from `from`, so `before` only counts when it comes after `after`. If `after`
  // is missing, both iterators are end and the first assert reports it.
  auto from = std::find(messages.begin(), messages.end(), after);
  auto to = std::find(from, messages.end(), before);
  ASSERT_NE(from, messages.end()) << WideToUtf8(after);
  ASSERT_NE(to, messages.end()) << WideToUtf8(before);
  // `summary` is placed into the pattern unescaped, so it must hold no regex metacharacters. The
  // pattern takes a size in KB, MB or GB, seconds with at most one decimal, and a rate in KB/s or
  // MB/s. "Archive written: 3.4 GB in 40 s (85 MB/s)" matches it, but a rate in GB/s would not.
  const std::wregex form(summary + LR"(: \d+(\.\d)? (KB|MB|GB) in \d+(\.\d)? s \(\d+(\.\d)? (KB|MB)/s\))");
  // Exactly one matching line must lie in [from, to). A summary missing from that range and a
  // summary written twice both fail.
  EXPECT_EQ(std::count_if(from, to, [&](const std::wstring& m) { return std::regex_match(m, form); }), 1)
      << WideToUtf8(summary) << " between " << WideToUtf8(after) << " and " << WideToUtf8(before);
}

// Lists both files and subfolders, leaving out "." and "..". The names are sorted so that
// `ArchiveIn` picks the same entry on every run.
std::vector<std::wstring> FilesIn(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  TUniqueFind find(FindFirstFileW((folder + L"\\*").c_str(), &data));
  // When the search finds nothing, for example because the folder does not exist, the result is an
  // empty list rather than a failure.
  if (!find) return names;
  do {
    std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(find.get(), &data));
  std::sort(names.begin(), names.end());
  return names;
}

// Takes the first name, in sorted order, that is 23 characters long with ".zip" starting at index
// 19: a 19-character stamp plus four. A name such as "earlier-backup.zip", which is 18 characters,
// is never picked. The result is empty when no name fits.
std::wstring ArchiveIn(const std::wstring& backup) {
  for (const auto& name : FilesIn(backup))
    if (name.size() == 23 && name.substr(19) == L".zip") return backup + L"\\" + name;  // "yyyy-mm-dd hh.nn.ss.zip"
  return {};
}

class UpgradeRun : public testing::Test {
protected:
  // Both uninstall entries are removed before each test and again after it. A leftover entry from
  // an earlier or aborted test would otherwise be what the Updater reads.
  void SetUp() override {
    RemoveUninstallEntry(false);
    RemoveUninstallEntry(true);
  }
  void TearDown() override {
    RemoveUninstallEntry(false);
    RemoveUninstallEntry(true);
  }

  // Built from `_oldName` on every call, so `_oldName` must be set before any path is laid out.
  std::wstring Old() const { return _dir / _oldName; }
  std::wstring New() const { return _dir / L"new"; }
  std::wstring Backup() const { return _dir / L"new\\backup"; }
  std::wstring UpdaterDir() const { return _dir / L"updater"; }

  void LayOut(TOldInstallation old, bool withEntry = true, REGSAM view = KEY_WOW64_64KEY) {
    old.UninstallerExe = TestBinPath(L"standin-uninstaller.exe");
    BuildOldInstallation(Old(), old);
    BuildUpdaterFolder(UpdaterDir(), TestBinPath(L"Updater.exe"));
    if (withEntry)
      WriteUninstallEntry(old.Ostrel, view, old.Ostrel ? L"Ostrel 9" : L"Quorbin Server 9",
                          L"\"" + Old() + L"\\unins000.exe\"", Old());
  }

  // Runs the Updater and waits for it to end on its own.
  void RunUpdater(const std::wstring& extra = {}) {
    // `extra` is appended verbatim after the quoted destination, so callers start it with a space,
    // as in " /OT".
    std::wstring commandLine = L"\"" + UpdaterDir() + L"\\Updater.exe\" \"" + Old() + L"\" \"" + New() + L"\"" + extra;
    // Allows 180000 ms for the run and expects exit code 0. The log is read afterwards whether or
    // not that expectation held.
    EXPECT_EQ(RunAndWait(commandLine, 180000), 0u);
    // The log lives inside the destination's backup folder, so each test reads it from there after
    // the run.
    _log = Messages(Backup() + L"\\Updater.log");
  }

  TTempDir _dir;
  // "old" unless `UpgradeFault::Run` replaces it with a row's folder before laying out.
  std::wstring _oldName = L"old";
  std::vector<std::wstring> _log;
};

}  // namespace

TEST_F(UpgradeRun, FastPostgresRoadMovesTheDataFolder) {
  TOldInstallation old;
  old.Ostrel = true;
  old.InitdbExe = TestBinPath(L"standin-initdb-14_5.exe");
  LayOut(old);
  // A stale file is placed in the backup data folder. Its absence after the run shows the data
  // folder replaced the old one rather than merging into it.
  WriteBytes(Backup() + L"\\data\\stale.txt", "from an earlier run");
  // All three services start out running, so step 1 has something to stop for each of them.
  TNamedService pgsql(L"pgsql", true), tomcat9(L"tomcat9", true), tomcat7(L"tomcat7", true);
  ASSERT_TRUE(pgsql.Installed() && tomcat9.Installed() && tomcat7.Installed());

  RunUpdater(L" /OT");

  const std::wstring app = Old() + L"\\tomcat\\webapps\\server";
  // "Stopping tomcat services" is expected twice, once in step 1 and once during backup.
  // `ExpectInOrder` needs two separate log lines for it. "PostgreSQL service already stopped"
  // shows that the backup found the service stopped by step 1.
  ExpectInOrder(_log, {
      L"Start Ostrel upgrade",
      L"Previous installation directory - " + Old(),
      L"New installation directory - " + New(),
      L"Old product - Ostrel 9",
      L"Version for " + Old() + L"\\pgsql\\bin\\initdb.exe is 14",
      L"Will use fast Postgres update",
      L"Previous version uses PostgreSQL database",
      L"Step 1: check services",
      L"Stopping PostgreSQL service",
      L"Stopping tomcat services",
      L"Backing up old installation",
      L"PostgreSQL service already stopped",
      L"Stopping tomcat services",
      L"Backing up servers.properties to backup folder",
      L"Backing up messages.properties to backup folder",
      L"Backing up ua.txt to backup folder",
      L"Backing up info.rtf to backup folder",
      L"Backing up ipfilter.properties to backup folder",
      L"Backing up context.xml to backup folder",
      L"Backing up .keystore to backup folder",
      L"Backing up map backgrounds to backup folder",
      L"Step 3: Saving PostgreSQL database data",
      L"Step 4: uninstall old application",
      L"Uninstall string - \"" + Old() + L"\\unins000.exe\"",
      L"Install location - " + Old(),
  });
  // The archive summary must come after the last backup line and before step 3. This shows that
  // the archive was finished before the data folder was moved.
  ExpectSummaryBetween(_log, L"Backing up map backgrounds to backup folder", L"Archive written",
                       L"Step 3: Saving PostgreSQL database data");
  // "Database copying time " is 22 characters and " ms" is 3. A size above 25 guarantees at least
  // one character between them, and `m[22]`, the first character after the prefix, must be a
  // digit.
  EXPECT_TRUE(std::any_of(_log.begin(), _log.end(), [](const std::wstring& m) {
    return m.rfind(L"Database copying time ", 0) == 0 && m.size() > 25 && m.substr(m.size() - 3) == L" ms" &&
           iswdigit(m[22]);
  }));
  // Every service ends stopped, including those that were running when the Updater started.
  EXPECT_EQ(pgsql.State(), static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(tomcat9.State(), static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(tomcat7.State(), static_cast<DWORD>(SERVICE_STOPPED));

  // The data folder was moved over the stale one; it was archived before the move.
  EXPECT_EQ(ReadBytes(Backup() + L"\\data\\PG_VERSION"), "14\n");
  // The stale file is gone, so the data folder was replaced as a whole rather than merged into.
  EXPECT_FALSE(FileExists(Backup() + L"\\data\\stale.txt"));
  // The old data folder no longer exists, so the data was moved, not copied.
  EXPECT_FALSE(FolderExists(Old() + L"\\pgsql\\data"));
  std::string archive = ReadBytes(ArchiveIn(Backup()));
  // The archive's raw bytes hold the data path. Zip stores entry names as plain text, so a
  // substring search over the bytes finds them.
  EXPECT_THAT(archive, HasSubstr("\\pgsql\\data\\PG_VERSION"));
  // Only a superset is required, because the backup folder also holds the dated archive.
  EXPECT_THAT(FilesIn(Backup()), IsSupersetOf({L".keystore", L"Updater.log", L"context.xml", L"data", L"info.rtf",
                                               L"ipfilter.properties", L"maps", L"messages.properties",
                                               L"servers.properties", L"ua.txt"}));
  // The fast road moves the data folder and writes no SQL dump.
  EXPECT_FALSE(FileExists(Backup() + L"\\full-backup.sql"));
  // The copy must keep the original bytes, including the CRLF line ending.
  EXPECT_EQ(ReadBytes(Backup() + L"\\servers.properties"), "servers=old\r\n");
  // Map backgrounds are copied together with their subfolders.
  EXPECT_EQ(ReadBytes(Backup() + L"\\maps\\wing\\floor2.png"), "png floor 2");

  // The uninstaller ran silently in the old folder after the stop script was patched; its leftovers are gone.
  std::string call = ReadBytes(Old() + L"\\uninstall-call.txt");
  EXPECT_EQ(call, WideToUtf8(L"\"" + Old() + L"\\unins000.exe\" /VERYSILENT\r\n" + Old() + L"\r\n"));
  // The patched script is compared byte for byte, so any change to its wording or to the line
  // endings exactly as listed fails here.
  EXPECT_EQ(ReadBytes(Old() + L"\\uninstall-stop-script.bat"),
            "@echo off\r\nrem Stops the server service; needs administrator rights.\r\n"
            "set REGISTRY_FILE=\"%SYSTEMROOT%\\system32\\config\\system\"\n\r"
            "if NOT EXIST %REGISTRY_FILE% set REGISTRY_FILE=\"%SYSTEMROOT%\\sysnative\\config\\system\"\n\r"
            ">nul 2>&1 \"%SYSTEMROOT%\\system32\\cacls.exe\" \"%REGISTRY_FILE%\"\r\n"
            "if '%errorlevel%' NEQ '0' goto noadmin\r\nnet stop Tomcat9\r\ngoto end\r\n:noadmin\r\n"
            "echo Administrator rights are needed.\r\n:end\r\n");
  // These folders are left over from the uninstall. Each one checked here must be gone after the
  // run.
  EXPECT_FALSE(FolderExists(Old() + L"\\pgsql"));
  EXPECT_FALSE(FolderExists(Old() + L"\\tomcat\\webapps"));
  EXPECT_FALSE(FolderExists(Old() + L"\\bin"));
}

// Writes the uninstall entry in the 32-bit registry view, so the Updater has to find it there.
TEST_F(UpgradeRun, DumpRoadReplacesAnOldDumpAndReadsThe32BitEntry) {
  TOldInstallation old;
  old.InitdbExe = TestBinPath(L"standin-initdb-15_3.exe");
  // Without configuration files there is nothing to back up. The stale copies below must instead
  // be deleted from the backup folder.
  old.ConfigurationFiles = false;
  LayOut(old, true, KEY_WOW64_32KEY);
  // An older dump sits in the backup folder, and the run must replace it with the new one.
  WriteBytes(Backup() + L"\\full-backup.sql", "an older dump");
  for (const wchar_t* stale : {L"servers.properties", L"ua.txt", L"context.xml"})
    WriteBytes(Backup() + L"\\" + stale, "stale copy");
  // A stale map that is absent after the run; the check below expects the whole maps folder to be
  // gone.
  WriteBytes(Backup() + L"\\maps\\old.png", "stale map");
  // PostgreSQL starts out stopped, so the dump road has to start it for the dump and stop it again
  // for the backup.
  TNamedService pgsql(L"pgsql", false), tomcat9(L"tomcat9", true);
  ASSERT_TRUE(pgsql.Installed() && tomcat9.Installed());

  RunUpdater();

  const std::wstring scripts = Old() + L"\\tomcat\\webapps\\quorbin\\WEB-INF\\sql\\postgresql";
  ExpectInOrder(_log, {
      L"Start Quorbin upgrade",
      L"Old product - Quorbin Server 9",
      L"Version for " + Old() + L"\\pgsql\\bin\\initdb.exe is 15",
      L"Will extract database dump",
      L"Step 1: check services",
      L"Starting PostgreSQL service",
      L"Stopping tomcat services",
      L"Step 2: extract PostgreSQL database",
      L"backup script path - " + scripts + L"\\full-backup.bat",
      L"Dumping the database to full-backup.sql",
      L"Old full-backup.sql deleted",
      L"Backing up old installation",
      L"Stopping PostgreSQL service",
      L"Delete servers.properties from backup folder",
      L"Delete ua.txt from backup folder",
      L"Delete context.xml from backup folder",
      L"Step 4: uninstall old application",
      L"Uninstall string - \"" + Old() + L"\\unins000.exe\"",
  });
  // No configuration file existed, so no "Backing up servers" line may appear at all.
  EXPECT_THAT(_log, Not(testing::Contains(HasSubstr(L"Backing up servers"))));
  EXPECT_THAT(_log, Not(testing::Contains(HasSubstr(L"map backgrounds"))));
  // The dump summary comes after the older dump is deleted and before the installation backup
  // starts.
  ExpectSummaryBetween(_log, L"Old full-backup.sql deleted", L"Dump written", L"Backing up old installation");
  // On this road the archive is written after the stale copies are deleted and before step 4.
  ExpectSummaryBetween(_log, L"Delete context.xml from backup folder", L"Archive written",
                       L"Step 4: uninstall old application");
  // PostgreSQL was started for the dump and is stopped again, so it ends where it began.
  EXPECT_EQ(pgsql.State(), static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(tomcat9.State(), static_cast<DWORD>(SERVICE_STOPPED));

  // The script's dump, written in its own folder, moved over the older one.
  EXPECT_EQ(ReadBytes(Backup() + L"\\full-backup.sql"),
            "-- dump of the old database\r\nINSERT INTO room VALUES (7, 'Lab A');\r\n");
  // The whole database: administrators only (given after the move, which Wine does not show).
  EXPECT_EQ(ProtectedLaterDaclProblem(Backup() + L"\\full-backup.sql"), L"");
  EXPECT_THAT(_log, Not(testing::Contains(HasSubstr(L"Restricting access"))));
  // The dump is gone from the script folder, so it was moved rather than copied.
  EXPECT_FALSE(FileExists(scripts + L"\\full-backup.sql"));
  EXPECT_FALSE(FileExists(Backup() + L"\\servers.properties"));
  EXPECT_FALSE(FolderExists(Backup() + L"\\maps"));
  // The dump road never moves a data folder into the backup folder.
  EXPECT_FALSE(FolderExists(Backup() + L"\\data"));

  // The archive holds the old installation but nothing below its backup folder, whose own entry is there.
  std::string archive = ReadBytes(ArchiveIn(Backup()));
  // Entry names are searched as raw zip bytes, which works because zip keeps them as plain text.
  // The paths use backslashes as written here.
  EXPECT_THAT(archive, HasSubstr("\\tomcat\\conf\\server.xml"));
  EXPECT_THAT(archive, HasSubstr("\\backup-readme.txt"));
  EXPECT_THAT(archive, HasSubstr("\\backup\\"));
  EXPECT_THAT(archive, Not(HasSubstr("earlier-backup.zip")));
  EXPECT_THAT(archive, Not(HasSubstr("\\backup2\\note.txt")));
  // Every step succeeded, so the uninstaller was still called.
  EXPECT_TRUE(FileExists(Old() + L"\\uninstall-call.txt"));
}

TEST_F(UpgradeRun, MySqlRoadConvertsTheDumpWithTheOldInstallationsOwnScript) {
  TOldInstallation old;
  old.Database = TOldDatabase::MySql;
  // With no custom upgrade script present, the log has to report it as not found.
  old.CustomUpgradeScript = false;
  // The old installation brings its own XML dump script. That script runs, and the shipped one
  // stays in the Updater folder.
  old.OldXmlBackupScript = true;
  LayOut(old);
  // MySQL starts out stopped, so step 2 has to start it for the dump.
  TNamedService mysql(L"Mysql", false), tomcat8(L"tomcat8", true);
  ASSERT_TRUE(mysql.Installed() && tomcat8.Installed());

  RunUpdater();

  const std::wstring scripts = Old() + L"\\tomcat\\webapps\\quorbin\\WEB-INF\\sql\\mysql\\";
  ExpectInOrder(_log, {
      L"Previous version uses MySQL database",
      L"Backing up old installation",
      L"MySQL service already stopped",
      L"Stopping tomcat services",
      L"Backing up servers.properties to backup folder",
      L"Backing up map backgrounds to backup folder",
      L"Step 2: Extracting old MySQL database",
      L"Starting MySQL service",
      L"upgrade script - " + scripts + L"upgrade_db.bat",
      L"Custom upgrade script not found",
      L"backup script - " + scripts + L"xml-backup.bat",
      L"Step 3: Converting MySQL database",
      L"Step 4: uninstall old application",
  });
  // Only checks that a table list was logged; its contents are not checked.
  EXPECT_THAT(_log, testing::Contains(testing::StartsWith(L"Tables for export - ")));
  // Each long step's summary after the step's own lines.
  ExpectSummaryBetween(_log, L"Backing up map backgrounds to backup folder", L"Archive written",
                       L"Step 2: Extracting old MySQL database");
  // The dump summary lies between the backup script line and step 3.
  ExpectSummaryBetween(_log, L"backup script - " + scripts + L"xml-backup.bat", L"Dump written",
                       L"Step 3: Converting MySQL database");
  // The conversion summary lies between step 3 and step 4.
  ExpectSummaryBetween(_log, L"Step 3: Converting MySQL database", L"Dump converted",
                       L"Step 4: uninstall old application");
  EXPECT_EQ(mysql.State(), static_cast<DWORD>(SERVICE_RUNNING));  // started for the dump, left running
  EXPECT_EQ(tomcat8.State(), static_cast<DWORD>(SERVICE_STOPPED));

  // The update scripts were in the old script folder when it ran; the old dump script ran, the shipped one stayed.
  EXPECT_EQ(ReadBytes(Old() + L"\\scripts-run.txt"), "upgrade_db\r\nupdate scripts present\r\nxml-backup old\r\n");
  EXPECT_TRUE(FileExists(UpdaterDir() + L"\\xml-backup.bat"));

  // Converted: only the edition's tables, and the XML dump is gone.
  std::string sql = ReadBytes(Backup() + L"\\full-backup.sql");
  EXPECT_THAT(sql, HasSubstr("Lab A"));
  EXPECT_THAT(sql, Not(HasSubstr("not_carried_over")));
  EXPECT_FALSE(FileExists(Backup() + L"\\full-backup.xml"));
  // The MySQL folder is gone because the uninstall step ran.
  EXPECT_FALSE(FolderExists(Old() + L"\\mysql5"));
  EXPECT_TRUE(FileExists(Old() + L"\\uninstall-call.txt"));
}

// With the default options the old installation has a custom upgrade script but no XML dump script
// of its own. The log and scripts-run.txt both show this.
TEST_F(UpgradeRun, ShippedDumpScriptRunsWhenTheOldInstallationHasNone) {
  TOldInstallation old;
  old.Database = TOldDatabase::MySql;
  LayOut(old);

  RunUpdater(L" -custom tvk");  // the edition's table list comes from the Updater's own command line

  const std::wstring scripts = Old() + L"\\tomcat\\webapps\\quorbin\\WEB-INF\\sql\\mysql\\";
  // The custom parameter from the command line is logged, and then used as the table-list key.
  ExpectInOrder(_log, {L"MySQL service already stopped", L"Starting MySQL service",
                       L"Custom upgrade script found, path - " + scripts + L"upgrade_custom_db.bat",
                       L"Step 3: Converting MySQL database", L"command line custom parameter - tvk",
                       L"Hashmap key - tvk", L"Step 4: uninstall old application"});
  EXPECT_THAT(ReadBytes(Backup() + L"\\full-backup.sql"), HasSubstr("Lab A"));
  // This time upgrade_custom_db runs before the dump, and the dump uses the shipped xml-backup.
  EXPECT_EQ(ReadBytes(Old() + L"\\scripts-run.txt"),
            "upgrade_db\r\nupdate scripts present\r\nupgrade_custom_db\r\nxml-backup shipped\r\n");
  EXPECT_FALSE(FileExists(UpdaterDir() + L"\\xml-backup.bat"));  // moved into the old installation
}

TEST_F(UpgradeRun, FailedConversionKeepsTheDumpAndTheOldInstallation) {
  TOldInstallation old;
  old.Database = TOldDatabase::MySql;
  old.OldXmlBackupScript = true;
  LayOut(old);
  // Checked before the run, so the survival check after the run means something.
  ASSERT_TRUE(FolderExists(Old() + L"\\mysql5"));
  // The old installation's dump script leaves a dump cut off inside a row.
  const std::wstring scripts = Old() + L"\\tomcat\\webapps\\quorbin\\WEB-INF\\sql\\mysql\\";
  WriteBytes(scripts + L"cut-dump.txt", "<mysqldump><database name=\"q\"><table_data name=\"room\"><row><field name=\"id\">1</fie");
  // Replaces the old installation's dump script with one that copies the cut-off dump into
  // full-backup.xml.
  WriteBytes(scripts + L"xml-backup.bat", "@echo off\r\ncopy /y cut-dump.txt full-backup.xml\r\n");

  RunUpdater();  // ends on its own with exit code 0

  ExpectInOrder(_log, {L"Step 3: Converting MySQL database", L"Step 4: uninstall old application",
                       L"Uninstall skipped: the MySQL database could not be converted"});
  EXPECT_THAT(_log, Not(testing::Contains(testing::StartsWith(L"Dump converted"))));  // only a finished step's
  // The skip message is the last line logged. No step after the failed conversion writes anything.
  EXPECT_EQ(_log.back(), L"Uninstall skipped: the MySQL database could not be converted");
  // Both iterators bound the search for the error line to the log lines that lie between the step
  // 3 line and the step 4 line.
  auto step3 = std::find(_log.begin(), _log.end(), L"Step 3: Converting MySQL database");
  auto step4 = std::find(_log.begin(), _log.end(), L"Step 4: uninstall old application");
  // One line with the error's class name, line and column between the two steps.
  EXPECT_TRUE(std::any_of(step3, step4, [](const std::wstring& m) {
    return m.rfind(L"EDumpError: ", 0) == 0 && m.find(L"at line 1, column ") != std::wstring::npos;
  }));
  // The unconverted XML dump is kept in the backup folder, so the data is not lost.
  EXPECT_TRUE(FileExists(Backup() + L"\\full-backup.xml"));
  // The whole database: administrators only (given after the move, which Wine does not show).
  EXPECT_EQ(ProtectedLaterDaclProblem(Backup() + L"\\full-backup.xml"), L"");
  EXPECT_THAT(_log, Not(testing::Contains(HasSubstr(L"Restricting access"))));
  // Neither a finished SQL dump nor its .part file may be left behind.
  EXPECT_FALSE(FileExists(Backup() + L"\\full-backup.sql"));
  EXPECT_FALSE(FileExists(Backup() + L"\\full-backup.sql.part"));
  // Nothing of the uninstall step ran: the old installation and its database are as they were.
  EXPECT_FALSE(FileExists(Old() + L"\\uninstall-call.txt"));
  // Checked as true here, after being asserted before the run, so the uninstall never removed it.
  EXPECT_TRUE(FolderExists(Old() + L"\\mysql5"));
  EXPECT_TRUE(FolderExists(Old() + L"\\tomcat\\webapps"));
}

TEST_F(UpgradeRun, EscapedErrorIsLoggedAndTheWindowStillCloses) {
  TOldInstallation old;
  old.Database = TOldDatabase::MySql;
  LayOut(old);
  // Without the Updater's update_scripts folder, step 2 fails with an error that names the folder.
  RemoveTree(UpdaterDir() + L"\\update_scripts");

  RunUpdater();  // returns: the window closed itself

  // The run reaches step 2 and starts MySQL before the error.
  ExpectInOrder(_log, {L"Step 2: Extracting old MySQL database", L"Starting MySQL service"});
  ASSERT_FALSE(_log.empty());
  // The error that escaped is the last log line, prefixed with its class name.
  EXPECT_THAT(_log.back(), testing::StartsWith(L"TError: "));
  EXPECT_THAT(_log.back(), HasSubstr(L"update_scripts"));
  // The error stopped the run, so the uninstall never happened and the web apps remain.
  EXPECT_FALSE(FileExists(Old() + L"\\uninstall-call.txt"));  // the remaining steps did not run
  EXPECT_TRUE(FolderExists(Old() + L"\\tomcat\\webapps"));
}

// Only the Updater folder and an empty old folder exist, with no uninstall entry.
TEST_F(UpgradeRun, OlderLogsAreKeptUnderNumberedNames) {
  BuildUpdaterFolder(UpdaterDir(), TestBinPath(L"Updater.exe"));
  CreateDirectoryW(Old().c_str(), nullptr);
  // An existing Updater.log and Updater.1.log are laid out before the run. The current log has to
  // move to the next unused number, 2, and Updater.1.log must stay as it is.
  WriteBytes(Backup() + L"\\Updater.log", "second\r\n");
  WriteBytes(Backup() + L"\\Updater.1.log", "first\r\n");

  RunUpdater();

  EXPECT_EQ(ReadBytes(Backup() + L"\\Updater.2.log"), "second\r\n");
  EXPECT_EQ(ReadBytes(Backup() + L"\\Updater.1.log"), "first\r\n");
  ASSERT_FALSE(_log.empty());
  // The new log starts fresh with its first line; nothing from the older logs is carried over.
  EXPECT_EQ(_log.front(), L"Start Quorbin upgrade");
}

TEST_F(UpgradeRun, WithoutALogNoStepRuns) {
  TOldInstallation old;
  LayOut(old);
  // A file is placed where the destination folder should be, so the backup folder and its log
  // cannot be created.
  WriteBytes(New(), "a file where the new installation folder should be");

  std::wstring commandLine = L"\"" + UpdaterDir() + L"\\Updater.exe\" \"" + Old() + L"\" \"" + New() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // The process is started by hand because a message box holds it open. `commandLine.data()` gives
  // the writable buffer that CreateProcessW needs.
  ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
  // Both handles from CreateProcessW are wrapped so they are released at the end of the test.
  TUniqueHandleNull process(info.hProcess), thread(info.hThread);

  // The error is shown once; the program ends when it is acknowledged.
  HWND box = nullptr;
  // Polls for a dialog of class "#32770" with this title, up to 1000 tries 20 ms apart, which is
  // about 20 s.
  for (int i = 0; i < 1000 && !box; ++i) {
    box = FindWindowW(L"#32770", L"Quorbin Updater");
    if (!box) Sleep(20);
  }
  ASSERT_NE(box, nullptr);
  DWORD owner = 0;
  // The box must belong to the Updater process, not to some other program showing the same title.
  GetWindowThreadProcessId(box, &owner);
  EXPECT_EQ(owner, info.dwProcessId);
  // The progress window was never created, so no step began.
  EXPECT_EQ(FindWindowW(nullptr, L"Uninstall previous version progress"), nullptr);
  // Posting IDOK acknowledges the box, and the process then has 30000 ms to end.
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(WaitForSingleObject(process.get(), 30000), WAIT_OBJECT_0);

  // Nothing was uninstalled, and both the web app and the database are where they were.
  EXPECT_FALSE(FileExists(Old() + L"\\uninstall-call.txt"));
  EXPECT_TRUE(FolderExists(Old() + L"\\tomcat\\webapps\\quorbin"));
  EXPECT_TRUE(FolderExists(Old() + L"\\pgsql\\data"));
}

namespace {

// Prints an error and exits with code 1. The rows below expect that code in their "(exit code 1)"
// reasons.
const char kFailingDumpScript[] = "@echo off\r\necho pg_dump: error: connection to server failed\r\nexit /b 1\r\n";

// One Updater run on a stand-in old installation with one fault (or none): `arrange` adds the fault after the
// layout, `reason` is the "Uninstall skipped: " line the run must end with (empty: the run is sound and uninstalls),
// and `check` looks at what the fault concerns.
class UpgradeFault;

// One fault case for `UpgradeFault`. Null or empty members mean the default: no extra arrangement,
// a sound run, or no extra check.
struct TFaultRow {
  const char* name;
  const wchar_t* oldFolder;  // the old installation's folder below the test folder
  TOldDatabase database;
  // When null, `Run` keeps the `TOldInstallation` default initdb.
  const wchar_t* initdb;
  std::function<void(UpgradeFault&)> arrange;
  std::wstring reason;
  std::function<void(UpgradeFault&)> check;
};

// The row lambdas take an `UpgradeFault&` from outside the class. The using declarations and
// accessors make the protected paths and log reachable to them.
class UpgradeFault : public UpgradeRun, public testing::WithParamInterface<TFaultRow> {
public:
  using UpgradeRun::Backup;
  using UpgradeRun::Old;
  std::wstring Scripts() const { return Old() + L"\\tomcat\\webapps\\quorbin\\WEB-INF\\sql\\"; }
  const std::vector<std::wstring>& Log() const { return _log; }
  std::wstring Dir() const { return _dir.Path(); }
  // Writes the 64-bit Quorbin entry again with `location` as install location. Rows call it from
  // `arrange`, after the layout.
  void Entry(const std::wstring& location) {
    WriteUninstallEntry(false, KEY_WOW64_64KEY, L"Quorbin Server 9", L"\"" + Old() + L"\\unins000.exe\"", location);
  }
  // The order matters. `_oldName` is set first because `Old()` derives from it. `arrange` runs
  // after `LayOut` so that it can overwrite laid-out files, and only then does the Updater run.
  void Run() {
    _oldName = GetParam().oldFolder;
    TOldInstallation old;
    old.Database = GetParam().database;
    if (GetParam().initdb) old.InitdbExe = TestBinPath(GetParam().initdb);
    LayOut(old);
    if (GetParam().arrange) GetParam().arrange(*this);
    RunUpdater();
  }
};

// Makes gtest print the row's name for a failing parameter instead of the struct's bytes.
void PrintTo(const TFaultRow& row, std::ostream* out) { *out << row.name; }

// `rfind(prefix, 0) == 0` matches only when the message starts with `prefix`.
bool LogHas(const std::vector<std::wstring>& log, const std::wstring& prefix) {
  return std::any_of(log.begin(), log.end(), [&](const std::wstring& m) { return m.rfind(prefix, 0) == 0; });
}

// Each name must be unique and consist of letters and digits, because it becomes the test's name
// suffix.
const TFaultRow kFaultRows[] = {
    {"SoundDumpUnderAFolderWithCmdsSpecialCharacters", L"Program Files (x86)\\Quorbin & Co ^1 @(old)",
     TOldDatabase::Postgres, L"standin-initdb-15_3.exe",
     nullptr, L"", [](UpgradeFault& t) {
       // A folder holding cmd's special characters &, ^, @ and parentheses still yields a full
       // dump and a normal uninstall.
       EXPECT_THAT(ReadBytes(t.Backup() + L"\\full-backup.sql"), HasSubstr("INSERT INTO room"));
     }},
    {"SoundRunWithTheInstallLocationSpelledOtherwise", L"old", TOldDatabase::Postgres, L"standin-initdb-15_3.exe",
     [](UpgradeFault& t) {
       // The same folder, but with a trailing backslash, forward slashes and upper case. For
       // example, ...\old becomes .../OLD/, and it must still count as the old installation.
       std::wstring location = t.Old() + L"\\";
       for (auto& c : location) c = c == L'\\' ? L'/' : towupper(c);
       t.Entry(location);
     },
     L"", nullptr},
    {"DumpScriptFailsWithOlderDumpsAround", L"old", TOldDatabase::Postgres, L"standin-initdb-15_3.exe",
     [](UpgradeFault& t) {
       // The failing script replaces the shipped one, and older dumps sit in both folders. The
       // stale one in the script folder must end up renamed to .old, and the backup's one must
       // stay as it was.
       WriteBytes(t.Scripts() + L"postgresql\\full-backup.bat", kFailingDumpScript);
       WriteBytes(t.Scripts() + L"postgresql\\full-backup.sql", "a stale dump in the script folder");
       WriteBytes(t.Backup() + L"\\full-backup.sql", "a dump of an earlier run");
     },
     L"the PostgreSQL dump script failed (exit code 1)",
     [](UpgradeFault& t) {
       EXPECT_EQ(ReadBytes(t.Backup() + L"\\full-backup.sql"), "a dump of an earlier run");
       EXPECT_EQ(ReadBytes(t.Scripts() + L"postgresql\\full-backup.sql.old"), "a stale dump in the script folder");
       EXPECT_TRUE(LogHas(t.Log(), L"Script exit code - 1"));
     }},
    {"DumpScriptWritesNothing", L"old", TOldDatabase::Postgres, L"standin-initdb-15_3.exe",
     [](UpgradeFault& t) {
       WriteBytes(t.Scripts() + L"postgresql\\full-backup.bat", "@echo off\r\necho nothing to dump\r\n");
       // The script exits 0 without writing a dump. The stale dump in the script folder must not
       // be taken as this run's dump.
       WriteBytes(t.Scripts() + L"postgresql\\full-backup.sql", "a stale dump in the script folder");
     },
     L"the PostgreSQL dump script wrote no full-backup.sql",
     [](UpgradeFault& t) { EXPECT_FALSE(FileExists(t.Backup() + L"\\full-backup.sql")); }},
    {"DumpScriptCannotBeStarted", L"old", TOldDatabase::Postgres, L"standin-initdb-15_3.exe",
     [](UpgradeFault& t) { RemoveTree(t.Scripts() + L"postgresql"); },
     L"the PostgreSQL dump script could not be started",
     [](UpgradeFault& t) { EXPECT_TRUE(LogHas(t.Log(), L"Script could not be started - ")); }},
    {"SecondFastRunFindsTheDataFolderAlreadyMoved", L"old", TOldDatabase::Postgres, L"standin-initdb-14_5.exe",
     [](UpgradeFault& t) {
       // Imitates a second fast run: the old data folder is already gone and the backup holds the
       // moved data.
       RemoveTree(t.Old() + L"\\pgsql\\data");
       WriteBytes(t.Backup() + L"\\data\\PG_VERSION", "14\n");
       WriteBytes(t.Backup() + L"\\data\\base\\1\\1259", "moved by the first run");
     },
     L"the PostgreSQL data folder was not moved",
     [](UpgradeFault& t) {
       // The data moved by the earlier run is untouched, and no copy time is logged because
       // nothing was moved.
       EXPECT_EQ(ReadBytes(t.Backup() + L"\\data\\base\\1\\1259"), "moved by the first run");
       EXPECT_TRUE(LogHas(t.Log(), L"PostgreSQL data folder not found - "));
       EXPECT_FALSE(LogHas(t.Log(), L"Database copying time"));
     }},
    {"DataFolderCannotBeMoved", L"old", TOldDatabase::Postgres, L"standin-initdb-14_5.exe",
     [](UpgradeFault& t) { WriteBytes(t.Backup() + L"\\data", "a file where the data folder would go"); },
     L"the PostgreSQL data folder was not moved",
     [](UpgradeFault& t) {
       // The move failed, so the data is still in the old installation.
       EXPECT_EQ(ReadBytes(t.Old() + L"\\pgsql\\data\\PG_VERSION"), "14\n");
       EXPECT_TRUE(LogHas(t.Log(), L"Moving the PostgreSQL data folder failed - "));
       EXPECT_FALSE(LogHas(t.Log(), L"Database copying time"));
     }},
    {"UninstallEntryForAnotherFolder", L"old", TOldDatabase::Postgres, L"standin-initdb-15_3.exe",
     [](UpgradeFault& t) {
       // Another folder holding a database becomes the entry's install location. The Updater must
       // refuse to uninstall there, and the reason is matched as a prefix.
       WriteBytes(t.Dir() + L"\\other\\pgsql\\data\\PG_VERSION", "13\n");
       t.Entry(t.Dir() + L"\\other");
     },
     L"the install location is not the previous installation directory ",
     [](UpgradeFault& t) {
       EXPECT_TRUE(FileExists(t.Dir() + L"\\other\\pgsql\\data\\PG_VERSION"));
       // The dump step still ran before the uninstall was refused.
       EXPECT_THAT(ReadBytes(t.Backup() + L"\\full-backup.sql"), HasSubstr("INSERT INTO room"));
     }},
    {"MySqlDumpScriptFailsWithAnEarlierDumpInTheBackupFolder", L"old", TOldDatabase::MySql, nullptr,
     [](UpgradeFault& t) {
       // An earlier complete XML dump in the backup folder does not let the failed MySQL dump
       // count as done.
       WriteBytes(t.Scripts() + L"mysql\\xml-backup.bat", kFailingDumpScript);
       WriteBytes(t.Backup() + L"\\full-backup.xml",
                  "<mysqldump><database name=\"q\"><table_data name=\"room\"><row><field name=\"id\">1</field>"
                  "</row></table_data></database></mysqldump>");
     },
     L"the MySQL dump script failed (exit code 1)", nullptr},
};

}  // namespace

TEST_P(UpgradeFault, TheOldDatabaseStaysUnlessThisRunSecuredItsCopy) {
  Run();
  const TFaultRow& row = GetParam();
  // The database folder to check depends on the row: mysql5 for MySQL and pgsql for PostgreSQL.
  const std::wstring database = Old() + (row.database == TOldDatabase::MySql ? L"\\mysql5" : L"\\pgsql");
  // An empty reason means a sound run: no skip line, the uninstaller called and the database
  // folder gone.
  if (row.reason.empty()) {
    EXPECT_FALSE(LogHas(_log, L"Uninstall skipped"));
    EXPECT_TRUE(FileExists(Old() + L"\\uninstall-call.txt"));
    EXPECT_FALSE(FolderExists(database));
  } else {
    ASSERT_FALSE(_log.empty());
    // `rfind(..., 0)` equal to 0 means the last line starts with the skip text plus the row's
    // reason. Details after the reason are allowed.
    EXPECT_EQ(_log.back().rfind(L"Uninstall skipped: " + row.reason, 0), 0u) << WideToUtf8(_log.back());
    EXPECT_FALSE(FileExists(Old() + L"\\uninstall-call.txt"));
    EXPECT_TRUE(FolderExists(database));
    EXPECT_TRUE(FolderExists(Old() + L"\\tomcat\\webapps"));
  }
  // Any row-specific check runs last, after the shared expectations.
  if (row.check) row.check(*this);
}

// Each test instance is named after its row, so a failure shows which fault it was.
INSTANTIATE_TEST_SUITE_P(Faults, UpgradeFault, testing::ValuesIn(kFaultRows),
                         [](const testing::TestParamInfo<TFaultRow>& info) { return std::string(info.param.name); });

TEST_F(UpgradeRun, WithoutTwoAbsoluteFoldersNothingRuns) {
  // Run from the test folder, where relative folders would resolve; an old installation lies there as "old".
  TOldInstallation old;
  LayOut(old);
  // A pgsql folder in the test folder, which is also the working folder, would be reached if a
  // relative path resolved against it. The last check shows it survived every case.
  WriteBytes(_dir / L"pgsql\\keep.txt", "beside the old folder");
  struct Case {
    const wchar_t* name;
    std::wstring source, dest;
    std::wstring logged;  // the refusal logged in dest\backup\Updater.log, empty when nothing can be logged
  } cases[] = {
      {L"empty source", L"", New(), L"the previous installation directory is not an absolute path (\"\")"},
      {L"relative source", L"old", New(), L"the previous installation directory is not an absolute path (\"old\")"},
      {L"source on the drive's root", L"\\old", New(),
       L"the previous installation directory is not an absolute path (\"\\old\")"},
      {L"missing source", _dir / L"gone", New(),
       L"the previous installation directory does not exist (" + _dir / L"gone)"},
      {L"relative destination", Old(), L"new", L""},
      {L"empty destination", Old(), L"", L""},
  };
  for (const auto& c : cases) {
    // The destination is cleared before each case, so a log or folder left by the previous case
    // cannot satisfy this one.
    RemoveTree(New());
    std::wstring commandLine = L"\"" + UpdaterDir() + L"\\Updater.exe\" \"" + c.source + L"\" \"" + c.dest + L"\"";
    // A window or message box would hold the run until the time-out.
    EXPECT_EQ(RunAndWait(commandLine, 30000, _dir.Path()), 1u) << WideToUtf8(c.name);
    // With no usable destination nothing can be logged, so the destination folder must not even be
    // created.
    if (c.logged.empty()) {
      EXPECT_FALSE(FolderExists(New())) << WideToUtf8(c.name);
    } else {
      // The refusal must be the last logged message, and no archive may have been written.
      std::vector<std::wstring> log = Messages(Backup() + L"\\Updater.log");
      ASSERT_FALSE(log.empty()) << WideToUtf8(c.name);
      EXPECT_EQ(log.back(), L"The upgrade cannot start: " + c.logged) << WideToUtf8(c.name);
      EXPECT_EQ(ArchiveIn(Backup()), L"") << WideToUtf8(c.name);
    }
  }
  // After all the cases the old installation is untouched: no uninstall call, no dump in the
  // script folder and its data still in place.
  EXPECT_FALSE(FileExists(Old() + L"\\uninstall-call.txt"));
  EXPECT_FALSE(FileExists(WebAppFolder(Old(), false) + L"\\WEB-INF\\sql\\postgresql\\full-backup.sql"));
  EXPECT_TRUE(FileExists(Old() + L"\\pgsql\\data\\PG_VERSION"));
  EXPECT_TRUE(FileExists(_dir / L"pgsql\\keep.txt"));
}
