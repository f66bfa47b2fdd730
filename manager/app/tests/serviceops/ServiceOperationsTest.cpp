// Start, stop, restart and installation of the managed services through the real main window, progress dialog
// and workers, against stand-in services installed under the real names "Tomcat9" and "pgsql". Message boxes the
// workers show are taken by a hook that records them and answers OK.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Application.h"
#include "MessageBoxRecorder.h"
#include "ServiceFixture.h"
#include "ServiceUtils.h"
#include "TestSupport.h"
#include "TextEncoding.h"
#include "WorkerThread.h"
#include "app/MainForm.h"
#include "app/ServiceControlForm.h"
#include "app/ServiceWatcherThread.h"
#include "localisation/Language.h"
#include "localisation/ResourceStrings.h"

namespace {

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

const std::wstring kTryToStart = L"Server Manager is attempting to start the following service on Local Computer";
const std::wstring kTryToStop = L"Server Manager is attempting to stop the following service on Local Computer";

std::string ServerXml(int httpPort) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Server port=\"8005\" shutdown=\"SHUTDOWN\">\n"
         "  <Service name=\"Catalina\">\n    <Connector port=\"" +
         std::to_string(httpPort) +
         "\" protocol=\"HTTP/1.1\" connectionTimeout=\"20000\"/>\n"
         "    <Engine name=\"Catalina\" defaultHost=\"localhost\"/>\n  </Service>\n</Server>\n";
}

// Runs `action` on the interface thread once the dialog shows modally (a thread timer that looks every 20 ms), so
// a test can act on the dialog while a command waits in its modal showing.
class TWhenShown {
public:
  TWhenShown(TServiceControlForm& dialog, std::function<void()> action) : _dialog(dialog), _action(std::move(action)) {
    current = this;
    _timer = SetTimer(nullptr, 0, 20, Tick);
  }
  ~TWhenShown() {
    KillTimer(nullptr, _timer);
    current = nullptr;
  }
  bool Ran() const { return _ran; }

private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    TWhenShown* self = current;
    if (!self || self->_ran || !self->_dialog.Modal() || !self->_dialog.Visible()) return;
    self->_ran = true;
    self->_action();
  }
  static inline TWhenShown* current = nullptr;
  TServiceControlForm& _dialog;
  std::function<void()> _action;
  UINT_PTR _timer = 0;
  bool _ran = false;
};

void ClickClose(TServiceControlForm& dialog) {
  SendMessageW(dialog.Handle(), WM_COMMAND, MAKEWPARAM(IDC_SVC_BUTTON_CLOSE, BN_CLICKED),
               reinterpret_cast<LPARAM>(dialog.ButtonClose.Handle()));
}

DWORD StateOf(const std::wstring& name) { return static_cast<DWORD>(TServiceUtils::ServiceGetStatus(name)); }

class ServiceOperations : public testing::Test {
protected:
  static void SetUpTestSuite() {
    Application().Initialize();
    LoadBuiltInStrings();
  }

  // The manager in "<installation>\manager\" of an installation folder whose name has a blank.
  void SetUp() override {
    _installation = _dir / L"Ot Inst";
    WriteBytes(_installation + L"\\tomcat\\conf\\server.xml", ServerXml(8081));
    _form = std::make_unique<TMainForm>(Instance(), TMainFormOptions{false, ManagerFolder()});
    _dialog = std::make_unique<TServiceControlForm>(Instance(), _form->Handle());
    _form->SetOperationDialog(_dialog.get());
    ResourceStrings().TranslateForm(*_form);
    Application().OnException = [this](const std::wstring& text) { _errors.push_back(text); };
  }

  void TearDown() override {
    // Every worker ends before the services and windows go.
    EXPECT_TRUE(TWorkerThread::WaitForAll(60000));
    // An installation leaves the current folder in the installation, which is about to go.
    SetCurrentDirectoryW(TestExeDir().c_str());
    Application().OnException = nullptr;
  }

  std::wstring ManagerFolder() const { return _installation + L"\\manager\\"; }
  TMainForm& Form() { return *_form; }
  TServiceControlForm& Dialog() { return *_dialog; }

  TTempDir _dir;
  std::wstring _installation;
  std::vector<std::wstring> _errors;
  std::unique_ptr<TMainForm> _form;
  std::unique_ptr<TServiceControlForm> _dialog;
};

// ---- the dialog and its operation codes

TEST_F(ServiceOperations, OperationCodesPairTheDialogWithOneOperation) {
  std::wstring first = Dialog().TakeOver(L"Service Control", L"first", L"Ostrel Server");
  std::wstring second = Dialog().TakeOver(L"Service Control", L"second", L"PostgreSQL Server");
  EXPECT_EQ(first.size(), 38u);
  EXPECT_EQ(first.front(), L'{');
  EXPECT_EQ(first.back(), L'}');
  EXPECT_NE(first, second);
  EXPECT_EQ(Dialog().Guid, second);

  // The older operation's steps do nothing; the current one's change the dialog.
  EXPECT_FALSE(Dialog().ChangeLabels(first, L"Old", L"old line"));
  EXPECT_EQ(Dialog().LabelCaption.Caption(), L"second");
  EXPECT_TRUE(Dialog().ChangeLabels(second, L"Caption", L"new line", L"Tomcat9"));
  EXPECT_EQ(Dialog().Caption(), L"Caption");
  EXPECT_EQ(Dialog().LabelCaption.Caption(), L"new line");
  EXPECT_EQ(Dialog().LabelSvcName.Caption(), L"Tomcat9");

  // A close that comes before the showing has begun ends that showing at once; the older code closes nothing.
  EXPECT_FALSE(Dialog().CloseIfCurrent(first));
  EXPECT_TRUE(Dialog().CloseIfCurrent(second));
  bool shownAtAll = false;
  TWhenShown guard(Dialog(), [&] {
    shownAtAll = true;
    Dialog().Close();
  });
  Dialog().ShowOperation();
  EXPECT_FALSE(shownAtAll);
  EXPECT_FALSE(Dialog().Visible());
}

// A command that comes while the dialog shows (from the tray menu) takes the running showing over: the old
// operation's close leaves it open, the new one's ends it.
TEST_F(ServiceOperations, ACommandDuringAShowingTakesItOver) {
  std::wstring first = Dialog().TakeOver(L"Service Control", L"first", L"Ostrel Server");
  std::wstring second;
  bool openAfterOldClose = false;
  TWhenShown during(Dialog(), [&] {
    second = Dialog().TakeOver(L"Service Control", L"second", L"PostgreSQL Server");
    Dialog().ShowOperation();  // returns at once: the showing runs already
    Dialog().CloseIfCurrent(first);
    Application().ProcessMessages();
    openAfterOldClose = Dialog().Visible() && Dialog().Modal();
    Dialog().CloseIfCurrent(second);
  });
  Dialog().ShowOperation();
  EXPECT_TRUE(during.Ran());
  EXPECT_TRUE(openAfterOldClose);
  EXPECT_FALSE(Dialog().Visible());
  EXPECT_EQ(Dialog().LabelCaption.Caption(), L"second");
}

// ---- start, stop and restart

// The tray's Stop with the main window hidden: the dialog shows on its own with the stopping texts and closes
// when the service has stopped.
TEST_F(ServiceOperations, StopFromTheTrayShowsTheDialogAlone) {
  TStandinService server(L"--stop-pending=800 --stop-hint=200", L"Tomcat9");
  ASSERT_TRUE(server.StartAndWaitRunning());
  TBoxRecorder boxes;
  Form().Hide();
  bool mainVisible = true;
  std::wstring caption, line, name;
  TWhenShown seen(Dialog(), [&] {
    mainVisible = Form().Visible();
    caption = Dialog().Caption();
    line = Dialog().LabelCaption.Caption();
    name = Dialog().LabelSvcName.Caption();
  });
  Form().StopAction.Execute();
  EXPECT_EQ(server.Status().dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  ASSERT_TRUE(seen.Ran());
  EXPECT_FALSE(mainVisible);
  EXPECT_EQ(caption, L"Service Control");
  EXPECT_EQ(line, kTryToStop);
  EXPECT_EQ(name, L"Ostrel Server");
  EXPECT_FALSE(Dialog().Visible());
  EXPECT_TRUE(boxes.Texts().empty()) << boxes.Joined();
}

TEST_F(ServiceOperations, StartButtonStartsTheSelectedService) {
  TStandinService database(L"--start-pending=500 --start-hint=200", L"pgsql");
  TBoxRecorder boxes;
  Form().ListServices.SetItemIndex(1);
  std::wstring line, name;
  TWhenShown seen(Dialog(), [&] {
    line = Dialog().LabelCaption.Caption();
    name = Dialog().LabelSvcName.Caption();
  });
  Form().StartButtonClick();
  EXPECT_EQ(database.Status().dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(line, kTryToStart);
  EXPECT_EQ(name, L"PostgreSQL Server");
  EXPECT_TRUE(boxes.Texts().empty()) << boxes.Joined();
}

// Failures close the dialog and show one box: start and stop name the service by its list text, the restart by
// its Windows name. A restart whose stop is refused tries no start (a start of the running service would fail with
// a second box).
TEST_F(ServiceOperations, FailuresCloseTheDialogAndNameTheService) {
  struct Case {
    const char* what;
    const wchar_t* name;
    const wchar_t* options;
    bool startFirst;
    int row;
    void (TMainForm::*command)(int);
    const wchar_t* message;
    DWORD stateAfter;
  };
  const Case cases[] = {
      {"start of a running server fails at once", L"Tomcat9", L"", true, 0, &TMainForm::RunServiceStart,
       L"Can not start Ostrel Server Service", SERVICE_RUNNING},
      {"start that fails after pending", L"pgsql", L"--start-pending=300 --fail-start", false, 1,
       &TMainForm::RunServiceStart, L"Can not start PostgreSQL Server Service", SERVICE_STOPPED},
      {"stop refused", L"Tomcat9", L"--refuse-stop", true, 0, &TMainForm::RunServiceStop,
       L"Can not stop Ostrel Server Service", SERVICE_RUNNING},
      {"restart whose stop is refused", L"Tomcat9", L"--refuse-stop", true, 0, &TMainForm::RunServiceRestart,
       L"Can not stop Tomcat9 Service", SERVICE_RUNNING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TStandinService service(c.options, c.name);
    if (c.startFirst) {
      ASSERT_TRUE(service.StartAndWaitRunning());
    }
    {
      TBoxRecorder boxes;
      (Form().*c.command)(c.row);
      EXPECT_FALSE(Dialog().Visible());
      ASSERT_TRUE(TWorkerThread::WaitForAll(30000));
      std::vector<TBox> shown = boxes.Boxes();
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].Text, c.message);
      EXPECT_EQ(shown[0].Caption, L"Error");
      EXPECT_EQ(shown[0].Type, static_cast<UINT>(MB_OK | MB_ICONWARNING));
      EXPECT_EQ(shown[0].Owner, Application().Handle());
    }
    EXPECT_EQ(service.Status().dwCurrentState, c.stateAfter);
    if (c.command == &TMainForm::RunServiceRestart) {
      EXPECT_EQ(Dialog().LabelCaption.Caption(), kTryToStop);
    }
  }
}

// A restart stops the server, reads server.xml again, switches the dialog to the starting text and starts it.
TEST_F(ServiceOperations, RestartPicksUpAChangedHttpPort) {
  TStandinService server(L"--start-pending=300 --start-hint=100 --stop-pending=300 --stop-hint=100", L"Tomcat9");
  ASSERT_TRUE(server.StartAndWaitRunning());
  DWORD firstPid = server.Status().dwProcessId;
  ASSERT_EQ(Form().Model().JavaPort().HttpPort, 8081);
  WriteBytes(_installation + L"\\tomcat\\conf\\server.xml", ServerXml(8089));
  TBoxRecorder boxes;
  Form().RestartAction.Execute();
  EXPECT_EQ(server.Status().dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_NE(server.Status().dwProcessId, firstPid);
  EXPECT_EQ(Form().Model().JavaPort().HttpPort, 8089);
  EXPECT_EQ(Form().GetRunningOnPortsText(), L"Ostrel Web service is running on 8089 port");
  // The polls before and after saw the server running: the refresh after the restart sets the tooltip anew all
  // the same.
  for (int row = 0; row < 2; ++row) Form().Model().PrevServiceStates[row] = Form().Model().ServiceStates[row] = 4;
  Form().TrayIcon.SetHint(L"Ostrel Web service is running on 8081 port");
  Form().RefreshServiceStatus();
  EXPECT_EQ(Form().TrayIcon.Hint(), L"Ostrel Web service is running on 8089 port");
  Form().TrayIcon.SetHint(L"unchanged");
  Form().RefreshServiceStatus();
  EXPECT_EQ(Form().TrayIcon.Hint(), L"unchanged") << "only once after the re-reading";
  EXPECT_EQ(Dialog().LabelCaption.Caption(), kTryToStart);
  EXPECT_TRUE(boxes.Texts().empty()) << boxes.Joined();
}

// Closing the dialog does not end the operation: a start that then succeeds shows nothing more, one that fails
// still shows its box.
TEST_F(ServiceOperations, ClosingTheDialogDuringASlowStartLetsItGoOn) {
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "failing start" : "succeeding start");
    TStandinService database(std::wstring(L"--start-pending=2500 --start-hint=200") + (fails ? L" --fail-start" : L""),
                             L"pgsql");
    TBoxRecorder boxes;
    TWhenShown close(Dialog(), [&] { ClickClose(Dialog()); });
    Form().RunServiceStart(1);
    ASSERT_TRUE(close.Ran());
    EXPECT_EQ(StateOf(L"pgsql"), static_cast<DWORD>(SERVICE_START_PENDING));
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Joined();
    ASSERT_TRUE(TWorkerThread::WaitForAll(30000));
    if (fails) {
      EXPECT_EQ(boxes.Texts(), std::vector<std::wstring>{L"Can not start PostgreSQL Server Service"});
      EXPECT_EQ(database.Status().dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
    } else {
      EXPECT_TRUE(boxes.Texts().empty()) << boxes.Joined();
      EXPECT_EQ(database.Status().dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
    }
  }
}

// Start the database, close its dialog, stop the server: the database's worker ends first, and its close must not
// end the server's dialog, which stays until the server has stopped.
TEST_F(ServiceOperations, ALateWorkerLeavesTheNextOperationsDialogOpen) {
  TStandinService database(L"--start-pending=1500 --start-hint=200", L"pgsql");
  TStandinService server(L"--stop-pending=5000 --stop-hint=300", L"Tomcat9");
  ASSERT_TRUE(server.StartAndWaitRunning());
  TBoxRecorder boxes;
  {
    TWhenShown close(Dialog(), [&] { ClickClose(Dialog()); });
    Form().RunServiceStart(1);
    ASSERT_TRUE(close.Ran());
  }
  Form().RunServiceStop(0);
  // The dialog closed only when the server had stopped, and after the database's worker was done.
  EXPECT_EQ(server.Status().dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(database.Status().dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_TRUE(boxes.Texts().empty()) << boxes.Joined();
}

// ---- installation

void ClickInstall(TMainForm& form) {
  SendMessageW(form.Handle(), WM_COMMAND, MAKEWPARAM(IDC_MAIN_INSTALL_BUTTON, BN_CLICKED),
               reinterpret_cast<LPARAM>(form.InstallButton.Handle()));
}

// The database's installation batch of an installation whose folder has a blank in its name: the batch is run by
// its quoted path (a planted "<parent>\Ot.exe" would run instead of an unquoted one), in its own folder, while the
// window keeps answering with the Install button disabled; afterwards the service exists and the button is back.
TEST_F(ServiceOperations, InstallRunsTheQuotedBatchInItsFolder) {
  TStandinService database(TStandinService::TNotInstalled{}, L"pgsql");
  ASSERT_TRUE(CopyFileW(TestBinPath(L"StandinConsole.exe").c_str(), (_dir / L"Ot.exe").c_str(), FALSE));
  const std::wstring running = L"OtInstallBatchRunning-" + std::to_wstring(GetCurrentProcessId());
  const std::wstring bin = _installation + L"\\bin\\";
  WriteBytes(bin + L"install_pgsql_service.bat",
             WideToUtf8(L"@echo off\r\ncd > \"%~dp0current-folder.txt\"\r\n\"" + TestBinPath(L"StandinConsole.exe") +
                        L"\" --hold " + running + L" --sleep 2000\r\n\"" + TestBinPath(L"OtServiceCtl.exe") +
                        L"\" install pgsql \"" + TestBinPath(L"StandinService.exe") + L"\"\r\n"));
  Form().ListServices.SetItemIndex(1);
  Form().InstallButton.SetEnabled(true);

  // While the batch runs, the interface thread still serves a synchronous call and the button is disabled.
  bool answeredWhileRunning = false, enabledWhileRunning = true;
  std::thread observer([&] {
    for (int i = 0; i < 1000; ++i) {
      TUniqueHandleNull event(OpenEventW(SYNCHRONIZE, FALSE, running.c_str()));
      if (!event) {
        Sleep(10);
        continue;
      }
      Application().Synchronize([&] { enabledWhileRunning = Form().InstallButton.Enabled(); });
      TUniqueHandleNull still(OpenEventW(SYNCHRONIZE, FALSE, running.c_str()));
      answeredWhileRunning = static_cast<bool>(still);
      return;
    }
  });
  ClickInstall(Form());
  observer.join();

  EXPECT_TRUE(answeredWhileRunning);
  EXPECT_FALSE(enabledWhileRunning);
  EXPECT_TRUE(Form().InstallButton.Enabled());
  EXPECT_TRUE(TServiceUtils::IsServiceInstalled(L"pgsql"));
  std::string folder = ReadBytes(bin + L"current-folder.txt");
  while (!folder.empty() && (folder.back() == '\n' || folder.back() == '\r' || folder.back() == '\\'))
    folder.pop_back();
  wchar_t expected[MAX_PATH] = {};
  GetFullPathNameW(bin.c_str(), MAX_PATH, expected, nullptr);
  std::wstring expectedFolder = expected;
  if (expectedFolder.ends_with(L'\\')) expectedFolder.pop_back();
  EXPECT_EQ(CompareStringOrdinal(Utf8ToWide(folder).c_str(), -1, expectedFolder.c_str(), -1, TRUE), CSTR_EQUAL)
      << folder;
  EXPECT_TRUE(_errors.empty());
}

// A missing bin folder is reported by the toolkit's error handler and leaves the button disabled; a bin folder
// without the batch changes nothing visible but the button's brief disabling.
TEST_F(ServiceOperations, InstallWithoutBinFolderOrBatch) {
  Form().ListServices.SetItemIndex(1);
  Form().InstallButton.SetEnabled(true);
  ClickInstall(Form());
  EXPECT_FALSE(Form().InstallButton.Enabled());
  ASSERT_EQ(_errors.size(), 1u);
  EXPECT_NE(_errors[0].find(L"SetCurrentDirectoryW"), std::wstring::npos) << WideToUtf8(_errors[0]);

  ASSERT_TRUE(CreateDirectoryW((_installation + L"\\bin").c_str(), nullptr));
  ClickInstall(Form());
  EXPECT_TRUE(Form().InstallButton.Enabled());
  EXPECT_EQ(_errors.size(), 1u);
}

}  // namespace

// A server that fails to start while another program listens on its HTTP port: the failure names the port's
// holder on a line of its own (Wine gives no owner's process id, so there it reads "another program"). The
// start marks itself as the manager's operation until its worker ends.
TEST_F(ServiceOperations, AFailedServerStartNamesTheProgramHoldingItsPort) {
  const int port = 38189;
  WriteBytes(_installation + L"\\tomcat\\conf\\server.xml", ServerXml(port));
  std::wstring command = L"\"" + TestBinPath(L"StandinConsole.exe") + L"\" --listen " + std::to_wstring(port) +
                         L" --hold OtServiceOpsPortHolder --sleep 60000";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                             &si, &pi));
  TUniqueHandleNull holder(pi.hProcess), holderThread(pi.hThread);
  HANDLE ready = nullptr;
  for (int i = 0; i < 200 && !ready; ++i, Sleep(25)) ready = OpenEventW(SYNCHRONIZE, FALSE, L"OtServiceOpsPortHolder");
  ASSERT_NE(ready, nullptr);
  TUniqueHandleNull readyOwner(ready);

  TStandinService server(L"--start-pending=200 --fail-start", L"Tomcat9");
  std::vector<TBox> shown;
  {
    TBoxRecorder boxes;
    Form().RunServiceStart(0);
    ASSERT_TRUE(TWorkerThread::WaitForAll(30000));
    shown = boxes.Boxes();
  }
  TerminateProcess(holder.get(), 0);
  WaitForSingleObject(holder.get(), 10000);
  ASSERT_EQ(shown.size(), 1u);
  const std::wstring failure = L"Can not start Ostrel Server Service\r\nPort 38189 is in use by ";
  EXPECT_EQ(shown[0].Text.rfind(failure, 0), 0u) << WideToUtf8(shown[0].Text);
  EXPECT_TRUE(shown[0].Text == failure + L"another program." ||
              shown[0].Text == failure + L"StandinConsole.exe (process " + std::to_wstring(pi.dwProcessId) + L").")
      << WideToUtf8(shown[0].Text);
  EXPECT_EQ(Form().Model().Operations.Read().Changes, 2u);
  EXPECT_FALSE(Form().Model().Operations.Read().UnderWay);
}

// The status monitor running beside the operations: the manager's own stop of the server gives no notice, a stop
// from outside afterwards does.
TEST_F(ServiceOperations, TheManagersOwnStopGivesNoNoticeOfAStoppedServer) {
  TStandinService server(L"--stop-pending=300", L"Tomcat9");
  ASSERT_TRUE(server.StartAndWaitRunning());
  Form().Model().SetCheckInterval(30);
  TServiceWatcherThread::Create(Form().Model());
  auto pump = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i) {
      Application().ProcessMessages();
      Sleep(20);
    }
    return done();
  };
  // A poll is done when the tray shows a state image again after the test has spoilt it.
  auto nextPolls = [&](int count) {
    for (int i = 0; i < count; ++i) {
      Form().TrayIcon.SetImageIndex(-5);
      if (!pump([&] { return Form().TrayIcon.ImageIndex() == 0 || Form().TrayIcon.ImageIndex() == 2; })) return false;
    }
    return true;
  };
  ASSERT_TRUE(pump([&] { return Form().Model().ServiceStates[0] == SERVICE_RUNNING; }));
  ASSERT_TRUE(nextPolls(1));
  {
    TBoxRecorder boxes;
    Form().RunServiceStop(0);
    ASSERT_TRUE(pump([&] { return server.Status().dwCurrentState == SERVICE_STOPPED; }));
    ASSERT_TRUE(nextPolls(3));
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Joined();
  }
  EXPECT_EQ(Form().Model().ServiceStates[0].load(), SERVICE_STOPPED);
  EXPECT_EQ(Form().TrayIcon.BalloonCount(), 0);

  ASSERT_TRUE(server.StartAndWaitRunning());
  ASSERT_TRUE(pump([&] { return Form().Model().ServiceStates[0] == SERVICE_RUNNING; }));
  ASSERT_TRUE(nextPolls(1));
  ASSERT_TRUE(server.StopAndWaitStopped());
  EXPECT_TRUE(pump([&] { return Form().TrayIcon.BalloonCount() == 1; }));
  TWorkerThread::StopAll();
}
