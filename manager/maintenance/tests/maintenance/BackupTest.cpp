// Backup Data against a stand-in "Tomcat9" service and the stand-in backup scripts, through the real progress
// dialog and worker. Message boxes and the save dialog are taken by hooks that record them and answer.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Application.h"
#include "ServiceFixture.h"
#include "ServiceUtils.h"
#include "TestSupport.h"
#include "TextEncoding.h"
#include "WorkerThread.h"
#include "app/ServiceControlForm.h"
#include "localisation/ResourceStrings.h"
#include "maintenance/Backup.h"
#include "MaintenanceTestSupport.h"

namespace {

const std::wstring kServerLine = L"Ostrel Server";
const std::wstring kScriptFolder = L"tomcat\\webapps\\server\\WEB-INF\\sql\\postgresql";
// The save dialog's filter: two entries, then the end of the list.
const wchar_t kFilter[] = L"SQL files (*.sql)\0*.sql\0All files\0*.*\0";

// An installation with the manager's folder, the backup script chosen from the stand-ins and StandinConsole.exe
// beside it, and the string table pointing at it.
class TBackupInstallation {
public:
  explicit TBackupInstallation(const std::wstring& standinScript) {
    CreateDirectoryW((_root / L"manager").c_str(), nullptr);
    WriteBytes(_root / (kScriptFolder + L"\\full-backup.bat"), ReadBytes(TestBinPath(standinScript)));
    CopyFileW(TestBinPath(L"StandinConsole.exe").c_str(), (_root / (kScriptFolder + L"\\StandinConsole.exe")).c_str(),
              FALSE);
    ResourceStrings().SetString(L"backup_script_path", L"..\\" + kScriptFolder + L"\\full-backup.bat");
  }
  std::wstring ManagerFolder() const { return _root / L"manager\\"; }
  std::wstring ScriptFolder() const { return _root / kScriptFolder; }
  std::wstring operator/(const std::wstring& relative) const { return _root / relative; }

private:
  TTempDir _root;
};

class Backup : public ::testing::Test {
protected:
  void SetUp() override {
    Application().Initialize();
    _dialog = std::make_unique<TServiceControlForm>(GetModuleHandleW(nullptr), nullptr);
  }
  void TearDown() override {
    EXPECT_TRUE(TWorkerThread::WaitForAll(60000));
    SetSaveDialogHook({});
  }

  // Runs the command, answering the save dialog with `chosen`; returns when the worker has ended.
  void RunBackup(const TBackupInstallation& installation, const std::wstring& chosen,
                 TOperationMark* operations = nullptr) {
    SetSaveDialogHook([this, chosen](OPENFILENAMEW& save) {
      // The texts the dialog would show, copied while they exist.
      _saveDialogs.push_back(save);
      _initialDir = save.lpstrInitialDir ? save.lpstrInitialDir : L"";
      _title = save.lpstrTitle ? save.lpstrTitle : L"";
      _filter.assign(save.lpstrFilter, std::size(kFilter));
      _proposed = save.lpstrFile;
      wcscpy(save.lpstrFile, chosen.c_str());
      return TRUE;
    });
    RunBackupCommand(*_dialog, installation.ManagerFolder(), kServerLine, operations);
    ASSERT_TRUE(TWorkerThread::WaitForAll(60000));
  }

  std::unique_ptr<TServiceControlForm> _dialog;
  TBoxRecorder _boxes;
  std::vector<OPENFILENAMEW> _saveDialogs;
  std::wstring _initialDir, _proposed, _title, _filter;
};

TEST(BackupDecisions, ProposedNameAndDuration) {
  SYSTEMTIME time{};
  time.wYear = 2024, time.wMonth = 5, time.wDay = 17, time.wHour = 14, time.wMinute = 3, time.wSecond = 9;
  EXPECT_EQ(ProposedBackupName(time), L"2024-05-17 14.03.09.sql");

  // The user locale's decimal separator, whatever it is.
  wchar_t saved[8] = {};
  ASSERT_GT(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, saved, 8), 0);
  EXPECT_EQ(BackupDurationText(1234), std::wstring(L"1") + saved + L"234");
  ASSERT_TRUE(SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, L","));
  EXPECT_EQ(BackupDurationText(61005), L"61,005");
  EXPECT_EQ(BackupDurationText(7), L"0,007");
  SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, saved);
}

TEST_F(Backup, StopsTheServerRunsTheScriptWhileStoppedStartsItAndReportsTheDuration) {
  TStandinService server(L"--stop-pending=400 --start-pending=400", L"Tomcat9");
  ASSERT_TRUE(server.StartAndWaitRunning());
  TBackupInstallation installation(L"standin-full-backup.bat");
  std::wstring chosen = installation / L"my backups\\ostrel data.sql";
  CreateDirectoryW((installation / L"my backups").c_str(), nullptr);

  TOperationMark operations;
  RunBackup(installation, chosen, &operations);
  // The backup marked itself as the manager's operation, and the mark ended with the worker.
  EXPECT_EQ(operations.Read().Changes, 2u);
  EXPECT_FALSE(operations.Read().UnderWay);

  // The script got the path with blanks as its one argument and ran while the server was stopped.
  std::string dump = ReadBytes(chosen);
  EXPECT_NE(dump.find("-- stand-in database dump"), std::string::npos) << dump;
  EXPECT_NE(dump.find("-- service Tomcat9 state 1\r\n"), std::string::npos) << dump;
  EXPECT_EQ(server.Status().dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));

  std::vector<TBox> boxes = _boxes.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].Caption, L"Backup");
  EXPECT_EQ(boxes[0].Type, static_cast<UINT>(MB_OKCANCEL | MB_ICONWARNING));
  EXPECT_EQ(boxes[0].Owner, Application().Handle());
  EXPECT_EQ(boxes[1].Caption, L"Backup");
  EXPECT_EQ(boxes[1].Type, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
  EXPECT_EQ(boxes[1].Owner, Application().Handle());
  // The duration covers the stop and the start (400 ms pending each) as well as the script.
  const std::wstring prefix = L"Backup completed successfully. Backup duration: ";
  ASSERT_EQ(boxes[1].Text.rfind(prefix, 0), 0u) << WideToUtf8(boxes[1].Text);
  std::wstring seconds = boxes[1].Text.substr(prefix.size());
  ASSERT_GE(seconds.size(), 10u);
  EXPECT_EQ(seconds.substr(seconds.size() - 5), L" sec.");
  EXPECT_GE(std::stod(seconds), 0.8);
  EXPECT_TRUE(iswdigit(seconds[seconds.size() - 6]) && iswdigit(seconds[seconds.size() - 8]) &&
              !iswdigit(seconds[seconds.size() - 9]));  // three decimals

  // The save dialog: the proposed name in the backup folder (created), the filter, the title and the options.
  ASSERT_EQ(_saveDialogs.size(), 1u);
  const OPENFILENAMEW& save = _saveDialogs[0];
  EXPECT_TRUE(FolderExists(installation / L"backup"));
  std::wstring backupFolder = installation / L"backup\\";
  EXPECT_EQ(_proposed.substr(0, backupFolder.size()), backupFolder);
  EXPECT_EQ(_proposed.size(), backupFolder.size() + 23);  // "yyyy-mm-dd hh.nn.ss.sql"
  EXPECT_EQ(_proposed.substr(_proposed.size() - 4), L".sql");
  EXPECT_EQ(_initialDir, _proposed);
  EXPECT_EQ(_title, L"Backup Location");
  EXPECT_EQ(_filter, std::wstring(kFilter, std::size(kFilter)));
  EXPECT_EQ(save.nFilterIndex, 1u);
  EXPECT_EQ(save.Flags, static_cast<DWORD>(OFN_HIDEREADONLY | OFN_ENABLESIZING));
  EXPECT_EQ(save.lpstrDefExt, nullptr);
}

TEST_F(Backup, AnythingOnStandardErrorIsAFailureReportedWithItsWordsAfterTheServerIsBack) {
  TStandinService server(L"", L"Tomcat9");
  ASSERT_TRUE(server.StartAndWaitRunning());
  TBackupInstallation installation(L"standin-full-backup-error.bat");

  RunBackup(installation, installation / L"out.sql");

  EXPECT_EQ(server.Status().dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  std::vector<TBox> boxes = _boxes.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].Text, L"An unexpected error happened during backup. Error details:\n"
                           L"pg_dump: warning: could not connect to the database server \r\n");
  EXPECT_EQ(boxes[1].Caption, L"Error");
  EXPECT_EQ(boxes[1].Type, static_cast<UINT>(MB_OK | MB_ICONWARNING));
}

TEST_F(Backup, AStoppedServerIsNotStoppedAgainAndAFailedStartGivesTwoMessages) {
  struct TCase {
    const wchar_t* options;
    std::vector<std::wstring> texts;  // after the confirmation; empty: the success text
  };
  const TCase cases[] = {
      {L"", {}},
      {L"--fail-start=1066", {L"Can not start Tomcat9 Service"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.options));
    TStandinService server(c.options, L"Tomcat9");  // installed, stopped
    TBackupInstallation installation(L"standin-full-backup.bat");
    _boxes.Clear();

    RunBackup(installation, installation / L"out.sql");

    EXPECT_NE(ReadBytes(installation / L"out.sql").find("-- service Tomcat9 state 1"), std::string::npos);
    std::vector<std::wstring> texts = _boxes.Texts();
    ASSERT_EQ(texts.size(), c.texts.size() + 2);
    for (size_t i = 0; i < c.texts.size(); ++i) EXPECT_EQ(texts[i + 1], c.texts[i]);
    EXPECT_EQ(texts.back().rfind(L"Backup completed successfully.", 0), 0u) << WideToUtf8(texts.back());
    if (c.texts.empty()) {
      EXPECT_EQ(server.Status().dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
    }
  }
}

TEST_F(Backup, TheDialogShowsItsThreeFacesAndClosingItByHandDoesNotStopTheBackup) {
  TStandinService server(L"", L"Tomcat9");
  ASSERT_TRUE(server.StartAndWaitRunning());
  TBackupInstallation installation(L"standin-full-backup-slow.bat");
  std::wstring waiting = installation.ScriptFolder() + L"\\waiting";
  std::wstring caption, line, serviceLine;
  // While the script waits: read the dialog, close it by hand; the command returns; then let the script go on.
  std::thread helper([&] {
    while (!FileExists(waiting)) Sleep(20);
    caption = WindowText(_dialog->Handle());
    line = WindowText(_dialog->LabelCaption.Handle());
    serviceLine = WindowText(_dialog->LabelSvcName.Handle());
    PostMessageW(_dialog->Handle(), WM_CLOSE, 0, 0);
  });
  SetSaveDialogHook([&](OPENFILENAMEW& save) {
    wcscpy(save.lpstrFile, (installation / L"out.sql").c_str());
    return TRUE;
  });
  RunBackupCommand(*_dialog, installation.ManagerFolder(), kServerLine);
  helper.join();
  EXPECT_EQ(caption, L"Backup in Progress...");
  EXPECT_EQ(line, L"Backing up data... Please wait.");
  EXPECT_EQ(serviceLine, L"");
  EXPECT_FALSE(_dialog->Visible());
  EXPECT_EQ(_boxes.Texts().size(), 1u);  // the worker has not finished

  WriteBytes(installation.ScriptFolder() + L"\\release", "");
  ASSERT_TRUE(TWorkerThread::WaitForAll(60000));
  std::vector<std::wstring> texts = _boxes.Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1].rfind(L"Backup completed successfully.", 0), 0u);
  EXPECT_NE(ReadBytes(installation / L"out.sql").find("-- service Tomcat9 state 1"), std::string::npos);
  EXPECT_EQ(server.Status().dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
}

// The chosen path reaches the script as it was chosen, whatever cmd would take for its own outside quotes; a path
// with % or ! (which cmd expands even inside quotes) is refused with its name before the server is touched.
TEST_F(Backup, TheChosenPathArrivesUnchangedOrIsRefusedBeforeTheServerStops) {
  TStandinService server(L"", L"Tomcat9");
  ASSERT_TRUE(server.StartAndWaitRunning());
  TBackupInstallation installation(L"standin-full-backup.bat");
  std::wstring folder = installation / L"my (x86) backups";
  CreateDirectoryW(folder.c_str(), nullptr);
  std::wstring longName = folder + L"\\";
  longName += std::wstring(259 - longName.size() - 4, L'b') + L".sql";
  ASSERT_EQ(longName.size(), 259u);
  struct TCase {
    std::wstring path;
    bool refused;
  } cases[] = {
      {folder + L"\\db ^ copy & more @ (1).sql", false},
      {folder + L"\\db ^^ ;=, copy.sql", false},
      {longName, false},
      {folder + L"\\db %OS% copy.sql", true},
      {folder + L"\\db %% copy.sql", true},
      {folder + L"\\db !OS! copy.sql", true},
      {folder + L"\\db ! copy.sql", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.path));
    _boxes.Clear();
    DWORD pidBefore = server.Status().dwProcessId;
    RunBackup(installation, c.path);
    std::vector<std::wstring> texts = _boxes.Texts();
    ASSERT_EQ(texts.size(), 2u);
    if (c.refused) {
      EXPECT_EQ(texts[1], L"The backup cannot be written to " + c.path +
                              L": the command processor would change the characters % and ! in its path. Choose "
                              L"another name or folder.");
      EXPECT_EQ(_boxes.Boxes()[1].Caption, L"Error");
      EXPECT_EQ(server.Status().dwProcessId, pidBefore);  // never stopped
      EXPECT_FALSE(BackupRunning());
    } else {
      EXPECT_EQ(texts[1].rfind(L"Backup completed successfully.", 0), 0u) << WideToUtf8(texts[1]);
      EXPECT_NE(ReadBytes(c.path).find("-- stand-in database dump"), std::string::npos);
    }
    EXPECT_EQ(server.Status().dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  }
  // Nothing was written under a name cmd made up.
  std::vector<std::wstring> written;
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  do
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) written.push_back(found.cFileName);
  while (FindNextFileW(find, &found));
  FindClose(find);
  EXPECT_EQ(written.size(), 3u);
}

// A second backup is refused while one runs, with its dialog open or closed by hand; once the first has ended,
// the next one runs, and a cancelled one leaves the way free as well.
TEST_F(Backup, OneBackupAtATime) {
  TStandinService server(L"", L"Tomcat9");
  ASSERT_TRUE(server.StartAndWaitRunning());
  TBackupInstallation installation(L"standin-full-backup-slow.bat");
  const std::wstring waiting = installation.ScriptFolder() + L"\\waiting";
  const std::wstring refused = L"A backup is being made. Wait until it has finished before you start another one.";
  SetSaveDialogHook([&](OPENFILENAMEW& save) {
    wcscpy(save.lpstrFile, (installation / L"first.sql").c_str());
    return TRUE;
  });
  // While the script waits, a second request comes through the dialog's own message loop (as the tray menu's
  // would), then the dialog is closed by hand.
  static std::function<void()> onTick;
  static bool asked;
  asked = false;
  onTick = [&] {
    if (asked || !FileExists(waiting)) return;
    asked = true;
    RunBackupCommand(*_dialog, installation.ManagerFolder(), kServerLine);
    PostMessageW(_dialog->Handle(), WM_CLOSE, 0, 0);
  };
  UINT_PTR timer = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) { onTick(); });
  ASSERT_NE(timer, 0u);
  RunBackupCommand(*_dialog, installation.ManagerFolder(), kServerLine);
  KillTimer(nullptr, timer);
  onTick = nullptr;
  EXPECT_TRUE(asked);
  EXPECT_TRUE(BackupRunning());
  std::vector<std::wstring> texts = _boxes.Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1], refused);
  EXPECT_EQ(_boxes.Boxes()[1].Owner, Application().Handle());
  EXPECT_EQ(_boxes.Boxes()[1].Type, static_cast<UINT>(MB_OK | MB_ICONWARNING));

  // The dialog closed, the first backup still runs: refused again, without a confirmation.
  RunBackupCommand(*_dialog, installation.ManagerFolder(), kServerLine);
  texts = _boxes.Texts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[2], refused);

  WriteBytes(installation.ScriptFolder() + L"\\release", "");
  ASSERT_TRUE(TWorkerThread::WaitForAll(60000));
  EXPECT_FALSE(BackupRunning());
  texts = _boxes.Texts();
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[3].rfind(L"Backup completed successfully.", 0), 0u) << WideToUtf8(texts[3]);
  EXPECT_NE(ReadBytes(installation / L"first.sql").find("-- service Tomcat9 state 1"), std::string::npos);

  RunBackup(installation, installation / L"second.sql");
  EXPECT_NE(ReadBytes(installation / L"second.sql").find("-- service Tomcat9 state 1"), std::string::npos);
  _boxes.Answer = IDCANCEL;
  RunBackupCommand(*_dialog, installation.ManagerFolder(), kServerLine);
  EXPECT_FALSE(BackupRunning());
  EXPECT_EQ(server.Status().dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
}

// The command processor is the system folder's: COMSPEC, which any environment can point elsewhere, plays no part.
TEST_F(Backup, TheSystemFoldersCommandProcessorRunsTheScriptWhateverComspecSays) {
  TStandinService server(L"", L"Tomcat9");
  TBackupInstallation installation(L"standin-full-backup.bat");
  TEnvironmentOverride comspec(L"COMSPEC", L"C:\\no such folder\\cmd.exe");

  RunBackup(installation, installation / L"out.sql");

  std::vector<std::wstring> texts = _boxes.Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1].rfind(L"Backup completed successfully.", 0), 0u) << WideToUtf8(texts[1]);
  EXPECT_NE(ReadBytes(installation / L"out.sql").find("-- stand-in database dump"), std::string::npos);
  EXPECT_EQ(server.Status().dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
}

TEST_F(Backup, CancellingTheConfirmationOrTheSaveDialogDoesNothing) {
  TBackupInstallation installation(L"standin-full-backup.bat");
  _boxes.Answer = IDCANCEL;
  RunBackupCommand(*_dialog, installation.ManagerFolder(), kServerLine);
  EXPECT_EQ(_boxes.Texts().size(), 1u);
  EXPECT_FALSE(FolderExists(installation / L"backup"));  // the command ended before the folder step

  _boxes.Answer = IDOK;
  int dialogs = 0;
  SetSaveDialogHook([&](OPENFILENAMEW&) {
    ++dialogs;
    return FALSE;
  });
  RunBackupCommand(*_dialog, installation.ManagerFolder(), kServerLine);
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(_boxes.Texts().size(), 2u);
  EXPECT_EQ(TWorkerThread::LiveCount(), 0);
}

}  // namespace
