// The manager's end, on the real OtManager.exe under Wine: whatever it shows when the installer's stop event
// arrives (or Exit is chosen from the tray), the process ends within 5 s, the server's service keeps the state it
// had, and nothing is written (no backup, no dump). Holds the CTest locks of the manager's instance (the mutex and
// the stop event are shared by every manager in the Wine session) and of the real "Tomcat9" service.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Handles.h"
#include "InstallContract.h"
#include "ProgramWindows.h"
#include "ServiceFixture.h"
#include "TestSupport.h"
#include "TextEncoding.h"
#include "resources/ChooseJDKFormIds.h"
#include "resources/MainFormIds.h"
#include "resources/SettingsFormIds.h"

namespace {

constexpr wchar_t kStopEventName[] = L"Global\\TarnholtEventStopSvcMgr";
// The bound of the end, generous for a loaded machine: the manager should end within one turn of its loop.
constexpr DWORD kEndMs = 5000;
constexpr DWORD kShowMs = 30000;
// The tray icon's callback message (the form layer's TTrayIcon::kCallbackMessage).
constexpr UINT kTrayCallback = WM_APP + 0x100;

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

std::wstring CaptionOf(HWND window) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return text;
}

// The first visible top-level window of the process that `match` accepts.
HWND VisibleWindowOf(DWORD processId, const std::function<bool(HWND)>& match) {
  struct TSearch {
    DWORD id;
    const std::function<bool(HWND)>& match;
    HWND found;
  } search{processId, match, nullptr};
  EnumWindows(
      [](HWND window, LPARAM context) -> BOOL {
        auto* s = reinterpret_cast<TSearch*>(context);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner != s->id || !IsWindowVisible(window) || !s->match(window)) return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND DialogOf(DWORD processId, const std::wstring& caption) {
  return VisibleWindowOf(processId, [&](HWND w) { return ClassOf(w) == L"#32770" && CaptionOf(w) == caption; });
}

// The visible top-level windows of a process, as "class 'caption'" lines, for failure messages.
std::string VisibleWindowsOf(DWORD processId) {
  std::string text;
  VisibleWindowOf(processId, [&](HWND w) {
    text += WideToUtf8(ClassOf(w)) + " '" + WideToUtf8(CaptionOf(w)) + "'\n";
    return false;
  });
  return text;
}

// Waits for a window to show; null when it did not in time.
HWND WaitForWindow(const std::function<HWND()>& find, DWORD timeoutMs = kShowMs) {
  HWND found = nullptr;
  WaitFor([&] { return (found = find()) != nullptr; }, timeoutMs);
  return found;
}

// A click on a button of another process's dialog, as the button itself reports it. Posted: the click may run a
// modal loop, which a sent message would wait for.
void Click(HWND dialog, int id) {
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// Keys pressed in an open menu, once it has settled (keys that come while it is still opening can get lost).
void Keys(HWND window, std::initializer_list<WPARAM> keys) {
  Sleep(500);
  for (WPARAM key : keys) {
    PostMessageW(window, WM_KEYDOWN, key, 0);
    Sleep(100);
  }
}

// Every file under a folder, with its path below it; "jcmd-calls.txt", the stand-in jcmd's own log, left out.
void ListFiles(const std::wstring& folder, const std::wstring& below, std::vector<std::wstring>& files) {
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      ListFiles(folder + L"\\" + name, below + name + L"\\", files);
    else if (name != L"jcmd-calls.txt")
      files.push_back(below + name);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  std::sort(files.begin(), files.end());
}

std::string Joined(const std::vector<std::wstring>& files) {
  std::string text;
  for (const std::wstring& file : files) text += WideToUtf8(file) + "\n";
  return text;
}

// Whether a process runs whose program lies in the folder.
bool ProgramRunsUnder(const std::wstring& folder) {
  TUniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    const std::wstring program = ProgramOf(entry.th32ProcessID);
    if (program.size() > folder.size() && _wcsnicmp(program.c_str(), folder.c_str(), folder.size()) == 0) return true;
  }
  return false;
}

// An installation in a temporary folder: the manager (a copy of OtManager.exe) in "manager", server.xml, a backup
// script that leaves a mark when it runs, the "backup" and "temp" folders, a runtime with the stand-in jcmd.exe,
// and the server's Procrun "Jvm" value naming that runtime (restored when the object goes).
class TInstallation {
public:
  TInstallation() {
    CreateDirectoryW((_root / L"manager").c_str(), nullptr);
    EXPECT_TRUE(CopyFileW(TestBinPath(L"OtManager.exe").c_str(), Manager().c_str(), FALSE));
    WriteBytes(_root / L"tomcat\\conf\\server.xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Server port=\"8005\" shutdown=\"SHUTDOWN\">\r\n"
               "  <Service name=\"Catalina\">\r\n    <Connector port=\"8081\" protocol=\"HTTP/1.1\"/>\r\n"
               "  </Service>\r\n</Server>\r\n");
    WriteBytes(_root / L"tomcat\\webapps\\server\\WEB-INF\\sql\\postgresql\\full-backup.bat",
               "@echo backup > \"%~dp0backup-ran.txt\"\r\n@echo backup > %2\r\n");
    CreateDirectoryW((_root / L"backup").c_str(), nullptr);
    CreateDirectoryW((_root / L"temp").c_str(), nullptr);
    WriteBytes(_root / L"jre\\bin\\server\\jvm.dll", "");
    EXPECT_TRUE(CopyFileW(TestBinPath(L"StandinJcmd.exe").c_str(), (_root / L"jre\\bin\\jcmd.exe").c_str(), FALSE));
    // A jcmd that never answers: it waits for a file nobody makes.
    SetJcmd("wait-file=" + WideToUtf8(_root / L"never") + "\r\n");

    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, InstallContract::kProcrunJavaKey, 0, nullptr, 0,
                    KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr);
    _key.reset(key);
    wchar_t old[1024] = {};
    DWORD size = sizeof old;
    _hadJvm = RegQueryValueExW(key, L"Jvm", nullptr, nullptr, reinterpret_cast<BYTE*>(old), &size) == ERROR_SUCCESS;
    if (_hadJvm) _oldJvm = old;
    SetJvm(_root / L"jre\\bin\\server\\jvm.dll");
  }
  ~TInstallation() {
    if (_hadJvm)
      SetJvm(_oldJvm);
    else
      RegDeleteValueW(_key.get(), L"Jvm");
  }

  std::wstring Manager() const { return _root / L"manager\\OtManager.exe"; }
  // Lets a jcmd that waits end (it writes its dump then), and waits until no program of the installation runs:
  // a stand-in left running would keep this test's output open.
  void ReleaseJcmd() const {
    WriteBytes(_root / L"never", "");
    EXPECT_TRUE(WaitFor([this] { return !ProgramRunsUnder(_root.Path()); }, 20000));
    DeleteFileW((_root / L"never").c_str());
  }
  void SetJcmd(const std::string& settings) const { WriteBytes(_root / L"jre\\bin\\standin-jcmd.ini", settings); }
  std::vector<std::wstring> Files() const {
    std::vector<std::wstring> files;
    ListFiles(_root.Path(), L"", files);
    return files;
  }

private:
  void SetJvm(const std::wstring& jvm) {
    RegSetValueExW(_key.get(), L"Jvm", 0, REG_SZ, reinterpret_cast<const BYTE*>(jvm.c_str()),
                   static_cast<DWORD>((jvm.size() + 1) * sizeof(wchar_t)));
  }

  TTempDir _root;
  TUniqueKey _key;
  bool _hadJvm = false;
  std::wstring _oldJvm;
};

// A running manager of the installation, with its main window shown.
class TManager {
public:
  explicit TManager(const TInstallation& installation) : _process(L"\"" + installation.Manager() + L"\"") {
    Main = WaitForWindow([this] { return DialogOf(Id(), L"Ostrel Server Manager"); });
  }
  DWORD Id() const { return _process.Id(); }
  bool Ended(DWORD timeoutMs) const { return _process.Ended(timeoutMs); }
  DWORD ExitCode() const { return _process.ExitCode(); }
  HWND Dialog(const std::wstring& caption) const {
    return WaitForWindow([&] { return DialogOf(Id(), caption); });
  }
  HWND OpenMenu() const {
    SetForegroundWindow(Main);
    PostMessageW(Main, kTrayCallback, 1, WM_RBUTTONUP);
    return WaitForWindow([this] { return VisibleWindowOf(Id(), [](HWND w) { return ClassOf(w) == L"#32768"; }); });
  }
  HWND Settings() const {
    Click(Main, IDC_MAIN_SETTINGS_BUTTON);
    return Dialog(L"Settings");
  }
  HWND Main = nullptr;

private:
  TTestProcess _process;
};

// The installer's side: the stop event, once the manager has made it; set, and reset again for the next case.
class TStopEvent {
public:
  TStopEvent() {
    WaitFor([this] {
      _event.reset(OpenEventW(EVENT_MODIFY_STATE, FALSE, kStopEventName));
      return static_cast<bool>(_event);
    });
  }
  ~TStopEvent() {
    if (_event) ResetEvent(_event.get());
  }
  bool Set() { return _event && SetEvent(_event.get()); }

private:
  TUniqueHandleNull _event;
};

struct TShowing {
  const char* What;
  // The server's stand-in: running, or stopped and slow to start (it stays start-pending for a minute).
  bool ServerRunning;
  // Drives the manager until the thing shows; gives its window (null: it did not show).
  std::function<HWND(TManager&)> Show;
};

const TShowing kShowings[] = {
    {"the tray menu", true, [](TManager& m) { return m.OpenMenu(); }},
    {"the About box", true,
     [](TManager& m) {
       HWND menu = m.OpenMenu();
       if (!menu) return HWND{};
       // From the bottom: Exit, a separator, About.
       Keys(menu, {VK_UP, VK_UP, VK_RETURN});
       return m.Dialog(L"About");
     }},
    {"the settings dialog", true, [](TManager& m) { return m.Settings(); }},
    {"the JRE/JDK chooser", true,
     [](TManager& m) {
       HWND settings = m.Settings();
       if (!settings) return HWND{};
       Click(settings, IDC_SETTINGS_CHANGE_JDK_BUTTON);
       return m.Dialog(L"Choose JRE/JDK");
     }},
    {"the folder browser", true,
     [](TManager& m) {
       HWND settings = m.Settings();
       if (!settings) return HWND{};
       Click(settings, IDC_SETTINGS_CHANGE_JDK_BUTTON);
       HWND chooser = m.Dialog(L"Choose JRE/JDK");
       if (!chooser) return HWND{};
       Click(chooser, IDC_CHOOSE_JDK_BUTTON_CHOOSE_DIR);
       return m.Dialog(L"Browse for Folder");
     }},
    {"the backup's confirmation box", true,
     [](TManager& m) {
       Click(m.Main, IDC_MAIN_BACKUP_BUTTON);
       return m.Dialog(L"Backup");
     }},
    {"the backup's save dialog", true,
     [](TManager& m) {
       Click(m.Main, IDC_MAIN_BACKUP_BUTTON);
       HWND box = m.Dialog(L"Backup");
       if (!box) return HWND{};
       Click(box, IDOK);
       return m.Dialog(L"Backup Location");
     }},
    {"the Server Details window", true,
     [](TManager& m) {
       // A double click on the server's row, selected from the start, as the list reports it.
       PostMessageW(m.Main, WM_COMMAND, MAKEWPARAM(IDC_MAIN_LIST_SERVICES, LBN_DBLCLK),
                    reinterpret_cast<LPARAM>(GetDlgItem(m.Main, IDC_MAIN_LIST_SERVICES)));
       return m.Dialog(L"Server Details");
     }},
    {"the progress dialog of a start that never ends", false,
     [](TManager& m) {
       // The Start button is enabled once the first poll has seen the server stopped.
       WaitFor([&] { return IsWindowEnabled(GetDlgItem(m.Main, IDC_MAIN_START_BUTTON)) != FALSE; }, kShowMs);
       Click(m.Main, IDC_MAIN_START_BUTTON);
       return m.Dialog(L"Service Control");
     }},
    {"a heap dump whose jcmd never answers", true,
     [](TManager& m) {
       HWND settings = m.Settings();
       if (!settings) return HWND{};
       Click(settings, IDC_SETTINGS_BUTTON_CREATE_HEAP_DUMP);
       return m.Dialog(L"Create Heap Dump");
     }},
    {"a thread dump whose jcmd never answers", true,
     [](TManager& m) {
       HWND settings = m.Settings();
       if (!settings) return HWND{};
       Click(settings, IDC_SETTINGS_BUTTON_CREATE_THREAD_DUMP);
       return m.Dialog(L"Create Thread Dump");
     }},
};

}  // namespace

TEST(Ending, TheStopEventEndsTheManagerWhateverItShowsAndNothingActsAfterwards) {
  TInstallation installation;
  for (const TShowing& c : kShowings) {
    SCOPED_TRACE(c.What);
    TStandinService server(c.ServerRunning ? L"" : L"--start-pending=60000", InstallContract::kServerService);
    if (c.ServerRunning) {
      ASSERT_TRUE(server.StartAndWaitRunning());
    }
    const SERVICE_STATUS_PROCESS before = server.Status();

    TManager manager(installation);
    ASSERT_NE(manager.Main, nullptr) << "the main window shows";
    TStopEvent stop;
    HWND shown = c.Show(manager);
    ASSERT_NE(shown, nullptr) << "the manager shows " << c.What;
    const std::vector<std::wstring> files = installation.Files();

    // Set twice, as an installer that tries again would.
    ASSERT_TRUE(stop.Set());
    ASSERT_TRUE(stop.Set());
    EXPECT_TRUE(manager.Ended(kEndMs)) << "still running " << kEndMs << " ms after the stop event, showing\n"
                                       << VisibleWindowsOf(manager.Id());
    EXPECT_EQ(manager.ExitCode(), 0u);

    const SERVICE_STATUS_PROCESS after = server.Status();
    if (c.ServerRunning) {
      EXPECT_EQ(after.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
      EXPECT_EQ(after.dwProcessId, before.dwProcessId) << "the server was not stopped and started again";
    } else {
      // The start the manager asked for goes on without it; nothing stopped the server meanwhile.
      EXPECT_TRUE(after.dwCurrentState == SERVICE_START_PENDING || after.dwCurrentState == SERVICE_RUNNING)
          << after.dwCurrentState;
    }
    // Nothing the end cancelled went on: a backup or a dump would have written its file by now.
    Sleep(500);
    EXPECT_EQ(Joined(installation.Files()), Joined(files));
    installation.ReleaseJcmd();
  }
}

TEST(Ending, ExitFromTheTrayEndsTheManagerWhileAWorkersFailureBoxIsOpen) {
  TInstallation installation;
  // A jcmd that fails at once: the thread dump's worker shows its failure box from its own thread.
  installation.SetJcmd("mode=complain\r\n");
  TStandinService server(L"", InstallContract::kServerService);
  ASSERT_TRUE(server.StartAndWaitRunning());
  TManager manager(installation);
  ASSERT_NE(manager.Main, nullptr);
  HWND settings = manager.Settings();
  ASSERT_NE(settings, nullptr);
  Click(settings, IDC_SETTINGS_BUTTON_CREATE_THREAD_DUMP);
  ASSERT_NE(manager.Dialog(L"Error"), nullptr) << "the worker's failure box shows";

  HWND menu = manager.OpenMenu();
  ASSERT_NE(menu, nullptr);
  // The last item of the tray menu: Exit.
  Keys(menu, {VK_UP, VK_RETURN});
  EXPECT_TRUE(manager.Ended(kEndMs)) << "still running " << kEndMs << " ms after Exit";
  EXPECT_EQ(manager.ExitCode(), 0u);
  EXPECT_EQ(server.Status().dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
}
