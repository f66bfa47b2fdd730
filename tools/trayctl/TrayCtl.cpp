// Drives the running OtManager the way the shell and the user do, for the demo's screenshots:
//   TrayCtl open    a double click on the tray icon (shows the main window)
//   TrayCtl menu    a right click on the tray icon, with the pointer near the screen's bottom-right corner
//   TrayCtl about   the tray menu's About item
//   TrayCtl details the tray menu's Server Details item (opens Server Details)
//   TrayCtl escape  closes an open tray menu
//   TrayCtl start        the main window's Start button (starts the selected service with the progress dialog)
//   TrayCtl stop         the main window's Stop button (stops the selected service with the progress dialog)
//   TrayCtl settings     the main window's Settings button (opens the settings dialog)
//   TrayCtl page N       selects the settings dialog's tree item N (0 to 3), as a click on it does
//   TrayCtl chooser      the Java page's "Change JRE/JDK" button (opens the chooser)
//   TrayCtl close NAME   closes the window captioned NAME ("Choose JRE/JDK", "Settings")
//   TrayCtl backup       the main window's Backup Data button
//   TrayCtl heapdump     the settings dialog's "Create Heap Dump" button
//   TrayCtl threaddump   the settings dialog's "Create Thread Dump" button
//   TrayCtl wait CAPTION FILE  waits up to 60 s for the dialog (or message box) captioned CAPTION to show, then
//                              creates the empty FILE (run through explorer, TrayCtl's end cannot be waited for)
//   TrayCtl closewindow TITLE  closes the top-level window titled TITLE of any kind (a file browser window, say)
//   TrayCtl press CAPTION ID   a click on button ID of the dialog (or message box) captioned CAPTION
//   TrayCtl save CAPTION PATH  types PATH into the file name of the save dialog CAPTION and confirms it
// Exit code 0 on success, 1 when no manager window (or no open menu) was found in time.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#include "resources/MainFormIds.h"
#include "resources/SettingsFormIds.h"

namespace {

// The tray icon's callback message of the manager's main window.
constexpr UINT kTrayCallback = WM_APP + 0x100;
constexpr wchar_t kApplicationClass[] = L"OtApplicationWindow";
// The file name field of the save dialog: edt1 of dlgs.h in the old look, cmb13 in the Explorer look.
constexpr int kFileNameEditId = 0x480;
constexpr int kFileNameComboId = 0x47c;

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

// The manager's main window: a dialog owned by the manager's application window.
HWND FindMainWindow() {
  HWND found = nullptr;
  EnumWindows(
      [](HWND window, LPARAM context) -> BOOL {
        HWND owner = GetWindow(window, GW_OWNER);
        if (ClassOf(window) != L"#32770" || !owner || ClassOf(owner) != kApplicationClass) return TRUE;
        *reinterpret_cast<HWND*>(context) = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

HWND FindOpenMenu() {
  HWND found = nullptr;
  EnumWindows(
      [](HWND window, LPARAM context) -> BOOL {
        if (ClassOf(window) != L"#32768" || !IsWindowVisible(window)) return TRUE;
        *reinterpret_cast<HWND*>(context) = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

template <typename Find>
HWND WaitFor(Find find, DWORD timeoutMs = 10000) {
  for (DWORD waited = 0;; waited += 100) {
    if (HWND window = find()) return window;
    if (waited >= timeoutMs) return nullptr;
    Sleep(100);
  }
}

void Keys(HWND menu, std::initializer_list<WPARAM> keys) {
  for (WPARAM key : keys) {
    PostMessageW(menu, WM_KEYDOWN, key, 0);
    Sleep(100);
  }
}

HWND OpenMenu(HWND main) {
  SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 40, GetSystemMetrics(SM_CYSCREEN) - 20);
  PostMessageW(main, kTrayCallback, 1, WM_RBUTTONUP);
  return WaitFor(FindOpenMenu);
}

// A dialog of this desktop with the given caption.
HWND FindDialog(const std::wstring& caption) {
  HWND found = FindWindowW(L"#32770", caption.c_str());
  return found && IsWindowVisible(found) ? found : nullptr;
}

// Clicks a button of another process's dialog the way the button itself reports a click.
void Click(HWND dialog, int id) {
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

bool SelectTreeItem(int index) {
  HWND dialog = WaitFor([] { return FindDialog(L"Settings"); });
  if (!dialog) return false;
  HWND tree = GetDlgItem(dialog, IDC_SETTINGS_TREE_MENU);
  auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
  for (int i = 0; i < index && item; ++i)
    item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)));
  return item && SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"press" && argc == 4) {
    std::wstring caption = argv[2];
    HWND dialog = WaitFor([&caption] { return FindDialog(caption); });
    if (!dialog) return 1;
    Click(dialog, _wtoi(argv[3]));
    return 0;
  }
  if (command == L"wait" && argc == 4) {
    std::wstring caption = argv[2];
    if (!WaitFor([&caption] { return FindDialog(caption); }, 60000)) return 1;
    HANDLE file = CreateFileW(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    CloseHandle(file);
    return 0;
  }
  if (command == L"closewindow" && argc == 3) {
    std::wstring title = argv[2];
    HWND window = WaitFor([&title] { return FindWindowW(nullptr, title.c_str()); });
    if (window) PostMessageW(window, WM_CLOSE, 0, 0);
    return window ? 0 : 1;
  }
  if (command == L"save" && argc == 4) {
    std::wstring caption = argv[2];
    HWND dialog = WaitFor([&caption] { return FindDialog(caption); });
    if (!dialog) return 1;
    // The old look has an edit field; the Explorer look (which Wine shows either way) a combo box.
    if (!SetDlgItemTextW(dialog, kFileNameEditId, argv[3]) && !SetDlgItemTextW(dialog, kFileNameComboId, argv[3]))
      return 1;
    Click(dialog, IDOK);
    return 0;
  }
  HWND main = WaitFor(FindMainWindow);
  if (!main) {
    fwprintf(stderr, L"no OtManager window\n");
    return 1;
  }
  if (command == L"open") {
    PostMessageW(main, kTrayCallback, 1, WM_LBUTTONDBLCLK);
    return 0;
  }
  if (command == L"menu") return OpenMenu(main) ? 0 : 1;
  if (command == L"escape") {
    HWND menu = FindOpenMenu();
    if (menu) Keys(menu, {VK_ESCAPE});
    return menu ? 0 : 1;
  }
  if (command == L"about") {
    HWND menu = FindOpenMenu();
    if (!menu) menu = OpenMenu(main);
    if (!menu) return 1;
    // From the bottom: Exit, a separator, About.
    Keys(menu, {VK_UP, VK_UP, VK_RETURN});
    return 0;
  }
  if (command == L"details") {
    HWND menu = FindOpenMenu();
    if (!menu) menu = OpenMenu(main);
    if (!menu) return 1;
    // From the bottom: Exit, a separator, About, Server Details.
    Keys(menu, {VK_UP, VK_UP, VK_UP, VK_RETURN});
    return WaitFor([] { return FindDialog(L"Server Details"); }) ? 0 : 1;
  }
  if (command == L"start" || command == L"stop") {
    // Posted, as every click here: the click runs the modal progress dialog, which a sent message would wait for.
    Click(main, command == L"start" ? IDC_MAIN_START_BUTTON : IDC_MAIN_STOP_BUTTON);
    return 0;
  }
  if (command == L"settings") {
    Click(main, IDC_MAIN_SETTINGS_BUTTON);
    return WaitFor([] { return FindDialog(L"Settings"); }) ? 0 : 1;
  }
  if (command == L"page" && argc > 2) return SelectTreeItem(_wtoi(argv[2])) ? 0 : 1;
  if (command == L"chooser") {
    HWND dialog = FindDialog(L"Settings");
    if (!dialog) return 1;
    Click(dialog, IDC_SETTINGS_CHANGE_JDK_BUTTON);
    return WaitFor([] { return FindDialog(L"Choose JRE/JDK"); }) ? 0 : 1;
  }
  if (command == L"close" && argc > 2) {
    HWND dialog = FindDialog(argv[2]);
    if (dialog) PostMessageW(dialog, WM_CLOSE, 0, 0);
    return dialog ? 0 : 1;
  }
  if (command == L"backup") {
    Click(main, IDC_MAIN_BACKUP_BUTTON);
    return 0;
  }
  if (command == L"heapdump" || command == L"threaddump") {
    HWND dialog = FindDialog(L"Settings");
    if (!dialog) return 1;
    // The buttons are hidden until Ctrl reveals them; a click reaches a hidden button's command all the same.
    int button = command == L"heapdump" ? IDC_SETTINGS_BUTTON_CREATE_HEAP_DUMP : IDC_SETTINGS_BUTTON_CREATE_THREAD_DUMP;
    Click(dialog, button);
    return 0;
  }
  fwprintf(stderr, L"usage: TrayCtl open|menu|about|details|escape|start|stop|settings|page N|chooser|close NAME|backup|"
                   L"heapdump|threaddump | wait CAPTION FILE | press CAPTION ID | save CAPTION PATH\n");
  return 2;
}
