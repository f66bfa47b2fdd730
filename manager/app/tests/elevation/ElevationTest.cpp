// Elevation and the restricted mode. A manager started with the limited half of the token (RunLimited.exe) shows
// the restricted mode, and its Admin Mode starts the elevated copy, which passes the single-instance check, and ends
// the first. The window's details are checked in this test program run again with the limited token.
// Holds the CTest lock "otmanager_instance": the single-instance mutex and the stop event are shared by every
// manager in the Wine session.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <functional>
#include <memory>
#include <tuple>
#include <string>
#include <vector>

#include "Application.h"
#include "FileUtils.h"
#include "Handles.h"
#include "ProgramWindows.h"
#include "TestSupport.h"
#include "TextEncoding.h"
#include "app/AppDataModule.h"
#include "app/MainForm.h"
#include "elevation/UACUtils.h"
#include "localisation/Language.h"
#include "localisation/ResourceStrings.h"
#include "resources/MainFormIds.h"

namespace {

constexpr DWORD kTimeoutMs = 30000;

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

std::wstring OwnPath() { return ExecutablePath(); }

// WM_GETTEXT works across processes where GetWindowTextW reads only captions.
std::wstring ControlText(HWND dialog, int id) {
  wchar_t text[256] = {};
  SendMessageW(GetDlgItem(dialog, id), WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text));
  return text;
}

// The main windows of running OtManager.exe processes (other test programs make main windows too): (window,
// process id).
std::vector<std::pair<HWND, DWORD>> ManagerWindows() {
  return ProgramDialogs(L"OtManager.exe", L"Ostrel Server Manager", IDC_MAIN_BACKUP_BUTTON);
}

// A main window with its data module and no background threads, translated like the program's.
struct TWindow {
  TWindow() : Data(Instance()) {
    AppDataModule = &Data;
    Form = std::make_unique<TMainForm>(Instance(), TMainFormOptions{false, _dir.Path() + L"\\manager\\"});
    AppDataModule = nullptr;
    ResourceStrings().TranslateForm(*Form);
  }
  TTempDir _dir;
  TAppDataModule Data;
  std::unique_ptr<TMainForm> Form;
};

// Records BCM_SETSHIELD sent to a button.
LRESULT CALLBACK RecordShield(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
  if (message == BCM_SETSHIELD) *reinterpret_cast<int*>(data) = lParam ? 1 : 0;
  return DefSubclassProc(window, message, wParam, lParam);
}

struct TMenuEntry {
  std::wstring caption;
  bool enabled;
  bool picture;
};

std::vector<TMenuEntry> MenuEntries(TMainForm& form) {
  form.PopupMenuPopup();
  TUniqueMenu menu = form.PopupMenu.Build();
  std::vector<TMenuEntry> entries;
  for (int i = 0; i < GetMenuItemCount(menu.get()); ++i) {
    wchar_t caption[128] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STATE | MIIM_STRING | MIIM_BITMAP;
    info.dwTypeData = caption;
    info.cch = static_cast<UINT>(std::size(caption));
    GetMenuItemInfoW(menu.get(), static_cast<UINT>(i), TRUE, &info);
    entries.push_back({caption, (info.fState & MFS_DISABLED) == 0, info.hbmpItem != nullptr});
  }
  return entries;
}

const TMenuEntry* FindEntry(const std::vector<TMenuEntry>& entries, const std::wstring& caption) {
  for (const TMenuEntry& entry : entries)
    if (entry.caption == caption) return &entry;
  return nullptr;
}

class Elevation : public testing::Test {
protected:
  static void SetUpTestSuite() {
    Application().Initialize();
    LoadBuiltInStrings();
  }
};

}  // namespace

TEST_F(Elevation, RunElevatedAsksForTheRunasVerbWithTheElevateSwitch) {
  EXPECT_EQ(ElevatedParameters(L""), L"/elevate ");
  EXPECT_EQ(ElevatedParameters(L"/settings"), L"/elevate /settings");

  // A declined prompt: the launch fails, and the copy goes on running without a message.
  std::vector<std::wstring> seen;
  ULONG mask = 0;
  int show = 0;
  HWND owner = reinterpret_cast<HWND>(1);
  auto realLaunch = TUACUtils::Launch;
  TUACUtils::Launch = [&](SHELLEXECUTEINFOW& info) {
    seen = {info.lpVerb, info.lpFile, info.lpParameters, info.lpDirectory ? info.lpDirectory : L"<none>"};
    mask = info.fMask;
    show = info.nShow;
    owner = info.hwnd;
    SetLastError(ERROR_CANCELLED);
    return false;
  };
  TUACUtils::RunElevated(L"/settings", nullptr);
  TUACUtils::Launch = realLaunch;
  EXPECT_EQ(seen, (std::vector<std::wstring>{L"runas", OwnPath(), L"/elevate /settings", L"<none>"}));
  EXPECT_EQ(mask, static_cast<ULONG>(SEE_MASK_NOCLOSEPROCESS | SEE_MASK_UNICODE));
  EXPECT_EQ(show, SW_SHOWNORMAL);
  EXPECT_EQ(owner, nullptr);
  EXPECT_FALSE(Application().Terminated());
}

TEST_F(Elevation, AnElevatedManagerHasNoAdminMode) {
  ASSERT_TRUE(TUACUtils::IsElevated()) << "Wine runs every process elevated";
  TWindow window;
  TMainForm& form = *window.Form;
  int shield = -1;
  ASSERT_TRUE(SetWindowSubclass(form.BackupButton.Handle(), RecordShield, 1, reinterpret_cast<DWORD_PTR>(&shield)));
  form.Show();
  EXPECT_TRUE(form.ApplicationElevated);
  EXPECT_FALSE(form.FullControlMI.Visible());
  EXPECT_EQ(form.BackupButton.Caption(), L"Backup Data");
  EXPECT_EQ(form.BackupButton.Action(), &form.BackupAction);
  EXPECT_EQ(shield, -1) << "no shield";
  EXPECT_EQ(FindEntry(MenuEntries(form), L"Admin Mode"), nullptr);
  RemoveWindowSubclass(form.BackupButton.Handle(), RecordShield, 1);
}

TEST_F(Elevation, AWindowInAProcessWithoutElevationIsRestricted) {
  // This program again, with the limited token, running the test below.
  const std::wstring commandLine =
      LimitedCommandLine(OwnPath(), L"--gtest_also_run_disabled_tests --gtest_filter=LimitedProcess.*");
  EXPECT_EQ(RunAndWait(commandLine, 120000), 0u);
}

TEST(LimitedProcess, DISABLED_RestrictedModeAtCreationAndShowing) {
  Application().Initialize();
  LoadBuiltInStrings();
  ASSERT_FALSE(TUACUtils::IsElevated()) << "started with the limited token";
  TWindow window;
  TMainForm& form = *window.Form;

  // At creation: the service commands and the backup disabled, the shield loaded for Admin Mode.
  EXPECT_FALSE(form.ApplicationElevated);
  for (const TControl* control : {static_cast<const TControl*>(&form.StartButton),
                                  static_cast<const TControl*>(&form.StopButton),
                                  static_cast<const TControl*>(&form.RestartButton),
                                  static_cast<const TControl*>(&form.InstallButton)})
    EXPECT_FALSE(control->Enabled()) << WideToUtf8(control->Name());
  for (const TAction* action : {&form.StartAction, &form.StopAction, &form.RestartAction, &form.BackupAction})
    EXPECT_FALSE(action->Enabled()) << WideToUtf8(action->Name());
  EXPECT_EQ(ImageList_GetImageCount(form.UACImageList.Handle()), 1);
  EXPECT_EQ(form.FullControlAction.ImageIndex(), 0);
  EXPECT_TRUE(form.FullControlMI.Visible());

  // Showing: the button beside Settings becomes Admin Mode with the shield.
  int shield = -1;
  ASSERT_TRUE(SetWindowSubclass(form.BackupButton.Handle(), RecordShield, 1, reinterpret_cast<DWORD_PTR>(&shield)));
  form.Model().ServiceStates[0] = SERVICE_STOPPED;
  form.Model().ServiceStates[1] = SERVICE_RUNNING;
  form.Show();
  EXPECT_EQ(form.BackupButton.Caption(), L"Admin Mode");
  EXPECT_TRUE(form.BackupButton.Enabled());
  EXPECT_EQ(form.BackupButton.Action(), &form.FullControlAction);
  EXPECT_EQ(shield, 1);
  RemoveWindowSubclass(form.BackupButton.Handle(), RecordShield, 1);
  EXPECT_EQ(form.StatusBar.Caption(), L"Ostrel Server is stopped");
  EXPECT_FALSE(form.StartButton.Enabled()) << "a stopped server, yet no start without elevation";

  // The tray menu: Admin Mode with its picture; the service entries and the backup disabled whatever the state.
  for (int state : {SERVICE_STOPPED, SERVICE_RUNNING}) {
    SCOPED_TRACE(state);
    form.Model().ServiceStates[0] = state;
    std::vector<TMenuEntry> entries = MenuEntries(form);
    const TMenuEntry* admin = FindEntry(entries, L"Admin Mode");
    ASSERT_NE(admin, nullptr);
    EXPECT_TRUE(admin->enabled);
    EXPECT_TRUE(admin->picture);
    for (const wchar_t* caption :
         {L"Start Ostrel Server", L"Stop Ostrel Server", L"Restart Ostrel Server", L"Backup Data"}) {
      const TMenuEntry* entry = FindEntry(entries, caption);
      ASSERT_NE(entry, nullptr) << WideToUtf8(caption);
      EXPECT_FALSE(entry->enabled) << WideToUtf8(caption);
    }
  }
}

TEST_F(Elevation, AdminModeStartsTheElevatedCopyAndEndsTheFirst) {
  ASSERT_TRUE(ManagerWindows().empty()) << "no manager left by another test";
  // Whatever happens, no manager outlives the test.
  struct TEndManagers {
    ~TEndManagers() {
      for (auto [window, id] : ManagerWindows()) TTestProcess end(id);
    }
  } endManagers;
  TTestProcess limited(LimitedCommandLine(TestBinPath(L"OtManager.exe")));
  // The one manager's main window once it shows: (window, process id).
  auto shownManager = [](HWND& window, DWORD& id) {
    auto windows = ManagerWindows();
    if (windows.size() != 1 || !IsWindowVisible(windows[0].first)) return false;
    std::tie(window, id) = windows[0];
    return true;
  };
  HWND first = nullptr;
  DWORD firstId = 0;
  ASSERT_TRUE(WaitFor([&] {
    return shownManager(first, firstId) && ControlText(first, IDC_MAIN_BACKUP_BUTTON) == L"Admin Mode";
  })) << "the restricted manager shows";
  for (int id : {IDC_MAIN_START_BUTTON, IDC_MAIN_STOP_BUTTON, IDC_MAIN_RESTART_BUTTON, IDC_MAIN_INSTALL_BUTTON})
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(first, id))) << id;
  HWND adminButton = GetDlgItem(first, IDC_MAIN_BACKUP_BUTTON);
  EXPECT_TRUE(IsWindowEnabled(adminButton));

  // This test holds the single-instance mutex too, so the new copy runs only by its elevate switch, whenever the
  // first copy lets go of the mutex.
  TUniqueHandleNull instanceMutex(CreateMutexW(nullptr, FALSE, L"Tarnholt Server Manager"));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "the first copy holds it";

  PostMessageW(first, WM_COMMAND, MAKEWPARAM(IDC_MAIN_BACKUP_BUTTON, BN_CLICKED),
               reinterpret_cast<LPARAM>(adminButton));
  ASSERT_TRUE(limited.Ended(kTimeoutMs)) << "the first copy ends";
  EXPECT_EQ(limited.ExitCode(), 0u);

  HWND second = nullptr;
  DWORD secondId = 0;
  ASSERT_TRUE(WaitFor([&] { return shownManager(second, secondId); })) << "the new copy runs with its window shown";
  TTestProcess elevated(secondId);
  EXPECT_NE(secondId, firstId);
  // Wine's "runas" starts the new copy with the caller's token, so under Wine it is restricted again; on Windows
  // the elevation prompt gives it the full token.
  std::wstring button = ControlText(second, IDC_MAIN_BACKUP_BUTTON);
  EXPECT_TRUE(button == L"Backup Data" || button == L"Admin Mode") << WideToUtf8(button);
}
