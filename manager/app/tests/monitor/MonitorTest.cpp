// The status monitor: the display decisions for every state, the polling interval from the registry, the main
// window showing a few states, and polls of real stand-in services under Wine (the tooltip follows only a change of
// the server's state; a service that goes away or stays pending is shown without a hang).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>
#include <shellapi.h>

#include "Application.h"
#include "Handles.h"
#include "ServiceFixture.h"
#include "ServiceUtils.h"
#include "TestSupport.h"
#include "TextEncoding.h"
#include "WorkerThread.h"
#include "app/AppDataModule.h"
#include "app/MainForm.h"
#include "model/OperationMark.h"
#include "app/ServiceDisplay.h"
#include "app/ServiceWatcherThread.h"
#include "StandinHttp.h"
#include "localisation/Language.h"
#include "localisation/ResourceStrings.h"

namespace {

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

const std::wstring kServerRow = L"Ostrel Server";
const std::wstring kDatabaseRow = L"PostgreSQL Server";
const std::wstring kNotInstalledTip = L"Ostrel Web Service is not installed";
const std::wstring kNotRunningTip = L"Ostrel Web Service is not running";
const std::wstring kHttpOnlyText = L"Ostrel Web service is running on 8081 port";
const TJavaPortInfo kHttpOnly{true, 8081, false, 8443};
const TJavaPortInfo kWithHttps{true, 8089, true, 8453};

class Monitor : public testing::Test {
protected:
  static void SetUpTestSuite() {
    Application().Initialize();
    LoadBuiltInStrings();
  }
  void TearDown() override { LoadBuiltInStrings(); }
};

bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs = 20000) {
  for (DWORD waited = 0; waited < timeoutMs; waited += 20) {
    Application().ProcessMessages();
    if (condition()) return true;
    Sleep(20);
  }
  return condition();
}

// A manager folder "<temp>\manager\" with the installation around it.
class TInstallation {
public:
  std::wstring ManagerFolder() const { return _dir / L"manager\\"; }
  void Write(const std::wstring& relative, const std::string& bytes = "x") const { WriteBytes(_dir / relative, bytes); }

private:
  TTempDir _dir;
};

// A main window with its data module and no background threads; the window is translated like the program's.
struct TWindow {
  explicit TWindow(const TInstallation& installation) : Data(Instance()) {
    AppDataModule = &Data;
    Form = std::make_unique<TMainForm>(Instance(), TMainFormOptions{false, installation.ManagerFolder()});
    AppDataModule = nullptr;
    ResourceStrings().TranslateForm(*Form);
  }
  ~TWindow() {
    // A watcher a test started ends before the window goes.
    TWorkerThread::StopAll();
    EXPECT_TRUE(TWorkerThread::WaitForAll(20000));
  }
  TAppDataModule Data;
  std::unique_ptr<TMainForm> Form;
};

}  // namespace

// ---- decisions without a window

TEST_F(Monitor, DisplayOfTheSelectedServiceForEveryState) {
  struct Case {
    int states[2];
    int selected;
    bool elevated;
    bool installFile;
    std::wstring status;
    int balls[2];
    bool installPanel;
    std::wstring noService;
    bool installButton;
    bool start, stop, restart;
  } cases[] = {
      // The server's row.
      {{-1, 4}, 0, true, true, L"Ostrel Server is not installed", {-1, 1}, true, L"Service Tomcat9 is not installed", true, false, false, false},
      {{-1, 4}, 0, true, false, L"Ostrel Server is not installed", {-1, 1}, true, L"Service Tomcat9 is not installed", false, false, false, false},
      {{1, 4}, 0, true, false, L"Ostrel Server is stopped", {0, 1}, false, L"", false, true, false, false},
      {{1, 4}, 0, false, false, L"Ostrel Server is stopped", {0, 1}, false, L"", false, false, false, false},
      {{2, 1}, 0, true, false, L"Ostrel Server is starting", {-1, 0}, false, L"", false, false, false, false},
      {{3, 1}, 0, true, false, L"Ostrel Server is stopping", {-1, 0}, false, L"", false, false, false, false},
      {{4, 1}, 0, true, false, L"Ostrel is running on ports: 8089 (HTTP), 8453 (HTTPS)", {1, 0}, false, L"", false, false, true, true},
      {{4, 1}, 0, false, false, L"Ostrel is running on ports: 8089 (HTTP), 8453 (HTTPS)", {1, 0}, false, L"", false, false, false, false},
      {{5, -1}, 0, true, false, L"", {-1, -1}, false, L"", false, false, false, false},
      {{6, -1}, 0, true, false, L"", {-1, -1}, false, L"", false, false, false, false},
      {{7, -1}, 0, true, false, L"", {-1, -1}, false, L"", false, false, false, false},
      // The database's row: its own display name, and the running text of a plain service.
      {{4, -1}, 1, true, true, L"PostgreSQL Server is not installed", {1, -1}, true, L"Service pgsql is not installed", true, false, false, false},
      {{4, -1}, 1, false, false, L"PostgreSQL Server is not installed", {1, -1}, true, L"Service pgsql is not installed", false, false, false, false},
      {{4, 1}, 1, true, false, L"PostgreSQL Server is stopped", {1, 0}, false, L"", false, true, false, false},
      {{4, 4}, 1, true, false, L"PostgreSQL Server is running", {1, 1}, false, L"", false, false, true, true},
      {{4, 4}, 1, false, false, L"PostgreSQL Server is running", {1, 1}, false, L"", false, false, false, false},
      {{4, 2}, 1, true, false, L"PostgreSQL Server is starting", {1, -1}, false, L"", false, false, false, false},
      {{4, 3}, 1, true, false, L"PostgreSQL Server is stopping", {1, -1}, false, L"", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "states " << c.states[0] << " " << c.states[1] << ", row " << c.selected
                                    << (c.elevated ? ", elevated" : ", not elevated"));
    TServiceDisplayInput input;
    input.States[0] = c.states[0];
    input.States[1] = c.states[1];
    input.Selected = c.selected;
    input.Elevated = c.elevated;
    input.RowTexts[0] = kServerRow;
    input.RowTexts[1] = kDatabaseRow;
    input.InstallFileExists = c.installFile;
    input.JavaPort = kWithHttps;
    TServiceDisplay display = DecideServiceDisplay(input);
    EXPECT_EQ(display.StatusText, c.status);
    EXPECT_EQ(display.Balls[0], c.balls[0]);
    EXPECT_EQ(display.Balls[1], c.balls[1]);
    EXPECT_EQ(display.InstallPanel, c.installPanel);
    EXPECT_EQ(display.NoServiceText, c.noService);
    EXPECT_EQ(display.InstallButtonVisible, c.installButton);
    EXPECT_EQ(display.StartEnabled, c.start);
    EXPECT_EQ(display.StopEnabled, c.stop);
    EXPECT_EQ(display.RestartEnabled, c.restart);
  }
}

TEST_F(Monitor, TooltipTrayImagesAndTrayActionsFollowTheServer) {
  struct Case {
    int state, previous;
    std::optional<std::wstring> tooltip;
    int checking, image;
  } cases[] = {
      {-1, -2, kNotInstalledTip, 1, 0},  // the first poll counts as a change
      {-1, -1, std::nullopt, 1, 0},
      {1, -1, kNotRunningTip, 1, 0},
      {1, 1, std::nullopt, 1, 0},
      {2, 1, kNotRunningTip, 1, 2},  // starting counts as running for the icon
      {4, 2, kHttpOnlyText, 3, 2},
      {4, 4, std::nullopt, 3, 2},
      {3, 4, kNotRunningTip, 3, 0},
      {7, 4, kNotRunningTip, 3, 0},
      {-1, 1, kNotInstalledTip, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.previous << " -> " << c.state);
    EXPECT_EQ(TrayTooltip(c.state, c.previous, kHttpOnly), c.tooltip);
    EXPECT_EQ(TrayCheckingImage(c.previous), c.previous == -2 ? 1 : c.checking);
    EXPECT_EQ(TrayStateImage(c.state), c.image);
  }
  // After the connector record was read again (a restart between two polls), the tooltip is set although the
  // state has not changed.
  EXPECT_EQ(TrayTooltip(4, 4, kHttpOnly, true), kHttpOnlyText);
  EXPECT_EQ(TrayTooltip(1, 1, kHttpOnly, true), kNotRunningTip);

  // A running server that does not answer: its own image and text; a change of it alone sets the tooltip.
  const std::wstring noAnswer = L"Ostrel Server is running but does not answer on port 8081";
  EXPECT_EQ(TrayStateImage(4, TAnswering::NotAnswering), kTrayNotAnswering);
  EXPECT_EQ(TrayStateImage(4, TAnswering::Answering), kTrayRunning);
  EXPECT_EQ(TrayStateImage(2, TAnswering::NotAnswering), kTrayRunning) << "only a running server";
  EXPECT_EQ(TrayStateImage(1, TAnswering::NotAnswering), kTrayStopped);
  EXPECT_EQ(TrayTooltip(4, 4, kHttpOnly, false, {true, 8081, true, kServerRow}), noAnswer);
  EXPECT_EQ(TrayTooltip(4, 4, kHttpOnly, false, {true, 8081, false, kServerRow}), std::nullopt);
  EXPECT_EQ(TrayTooltip(4, 4, kHttpOnly, false, {false, 8081, true, kServerRow}), kHttpOnlyText);
  EXPECT_EQ(TrayTooltip(4, 1, kHttpOnly, false, {true, 8081, false, kServerRow}), noAnswer);
  EXPECT_EQ(NotAnsweringNoticeText(kServerRow), L"Ostrel Server is not answering.");

  struct ActionCase {
    int state;
    bool elevated;
    TTrayServiceActions actions;
  } actionCases[] = {
      {1, true, {true, false, false}}, {1, false, {false, false, false}}, {4, true, {false, true, true}},
      {4, false, {false, false, false}}, {2, true, {false, false, false}}, {-1, true, {false, false, false}},
  };
  for (const ActionCase& c : actionCases) {
    SCOPED_TRACE(testing::Message() << c.state << (c.elevated ? " elevated" : ""));
    EXPECT_EQ(DecideTrayServiceActions(c.state, c.elevated), c.actions);
  }
}

TEST_F(Monitor, RunningOnPortsTextFillsOnlyItsOwnConversions) {
  EXPECT_EQ(RunningOnPortsText(kHttpOnly), kHttpOnlyText);
  EXPECT_EQ(RunningOnPortsText(kWithHttps), L"Ostrel is running on ports: 8089 (HTTP), 8453 (HTTPS)");
  EXPECT_EQ(RunningOnPortsText({true, 8081, true, 8443}), L"Ostrel is running on ports: 8081 (HTTP), 8443 (HTTPS)");
  // A language file's text is not a printf format.
  ResourceStrings().SetString(L"res_running_on_port", L"%n%s on %d %x%%");
  EXPECT_EQ(RunningOnPortsText(kHttpOnly), L"%n8081 on %d %x%");
  ResourceStrings().SetString(L"res_svc_stopped", L"%s %s stopped");
  TServiceDisplayInput input;
  input.States[0] = 1;
  input.RowTexts[0] = kServerRow;
  EXPECT_EQ(DecideServiceDisplay(input).StatusText, L"Ostrel Server %s stopped");
}

// ---- the polling interval

TEST_F(Monitor, CheckIntervalFromTheRegistryValueTheStringTableNames) {
  // A key of this test's own, named through the string table as the program's language file would.
  const std::wstring key = L"SOFTWARE\\OtMonitorTest\\" + std::to_wstring(GetCurrentProcessId());
  ResourceStrings().SetString(L"res_manager_refresh_regkey", key + L"\\RefreshTime");
  struct TKeyGone {
    const std::wstring& key;
    ~TKeyGone() { RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), KEY_WOW64_32KEY, 0); }
  } gone{key};

  struct Case {
    const char* what;
    std::optional<DWORD> dword;
    std::optional<std::wstring> text;
    int expected;
  } cases[] = {
      {"missing", std::nullopt, std::nullopt, 5000},
      {"2 seconds", 2u, std::nullopt, 2000},
      {"text", std::nullopt, std::wstring(L"2"), 5000},
      {"0 would poll without rest", 0u, std::nullopt, 5000},
      {"largest that fits", 2147483u, std::nullopt, 2147483000},
      {"milliseconds overflow", 2147484u, std::nullopt, 5000},
      {"milliseconds overflow 32 bits", 4294968u, std::nullopt, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TUniqueKey handle;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr,
                              handle.put(), nullptr),
              ERROR_SUCCESS);
    RegDeleteValueW(handle.get(), L"RefreshTime");
    if (c.dword)
      RegSetValueExW(handle.get(), L"RefreshTime", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*c.dword), sizeof(DWORD));
    if (c.text)
      RegSetValueExW(handle.get(), L"RefreshTime", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.text->c_str()),
                     static_cast<DWORD>((c.text->size() + 1) * sizeof(wchar_t)));
    EXPECT_EQ(ReadCheckInterval(), c.expected);

    // The window reads it while it is created.
    TInstallation installation;
    TWindow window(installation);
    EXPECT_EQ(window.Form->Model().CheckInterval(), c.expected);
  }
  // The value is read in the 32-bit view: one in the 64-bit view only is not seen.
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), KEY_WOW64_32KEY, 0);
  TUniqueKey key64;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr,
                            key64.put(), nullptr),
            ERROR_SUCCESS);
  DWORD seconds = 2;
  RegSetValueExW(key64.get(), L"RefreshTime", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&seconds), sizeof seconds);
  EXPECT_EQ(ReadCheckInterval(), 5000);
  key64.reset();
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), KEY_WOW64_64KEY, 0);
}

// ---- the window

TEST_F(Monitor, WindowShowsTheStatesOfTheSelectedService) {
  TInstallation installation;
  installation.Write(L"pgsql\\bin\\psql.exe");  // offers the database's installation, not the server's
  TWindow window(installation);
  TMainForm& form = *window.Form;
  form.Model().SetJavaPort(kWithHttps);
  form.Show();

  struct Case {
    int states[2];
    int selected;
    bool elevated;
    std::wstring status;
    int balls[2];
    bool installPanel;
    std::wstring noService;
    bool installButton;
    bool start, stop;
  } cases[] = {
      {{4, 1}, 0, true, L"Ostrel is running on ports: 8089 (HTTP), 8453 (HTTPS)", {1, 0}, false, L"", false, false, true},
      {{1, 4}, 0, true, L"Ostrel Server is stopped", {0, 1}, false, L"", false, true, false},
      {{1, 4}, 0, false, L"Ostrel Server is stopped", {0, 1}, false, L"", false, false, false},
      {{-1, 4}, 0, true, L"Ostrel Server is not installed", {-1, 1}, true, L"Service Tomcat9 is not installed", false, false, false},
      {{4, -1}, 1, true, L"PostgreSQL Server is not installed", {1, -1}, true, L"Service pgsql is not installed", true, false, false},
      {{4, 2}, 1, true, L"PostgreSQL Server is starting", {1, -1}, false, L"", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "states " << c.states[0] << " " << c.states[1] << ", row " << c.selected);
    form.Model().ServiceStates[0] = c.states[0];
    form.Model().ServiceStates[1] = c.states[1];
    form.ApplicationElevated = c.elevated;
    // A click on the row, as the list reports it.
    form.ListServices.SetItemIndex(c.selected);
    SendMessageW(form.Handle(), WM_COMMAND, MAKEWPARAM(IDC_MAIN_LIST_SERVICES, LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(form.ListServices.Handle()));
    EXPECT_EQ(form.StatusBar.Caption(), c.status);
    EXPECT_EQ(form.Model().ServiceBalls[0].load(), c.balls[0]);
    EXPECT_EQ(form.Model().ServiceBalls[1].load(), c.balls[1]);
    EXPECT_EQ(form.PanelServiceInstall.Visible(), c.installPanel);
    EXPECT_EQ(form.PanelServiceControls.Visible(), !c.installPanel);
    if (c.installPanel) {
      EXPECT_EQ(form.LabelNoService.Caption(), c.noService);
      EXPECT_EQ(form.InstallButton.Visible(), c.installButton);
    } else {
      EXPECT_EQ(form.StartButton.Enabled(), c.start);
      EXPECT_EQ(form.StartLabel.Enabled(), c.start);
      EXPECT_EQ(form.StopButton.Enabled(), c.stop);
      EXPECT_EQ(form.StopLabel.Enabled(), c.stop);
      EXPECT_EQ(form.RestartButton.Enabled(), c.stop);
      EXPECT_EQ(form.RestartLabel.Enabled(), c.stop);
    }
  }

  // The tray menu's service actions follow the server's state and the elevation.
  form.Model().ServiceStates[0] = 1;
  form.ApplicationElevated = true;
  form.PopupMenuPopup();
  EXPECT_TRUE(form.StartMI.Enabled());
  EXPECT_FALSE(form.StopMI.Enabled());
  form.ApplicationElevated = false;
  form.PopupMenuPopup();
  EXPECT_FALSE(form.StartMI.Enabled());

  // Hidden in the tray, only the tooltip follows.
  form.Hide();
  form.StatusBar.SetCaption(L"unchanged");
  form.Model().PrevServiceStates[0] = 1;
  form.Model().ServiceStates[0] = 4;
  form.Model().ServiceBalls[0] = -1;
  form.RefreshServiceStatus();
  EXPECT_EQ(form.TrayIcon.Hint(), L"Ostrel is running on ports: 8089 (HTTP), 8453 (HTTPS)");
  EXPECT_EQ(form.StatusBar.Caption(), L"unchanged");
  EXPECT_EQ(form.Model().ServiceBalls[0].load(), -1);
  // Showing the window refreshes it at once.
  form.ListServices.SetItemIndex(0);
  form.Show();
  EXPECT_EQ(form.StatusBar.Caption(), L"Ostrel is running on ports: 8089 (HTTP), 8453 (HTTPS)");
  EXPECT_EQ(form.Model().ServiceBalls[0].load(), 1);
}

// ---- polls of real services

TEST_F(Monitor, PollsOfAServiceThatComesAndGoesChangeTheTooltipOnlyOnAChange) {
  TInstallation installation;
  TWindow window(installation);
  TMainForm& form = *window.Form;
  form.Model().SetJavaPort(kHttpOnly);
  form.Show();

  const std::wstring name = TStandinService::UnusedName();
  TServiceNames names{name, TStandinService::UnusedName()};
  auto poll = [&](bool first = false) {
    PollServices(form.Model().ServiceStates, form.Model().PrevServiceStates, first, names);
    form.RefreshServiceStatus();
  };

  // Missing from the start: the first poll gives the not-installed tooltip.
  poll(true);
  EXPECT_EQ(form.Model().PrevServiceStates[0].load(), SERVICE_NOT_POLLED);
  EXPECT_EQ(form.Model().ServiceStates[0].load(), SERVICE_NOT_INSTALLED);
  EXPECT_EQ(form.TrayIcon.Hint(), kNotInstalledTip);
  // Unchanged: the tooltip is left alone, the status bar is written again.
  form.TrayIcon.SetHint(L"marker");
  form.StatusBar.SetCaption(L"marker");
  poll();
  EXPECT_EQ(form.TrayIcon.Hint(), L"marker");
  EXPECT_EQ(form.StatusBar.Caption(), L"Ostrel Server is not installed");

  auto service = std::make_unique<TStandinService>(L"", name);
  poll();
  EXPECT_EQ(form.Model().ServiceStates[0].load(), SERVICE_STOPPED);
  EXPECT_EQ(form.TrayIcon.Hint(), kNotRunningTip);
  EXPECT_TRUE(form.StartButton.Enabled());
  form.TrayIcon.SetHint(L"marker");
  poll();
  EXPECT_EQ(form.TrayIcon.Hint(), L"marker");

  ASSERT_TRUE(service->StartAndWaitRunning());
  poll();
  EXPECT_EQ(form.Model().ServiceStates[0].load(), SERVICE_RUNNING);
  EXPECT_EQ(form.TrayIcon.Hint(), kHttpOnlyText);
  EXPECT_EQ(form.StatusBar.Caption(), kHttpOnlyText);
  EXPECT_TRUE(form.StopButton.Enabled());

  // The service disappears between two polls.
  service.reset();
  poll();
  EXPECT_EQ(form.Model().ServiceStates[0].load(), SERVICE_NOT_INSTALLED);
  EXPECT_EQ(form.TrayIcon.Hint(), kNotInstalledTip);
  EXPECT_TRUE(form.PanelServiceInstall.Visible());
  EXPECT_EQ(form.LabelNoService.Caption(), L"Service Tomcat9 is not installed");
}

TEST_F(Monitor, WatcherBlinksAndRefreshesAndKeepsGoingThroughAStuckService) {
  TInstallation installation;
  TWindow window(installation);
  TMainForm& form = *window.Form;
  form.Model().SetJavaPort(kHttpOnly);
  form.Model().SetCheckInterval(50);
  form.Show();

  // A server that hangs in its start.
  const std::wstring name = TStandinService::UnusedName();
  TStandinService service(L"--start-pending=600000", name);
  ASSERT_TRUE(service.Start());
  ASSERT_TRUE(service.WaitForState(SERVICE_START_PENDING, 20000));

  TServiceWatcherThread::Create(form.Model(), {name, TStandinService::UnusedName()});
  ASSERT_TRUE(WaitFor([&] { return form.StatusBar.Caption() == L"Ostrel Server is starting"; }));
  EXPECT_EQ(form.TrayIcon.Hint(), kNotRunningTip);
  // The blink: the checking image of a server counted as running, then the running image.
  EXPECT_TRUE(WaitFor([&] { return form.TrayIcon.ImageIndex() == kTrayCheckingRunning; }));
  EXPECT_TRUE(WaitFor([&] { return form.TrayIcon.ImageIndex() == kTrayRunning; }));
  EXPECT_FALSE(form.StartButton.Enabled());
  EXPECT_FALSE(form.StopButton.Enabled());
  // The window keeps answering meanwhile.
  DWORD_PTR answer = 0;
  EXPECT_NE(SendMessageTimeoutW(form.Handle(), WM_NULL, 0, 0, SMTO_NORMAL, 5000, &answer), 0u);
  // A changed interval takes effect with the next pause: polls go on.
  form.Model().SetCheckInterval(20);
  form.StatusBar.SetCaption(L"marker");
  EXPECT_TRUE(WaitFor([&] { return form.StatusBar.Caption() == L"Ostrel Server is starting"; }));
}

// ---- the notice of a server that stopped by itself

TEST_F(Monitor, StopNoticeOnceForAServerSeenRunningAndNeverAfterAQuietPoll) {
  struct TPoll {
    int state;
    bool quiet;
    bool notice;
  };
  struct Case {
    const char* name;
    std::vector<TPoll> polls;
  } cases[] = {
      {"stopped after running, once", {{4, false, false}, {1, false, true}, {1, false, false}}},
      {"through stopping", {{4, false, false}, {3, false, false}, {1, false, true}}},
      {"gone after running", {{4, false, false}, {-1, false, true}}},
      {"never seen running", {{1, false, false}, {2, false, false}, {1, false, false}, {-1, false, false}}},
      {"stopped by an operation", {{4, false, false}, {1, true, false}, {1, false, false}}},
      {"stopping during an operation", {{4, false, false}, {3, true, false}, {1, false, false}}},
      {"running again after a restart", {{4, true, false}, {1, false, true}}},
      {"a second run, a second notice", {{4, false, false}, {1, false, true}, {4, false, false}, {1, false, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool wasRunning = false;
    for (size_t i = 0; i < c.polls.size(); ++i)
      EXPECT_EQ(ServerStoppedByItself(c.polls[i].state, c.polls[i].quiet, wasRunning), c.polls[i].notice) << i;
  }
  EXPECT_EQ(ServerStoppedText(L"Ostrel Server"), L"Ostrel Server has stopped.");
  // When the service manager's recovery restarts it, the notice says so.
  EXPECT_EQ(ServerStoppedText(L"Ostrel Server", true), L"Ostrel Server stopped unexpectedly and will be restarted.");
  ResourceStrings().SetString(L"res_server_stopped", L"%s est arrete, %d %s");
  EXPECT_EQ(ServerStoppedText(L"Ostrel Server"), L"Ostrel Server est arrete, %d %s");
}

TEST_F(Monitor, PollsAreQuietWhileAnOperationRunsAndUntilThePollAfterItsEnd) {
  // Steps: 'b' an operation begins, 'e' it ends, 'p' a whole poll, '[' a poll's query begins, ']' it ends (the
  // character after it is the poll's expected quietness: q quiet, n not).
  struct Case {
    const char* name;
    const char* steps;
  } cases[] = {
      {"no operation", "pnpnpn"},
      {"between two polls", "pnbepqpn"},
      {"through several polls", "pnbpqpqepqpn"},
      {"ending during a query", "pnb[e]qpqpn"},
      {"beginning and ending during a query", "pn[be]qpqpn"},
      {"two at once", "bbepqepqpn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TOperationMark mark;
    TPollQuietness quietness;
    std::vector<std::unique_ptr<TOperationUnderWay>> running;
    int poll = 0;
    for (const char* step = c.steps; *step; ++step) {
      switch (*step) {
        case 'b':
          running.push_back(std::make_unique<TOperationUnderWay>(mark));
          break;
        case 'e':
          running.pop_back();
          break;
        case 'p':
          quietness.BeforeQuery(mark);
          [[fallthrough]];
        case ']': {
          ++poll;
          bool quiet = quietness.AfterQuery(mark);
          ++step;
          EXPECT_EQ(quiet, *step == 'q') << "poll " << poll;
          break;
        }
        case '[':
          quietness.BeforeQuery(mark);
          break;
        default:
          FAIL() << "bad step";
      }
    }
  }
}

TEST_F(Monitor, AServerStoppedFromOutsideIsNoticedOnceWithTheWindowHiddenButNotAStopOfTheManager) {
  TInstallation installation;
  TWindow window(installation);
  TMainForm& form = *window.Form;
  form.Model().SetCheckInterval(30);
  ASSERT_FALSE(form.Visible());

  const std::wstring name = TStandinService::UnusedName();
  TStandinService service(L"", name);
  ASSERT_TRUE(service.StartAndWaitRunning());
  TServiceWatcherThread::Create(form.Model(), {name, TStandinService::UnusedName()});
  // A poll is done when the tray shows a state image again after the test has spoilt it.
  auto nextPolls = [&](int count) {
    for (int i = 0; i < count; ++i) {
      form.TrayIcon.SetImageIndex(-5);
      if (!WaitFor([&] { return form.TrayIcon.ImageIndex() == kTrayRunning || form.TrayIcon.ImageIndex() == kTrayStopped; }))
        return false;
    }
    return true;
  };
  ASSERT_TRUE(WaitFor([&] { return form.Model().ServiceStates[0] == SERVICE_RUNNING; }));
  ASSERT_TRUE(nextPolls(1));

  // Stopped from outside the manager: one notice, and no more on the polls that follow.
  ASSERT_TRUE(service.StopAndWaitStopped());
  ASSERT_TRUE(WaitFor([&] { return form.TrayIcon.BalloonCount() == 1; }));
  EXPECT_EQ(form.TrayIcon.BalloonText(), L"Ostrel Server has stopped.");
  EXPECT_EQ(form.TrayIcon.BalloonTitle(), L"Ostrel Server Manager");
  ASSERT_TRUE(nextPolls(3));
  EXPECT_EQ(form.TrayIcon.BalloonCount(), 1);
  EXPECT_FALSE(form.Visible()) << "the notice itself opens nothing";

  // A click on the notice opens the main window.
  form.TrayIcon.Callback(NIN_BALLOONUSERCLICK);
  EXPECT_TRUE(form.Visible());
  form.Hide();

  // Started again, and stopped by an operation of the manager: no notice.
  ASSERT_TRUE(service.StartAndWaitRunning());
  ASSERT_TRUE(WaitFor([&] { return form.Model().ServiceStates[0] == SERVICE_RUNNING; }));
  ASSERT_TRUE(nextPolls(1));
  {
    TOperationUnderWay operation(form.Model().Operations);
    ASSERT_TRUE(service.StopAndWaitStopped());
    ASSERT_TRUE(nextPolls(1));
  }
  ASSERT_TRUE(nextPolls(3));
  EXPECT_EQ(form.Model().ServiceStates[0].load(), SERVICE_STOPPED);
  EXPECT_EQ(form.TrayIcon.BalloonCount(), 1);
}

// ---- whether the running server answers

namespace {

// A hidden main window whose monitor watches a running stand-in server and asks a stand-in web server on the
// server's HTTP port, with the timing shortened: a start-up of `graceMs`.
struct TAnsweringServer {
  explicit TAnsweringServer(ULONGLONG graceMs, THttpStandinMode mode = THttpStandinMode::Answer)
      : window(installation), web(mode), form(*window.Form) {
    form.Model().SetJavaPort({true, web.Port(), false, 8443});
    form.Model().SetCheckInterval(50);
    form.Model().Health.Timing.ProbeLimitMs = 500;
    form.Model().Health.Timing.StartupGraceMs = graceMs;
    EXPECT_TRUE(service.StartAndWaitRunning());
    TServiceWatcherThread::Create(form.Model(), {service.Name(), TStandinService::UnusedName()});
  }
  // The monitor ends before the servers go.
  ~TAnsweringServer() {
    TWorkerThread::StopAll();
    EXPECT_TRUE(TWorkerThread::WaitForAll(20000));
  }
  // Polls done: the tray shows a state image again after the test has spoilt it.
  bool NextPolls(int count) {
    for (int i = 0; i < count; ++i) {
      form.TrayIcon.SetImageIndex(-5);
      if (!WaitFor([&] { return form.TrayIcon.ImageIndex() == kTrayRunning || form.TrayIcon.ImageIndex() == kTrayNotAnswering; }))
        return false;
    }
    return true;
  }
  std::wstring NoAnswerText() const {
    return L"Ostrel Server is running but does not answer on port " + std::to_wstring(web.Port());
  }

  TInstallation installation;
  TWindow window;
  TStandinService service;
  TStandinHttpServer web;
  TMainForm& form;
};

}  // namespace

TEST_F(Monitor, AServerThatStopsAnsweringTurnsAmberWithOneNoticeAndBackWithoutOne) {
  TAnsweringServer server(300);
  TMainForm& form = server.form;
  ASSERT_TRUE(WaitFor([&] { return form.Model().Health.View().Answering == TAnswering::Answering; }));
  ASSERT_TRUE(server.NextPolls(1));
  EXPECT_EQ(form.TrayIcon.ImageIndex(), kTrayRunning);
  const TServerHealthView answering = form.Model().Health.View();
  EXPECT_TRUE(answering.HasLastAnswer);
  EXPECT_EQ(answering.Port, server.web.Port());
  EXPECT_EQ(answering.ProcessId, server.service.Status().dwProcessId);

  for (THttpStandinMode failure : {THttpStandinMode::Silent, THttpStandinMode::Unavailable}) {
    SCOPED_TRACE(failure == THttpStandinMode::Silent ? "silent" : "503");
    const int balloons = form.TrayIcon.BalloonCount();
    server.web.SetMode(failure);
    ASSERT_TRUE(WaitFor([&] { return form.TrayIcon.ImageIndex() == kTrayNotAnswering; }));
    EXPECT_EQ(form.TrayIcon.Hint(), server.NoAnswerText());
    ASSERT_TRUE(WaitFor([&] { return form.TrayIcon.BalloonCount() == balloons + 1; }));
    EXPECT_EQ(form.TrayIcon.BalloonText(), L"Ostrel Server is not answering.");
    // The status bar says so too, once the window shows.
    form.Show();
    EXPECT_EQ(form.StatusBar.Caption(), server.NoAnswerText());
    form.Hide();
    ASSERT_TRUE(server.NextPolls(3));
    EXPECT_EQ(form.TrayIcon.ImageIndex(), kTrayNotAnswering);
    EXPECT_EQ(form.TrayIcon.BalloonCount(), balloons + 1) << "one notice for the change";

    // Answering again: the running display, without a notice.
    server.web.SetMode(THttpStandinMode::Answer);
    ASSERT_TRUE(WaitFor([&] { return form.TrayIcon.ImageIndex() == kTrayRunning; }));
    EXPECT_EQ(form.TrayIcon.Hint(), L"Ostrel Web service is running on " + std::to_wstring(server.web.Port()) + L" port");
    ASSERT_TRUE(server.NextPolls(2));
    EXPECT_EQ(form.TrayIcon.BalloonCount(), balloons + 1);
  }

  // While an operation of the manager runs, failures do not count.
  {
    TOperationUnderWay operation(form.Model().Operations);
    server.web.SetMode(THttpStandinMode::Unavailable);
    const int requests = server.web.Requests();
    ASSERT_TRUE(WaitFor([&] { return server.web.Requests() >= requests + 3; }));
    ASSERT_TRUE(server.NextPolls(1));
    EXPECT_EQ(form.TrayIcon.ImageIndex(), kTrayRunning);
    server.web.SetMode(THttpStandinMode::Answer);
  }
  ASSERT_TRUE(server.NextPolls(3));
  EXPECT_EQ(form.TrayIcon.ImageIndex(), kTrayRunning);
  EXPECT_EQ(form.TrayIcon.BalloonCount(), 2);
}

TEST_F(Monitor, NoAnswerDuringTheStartUpIsNotShownAndALongIntervalIsProbedInBetween) {
  TAnsweringServer server(60000, THttpStandinMode::Unavailable);
  TMainForm& form = server.form;
  ASSERT_TRUE(WaitFor([&] { return server.web.Requests() >= 3; }));
  ASSERT_TRUE(server.NextPolls(1));
  EXPECT_EQ(form.TrayIcon.ImageIndex(), kTrayRunning) << "still in its start-up";
  EXPECT_EQ(form.Model().Health.View().Answering, TAnswering::Unknown);
  EXPECT_EQ(form.TrayIcon.BalloonCount(), 0);

  // A check interval far longer than the gap between probes: the server is still asked every gap.
  form.Model().Health.Timing.ProbeGapMs = 200;
  form.Model().SetCheckInterval(600000);
  ASSERT_TRUE(server.NextPolls(1));
  const int requests = server.web.Requests();
  server.web.SetMode(THttpStandinMode::Answer);
  EXPECT_TRUE(WaitFor([&] { return server.web.Requests() >= requests + 3; }));
  EXPECT_TRUE(WaitFor([&] { return form.Model().Health.View().Answering == TAnswering::Answering; }));
}
