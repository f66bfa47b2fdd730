// The settings dialog and the JRE/JDK chooser, created in this process under Xvfb from the manager's resources:
// the values a showing fills in, restricted mode, the checks with their page and message, a save and what follows
// it, the Ctrl reveal, the Java page's probe, and the chooser's VM types and OK.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "Application.h"
#include "DriveRootPlant.h"
#include "MessageBoxRecorder.h"
#include "ServiceFixture.h"
#include "ServiceUtils.h"
#include "SettingsFixtures.h"
#include "TextEncoding.h"
#include "WorkerThread.h"
#include "app/MainForm.h"
#include "localisation/Language.h"
#include "localisation/ResourceStrings.h"
#include "maintenance/BackupSchedule.h"
#include "settings/ChooseJDKForm.h"
#include "settings/JavaRuntime.h"
#include "settings/SettingsForm.h"

namespace {

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

const TRuntimeLayout kJdk8{L"jdk8", true, true, {L"client", L"server", L"dtplugin!"}};

// A settings dialog on a sandbox, with its message boxes, elevated restarts and main-window calls recorded.
class SettingsDialog : public testing::Test {
protected:
  static void SetUpTestSuite() { Application().Initialize(); }

  void TearDown() override {
    Form.reset();
    EXPECT_TRUE(TWorkerThread::WaitForAll(20000));
    SetKeyboardState(std::vector<BYTE>(256, 0).data());
  }

  TSettingsForm& Open() {
    TSettingsFormOptions options;
    options.Places = Box.Places;
    options.IsElevated = [this] { return Elevated; };
    options.RunElevated = [this](const std::wstring& parameters, HWND owner) {
      ElevatedRuns.push_back(parameters);
      EXPECT_EQ(owner, Form->Handle());
    };
    options.SetCheckInterval = [this](int seconds) { IntervalSeconds = seconds; };
    options.RefreshMainWindow = [this] { ++Refreshes; };
    options.Certificate = [this] { return Certificate; };
    Form = std::make_unique<TSettingsForm>(Instance(), nullptr, options);
    Form->Show();
    return *Form;
  }

  TSettingsSandbox Box;
  bool Elevated = true;
  // The texts of the warning boxes shown since the last Boxes.Clear(); each is a warning with an OK button under
  // the caption "Error".
  std::vector<std::wstring> Warnings() const {
    for (const TBox& box : Boxes.Boxes()) {
      EXPECT_EQ(box.Caption, L"Error");
      EXPECT_EQ(box.Type, static_cast<UINT>(MB_OK | MB_ICONWARNING));
    }
    return Boxes.Texts();
  }
  HWND LastWarningOwner() const {
    std::vector<TBox> shown = Boxes.Boxes();
    return shown.empty() ? nullptr : shown.back().Owner;
  }
  TBoxRecorder Boxes;
  std::vector<std::wstring> ElevatedRuns;
  int IntervalSeconds = -1;
  int Refreshes = 0;
  // What the main window says about the server certificate.
  TCertificateNotice Certificate;
  std::unique_ptr<TSettingsForm> Form;
};

bool Shown(const TControl& control) { return IsWindowVisible(control.Handle()) != FALSE; }

TEST_F(SettingsDialog, ShowsTheCurrentValuesOnTheFirstPage) {
  TStandinService server;
  Box.Places.ServerService = server.Name();
  ASSERT_TRUE(TServiceUtils::ServiceSetStartType(server.Name(), SERVICE_AUTO_START));
  Box.Procrun.SetDword(L"JvmMx", 1024);
  Box.Manager.SetDword(L"RefreshTime", 9);
  // Another letter case of the expected entry still counts as autostart.
  Box.Run.SetString(L"ServiceManager", L"\"" + ToLower(Box.Places.ExecutablePath) + L"\" /BACKGROUND");
  WriteBytes(Box.Places.ManagerFolder + L"lang\\deutsch.lng", "language_name = Deutsch \r\n");
  WriteBytes(Box.Places.ManagerFolder + L"lang\\plain.lng", "res_error=Fehler\r\n");

  TSettingsForm& form = Open();
  EXPECT_EQ(form.Caption(), L"Settings");
  EXPECT_EQ(form.Pages.Active(), 0);
  EXPECT_EQ(form.CaptionPanel.Caption(), L"Ostrel");
  EXPECT_EQ(form.TreeMenu.NodeCount(), 4);
  EXPECT_EQ(form.TreeMenu.NodeText(3), L"Ostrel Server Manager");
  EXPECT_TRUE(Shown(form.EditWebServerPort));
  EXPECT_FALSE(Shown(form.EditJavaMaxMem));  // on another page

  EXPECT_EQ(form.EditWebServerPort.Caption(), L"8080");
  EXPECT_FALSE(form.CheckHttpsEnabled.Checked());
  EXPECT_FALSE(form.EditHttpsPort.Enabled());
  EXPECT_EQ(form.EditHttpsPort.Caption(), L"8443");
  EXPECT_TRUE(form.CheckWebServiceAutostart.Enabled());
  EXPECT_TRUE(form.CheckWebServiceAutostart.Checked());
  EXPECT_FALSE(form.Pages.OwnVisible(form.LabelWebServicenotInstalled));
  // A new service has no recovery; the box can be changed while the service is there.
  EXPECT_TRUE(form.CheckServerRecovery.Enabled());
  EXPECT_FALSE(form.CheckServerRecovery.Checked());
  EXPECT_TRUE(Shown(form.CheckServerRecovery));
  // The database service is missing: its label says so and its box cannot be changed.
  EXPECT_TRUE(form.Pages.OwnVisible(form.LabelMySqlNotInstalled));
  EXPECT_FALSE(form.CheckMySQLAutoStart.Enabled());
  EXPECT_EQ(form.EditJavaMaxMem.Caption(), L"1024");
  EXPECT_EQ(form.EditCheckInterval.Caption(), L"9");
  EXPECT_TRUE(form.CheckManagerAutostart.Checked());
  // The hidden language list is filled all the same.
  EXPECT_FALSE(form.Pages.OwnVisible(form.LanguagePanel));
  ASSERT_EQ(form.ComboManagerLanguage.Count(), 2);
  std::vector<std::wstring> names{form.ComboManagerLanguage.Item(0), form.ComboManagerLanguage.Item(1)};
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::wstring>{L"<not available>", L"Deutsch"}));
  // The debug box and the heap dump button stay hidden without Ctrl.
  EXPECT_FALSE(form.Pages.OwnVisible(form.CheckDebugMode));
  EXPECT_FALSE(form.Pages.OwnVisible(form.ButtonCreateHeapDump));
  EXPECT_FALSE(form.Pages.OwnVisible(form.ButtonCreateThreadDump));

  // The tree selects the pages; the heading follows.
  form.SelectPage(1);
  EXPECT_EQ(form.CaptionPanel.Caption(), L"PostgreSQL");
  EXPECT_TRUE(Shown(form.LabelMySqlNotInstalled));
  EXPECT_FALSE(Shown(form.EditWebServerPort));
  form.SelectPage(3);
  EXPECT_TRUE(Shown(form.EditCheckInterval));
  EXPECT_FALSE(Shown(form.ComboManagerLanguage));  // its panel stays hidden
  form.CheckHttpsEnabled.SetChecked(true);
  form.CheckHttpsEnabledClick();
  EXPECT_TRUE(form.EditHttpsPort.Enabled());
}

// The certificate's line beside the secure port: plain while more than 30 days are left, red from then on and
// when the keystore gives no date, absent without a secure connector; it follows the notice at each showing.
TEST_F(SettingsDialog, ShowsTheCertificatesEndBesideTheSecurePortInRedWhenItWarns) {
  struct TCase {
    TCertificateLevel Level;
    std::wstring Line;
    bool Plain, Warning;
  };
  const TCase cases[] = {
      {TCertificateLevel::None, L"", false, false},
      {TCertificateLevel::Valid, L"Certificate valid until 1/5/2028", true, false},
      {TCertificateLevel::Expiring, L"Certificate expires on 12/23/2026", false, true},
      {TCertificateLevel::Problem, L"Certificate date unknown: keystore ./.keystore not found", false, true},
  };
  TSettingsForm& form = Open();
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  EXPECT_EQ(StaticLookOf(form.Handle(), form.LabelCertificateWarning.Handle()), (TStaticLook{RGB(255, 0, 0), face, face}));
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Line));
    Certificate.Level = c.Level;
    Certificate.Line = c.Line;
    form.Close();
    form.Show();
    EXPECT_EQ(Shown(form.LabelCertificate), c.Plain);
    EXPECT_EQ(Shown(form.LabelCertificateWarning), c.Warning);
    EXPECT_EQ((c.Plain ? form.LabelCertificate : form.LabelCertificateWarning).Caption(), c.Line);
  }
  // Secure HTTP cleared: the line is greyed with the secure port.
  form.CheckHttpsEnabled.SetChecked(false);
  form.CheckHttpsEnabledClick();
  EXPECT_FALSE(form.LabelCertificateWarning.Enabled());
  form.CheckHttpsEnabled.SetChecked(true);
  form.CheckHttpsEnabledClick();
  EXPECT_TRUE(form.LabelCertificateWarning.Enabled());
  // On another page neither shows.
  form.SelectPage(1);
  EXPECT_FALSE(Shown(form.LabelCertificateWarning));
}

// The page heading is white on blue; the notices of services not installed are red on the dialog's face.
TEST_F(SettingsDialog, HeadingAndNotInstalledNoticesHaveTheirColours) {
  TSettingsForm& form = Open();
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  EXPECT_EQ(StaticLookOf(form.Handle(), form.CaptionPanel.Handle()),
            (TStaticLook{RGB(255, 255, 255), RGB(31, 83, 146), RGB(31, 83, 146)}));
  for (const TControl* notice : {&form.LabelWebServicenotInstalled, &form.LabelMySqlNotInstalled})
    EXPECT_EQ(StaticLookOf(form.Handle(), notice->Handle()), (TStaticLook{RGB(255, 0, 0), face, face}))
        << WideToUtf8(notice->Name());
}

TEST_F(SettingsDialog, RestrictedModeShowsValuesDisablesEditingAndOkStartsTheElevatedManager) {
  Elevated = false;
  Box.Procrun.SetDword(L"JvmMx", 700);
  TSettingsForm& form = Open();
  EXPECT_EQ(form.EditJavaMaxMem.Caption(), L"700");
  for (TControl* control : std::initializer_list<TControl*>{
           &form.CheckWebServiceAutostart, &form.LabelWebServerPort, &form.EditWebServerPort, &form.CheckHttpsEnabled,
           &form.LabelHttpsPort, &form.EditHttpsPort, &form.ButtonCreateHeapDump, &form.ButtonCreateThreadDump,
           &form.CheckDebugMode, &form.CheckMySQLAutoStart, &form.EditJavaMaxMem, &form.LabelJavaMaxMem,
           &form.ChangeJDKButton, &form.CheckManagerAutostart, &form.LabelCheckInterval, &form.EditCheckInterval,
           &form.CheckServerRecovery, &form.CheckScheduledBackup, &form.EditBackupTime, &form.LabelBackupKeep,
           &form.EditBackupKeep})
    EXPECT_FALSE(control->Enabled()) << WideToUtf8(control->Name());
  for (TControl* control : std::initializer_list<TControl*>{&form.TreeMenu, &form.OkButton, &form.CancelButton})
    EXPECT_TRUE(control->Enabled()) << WideToUtf8(control->Name());
  EXPECT_EQ(form.OkButton.Caption(), L"Change Settings");

  // OK starts the elevated manager with the dialog open; declined, this dialog stays as it was and nothing is saved.
  form.OkButton.Click();
  EXPECT_EQ(ElevatedRuns, std::vector<std::wstring>{L"/settings"});
  EXPECT_TRUE(form.Visible());
  EXPECT_EQ(Box.Manager.Type(L"RefreshTime"), static_cast<DWORD>(REG_NONE));
}

TEST_F(SettingsDialog, ChecksShowTheirPageAndMessageAndFocusTheField) {
  TSettingsForm& form = Open();
  struct TCase {
    TEdit* edit;
    const wchar_t* text;
    int page;
    std::wstring message;
  } cases[] = {
      {&form.EditJavaMaxMem, L"63", 2, L"Java Virtual Machine maximum size must be a non-negative number over 64 MB"},
      {&form.EditCheckInterval, L"0", 3, L"Service check interval must be an positive number"},
      {&form.EditCheckInterval, L"x", 3, L"Service check interval must be an positive number"},
      {&form.EditWebServerPort, L"65536", 0, L"Web server port must be an integer between 1 and 65536"},
  };
  for (const TCase& c : cases) {
    std::wstring before = c.edit->Caption();
    c.edit->SetCaption(c.text);
    Boxes.Clear();
    form.SelectPage(1);
    form.OkButton.Click();
    EXPECT_EQ(Warnings(), std::vector<std::wstring>{c.message}) << WideToUtf8(c.text);
    EXPECT_EQ(form.Pages.Active(), c.page);
    EXPECT_EQ(GetFocus(), c.edit->Handle());
    EXPECT_EQ(LastWarningOwner(), form.Handle());
    EXPECT_TRUE(form.Visible());
    c.edit->SetCaption(before);
  }
  EXPECT_EQ(Box.Manager.Type(L"RefreshTime"), static_cast<DWORD>(REG_NONE));  // nothing saved

  // 64 MB passes.
  form.EditJavaMaxMem.SetCaption(L"64");
  Boxes.Clear();
  form.OkButton.Click();
  EXPECT_TRUE(Warnings().empty());
  EXPECT_EQ(Box.Procrun.Dword(L"JvmMx"), 64u);
}

TEST_F(SettingsDialog, OkSavesClosesAndTellsTheMainWindowOfANewInterval) {
  TSettingsForm& form = Open();
  form.EditCheckInterval.SetCaption(L"7");
  form.EditJavaMaxMem.SetCaption(L"2048");
  form.EditWebServerPort.SetCaption(L"8090");
  form.CheckManagerAutostart.SetChecked(true);
  form.OkButton.Click();
  EXPECT_TRUE(Warnings().empty());
  EXPECT_FALSE(form.Visible());
  EXPECT_EQ(form.ModalResult, IDOK);
  EXPECT_EQ(IntervalSeconds, 7);
  EXPECT_EQ(Refreshes, 1);
  EXPECT_EQ(Box.Manager.Dword(L"RefreshTime"), 7u);
  EXPECT_EQ(Box.Procrun.Dword(L"JvmMx"), 2048u);
  EXPECT_EQ(ReadJavaPort(Box.ServerXml()).HttpPort, 8090);
  EXPECT_EQ(Box.Run.String(L"ServiceManager"), L"\"" + Box.Places.ExecutablePath + L"\" /background");

  // Shown again, it reads the saved values; OK with the same interval leaves the main window's as it is.
  form.Show();
  EXPECT_EQ(form.EditCheckInterval.Caption(), L"7");
  IntervalSeconds = -1;
  form.OkButton.Click();
  EXPECT_EQ(IntervalSeconds, -1);
  EXPECT_EQ(Refreshes, 2);
}

TEST_F(SettingsDialog, AFailedSaveStepIsReportedAndTheDialogStaysOpen) {
  TSettingsForm& form = Open();
  SetFileAttributesW(Box.ServerXml().c_str(), FILE_ATTRIBUTE_READONLY);
  form.EditCheckInterval.SetCaption(L"8");
  form.EditWebServerPort.SetCaption(L"8090");
  form.OkButton.Click();
  SetFileAttributesW(Box.ServerXml().c_str(), FILE_ATTRIBUTE_NORMAL);
  // The message, then on a line of its own why the file was refused.
  std::vector<std::wstring> warnings = Warnings();
  ASSERT_EQ(warnings.size(), 1u);
  const std::wstring text = L"Error saving settings\n";
  EXPECT_EQ(warnings[0].substr(0, text.size()), text) << WideToUtf8(warnings[0]);
  EXPECT_NE(warnings[0].find(L"\\tomcat\\conf\\server.xml"), std::wstring::npos) << WideToUtf8(warnings[0]);
  EXPECT_TRUE(form.Visible());
  EXPECT_EQ(IntervalSeconds, -1);
  EXPECT_EQ(Refreshes, 0);
  EXPECT_EQ(form.EditWebServerPort.Caption(), L"8090");  // the values as entered
  EXPECT_EQ(Box.Manager.Dword(L"RefreshTime"), 8u);     // the steps that could run did
}

TEST_F(SettingsDialog, AScheduledBackupIsRegisteredShownAgainAndRemoved) {
  TSettingsForm& form = Open();
  EXPECT_TRUE(Shown(form.CheckScheduledBackup));
  EXPECT_FALSE(form.CheckScheduledBackup.Checked());
  EXPECT_EQ(form.EditBackupTime.Caption(), L"02:00");
  EXPECT_EQ(form.EditBackupKeep.Caption(), L"7");
  EXPECT_FALSE(form.EditBackupTime.Enabled());
  EXPECT_FALSE(form.EditBackupKeep.Enabled());
  EXPECT_EQ(form.LabelBackupNextRun.Caption(), L"");
  // The server service is not installed: its recovery cannot be changed.
  EXPECT_FALSE(form.CheckServerRecovery.Enabled());

  form.CheckScheduledBackup.SetChecked(true);
  form.CheckScheduledBackupClick();
  EXPECT_TRUE(form.EditBackupTime.Enabled());
  EXPECT_TRUE(form.EditBackupKeep.Enabled());
  form.EditBackupTime.SetCaption(L"3:15");
  form.EditBackupKeep.SetCaption(L"4");
  form.OkButton.Click();
  EXPECT_TRUE(Warnings().empty());
  EXPECT_FALSE(form.Visible());
  EXPECT_TRUE(ReadBackupSchedule(Box.Places.BackupTaskFolder).Enabled);
  EXPECT_TRUE(FolderExists(Box.Files.Dir() / L"backup")) << "the folder the runs write to is there";

  // Shown again, the box shows the task and the line below it what the scheduler says of its next run.
  form.Show();
  EXPECT_TRUE(form.CheckScheduledBackup.Checked());
  EXPECT_TRUE(form.EditBackupTime.Enabled());
  EXPECT_EQ(form.LabelBackupNextRun.Caption().rfind(L"Next backup: ", 0), 0u) << WideToUtf8(form.LabelBackupNextRun.Caption());
  form.CheckScheduledBackup.SetChecked(false);
  form.CheckScheduledBackupClick();
  form.OkButton.Click();
  EXPECT_TRUE(Warnings().empty());
  EXPECT_FALSE(ReadBackupSchedule(Box.Places.BackupTaskFolder).Enabled);
  form.Show();
  EXPECT_FALSE(form.CheckScheduledBackup.Checked());
  EXPECT_EQ(form.LabelBackupNextRun.Caption(), L"");
}

TEST_F(SettingsDialog, TheBackupTimeAndCountAreCheckedOnlyWhileTheBackupIsScheduled) {
  TSettingsForm& form = Open();
  form.EditBackupTime.SetCaption(L"25:00");
  form.EditBackupKeep.SetCaption(L"0");
  form.OkButton.Click();
  EXPECT_TRUE(Warnings().empty()) << "not scheduled: neither is looked at";
  EXPECT_FALSE(ReadBackupSchedule(Box.Places.BackupTaskFolder).Enabled);

  form.Show();
  form.CheckScheduledBackup.SetChecked(true);
  form.CheckScheduledBackupClick();
  struct {
    const wchar_t* time;
    const wchar_t* keep;
    TEdit* field;
    std::wstring message;
  } cases[] = {
      {L"25:00", L"3", &form.EditBackupTime, L"The backup time must be a time of day from 00:00 to 23:59"},
      {L"", L"3", &form.EditBackupTime, L"The backup time must be a time of day from 00:00 to 23:59"},
      {L"1:30", L"0", &form.EditBackupKeep, L"The number of backups to keep must be a whole number from 1 to 9999"},
      {L"1:30", L"x", &form.EditBackupKeep, L"The number of backups to keep must be a whole number from 1 to 9999"},
      {L"1:30", L"10000", &form.EditBackupKeep, L"The number of backups to keep must be a whole number from 1 to 9999"},
  };
  for (const auto& c : cases) {
    form.EditBackupTime.SetCaption(c.time);
    form.EditBackupKeep.SetCaption(c.keep);
    Boxes.Clear();
    form.SelectPage(3);
    form.OkButton.Click();
    EXPECT_EQ(Warnings(), std::vector<std::wstring>{c.message}) << WideToUtf8(c.time) << " " << WideToUtf8(c.keep);
    EXPECT_EQ(form.Pages.Active(), 0);
    EXPECT_EQ(GetFocus(), c.field->Handle());
    EXPECT_TRUE(form.Visible());
  }
  EXPECT_FALSE(ReadBackupSchedule(Box.Places.BackupTaskFolder).Enabled) << "nothing saved";

  // A file where the backup folder should be: reported with the reason, and nothing is registered.
  WriteBytes(Box.Files.Dir() / L"backup", "not a folder");
  form.EditBackupTime.SetCaption(L"1:30");
  form.EditBackupKeep.SetCaption(L"3");
  Boxes.Clear();
  form.OkButton.Click();
  std::vector<std::wstring> warnings = Warnings();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].rfind(L"Can not schedule the backup\n", 0), 0u) << WideToUtf8(warnings[0]);
  EXPECT_NE(warnings[0].find(Box.Files.Dir() / L"backup"), std::wstring::npos) << "the reason names the path";
  EXPECT_TRUE(form.Visible());
  EXPECT_FALSE(ReadBackupSchedule(Box.Places.BackupTaskFolder).Enabled);
}

// The recovery is written only when its box changed, for a service there at load; a service gone meanwhile (or a
// service manager that keeps no recovery) is reported with the reason, and the dialog stays open.
TEST_F(SettingsDialog, AFailedRecoveryChangeIsReportedWithItsReason) {
  auto server = std::make_unique<TStandinService>();
  Box.Places.ServerService = server->Name();
  TSettingsForm& form = Open();
  ASSERT_TRUE(form.CheckServerRecovery.Enabled());
  form.OkButton.Click();
  EXPECT_TRUE(Warnings().empty()) << "unchanged: not written";

  form.Show();
  server.reset();
  form.CheckServerRecovery.SetChecked(true);
  form.OkButton.Click();
  std::vector<std::wstring> warnings = Warnings();
  ASSERT_EQ(warnings.size(), 1u);
  const std::wstring text = L"Can not change the restart setting of Ostrel Server\n";
  EXPECT_EQ(warnings[0].substr(0, text.size()), text) << WideToUtf8(warnings[0]);
  EXPECT_GT(warnings[0].size(), text.size()) << "the reason follows";
  EXPECT_TRUE(form.Visible());
}

TEST_F(SettingsDialog, CtrlOnTheFirstPageRevealsDebugModeAndTheHeapDumpButton) {
  Box.Procrun.SetMultiString(L"Options", {L"-Djava.util.logging.manager=org.apache.juli.ClassLoaderLogManager"});
  WriteBytes(Box.LoggingProperties(), "handlers = x\r\n");
  TSettingsForm& form = Open();
  EXPECT_FALSE(form.Pages.OwnVisible(form.CheckDebugMode));

  std::vector<BYTE> keys(256, 0);
  keys[VK_CONTROL] = 0x80;
  SetKeyboardState(keys.data());
  form.SelectPage(1);
  EXPECT_FALSE(form.Pages.OwnVisible(form.CheckDebugMode));  // only the first page reveals
  form.SelectPage(0);
  EXPECT_TRUE(form.Pages.OwnVisible(form.CheckDebugMode));
  EXPECT_TRUE(Shown(form.CheckDebugMode));
  EXPECT_TRUE(form.CheckDebugMode.Checked());
  EXPECT_TRUE(Shown(form.ButtonCreateHeapDump));
  EXPECT_TRUE(Shown(form.ButtonCreateThreadDump));
  keys[VK_CONTROL] = 0;
  SetKeyboardState(keys.data());

  // Switching it off deletes the file; it stays revealed and a new showing reads it again.
  form.CheckDebugMode.SetChecked(false);
  form.OkButton.Click();
  EXPECT_TRUE(Warnings().empty());
  EXPECT_FALSE(FileExists(Box.LoggingProperties()));
  form.Show();
  EXPECT_TRUE(form.Pages.OwnVisible(form.CheckDebugMode));
  EXPECT_FALSE(form.CheckDebugMode.Checked());
  form.CheckDebugMode.SetChecked(true);
  form.OkButton.Click();
  EXPECT_TRUE(FileExists(Box.LoggingProperties()));
}

TEST_F(SettingsDialog, JavaPageShowsTheRuntimeAndWhatItSays) {
  std::wstring root = Box.Files.Make(kJdk8);
  Box.Procrun.SetString(L"Jvm", root + L"\\jre\\bin\\client\\jvm.dll");
  TSettingsForm& form = Open();
  form.SelectPage(2);
  EXPECT_TRUE(EqualsNoCase(form.LabelJDKPath.Caption(), root));
  ASSERT_TRUE(TWorkerThread::WaitForAll(20000));
  EXPECT_TRUE(form.FJDKInfoLoaded);
  EXPECT_EQ(form.MemoJDKInfo.Caption(), L"Java runtime 17.0.9 (client VM)\r\nRuntime folder: " + root);

  // Once loaded, the page is not probed again.
  form.MemoJDKInfo.SetCaption(L"kept");
  form.SelectPage(0);
  form.SelectPage(2);
  EXPECT_EQ(TWorkerThread::LiveCount(), 0);
  EXPECT_EQ(form.MemoJDKInfo.Caption(), L"kept");
}

TEST_F(SettingsDialog, JavaPageWithoutRuntimeSaysSo) {
  Box.Procrun.SetString(L"Jvm", L"auto");
  TSettingsForm& form = Open();
  form.SelectPage(2);
  EXPECT_EQ(form.LabelJDKPath.Caption(), L"JDK not found");
  EXPECT_EQ(TWorkerThread::LiveCount(), 0);
}

TEST_F(SettingsDialog, ChangeButtonRunsTheChooserModallyAndReprobesAfterOk) {
  std::wstring jdk = Box.Files.Make(kJdk8);
  std::wstring jre = Box.Files.Make({L"jre17", false, false, {L"server"}});
  Box.Procrun.SetString(L"Jvm", jdk + L"\\jre\\bin\\server\\jvm.dll");
  TSettingsForm& form = Open();
  form.SelectPage(2);
  ASSERT_TRUE(TWorkerThread::WaitForAll(20000));

  // The chooser's path is typed over and OK pressed, all through its messages while it is modal.
  form.OnChooserCreated = [&](TChooseJDKForm& chooser) {
    chooser.Timer1.OnTimer = [&chooser, jre] {
      chooser.Timer1Timer();
      chooser.SetPath(jre);
      PostMessageW(chooser.Handle(), WM_COMMAND, MAKEWPARAM(chooser.OkButton.Id(), BN_CLICKED),
                   reinterpret_cast<LPARAM>(chooser.OkButton.Handle()));
    };
  };
  form.ChangeJDKButton.Click();
  EXPECT_TRUE(Warnings().empty());
  EXPECT_EQ(Box.Procrun.String(L"Jvm"), ToLower(jre) + L"\\bin\\server\\jvm.dll");
  ASSERT_TRUE(TWorkerThread::WaitForAll(20000));
  // The chosen path was written lower-cased; the root is the new runtime's.
  EXPECT_TRUE(EqualsNoCase(form.LabelJDKPath.Caption(), jre));
  EXPECT_TRUE(EqualsNoCase(form.MemoJDKInfo.Caption(), L"Java runtime 17.0.9 (server VM)\r\nRuntime folder: " + jre))
      << WideToUtf8(form.MemoJDKInfo.Caption());
}

TEST_F(SettingsDialog, MainWindowOpensOneDialogFromEachPlaceAndFollowsItsInterval) {
  Box.Manager.SetDword(L"RefreshTime", 5);
  TMainForm main(Instance(), TMainFormOptions{false, Box.Places.ManagerFolder});
  main.SettingsPlaces = Box.Places;
  EXPECT_EQ(main.SettingsForm(), nullptr);

  // The settings switch opens it when the main window is first activated.
  main.NeedToShowSettingsForm = true;
  SendMessageW(main.Handle(), WM_ACTIVATE, WA_ACTIVE, 0);
  TSettingsForm* dialog = main.SettingsForm();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->Visible());
  EXPECT_EQ(GetWindow(dialog->Handle(), GW_OWNER), main.Handle());
  // The button and the tray menu bring the same dialog back, with the values read again.
  dialog->EditCheckInterval.SetCaption(L"99");
  main.SettingsButton.Click();
  EXPECT_EQ(main.SettingsForm(), dialog);
  EXPECT_EQ(dialog->EditCheckInterval.Caption(), L"99");  // visible: only brought to the front
  dialog->Close();
  EXPECT_FALSE(dialog->Visible());
  main.SettingsMI.Click();
  EXPECT_EQ(main.SettingsForm(), dialog);
  EXPECT_TRUE(dialog->Visible());
  EXPECT_EQ(dialog->EditCheckInterval.Caption(), L"5");

  // A new interval reaches the main window's polling.
  dialog->EditCheckInterval.SetCaption(L"7");
  dialog->OkButton.Click();
  EXPECT_TRUE(Warnings().empty());
  EXPECT_FALSE(dialog->Visible());
  EXPECT_EQ(main.Model().CheckInterval(), 7000);
  EXPECT_EQ(Box.Manager.Dword(L"RefreshTime"), 7u);
}

// ---- the chooser

class Chooser : public SettingsDialog {
protected:
  std::unique_ptr<TChooseJDKForm> Make() { return std::make_unique<TChooseJDKForm>(Instance(), nullptr, Box.Places); }
};

TEST_F(Chooser, OpensOnTheCurrentRuntimeWithItsVmTypeSelected) {
  std::wstring root = Box.Files.Make(kJdk8);
  Box.Procrun.SetString(L"Jvm", root + L"\\jre\\bin\\client\\jvm.dll");
  auto chooser = Make();
  EXPECT_EQ(chooser->Caption(), L"Choose JRE/JDK");
  chooser->Timer1Timer();
  EXPECT_FALSE(chooser->Timer1.Enabled());
  EXPECT_TRUE(EqualsNoCase(chooser->EditJDKPath.Caption(), root));
  EXPECT_TRUE(chooser->JDKFound());
  EXPECT_EQ(chooser->MemoJDKInfo.Caption(), L"Java runtime 17.0.9 (server VM)\r\nRuntime folder: " + root);
  ASSERT_EQ(chooser->ComboJVM.Count(), 2);  // dtplugin holds no jvm.dll
  ASSERT_GE(chooser->ComboJVM.ItemIndex(), 0);
  EXPECT_EQ(chooser->ComboJVM.Item(chooser->ComboJVM.ItemIndex()), L"client");
  EXPECT_TRUE(chooser->OkButton.Enabled() && chooser->EditJDKPath.Enabled() && chooser->ComboJVM.Enabled());

  // A Jvm outside the listed folders selects nothing.
  Box.Procrun.SetString(L"Jvm", root + L"\\jre\\bin\\classic\\jvm.dll");
  auto other = Make();
  other->Timer1Timer();
  EXPECT_EQ(other->ComboJVM.Count(), 2);
  EXPECT_EQ(other->ComboJVM.ItemIndex(), -1);
}

TEST_F(Chooser, EveryPathChangeProbesAndSelectsServerAmongSeveral) {
  std::wstring root = Box.Files.Make(kJdk8);
  auto chooser = Make();
  chooser->Timer1Timer();  // no "Jvm": an empty path, whose probe fails
  EXPECT_FALSE(chooser->JDKFound());
  EXPECT_EQ(chooser->MemoJDKInfo.Caption(), L"Can not find JDK or JRE in this folder");

  chooser->SetPath(root.substr(0, root.size() - 1));  // one character short: not a runtime
  EXPECT_FALSE(chooser->JDKFound());
  EXPECT_EQ(chooser->ComboJVM.Count(), 0);
  chooser->SetPath(root);
  EXPECT_TRUE(chooser->JDKFound());
  ASSERT_EQ(chooser->ComboJVM.Count(), 2);
  EXPECT_EQ(chooser->ComboJVM.Item(chooser->ComboJVM.ItemIndex()), L"server");

  // OK without a selection refuses, and writes nothing.
  chooser->ComboJVM.SetItemIndex(-1);
  chooser->OkButtonClick();
  EXPECT_EQ(Warnings(), std::vector<std::wstring>{L"Path is not a JDK Root. Java executable was not found"});
  EXPECT_EQ(Box.Procrun.Type(L"Jvm"), static_cast<DWORD>(REG_NONE));

  // OK with "server" writes the lower-cased jvm.dll path.
  chooser->ComboJVM.SetItemIndex(chooser->ComboJVM.Item(0) == L"server" ? 0 : 1);
  chooser->OkButtonClick();
  EXPECT_EQ(chooser->ModalResult, IDOK);
  EXPECT_EQ(Box.Procrun.String(L"Jvm"), ToLower(root) + L"\\jre\\bin\\server\\jvm.dll");

  // After a failed probe OK refuses too.
  Boxes.Clear();
  chooser->SetPath(Box.Files.Dir() / L"nothing");
  chooser->OkButtonClick();
  EXPECT_EQ(Warnings(), std::vector<std::wstring>{L"Path is not a JDK Root. Java executable was not found"});
}

// A runtime with a "server" VM planted in \bin of the current drive and in inst\jre below the current folder: a
// "Jvm" without an absolute root opens the chooser on an empty path, and neither that nor a typed path that is
// not absolute runs either java.exe; OK then stores nothing. The Java page says "JDK not found" for each.
TEST_F(Chooser, AnEmptyOrRelativePathRunsNothingAndNothingIsStored) {
  TDriveRootPlant plant;
  plant.PlantProgram(L"bin\\java.exe", L"StandinJava.exe");
  plant.PlantBytes(L"bin\\server\\jvm.dll", "MZ");
  plant.PlantProgram(L"inst\\jre\\bin\\java.exe", L"StandinJava.exe", true);
  plant.PlantBytes(L"inst\\jre\\bin\\server\\jvm.dll", "MZ", true);
  const std::wstring cannot = L"Can not find JDK or JRE in this folder";
  auto expectNothingFound = [&](TChooseJDKForm& chooser) {
    EXPECT_FALSE(chooser.JDKFound());
    EXPECT_EQ(chooser.MemoJDKInfo.Caption(), cannot);
    EXPECT_EQ(chooser.ComboJVM.Count(), 0);
    EXPECT_TRUE(chooser.DllPaths().empty());
  };

  for (const wchar_t* jvm : {L"auto", L"..\\..", L"\\bin\\server\\jvm.dll", L"inst\\jre\\bin\\server\\jvm.dll"}) {
    SCOPED_TRACE(WideToUtf8(jvm));
    Box.Procrun.SetString(L"Jvm", jvm);
    auto chooser = Make();
    chooser->Timer1Timer();
    EXPECT_EQ(chooser->EditJDKPath.Caption(), L"");
    expectNothingFound(*chooser);
    TSettingsForm& form = Open();
    form.SelectPage(2);
    EXPECT_EQ(form.LabelJDKPath.Caption(), L"JDK not found");
    EXPECT_EQ(TWorkerThread::LiveCount(), 0);
    Form.reset();
  }

  Box.Procrun.Delete(L"Jvm");
  auto chooser = Make();
  chooser->Timer1Timer();
  for (const wchar_t* typed : {L"inst\\jre", L".\\inst\\jre", L"\\", L"\\inst\\..", L"C:", L"C:inst\\jre", L""}) {
    SCOPED_TRACE(WideToUtf8(typed));
    Boxes.Clear();
    chooser->SetPath(L"x");  // a change each time
    chooser->SetPath(typed);
    expectNothingFound(*chooser);
    chooser->OkButtonClick();
    EXPECT_EQ(Warnings(), std::vector<std::wstring>{L"Path is not a JDK Root. Java executable was not found"});
    EXPECT_EQ(Box.Procrun.Type(L"Jvm"), static_cast<DWORD>(REG_NONE));
  }
  // The same runtime named by its absolute path is found (so the plants would have answered).
  chooser->SetPath(plant.CurrentFolder() + L"\\inst\\jre");
  EXPECT_TRUE(chooser->JDKFound());
  EXPECT_EQ(chooser->ComboJVM.Count(), 1);
}

TEST_F(Chooser, UseDefaultPointsToTheJreBesideTheManager) {
  std::wstring jre = Box.Files.Make({L"jre", false, false, {L"server"}});
  auto chooser = Make();
  chooser->Timer1Timer();
  chooser->DefaultButtonClick();
  EXPECT_TRUE(EqualsNoCase(chooser->EditJDKPath.Caption(), jre));
  EXPECT_TRUE(chooser->JDKFound());
  EXPECT_EQ(chooser->ComboJVM.ItemIndex(), 0);
}

}  // namespace
