// A manager started with a standard user's token and the settings switch shows the settings dialog restricted;
// its "Change Settings" starts the elevated manager, which opens the dialog again, and the first copy ends.
// Holds the CTest lock "otmanager_instance", as every test that runs OtManager.exe.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "Handles.h"
#include "TestSupport.h"
#include "TextEncoding.h"
#include "resources/SettingsFormIds.h"

namespace {

constexpr DWORD kTimeoutMs = 30000;

bool WaitFor(const std::function<bool()>& condition) {
  for (DWORD waited = 0; waited < kTimeoutMs; waited += 50) {
    if (condition()) return true;
    Sleep(50);
  }
  return condition();
}

std::wstring ProgramOf(DWORD processId) {
  TUniqueHandleNull process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  wchar_t path[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  if (!process || !QueryFullProcessImageNameW(process.get(), 0, path, &size)) return {};
  return path;
}

// The visible settings dialogs of OtManager.exe processes: (window, process id).
std::vector<std::pair<HWND, DWORD>> SettingsDialogs() {
  std::vector<std::pair<HWND, DWORD>> found;
  EnumWindows(
      [](HWND window, LPARAM context) -> BOOL {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        wchar_t className[64] = {}, caption[64] = {};
        GetClassNameW(window, className, 64);
        GetWindowTextW(window, caption, 64);
        if (std::wstring(className) == L"#32770" && std::wstring(caption) == L"Settings" && IsWindowVisible(window) &&
            GetDlgItem(window, IDC_SETTINGS_TREE_MENU) && ProgramOf(process).ends_with(L"\\OtManager.exe"))
          reinterpret_cast<std::vector<std::pair<HWND, DWORD>>*>(context)->emplace_back(window, process);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// Ends a process of an OtManager.exe that a test leaves running.
void End(DWORD id) {
  TUniqueHandleNull process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
  if (!process) return;
  TerminateProcess(process.get(), 1);
  WaitForSingleObject(process.get(), 5000);
}

TEST(RestrictedSettings, ChangeSettingsStartsTheElevatedManagerWithTheDialogAndEndsThisOne) {
  ASSERT_TRUE(SettingsDialogs().empty()) << "no manager left by another test";
  struct TEndManagers {
    ~TEndManagers() {
      for (auto [window, id] : SettingsDialogs()) End(id);
    }
  } endManagers;

  std::wstring commandLine =
      L"\"" + TestBinPath(L"RunLimited.exe") + L"\" \"" + TestBinPath(L"OtManager.exe") + L"\" /settings";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  TUniqueHandleNull limited(pi.hProcess), thread(pi.hThread);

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
  ASSERT_EQ(WaitForSingleObject(limited.get(), kTimeoutMs), WAIT_OBJECT_0) << "the first copy ends";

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
