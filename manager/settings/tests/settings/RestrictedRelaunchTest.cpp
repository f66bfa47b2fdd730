// A manager started with a standard user's token and the settings switch shows the settings dialog restricted;
// its "Change Settings" starts the elevated manager, which opens the dialog again, and the first copy ends.
// Holds the CTest lock "otmanager_instance", as every test that runs OtManager.exe.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "ProgramWindows.h"
#include "TestSupport.h"
#include "resources/SettingsFormIds.h"

namespace {

constexpr DWORD kTimeoutMs = 30000;

// The visible settings dialogs of OtManager.exe processes: (window, process id).
std::vector<std::pair<HWND, DWORD>> SettingsDialogs() {
  std::vector<std::pair<HWND, DWORD>> visible;
  for (auto dialog : ProgramDialogs(L"OtManager.exe", L"Settings", IDC_SETTINGS_TREE_MENU))
    if (IsWindowVisible(dialog.first)) visible.push_back(dialog);
  return visible;
}

TEST(RestrictedSettings, ChangeSettingsStartsTheElevatedManagerWithTheDialogAndEndsThisOne) {
  ASSERT_TRUE(SettingsDialogs().empty()) << "no manager left by another test";
  struct TEndManagers {
    ~TEndManagers() {
      for (auto [window, id] : SettingsDialogs()) TTestProcess end(id);
    }
  } endManagers;

  TTestProcess limited(LimitedCommandLine(TestBinPath(L"OtManager.exe"), L"/settings"));

  std::pair<HWND, DWORD> first{};
  ASSERT_TRUE(WaitFor([&] {
    auto dialogs = SettingsDialogs();
    if (dialogs.size() != 1 || IsWindowEnabled(GetDlgItem(dialogs[0].first, IDC_SETTINGS_EDIT_JAVA_MAX_MEM)))
      return false;
    first = dialogs[0];
    return true;
  })) << "the restricted manager shows its settings dialog, editing disabled";
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(first.first, IDC_SETTINGS_CHECK_WEB_SERVICE_AUTOSTART)));
  HWND ok = GetDlgItem(first.first, IDC_SETTINGS_OK_BUTTON);
  EXPECT_TRUE(IsWindowEnabled(ok));
  // Read from the other process: the OK button offers the elevated manager.
  wchar_t okCaption[64] = {};
  GetWindowTextW(ok, okCaption, 64);
  EXPECT_STREQ(okCaption, L"Change Settings");

  PostMessageW(first.first, WM_COMMAND, MAKEWPARAM(IDC_SETTINGS_OK_BUTTON, BN_CLICKED), reinterpret_cast<LPARAM>(ok));
  // RunLimited waits for the manager it started and passes on its exit code.
  ASSERT_TRUE(limited.Ended(kTimeoutMs)) << "the first copy ends";

  std::pair<HWND, DWORD> second{};
  ASSERT_TRUE(WaitFor([&] {
    auto dialogs = SettingsDialogs();
    if (dialogs.size() != 1) return false;
    second = dialogs[0];
    return true;
  })) << "the new copy opens the settings dialog";
  EXPECT_NE(second.second, first.second);
}

}  // namespace
