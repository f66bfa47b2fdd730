// The real OtManager.exe under Wine, driven from outside through its tray callback the way the shell drives it.
// Holds the CTest lock "otmanager_instance": the single-instance mutex and the stop event are shared by every
// manager in the Wine session.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Handles.h"
#include "TestSupport.h"
#include "TextEncoding.h"
#include "resources/MainFormIds.h"

namespace {

constexpr DWORD kTimeoutMs = 30000;
// The tray icon's callback message (the form layer's TTrayIcon::kCallbackMessage).
constexpr UINT kTrayCallback = WM_APP + 0x100;

bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs = kTimeoutMs) {
  for (DWORD waited = 0; waited < timeoutMs; waited += 50) {
    if (condition()) return true;
    Sleep(50);
  }
  return condition();
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

// WM_GETTEXT works across processes where GetWindowTextW reads only captions.
std::wstring ControlText(HWND dialog, int id) {
  wchar_t text[1024] = {};
  SendMessageW(GetDlgItem(dialog, id), WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text));
  return text;
}

// The first top-level window of a process with the given class (and caption, unless empty), visible or not.
HWND FindWindowOf(DWORD processId, const std::wstring& className, const std::wstring& caption = {}) {
  struct TSearch {
    DWORD id;
    const std::wstring& className;
    const std::wstring& caption;
    HWND found;
  } search{processId, className, caption, nullptr};
  EnumWindows(
      [](HWND window, LPARAM context) -> BOOL {
        auto* s = reinterpret_cast<TSearch*>(context);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner != s->id || ClassOf(window) != s->className) return TRUE;
        wchar_t text[256] = {};
        GetWindowTextW(window, text, 256);
        if (!s->caption.empty() && text != s->caption) return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::wstring NetBiosName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = static_cast<DWORD>(std::size(name));
  return GetComputerNameExW(ComputerNameNetBIOS, name, &size) ? name : L"";
}

}  // namespace

TEST(TrayProcess, BackgroundStartShowsTheWindowFromTheTrayAndExitEndsTheManager) {
  std::wstring commandLine = L"\"" + TestBinPath(L"OtManager.exe") + L"\" /background";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  TUniqueHandleNull process(pi.hProcess), thread(pi.hThread);
  struct TEnd {
    HANDLE process;
    ~TEnd() {
      if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, 5000);
      }
    }
  } end{process.get()};

  HWND main = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    main = FindWindowOf(pi.dwProcessId, L"#32770", L"Ostrel Server Manager");
    return main && ControlText(main, IDC_MAIN_TNTLABEL4) == L"Ostrel Server Manager";
  })) << "the main window exists, translated";
  Sleep(300);
  EXPECT_FALSE(IsWindowVisible(main)) << "hidden at start with the background switch";
  EXPECT_EQ(ControlText(main, IDC_MAIN_EDIT_HOST), L"<Unknown>");

  // A double click on the tray icon: the first showing fills the host and address fields.
  SendMessageW(main, kTrayCallback, 1, WM_LBUTTONDBLCLK);
  ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(main) != FALSE; }));
  EXPECT_EQ(ControlText(main, IDC_MAIN_EDIT_HOST), NetBiosName());
  EXPECT_NE(ControlText(main, IDC_MAIN_MEMO_IP_ADDRESSES), L"<Unknown>");
  EXPECT_EQ(GetWindow(main, GW_OWNER) != nullptr, true) << "owned, so the window has no taskbar button";

  // The close box hides it; the manager keeps running in the tray.
  SendMessageW(main, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(main); }));
  EXPECT_EQ(WaitForSingleObject(process.get(), 500), static_cast<DWORD>(WAIT_TIMEOUT));

  // The tray menu opens on a right click; its last item, Exit, ends the manager.
  PostMessageW(main, kTrayCallback, 1, WM_RBUTTONUP);
  HWND menu = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    menu = FindWindowOf(pi.dwProcessId, L"#32768");
    return menu && IsWindowVisible(menu);
  })) << "the tray menu shows";
  PostMessageW(menu, WM_KEYDOWN, VK_UP, 0);
  PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
  ASSERT_EQ(WaitForSingleObject(process.get(), kTimeoutMs), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD code = 1;
  GetExitCodeProcess(process.get(), &code);
  EXPECT_EQ(code, 0u);
}
