// The command-line commands: their decisions (the command line, the dated backup names and what /keep deletes, the
// status lines), and OtManager.exe itself run as a process in an installation of its own against stand-in
// "Tomcat9" and "pgsql" services, with its standard output and standard error read through pipes.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Handles.h"
#include "ProgramWindows.h"
#include "InstallContract.h"
#include "ServiceFixture.h"
#include "ServiceUtils.h"
#include "TestSupport.h"
#include "TextEncoding.h"
#include "WinUtils.h"
#include "commands/BackupNaming.h"
#include "commands/Commands.h"
#include "localisation/Language.h"

namespace {

SYSTEMTIME Time(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
  SYSTEMTIME time{};
  time.wYear = year, time.wMonth = month, time.wDay = day, time.wHour = hour, time.wMinute = minute;
  time.wSecond = second;
  return time;
}

// ---- dated names and /keep

TEST(BackupNaming, DatedNamesSortAsTheirTimesAndTheDatePlaceholderExpands) {
  // The fields it leaves out (day of week, milliseconds) stay zero, so each case rests only on the
  // six values given.
  EXPECT_EQ(DatedBackupName(Time(2024, 5, 17, 14, 3, 9)), L"2024-05-17_140309.sql");
  EXPECT_EQ(ExpandBackupDate(L"D:\\backup\\<date>.sql", Time(2026, 12, 1, 2, 0, 0)),
            L"D:\\backup\\2026-12-01_020000.sql");
  // A path without "<date>" comes back unchanged.
  EXPECT_EQ(ExpandBackupDate(L"D:\\b\\x.sql", Time(2026, 12, 1, 2, 0, 0)), L"D:\\b\\x.sql");
  // The folder is given with and without a trailing backslash: both give the same arguments, with
  // one separator before "<date>.sql".
  EXPECT_EQ(ScheduledBackupArguments(L"C:\\Ostrel\\backup", 7), L"/backup \"C:\\Ostrel\\backup\\<date>.sql\" /keep 7");
  EXPECT_EQ(ScheduledBackupArguments(L"C:\\Ostrel\\backup\\", 3),
            L"/backup \"C:\\Ostrel\\backup\\<date>.sql\" /keep 3");

  // Each name with whether IsDatedBackupName accepts it. The extension's letter case is ignored.
  // Month 13, day 00, hour 24, minute 60, a missing seconds digit, other separators, a ".failed"
  // suffix, another extension and the empty name are all refused.
  struct TCase {
    const wchar_t* Name;
    bool Dated;
  } cases[] = {
      {L"2024-05-17_140309.sql", true},  {L"2024-05-17_140309.SQL", true},  {L"2024-05-17 14.03.09.sql", false},
      {L"2024-13-17_140309.sql", false}, {L"2024-05-00_140309.sql", false}, {L"2024-05-17_240309.sql", false},
      {L"2024-05-17_146009.sql", false}, {L"2024-05-17_140309.sql.failed", false}, {L"2024-05-17_14030.sql", false},
      {L"x024-05-17_140309.sql", false}, {L"2024-05-17_140309.txt", false}, {L"", false},
  };
  // The name goes out with a failed expectation, so the cases of the loop can be told apart.
  for (const TCase& c : cases) EXPECT_EQ(IsDatedBackupName(c.Name), c.Dated) << WideToUtf8(c.Name);
}

// ParseKeepCount accepts only plain digits whose value is from 1 to 9999: no sign, no leading
// space, no trailing letters.
TEST(BackupNaming, KeepCountsAreWholeNumbersFromOne) {
  struct TCase {
    const wchar_t* Text;
    bool Valid;
    int Count;
  } cases[] = {{L"1", true, 1},   {L"3", true, 3},     {L"9999", true, 9999}, {L"0", false, 0},
               {L"-1", false, 0}, {L"10000", false, 0}, {L"three", false, 0}, {L"3x", false, 0},
               {L"", false, 0},   {L" 3", false, 0},    {L"+3", false, 0}};
  for (const TCase& c : cases) {
    // count starts at -7 so the check below can see that a refused text leaves the output alone
    // and an accepted one writes it.
    int count = -7;
    EXPECT_EQ(ParseKeepCount(c.Text, count), c.Valid) << WideToUtf8(c.Text);
    EXPECT_EQ(count, c.Valid ? c.Count : -7) << WideToUtf8(c.Text);
  }
}

TEST(BackupNaming, KeepChoosesOnlyOlderDatedBackupsBeyondTheNewest) {
  // The folder as FileNamesIn might list it, in no order. It holds six dated backups up to the new
  // one, one newer dated name, and names that are not dated backups (the ".failed" one, the one
  // with spaces and dots). The upper-case ".SQL" one counts as dated.
  const std::vector<std::wstring> folder = {
      L"2026-01-05_020000.sql", L"2026-01-01_020000.sql", L"2026-01-03_020000.sql", L"2026-01-02_020000.sql",
      L"2026-01-04_020000.sql", L"2026-01-06_020000.sql",  // the new one
      L"2026-01-09_020000.sql",                             // newer than the new one (a clock set back)
      L"2025-12-31_020000.sql.failed", L"notes.txt", L"2025-12-30 02.00.00.sql", L"2025-12-29_020000.SQL"};
  // Trace for keep 3: the dated names no newer than the new one are 12-29 and 01-01 to 01-06,
  // seven in all. The newest three (01-06, 01-05, 01-04) stay and the other four are chosen,
  // oldest first. Keep 6 leaves only 12-29 to delete, keep 7 and keep 0 choose nothing, and 01-09
  // is never chosen.
  struct TCase {
    int Keep;
    std::vector<std::wstring> Deleted;
  } cases[] = {
      {3, {L"2025-12-29_020000.SQL", L"2026-01-01_020000.sql", L"2026-01-02_020000.sql", L"2026-01-03_020000.sql"}},
      {1,
       {L"2025-12-29_020000.SQL", L"2026-01-01_020000.sql", L"2026-01-02_020000.sql", L"2026-01-03_020000.sql",
        L"2026-01-04_020000.sql", L"2026-01-05_020000.sql"}},
      {6, {L"2025-12-29_020000.SQL"}},
      {7, {}},
      {0, {}},
  };
  // The chosen names are compared as an ordered list, so the order oldest first is part of what is
  // checked.
  for (const TCase& c : cases)
    EXPECT_EQ(BackupsBeyondKeep(folder, L"2026-01-06_020000.sql", c.Keep), c.Deleted) << "keep " << c.Keep;
  // Without a dated new backup there is no series to keep.
  EXPECT_TRUE(BackupsBeyondKeep(folder, L"mine.sql", 1).empty());
}

// ---- the command line

TEST(CommandLine, ReadsCommandsAndRefusesWhatIsNotOne) {
  // One command line per case, with the kind, file and keep count ParseCommandLine must give;
  // refused cases expect the defaults, as the refusal is a fresh request.
  struct TCase {
    std::vector<std::wstring> Arguments;
    TCommandKind Kind;
    std::wstring File;
    int Keep;
  } cases[] = {
      {{}, TCommandKind::None, L"", 0},
      {{L"/background"}, TCommandKind::None, L"", 0},
      {{L"/elevate", L"/settings"}, TCommandKind::None, L"", 0},
      {{L"stray", L"-Background"}, TCommandKind::None, L"", 0},  // stray arguments are ignored by the tray program
      {{L"/status"}, TCommandKind::Status, L"", 0},
      {{L"-STATUS"}, TCommandKind::Status, L"", 0},
      {{L"/?"}, TCommandKind::Usage, L"", 0},
      {{L"/Start"}, TCommandKind::Start, L"", 0},
      {{L"/stop"}, TCommandKind::Stop, L"", 0},
      {{L"/restart"}, TCommandKind::Restart, L"", 0},
      {{L"/heapdump"}, TCommandKind::HeapDump, L"", 0},
      {{L"/threaddump"}, TCommandKind::ThreadDump, L"", 0},
      {{L"/backup", L"C:\\b\\<date>.sql"}, TCommandKind::Backup, L"C:\\b\\<date>.sql", 0},
      {{L"/backup", L"x.sql", L"/keep", L"3"}, TCommandKind::Backup, L"x.sql", 3},
      {{L"/keep", L"2", L"/backup", L"x.sql"}, TCommandKind::Backup, L"x.sql", 2},
      // Refused:
      {{L"/frobnicate"}, TCommandKind::Invalid, L"", 0},
      {{L"/elevate:x"}, TCommandKind::Invalid, L"", 0},
      {{L"/status", L"/stop"}, TCommandKind::Invalid, L"", 0},
      {{L"/status", L"/background"}, TCommandKind::Invalid, L"", 0},
      {{L"/status", L"now"}, TCommandKind::Invalid, L"", 0},
      {{L"/backup"}, TCommandKind::Invalid, L"", 0},
      {{L"/backup", L"/keep", L"3"}, TCommandKind::Invalid, L"", 0},
      {{L"/backup", L"x.sql", L"/keep", L"0"}, TCommandKind::Invalid, L"", 0},
      {{L"/backup", L"x.sql", L"/keep", L"three"}, TCommandKind::Invalid, L"", 0},
      {{L"/backup", L"x.sql", L"/keep"}, TCommandKind::Invalid, L"", 0},
      {{L"/backup", L"x.sql", L"/keep", L"2", L"/keep", L"3"}, TCommandKind::Invalid, L"", 0},
      {{L"/keep", L"3"}, TCommandKind::Invalid, L"", 0},
      {{L"/stop", L"/keep", L"3"}, TCommandKind::Invalid, L"", 0},
  };
  // The arguments are joined into one printable line for the failure message.
  for (const TCase& c : cases) {
    std::string shown;
    for (const std::wstring& a : c.Arguments) shown += WideToUtf8(a) + " ";
    TCommandRequest request = ParseCommandLine(c.Arguments);
    EXPECT_EQ(request.Kind, c.Kind) << shown;
    EXPECT_EQ(request.File, c.File) << shown;
    EXPECT_EQ(request.Keep, c.Keep) << shown;
    // Problem is filled exactly when the kind is Invalid, since Run prints it before the usage
    // list.
    EXPECT_EQ(request.Problem.empty(), c.Kind != TCommandKind::Invalid) << shown;
  }
}

TEST(CommandLine, StatusLinesAndExitCodes) {
  // The expected texts are the built-in ones, whatever interface language the machine has set.
  LoadBuiltInStrings();
  TJavaPortInfo both{true, 8089, true, 8453};
  TJavaPortInfo httpOnly{true, 8081, false, 8443};
  TJavaPortInfo httpsOnly{false, 8081, true, 8443};
  TJavaPortInfo none{false, 8081, false, 8443};
  // Row 0 lists its enabled connectors: two are joined with a comma, one uses the single-port
  // text, and none gives the plain running line.
  EXPECT_EQ(ServiceStatusLine(0, SERVICE_RUNNING, both), L"Ostrel Server: running on ports 8089 (HTTP), 8453 (HTTPS)");
  EXPECT_EQ(ServiceStatusLine(0, SERVICE_RUNNING, httpOnly), L"Ostrel Server: running on port 8081 (HTTP)");
  EXPECT_EQ(ServiceStatusLine(0, SERVICE_RUNNING, httpsOnly), L"Ostrel Server: running on port 8443 (HTTPS)");
  EXPECT_EQ(ServiceStatusLine(0, SERVICE_RUNNING, none), L"Ostrel Server: running");
  // Row 1 never shows ports, even with both connectors enabled.
  EXPECT_EQ(ServiceStatusLine(1, SERVICE_RUNNING, both), L"PostgreSQL Server: running");
  EXPECT_EQ(ServiceStatusLine(1, SERVICE_STOPPED, both), L"PostgreSQL Server: stopped");
  EXPECT_EQ(ServiceStatusLine(0, SERVICE_NOT_INSTALLED, both), L"Ostrel Server: not installed");
  EXPECT_EQ(ServiceStatusLine(0, SERVICE_START_PENDING, both), L"Ostrel Server: starting");
  EXPECT_EQ(ServiceStatusLine(0, SERVICE_STOP_PENDING, both), L"Ostrel Server: stopping");

  // Not installed outranks not running: either state missing gives 2 before the states are
  // compared. Any state but SERVICE_RUNNING, pending ones included, gives 1.
  EXPECT_EQ(StatusExitCode(SERVICE_RUNNING, SERVICE_RUNNING), 0);
  EXPECT_EQ(StatusExitCode(SERVICE_STOPPED, SERVICE_RUNNING), 1);
  EXPECT_EQ(StatusExitCode(SERVICE_RUNNING, SERVICE_START_PENDING), 1);
  EXPECT_EQ(StatusExitCode(SERVICE_RUNNING, SERVICE_NOT_INSTALLED), 2);
  EXPECT_EQ(StatusExitCode(SERVICE_NOT_INSTALLED, SERVICE_STOPPED), 2);
}

// ---- OtManager.exe as a process

const std::wstring kScriptFolder = L"tomcat\\webapps\\server\\WEB-INF\\sql\\postgresql";

// The registry value naming the interface language's file, removed for the length of a test (so the built-in
// texts serve unless the installation has "lang\\manager.lng") and put back afterwards.
class TNoLanguageValue {
public:
  // Opens or creates the key in the 32-bit registry view (KEY_WOW64_32KEY). It keeps any old value
  // with its byte size, then deletes it for the run.
  TNoLanguageValue() {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Zelkovar\\ServiceManager", 0, nullptr, 0,
                    KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr);
    _key.reset(key);
    // The size is in bytes: the whole buffer of 1024 wide characters, 2048 bytes.
    DWORD size = sizeof _old;
    _had = RegQueryValueExW(key, L"Language", nullptr, nullptr, reinterpret_cast<BYTE*>(_old), &size) == ERROR_SUCCESS;
    _size = size;
    RegDeleteValueW(key, L"Language");
  }
  // Puts back what the constructor found: the saved bytes with their saved size, or no value at
  // all.
  ~TNoLanguageValue() {
    if (_had)
      RegSetValueExW(_key.get(), L"Language", 0, REG_SZ, reinterpret_cast<const BYTE*>(_old), _size);
    else
      RegDeleteValueW(_key.get(), L"Language");
  }
  // Not copyable, so the value is put back by one object only.
  TNoLanguageValue(const TNoLanguageValue&) = delete;
  TNoLanguageValue& operator=(const TNoLanguageValue&) = delete;

private:
  TUniqueKey _key;
  wchar_t _old[1024] = {};
  DWORD _size = 0;
  bool _had = false;
};

// An installation in a temporary folder: a copy of OtManager.exe in "manager", server.xml with the ports given,
// the backup script chosen from the stand-ins with StandinConsole.exe beside it, and a "backup" folder. The
// interface language is the built-in one unless a test puts "lang\\manager.lng" beside the manager.
class TInstallation {
public:
  // The HTTP port and the backup script can be chosen per test; the other parts are the same for
  // every installation.
  explicit TInstallation(int httpPort = 8089, const std::wstring& backupScript = L"standin-full-backup.bat") {
    CreateDirectoryW((_root / L"manager").c_str(), nullptr);
    // CopyFileW with FALSE overwrites an existing file, so the copy always takes the freshly built
    // program.
    EXPECT_TRUE(CopyFileW(TestBinPath(L"OtManager.exe").c_str(), Manager().c_str(), FALSE));
    SetHttpPort(httpPort);
    SetBackupScript(backupScript);
    // StandinConsole.exe goes into the script folder beside full-backup.bat.
    CopyFileW(TestBinPath(L"StandinConsole.exe").c_str(), (_root / (kScriptFolder + L"\\StandinConsole.exe")).c_str(),
              FALSE);
    CreateDirectoryW(Backups().c_str(), nullptr);
  }
  void SetHttpPort(int port) const {
    // The HTTP connector takes the port given, while the HTTPS connector is fixed at 8453, which
    // is where the status lines' "8453 (HTTPS)" comes from. Calling this again between runs
    // changes the port the next command reads.
    WriteBytes(_root / L"tomcat\\conf\\server.xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Server port=\"8005\" shutdown=\"SHUTDOWN\">\r\n"
               "  <Service name=\"Catalina\">\r\n    <Connector port=\"" +
                   std::to_string(port) +
                   "\" protocol=\"HTTP/1.1\"/>\r\n"
                   "    <Connector port=\"8453\" protocol=\"org.apache.coyote.http11.Http11NioProtocol\" "
                   "SSLEnabled=\"true\" scheme=\"https\" secure=\"true\"/>\r\n  </Service>\r\n</Server>\r\n");
  }
  void SetBackupScript(const std::wstring& standin) const {
    // full-backup.bat is replaced with the bytes of the chosen script from the test binaries, so
    // each test chooses how the backup behaves.
    WriteBytes(_root / (kScriptFolder + L"\\full-backup.bat"), ReadBytes(TestBinPath(standin)));
  }
  std::wstring Manager() const { return _root / L"manager\\OtManager.exe"; }
  std::wstring Backups() const { return _root / L"backup"; }
  // Joins a path relative to the installation's root.
  std::wstring operator/(const std::wstring& relative) const { return _root / relative; }

private:
  // Declared before _root, so the registry value is removed before the folder is made. Members are
  // destroyed in reverse order, so the value comes back only after the folder is gone.
  TNoLanguageValue _language;
  TTempDir _root;
};

struct TRun {
  // Starts at 0xFFFFFFFF so a process that never ran cannot pass for one that gave 0.
  DWORD ExitCode = 0xFFFFFFFF;
  std::string Out;  // UTF-8, CR LF
  std::string Err;  // lines joined with LF
};

// Runs a command line with its standard output and standard error on pipes and waits for it (two minutes at
// most).
TRun RunCommandLine(const std::wstring& commandLine) {
  TRun run;
  std::vector<std::wstring> errors;
  // 120000 ms is the two minutes. The empty braces leave the call's further option at its default.
  EXPECT_TRUE(TWinUtils::ExecConsoleAppBytes(commandLine, run.Out, errors, run.ExitCode, {}, 120000))
      << WideToUtf8(commandLine);
  // Every line of standard error ends with "\n", so an expected Err text ends with one too.
  for (const std::wstring& line : errors) run.Err += WideToUtf8(line) + "\n";
  return run;
}

TRun RunManager(const TInstallation& installation, const std::wstring& arguments) {
  // The program path is quoted, so a path with spaces stays one argument.
  return RunCommandLine(L"\"" + installation.Manager() + L"\" " + arguments);
}

std::string Shown(const TRun& run) {
  // Exit code, standard output and standard error together, for the message of a failed
  // expectation.
  return "exit " + std::to_string(run.ExitCode) + "\nout:\n" + run.Out + "err:\n" + run.Err;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Status, help and the refusals of the command line, with the services in the states the case sets.
TEST(CommandProcess, StatusHelpAndRefusalsGiveTheirLinesAndExitCodes) {
  // One installation serves all the cases. Each case makes its own service objects, which are
  // destroyed at the end of its pass of the loop.
  TInstallation installation;
  struct TCase {
    const char* Title;
    // An empty string means a service with no options.
    const wchar_t* Server;    // stand-in options, nullptr: not installed
    bool ServerRunning;
    const wchar_t* Database;
    bool DatabaseRunning;
    const wchar_t* Arguments;
    DWORD ExitCode;
    // nullptr: standard output is not compared.
    const char* Out;  // exactly, CR LF
    const char* ErrPart;
  } cases[] = {
      {"both run", L"", true, L"", true, L"/status", 0,
       "Ostrel Server: running on ports 8089 (HTTP), 8453 (HTTPS)\r\nPostgreSQL Server: running\r\n", ""},
      {"server stopped", L"", false, L"", true, L"-STATUS", 1,
       "Ostrel Server: stopped\r\nPostgreSQL Server: running\r\n", ""},
      {"database missing", L"", true, nullptr, false, L"/status", 2,
       "Ostrel Server: running on ports 8089 (HTTP), 8453 (HTTPS)\r\nPostgreSQL Server: not installed\r\n", ""},
      {"server starting", L"--start-pending=60000", true, L"", false, L"/status", 1,
       "Ostrel Server: starting\r\nPostgreSQL Server: stopped\r\n", ""},
      {"help", L"", false, nullptr, false, L"/?", 0, nullptr, ""},
      {"unknown switch", L"", true, nullptr, false, L"/frobnicate", 87, "", "Unknown switch: /frobnicate\nUsage: "},
      {"keep 0", L"", true, nullptr, false, L"/backup x.sql /keep 0", 87, "",
       "/keep needs a whole number from 1 to 9999.\nUsage: "},
      {"keep not a number", L"", true, nullptr, false, L"/backup x.sql /keep many", 87, "", "/keep needs a whole"},
      {"two commands", L"", true, nullptr, false, L"/stop /start", 87, "", "Give one command at a time."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Title);
    std::unique_ptr<TStandinService> server, database;
    if (c.Server) {
      server = std::make_unique<TStandinService>(c.Server, InstallContract::kServerService);
      if (c.ServerRunning) {
        // An empty option string starts the service and waits until it runs. With options, only
        // Start is called, as that case wants the service to stay pending.
        ASSERT_TRUE(c.Server[0] ? server->Start() : server->StartAndWaitRunning());
      }
    }
    if (c.Database) {
      database = std::make_unique<TStandinService>(c.Database, InstallContract::kDatabaseService);
      if (c.DatabaseRunning) {
        ASSERT_TRUE(database->StartAndWaitRunning());
      }
    }
    // For a server with options, the command runs only once the service has reached
    // SERVICE_START_PENDING, so it reports starting.
    if (server && c.Server[0]) {
      ASSERT_TRUE(server->WaitForState(SERVICE_START_PENDING, 10000));
    }
    TRun run = RunManager(installation, c.Arguments);
    EXPECT_EQ(run.ExitCode, c.ExitCode) << Shown(run);
    if (c.Out) {
      EXPECT_EQ(run.Out, c.Out) << Shown(run);
    }
    EXPECT_TRUE(Contains(run.Err, c.ErrPart)) << Shown(run);
    // Every refusal of the command line also prints the usage list on standard error (PrintUsage
    // with asFailure), which the /backup line shows.
    if (c.ExitCode == 87) {
      EXPECT_TRUE(Contains(run.Err, "/backup FILE [/keep N]")) << Shown(run);
    }
  }
  // The list of commands on standard output.
  TRun help = RunManager(installation, L"/?");
  // /? writes the list to standard output alone, so standard error must stay empty.
  for (const char* command : {"/status", "/start", "/stop", "/restart", "/backup FILE [/keep N]", "/heapdump",
                              "/threaddump", "/?"})
    EXPECT_TRUE(Contains(help.Out, command)) << command << "\n" << Shown(help);
  EXPECT_EQ(help.Err, "");
}

// Stop, start and restart run the window's workers on the real service and end with the server's state.
TEST(CommandProcess, StopStartAndRestartTheServer) {
  TInstallation installation;
  TStandinService server(L"--stop-pending=300 --start-pending=300", InstallContract::kServerService);
  ASSERT_TRUE(server.StartAndWaitRunning());
  // The service's process id before the restart; a different one afterwards shows that the service
  // was stopped and started again.
  const DWORD firstProcess = server.Status().dwProcessId;

  TRun restart = RunManager(installation, L"/restart");
  EXPECT_EQ(restart.ExitCode, 0u) << Shown(restart);
  // Each operation's announcement comes before the final state line, and the whole output is
  // compared exactly.
  EXPECT_EQ(restart.Out,
            "Server Manager is attempting to stop the following service on Local Computer: Ostrel Server\r\n"
            "Server Manager is attempting to start the following service on Local Computer: Ostrel Server\r\n"
            "Ostrel Server: running on ports 8089 (HTTP), 8453 (HTTPS)\r\n")
      << Shown(restart);
  EXPECT_EQ(server.Status().dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_NE(server.Status().dwProcessId, firstProcess);

  TRun stop = RunManager(installation, L"/stop");
  EXPECT_EQ(stop.ExitCode, 0u) << Shown(stop);
  EXPECT_EQ(stop.Out,
            "Server Manager is attempting to stop the following service on Local Computer: Ostrel Server\r\n"
            "Ostrel Server: stopped\r\n")
      << Shown(stop);
  EXPECT_EQ(server.Status().dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));

  // A start reads server.xml again: a port changed meanwhile shows.
  installation.SetHttpPort(8090);
  // Each command runs in its own process, and Run calls ReloadJavaPort before it starts, so the
  // new HTTP port shows in the state line.
  TRun start = RunManager(installation, L"/start");
  EXPECT_EQ(start.ExitCode, 0u) << Shown(start);
  EXPECT_TRUE(Contains(start.Out, "Ostrel Server: running on ports 8090 (HTTP), 8453 (HTTPS)\r\n")) << Shown(start);
  EXPECT_EQ(server.Status().dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));

  // Starting a running server fails as in the window.
  TRun again = RunManager(installation, L"/start");
  // The failure is reported on standard error, so Outcome gives 1.
  EXPECT_EQ(again.ExitCode, 1u) << Shown(again);
  EXPECT_EQ(again.Err, "Can not start Ostrel Server Service\n") << Shown(again);
}

// Failures: the window's messages on standard error, and their own exit codes.
TEST(CommandProcess, FailuresGiveTheWindowsMessagesAndNonZeroCodes) {
  // The installation's HTTP port is 38191, the port the holder process in the second block listens
  // on.
  TInstallation installation(38191);
  {
    SCOPED_TRACE("stop refused");
    // A server that refuses to stop fails both /stop and /restart with 1 and is left running.
    TStandinService server(L"--refuse-stop", InstallContract::kServerService);
    ASSERT_TRUE(server.StartAndWaitRunning());
    TRun stop = RunManager(installation, L"/stop");
    EXPECT_EQ(stop.ExitCode, 1u) << Shown(stop);
    EXPECT_EQ(stop.Err, "Can not stop Ostrel Server Service\n") << Shown(stop);
    TRun restart = RunManager(installation, L"/restart");
    EXPECT_EQ(restart.ExitCode, 1u) << Shown(restart);
    EXPECT_EQ(restart.Err, "Can not stop Tomcat9 Service\n") << Shown(restart);
    EXPECT_EQ(server.Status().dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  }
  {
    SCOPED_TRACE("start fails while another program holds the HTTP port");
    // A separate process holds the port; the named event tells the test when it is ready.
    std::wstring command = L"\"" + TestBinPath(L"StandinConsole.exe") +
                           L"\" --listen 38191 --hold OtCommandsPortHolder --sleep 60000";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                               &si, &pi));
    TUniqueHandleNull holder(pi.hProcess), holderThread(pi.hThread);
    HANDLE ready = nullptr;
    // Polls for the holder's event up to 200 times 25 ms, about five seconds, before the service
    // is made.
    for (int i = 0; i < 200 && !ready; ++i, Sleep(25)) ready = OpenEventW(SYNCHRONIZE, FALSE, L"OtCommandsPortHolder");
    ASSERT_NE(ready, nullptr);
    TUniqueHandleNull readyOwner(ready);
    TStandinService server(L"--start-pending=200 --port=38191", InstallContract::kServerService);
    TRun start = RunManager(installation, L"/start");
    // The holder is ended right after the command and before the checks, so it does not outlive
    // the block even when an expectation fails.
    TerminateProcess(holder.get(), 0);
    WaitForSingleObject(holder.get(), 10000);
    EXPECT_EQ(start.ExitCode, 1u) << Shown(start);
    // The start failure comes first, then the line that names the program holding the port.
    EXPECT_TRUE(Contains(start.Err, "Can not start Ostrel Server Service\nPort 38191 is in use by ")) << Shown(start);
    EXPECT_TRUE(Contains(start.Out, "Ostrel Server: stopped\r\n")) << Shown(start);
  }
  {
    SCOPED_TRACE("server not installed");
    // With the service not installed, /start still fails with 1, and the final state line reports
    // it as not installed.
    TStandinService gone(TStandinService::TNotInstalled{}, InstallContract::kServerService);
    TRun start = RunManager(installation, L"/start");
    EXPECT_EQ(start.ExitCode, 1u) << Shown(start);
    EXPECT_TRUE(Contains(start.Err, "Can not start Ostrel Server Service")) << Shown(start);
    EXPECT_TRUE(Contains(start.Out, "Ostrel Server: not installed\r\n")) << Shown(start);
  }
  {
    SCOPED_TRACE("start pending without progress");
    // TPendingWatch ends the wait once the state and check point stay unchanged for the patience.
    // With a wait hint of 1000 ms the patience is max(5000, 2 × 1000) = 5000 ms, so the command
    // gives up with 1053.
    TStandinService server(L"--start-pending=600000 --step=600000 --start-hint=1000",
                           InstallContract::kServerService);
    ULONGLONG began = GetTickCount64();
    TRun start = RunManager(installation, L"/start");
    EXPECT_EQ(start.ExitCode, 1053u) << Shown(start);
    EXPECT_TRUE(Contains(start.Err, "Ostrel Server does not respond: it has been starting for ")) << Shown(start);
    // The command must give up long before the service's own pending time would end; 60 s bounds
    // that.
    EXPECT_LT(GetTickCount64() - began, 60000u);
  }
  {
    SCOPED_TRACE("a second command while one runs");
    // The one that runs holds the commands' mutex for its whole run.
    TUniqueHandleNull running(CreateMutexW(nullptr, TRUE, L"Global\\TarnholtServerManagerCommand"));
    ASSERT_TRUE(running);
    TStandinService server(L"", InstallContract::kServerService);
    ASSERT_TRUE(server.StartAndWaitRunning());
    TRun stop = RunManager(installation, L"/stop");
    EXPECT_EQ(stop.ExitCode, 170u) << Shown(stop);
    EXPECT_EQ(stop.Err, "Another OtManager command is running. Try again when it has finished.\n") << Shown(stop);
    EXPECT_EQ(server.Status().dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
    // Reading changes nothing and needs no turn.
    EXPECT_EQ(RunManager(installation, L"/status").ExitCode, 2u);
  }
}

// A standard user's command that would change something is refused before anything happens; /status is not.
TEST(CommandProcess, WithoutElevationChangingCommandsAreRefused) {
  TInstallation installation;
  TStandinService server(L"", InstallContract::kServerService);
  TStandinService database(L"", InstallContract::kDatabaseService);
  ASSERT_TRUE(server.StartAndWaitRunning());
  ASSERT_TRUE(database.StartAndWaitRunning());
  // RunLimited.exe is given the manager's quoted path; the command follows it.
  const std::wstring limited = L"\"" + TestBinPath(L"RunLimited.exe") + L"\" \"" + installation.Manager() + L"\" ";
  // Each changing command gives 5 and nothing on standard output, since Run checks elevation
  // before any operation begins.
  for (const wchar_t* command : {L"/stop", L"/start", L"/restart", L"/heapdump", L"/threaddump"}) {
    SCOPED_TRACE(WideToUtf8(command));
    TRun run = RunCommandLine(limited + command);
    EXPECT_EQ(run.ExitCode, 5u) << Shown(run);
    EXPECT_TRUE(Contains(run.Err, "Administrator rights are required")) << Shown(run);
    EXPECT_EQ(run.Out, "") << Shown(run);
  }
  // A backup is refused the same way, before its path is even looked at, and the server keeps
  // running.
  TRun backup = RunCommandLine(limited + L"/backup \"" + installation.Backups() + L"\\<date>.sql\" /keep 1");
  EXPECT_EQ(backup.ExitCode, 5u) << Shown(backup);
  EXPECT_EQ(server.Status().dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));

  // /status needs no elevation; with both services running it gives 0.
  TRun status = RunCommandLine(limited + L"/status");
  EXPECT_EQ(status.ExitCode, 0u) << Shown(status);
  EXPECT_EQ(status.Out, "Ostrel Server: running on ports 8089 (HTTP), 8453 (HTTPS)\r\nPostgreSQL Server: running\r\n");
}

// The folder is given without a trailing separator, hence the "\\*". The list is sorted so lists
// compare equal and dated names come in time order.
std::vector<std::wstring> FilesIn(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(data.cFileName);
  } while (FindNextFileW(find, &data));
  // This search handle is closed by hand.
  FindClose(find);
  std::sort(names.begin(), names.end());
  return names;
}

// /backup ... /keep 3 on a folder of five earlier backups: the newest three remain, the new one among them, and
// nothing that is not a dated backup is touched.
TEST(CommandProcess, BackupKeepsTheNewestAndTouchesNothingElse) {
  TInstallation installation;
  TStandinService server(L"--stop-pending=200 --start-pending=200", InstallContract::kServerService);
  ASSERT_TRUE(server.StartAndWaitRunning());
  const std::wstring folder = installation.Backups();
  const std::vector<std::wstring> earlier = {L"2020-01-01_020000.sql", L"2020-01-02_020000.sql",
                                             L"2020-01-03_020000.sql", L"2020-01-04_020000.sql",
                                             L"2020-01-05_020000.sql"};
  // Five earlier dated backups; with the new one there are six.
  for (const std::wstring& name : earlier) WriteBytes(folder + L"\\" + name, "-- earlier\r\n");
  const std::vector<std::wstring> others = {L"2019-12-31_020000.sql.failed", L"2019-12-30 02.00.00.sql",
                                            L"readme.txt"};
  for (const std::wstring& name : others) WriteBytes(folder + L"\\" + name, "not ours\r\n");
  // A folder with a dated name. FileNamesIn skips folders, so /keep neither counts it nor deletes
  // it.
  CreateDirectoryW((folder + L"\\2019-12-29_020000.sql").c_str(), nullptr);  // a folder of a dated name

  // Six dated files with the new one, and /keep 3, so the three oldest (01-01 to 01-03) are
  // deleted.
  TRun run = RunManager(installation, L"/backup \"" + folder + L"\\<date>.sql\" /keep 3");
  EXPECT_EQ(run.ExitCode, 0u) << Shown(run);
  EXPECT_EQ(run.Err, "") << Shown(run);
  EXPECT_EQ(server.Status().dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));

  std::vector<std::wstring> files = FilesIn(folder);
  std::vector<std::wstring> dated;
  for (const std::wstring& name : files)
    if (IsDatedBackupName(name)) dated.push_back(name);
  // FilesIn skips the folder too, so just three dated files are left.
  ASSERT_EQ(dated.size(), 3u) << Shown(run);
  EXPECT_EQ(dated[0], L"2020-01-04_020000.sql");
  EXPECT_EQ(dated[1], L"2020-01-05_020000.sql");
  const std::wstring made = dated[2];
  // The new file's name comes from the clock, so it sorts after the earlier ones and above the
  // prefix given.
  EXPECT_GT(made, L"2026-");  // today's
  // The script wrote it while the server was stopped.
  std::string dump = ReadBytes(folder + L"\\" + made);
  EXPECT_TRUE(Contains(dump, "-- stand-in database dump")) << dump;
  // The dump holds a line with the server service's state while the script ran; 1 is the value of
  // SERVICE_STOPPED.
  EXPECT_TRUE(Contains(dump, "-- service Tomcat9 state 1\r\n")) << dump;
  for (const std::wstring& name : others) EXPECT_TRUE(FileExists(folder + L"\\" + name)) << WideToUtf8(name);
  EXPECT_TRUE(FolderExists(folder + L"\\2019-12-29_020000.sql"));

  const std::string madePath = WideToUtf8(folder + L"\\" + made);
  EXPECT_TRUE(Contains(run.Out, "Backing up data... Please wait.\r\n")) << Shown(run);
  EXPECT_TRUE(Contains(run.Out, "Backup completed successfully. Backup duration: ")) << Shown(run);
  EXPECT_TRUE(Contains(run.Out, "Backup: " + madePath + "\r\n")) << Shown(run);
  // Only earlier[0] to earlier[2], the three oldest, are reported deleted.
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(Contains(run.Out, "Deleted the older backup " + WideToUtf8(folder + L"\\" + earlier[i]) + "\r\n"))
        << Shown(run);
  EXPECT_TRUE(Contains(run.Out, "Ostrel Server: running on ports 8089 (HTTP), 8453 (HTTPS)\r\n")) << Shown(run);
}

// A backup that fails deletes nothing, and its dated file is set aside so no later /keep counts it; a server
// that does not start again fails the command but not the backup; a folder that does not exist and a name /keep
// cannot work with are refused before the server stops.
TEST(CommandProcess, FailedAndRefusedBackups) {
  // This installation's script reports an error without writing the backup file.
  TInstallation installation(8089, L"standin-full-backup-error.bat");
  auto server = std::make_unique<TStandinService>(L"", InstallContract::kServerService);
  ASSERT_TRUE(server->StartAndWaitRunning());
  const std::wstring folder = installation.Backups();
  for (const wchar_t* name : {L"2020-01-01_020000.sql", L"2020-01-02_020000.sql"})
    WriteBytes(folder + L"\\" + name, "-- earlier\r\n");
  // The folder's contents before the run, to show that the failed run leaves them as they were.
  const std::vector<std::wstring> before = FilesIn(folder);

  // RunBackup returns on the script's failure before KeepNewest, so /keep 1 deletes nothing.
  TRun failed = RunManager(installation, L"/backup \"" + folder + L"\\<date>.sql\" /keep 1");
  EXPECT_EQ(failed.ExitCode, 1u) << Shown(failed);
  EXPECT_TRUE(Contains(failed.Err, "An unexpected error happened during backup. Error details:\n"
                                   "pg_dump: warning: could not connect to the database server"))
      << Shown(failed);
  EXPECT_EQ(FilesIn(folder), before) << Shown(failed);  // the script wrote no file here
  EXPECT_EQ(server->Status().dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));

  // The script wrote its dated file, then complained: the file is renamed, the earlier ones stay.
  WriteBytes(installation / (kScriptFolder + L"\\full-backup.bat"),
             ReadBytes(TestBinPath(L"standin-full-backup.bat")) + "echo late complaint 1>&2\r\n");
  // The dated file exists after the failure, so RunBackup renames it with ".failed".
  // IsDatedBackupName refuses that name, which keeps it out of any later /keep count.
  TRun half = RunManager(installation, L"/backup \"" + folder + L"\\2020-01-03_020000.sql\" /keep 1");
  EXPECT_EQ(half.ExitCode, 1u) << Shown(half);
  EXPECT_TRUE(Contains(half.Err, "late complaint")) << Shown(half);
  EXPECT_TRUE(FileExists(folder + L"\\2020-01-03_020000.sql.failed")) << Shown(half);
  EXPECT_FALSE(FileExists(folder + L"\\2020-01-03_020000.sql")) << Shown(half);
  EXPECT_TRUE(FileExists(folder + L"\\2020-01-01_020000.sql"));
  EXPECT_TRUE(FileExists(folder + L"\\2020-01-02_020000.sql"));

  // The backup is good but the server does not start again afterwards: the command fails, the backup stands and
  // counts for /keep.
  {
    // Back to the good script. The old service object is destroyed before the failing one is made
    // under the same service name.
    installation.SetBackupScript(L"standin-full-backup.bat");
    server.reset();
    TStandinService failing(L"--fail-start", InstallContract::kServerService);
    // Trace for /keep 2: the dated files are 01-01, 01-02 and the new 01-04; the ".failed" one
    // does not count. So only 01-01 is deleted. The failed start is reported on standard error,
    // and Outcome turns that into exit 1.
    TRun unstarted = RunManager(installation, L"/backup \"" + folder + L"\\2020-01-04_020000.sql\" /keep 2");
    EXPECT_EQ(unstarted.ExitCode, 1u) << Shown(unstarted);
    EXPECT_TRUE(Contains(unstarted.Err, "Can not start Tomcat9 Service")) << Shown(unstarted);
    EXPECT_TRUE(Contains(unstarted.Out, "Backup completed successfully.")) << Shown(unstarted);
    EXPECT_TRUE(FileExists(folder + L"\\2020-01-04_020000.sql")) << Shown(unstarted);
    EXPECT_TRUE(FileExists(folder + L"\\2020-01-02_020000.sql"));
    EXPECT_FALSE(FileExists(folder + L"\\2020-01-01_020000.sql")) << Shown(unstarted);
    EXPECT_TRUE(Contains(unstarted.Out, "Ostrel Server: stopped\r\n")) << Shown(unstarted);
  }
  // Puts 01-01 back, so the last case can show that it is left alone.
  WriteBytes(folder + L"\\2020-01-01_020000.sql", "-- earlier\r\n");

  // The expanded name is dated and passes the /keep check; the folder check then gives 3. The
  // message shows the folder with its trailing separator, as RunBackup keeps it in `folder`.
  TRun missing = RunManager(installation, L"/backup \"" + (installation / L"nowhere") + L"\\<date>.sql\" /keep 1");
  EXPECT_EQ(missing.ExitCode, 3u) << Shown(missing);
  EXPECT_TRUE(Contains(missing.Err, "The folder " + WideToUtf8(installation / L"nowhere\\") + " does not exist."))
      << Shown(missing);
  // An undated name with /keep gives 87 from the check that comes before the folder check; nothing
  // is deleted.
  TRun undated = RunManager(installation, L"/backup \"" + folder + L"\\mine.sql\" /keep 1");
  EXPECT_EQ(undated.ExitCode, 87u) << Shown(undated);
  EXPECT_TRUE(Contains(undated.Err, "/keep needs a backup file named yyyy-mm-dd_hhmmss.sql")) << Shown(undated);
  EXPECT_TRUE(FileExists(folder + L"\\2020-01-01_020000.sql"));
  // Both refusals come before any worker starts, so standard output stays empty.
  EXPECT_EQ(missing.Out + undated.Out, "");  // nothing began
}

// The server's Procrun "Jvm" value pointed at a runtime for the length of a test, and put back afterwards.
class TProcrunJvm {
public:
  explicit TProcrunJvm(const std::wstring& jvm) {
    HKEY key = nullptr;
    // The same scheme as TNoLanguageValue, in the 32-bit view of InstallContract::kProcrunJavaKey.
    // The old value is kept as a string, and then the new one is written.
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, InstallContract::kProcrunJavaKey, 0, nullptr, 0,
                    KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr);
    _key.reset(key);
    wchar_t old[1024] = {};
    // In bytes: the whole buffer of 1024 wide characters.
    DWORD size = sizeof old;
    _had = RegQueryValueExW(key, L"Jvm", nullptr, nullptr, reinterpret_cast<BYTE*>(old), &size) == ERROR_SUCCESS;
    if (_had) _old = old;
    Set(jvm);
  }
  // Puts back the old string, or removes the value when there was none.
  ~TProcrunJvm() {
    if (_had)
      Set(_old);
    else
      RegDeleteValueW(_key.get(), L"Jvm");
  }
  TProcrunJvm(const TProcrunJvm&) = delete;
  TProcrunJvm& operator=(const TProcrunJvm&) = delete;

private:
  void Set(const std::wstring& jvm) {
    // The byte count includes the terminating null: a path of n characters writes (n + 1) × 2
    // bytes.
    RegSetValueExW(_key.get(), L"Jvm", 0, REG_SZ, reinterpret_cast<const BYTE*>(jvm.c_str()),
                   static_cast<DWORD>((jvm.size() + 1) * sizeof(wchar_t)));
  }
  TUniqueKey _key;
  bool _had = false;
  std::wstring _old;
};

// The last line of a command's standard output.
std::string LastLine(const std::string& out) {
  std::string text = out;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  size_t end = text.find_last_of('\n');
  return end == std::string::npos ? text : text.substr(end + 1);
}

// The dumps of the settings dialog from the command line: the stand-in jcmd.exe of the server's runtime against the
// running stand-in server; the last line is the path of the file made.
TEST(CommandProcess, DumpsPrintThePathOfTheFileTheyMade) {
  TInstallation installation;
  // An empty jvm.dll under jre\bin\server, with jcmd.exe copied into jre\bin; the registry value
  // below points at the dll.
  WriteBytes(installation / L"jre\\bin\\server\\jvm.dll", "");
  ASSERT_TRUE(
      CopyFileW(TestBinPath(L"StandinJcmd.exe").c_str(), (installation / L"jre\\bin\\jcmd.exe").c_str(), FALSE));
  TProcrunJvm jvm(installation / L"jre\\bin\\server\\jvm.dll");
  // Installed but not yet started.
  TStandinService server(L"", InstallContract::kServerService);

  // With the server not running, CheckJcmdTarget refuses, and RunDump gives 1 before any worker
  // starts.
  TRun stopped = RunManager(installation, L"/heapdump");
  EXPECT_EQ(stopped.ExitCode, 1u) << Shown(stopped);
  EXPECT_EQ(stopped.Err, "Ostrel Service must be installed and running to create heap dump.\n") << Shown(stopped);

  ASSERT_TRUE(server.StartAndWaitRunning());
  TRun heap = RunManager(installation, L"/heapdump");
  EXPECT_EQ(heap.ExitCode, 0u) << Shown(heap);
  EXPECT_EQ(heap.Err, "") << Shown(heap);
  const std::wstring archive = installation / L"temp\\heapdump.zip";
  // RunDump prints the path it got through OpenFolder after the worker's own messages, so it is
  // the last line.
  EXPECT_EQ(LastLine(heap.Out), WideToUtf8(archive)) << Shown(heap);
  EXPECT_TRUE(Contains(heap.Out, "Heap Dump was successfully created and archived under ")) << Shown(heap);
  EXPECT_TRUE(FileExists(archive));
  // Only the archive is left in temp.
  EXPECT_FALSE(FileExists(installation / L"temp\\heapdump.hprof"));

  TRun thread = RunManager(installation, L"/threaddump");
  EXPECT_EQ(thread.ExitCode, 0u) << Shown(thread);
  const std::wstring dump = Utf8ToWide(LastLine(thread.Out));
  // rfind with position 0 tests only the start: the dump's name in temp begins with "threaddump ",
  // and the rest varies.
  EXPECT_EQ(dump.rfind(installation / L"temp\\threaddump ", 0), 0u) << Shown(thread);
  EXPECT_TRUE(Contains(ReadBytes(dump), "Full thread dump")) << Shown(thread);
}

// The top-level windows of processes running the program file given, the process `except` left out.
int WindowsOfProgram(const std::wstring& program, DWORD except) {
  // TCount travels through LPARAM, because the lambda captures nothing and so converts to the
  // function pointer that EnumWindows takes.
  struct TCount {
    const std::wstring& Program;
    DWORD Except;
    int Windows;
  } count{program, except, 0};
  EnumWindows(
      [](HWND window, LPARAM context) -> BOOL {
        auto* c = reinterpret_cast<TCount*>(context);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        // Windows of the excepted process are skipped. Any other window counts when its owner's
        // program, as ProgramOf gives it, matches case-insensitively.
        if (owner != c->Except && _wcsicmp(ProgramOf(owner).c_str(), c->Program.c_str()) == 0) ++c->Windows;
        // TRUE keeps the enumeration going over all top-level windows.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&count));
  return count.Windows;
}

// A manager runs in the tray of the session: a command beside it neither exits as a second copy would nor makes a
// window, and the tray manager goes on.
TEST(CommandProcess, RunsBesideAManagerInTheTrayWithoutAWindow) {
  TInstallation installation;
  // A slow stop gives the test time to look for windows while the command waits.
  TStandinService server(L"--stop-pending=1500 --stop-hint=200", InstallContract::kServerService);
  ASSERT_TRUE(server.StartAndWaitRunning());
  TTestProcess tray(L"\"" + installation.Manager() + L"\" /background");
  HANDLE mutex = nullptr;
  // Waits up to 400 × 50 ms, 20 s, for the tray manager's single-instance mutex, a name other than
  // the commands' mutex.
  for (int i = 0; i < 400 && !mutex; ++i, Sleep(50)) mutex = OpenMutexW(SYNCHRONIZE, FALSE, L"Tarnholt Server Manager");
  ASSERT_NE(mutex, nullptr) << "the tray manager did not start";
  TUniqueHandleNull trayMutex(mutex);

  TRun status = RunManager(installation, L"/status");
  // 2 because no database service exists in this test.
  EXPECT_EQ(status.ExitCode, 2u) << Shown(status);
  EXPECT_TRUE(Contains(status.Out, "Ostrel Server: running on ports 8089 (HTTP), 8453 (HTTPS)\r\n")) << Shown(status);

  // While the stop waits for the service, no process of the installation's manager but the tray one has a window.
  TRun stop;
  int windows = 0, looks = 0;
  // The stop runs on another thread, so this one can count windows meanwhile.
  std::thread command([&] { stop = RunManager(installation, L"/stop"); });
  // Looks every 25 ms until the service has stopped, for 400 looks at most.
  while (server.Status().dwCurrentState != SERVICE_STOPPED && looks < 400) {
    windows += WindowsOfProgram(installation.Manager(), tray.Id());
    ++looks;
    Sleep(25);
  }
  command.join();
  EXPECT_EQ(stop.ExitCode, 0u) << Shown(stop);
  // More than five looks shows that the counting covered the stop's wait.
  EXPECT_GT(looks, 5);
  EXPECT_EQ(windows, 0);
  // The tray manager is still running.
  EXPECT_FALSE(tray.Ended(0));
}

// Started from a console without standard handles of its own (as from a cmd prompt), the command writes to the
// console of the program that started it.
TEST(CommandProcess, WritesToTheConsoleOfItsParent) {
  // Kept to be put back after this test's own console is freed.
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE), err = GetStdHandle(STD_ERROR_HANDLE),
               in = GetStdHandle(STD_INPUT_HANDLE);
  FreeConsole();
  // Without a console of its own, the test cannot read back what the child wrote, so it is
  // skipped.
  if (!AllocConsole()) GTEST_SKIP() << "no console can be made here (error " << GetLastError() << ")";
  // CONOUT$ opens the new console's screen buffer, to read back the characters.
  TUniqueFile screen(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(screen);

  TInstallation installation;
  std::wstring commandLine = L"\"" + installation.Manager() + L"\" /status";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  // With all three handles null, the console is the child's only way to write.
  si.dwFlags = STARTF_USESTDHANDLES;  // no handles: the console is the only way out
  PROCESS_INFORMATION pi{};
  // Creation flags 0, without CREATE_NO_WINDOW, so the child is attached to this console.
  ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  TUniqueHandleNull process(pi.hProcess), thread(pi.hThread);
  ASSERT_EQ(WaitForSingleObject(process.get(), 60000), WAIT_OBJECT_0);
  DWORD exitCode = 0;
  GetExitCodeProcess(process.get(), &exitCode);

  CONSOLE_SCREEN_BUFFER_INFO info{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(screen.get(), &info));
  // Enough characters for every row up to the cursor's: width × (row + 1).
  std::wstring text(static_cast<size_t>(info.dwSize.X) * (info.dwCursorPosition.Y + 1), L' ');
  DWORD read = 0;
  ReadConsoleOutputCharacterW(screen.get(), text.data(), static_cast<DWORD>(text.size()), COORD{0, 0}, &read);
  text.resize(read);
  // The buffer handle is closed and the console freed before the test's own standard handles are
  // put back.
  screen.reset();
  FreeConsole();
  SetStdHandle(STD_OUTPUT_HANDLE, out);
  SetStdHandle(STD_ERROR_HANDLE, err);
  SetStdHandle(STD_INPUT_HANDLE, in);

  // 2 because no service is made in this test.
  EXPECT_EQ(exitCode, 2u);
  EXPECT_NE(text.find(L"Ostrel Server: "), std::wstring::npos) << WideToUtf8(text);
  EXPECT_NE(text.find(L"PostgreSQL Server: "), std::wstring::npos) << WideToUtf8(text);
}

// The interface language chosen in the settings (the file the registry value names, or "lang\\manager.lng" beside
// the manager) gives the commands' texts.
TEST(CommandProcess, SpeaksTheInterfaceLanguage) {
  TInstallation installation;
  // The file sets the two row names and three messages; every other text stays built in.
  WriteBytes(installation / L"manager\\lang\\manager.lng",
             "language_name=Deutsch\r\nTMainFormListServices0=Ostrel-Server\r\n"
             "TMainFormListServices1=PostgreSQL-Server\r\n"
             "res_cmd_status_stopped=%s: angehalten\r\nres_cmd_status_not_installed=%s: nicht installiert\r\n"
             "res_cmd_unknown_switch=Unbekannter Schalter: %s\r\n");
  TStandinService server(L"", InstallContract::kServerService);
  TRun status = RunManager(installation, L"/status");
  // The refused switch shows that ParseCommandLine's refusals are translated too, since RunCommand
  // loads the language first.
  TRun unknown = RunManager(installation, L"/frobnicate");

  EXPECT_EQ(status.ExitCode, 2u) << Shown(status);
  // The server is installed but stopped and the database not installed, so both translated state
  // texts appear, and the exit code is 2.
  EXPECT_EQ(status.Out, "Ostrel-Server: angehalten\r\nPostgreSQL-Server: nicht installiert\r\n") << Shown(status);
  EXPECT_TRUE(Contains(unknown.Err, "Unbekannter Schalter: /frobnicate\n")) << Shown(unknown);
}

}  // namespace
