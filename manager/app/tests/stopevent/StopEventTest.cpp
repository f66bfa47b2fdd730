// The installer's stop event: who may open it with which rights, and that setting it ends what the interface
// thread shows: a menu, a message box, the save dialog (cancelled, as its own Cancel does). That the manager then
// ends is tested on the real program (tests/ending).
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <commdlg.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "Application.h"
#include "Handles.h"
#include "WorkerThread.h"
#include "app/StopWaitingThread.h"

namespace {

// A name of this test run's own, so that no other manager on the machine hears the event.
std::wstring TestEventName(const wchar_t* what) {
  return L"Global\\OtStopEventTest-" + std::to_wstring(GetCurrentProcessId()) + L"-" + what;
}

// The access mask the event's DACL grants to `sid`; 0 when no ACE names it.
ACCESS_MASK GrantedTo(HANDLE event, WELL_KNOWN_SID_TYPE sidType) {
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD sidSize = sizeof sid;
  if (!CreateWellKnownSid(sidType, nullptr, sid, &sidSize)) return 0;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(event, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                      &descriptor) != ERROR_SUCCESS)
    return 0;
  ACCESS_MASK mask = 0;
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE && EqualSid(&allowed->SidStart, sid)) mask |= allowed->Mask;
  }
  LocalFree(descriptor);
  return mask;
}

// Waits on a thread of its own until `isOpen` finds what the interface thread shows, then sets the stop event.
// Should the showing not end within 15 s, `dismiss` ends it instead, so a fault fails the test without hanging it.
class TStopWhenShown {
public:
  TStopWhenShown(const std::wstring& eventName, std::function<HWND()> isOpen, std::function<void(HWND)> dismiss)
      : _thread([=, this] {
          TUniqueHandleNull event(OpenEventW(EVENT_MODIFY_STATE, FALSE, eventName.c_str()));
          HWND shown = nullptr;
          for (ULONGLONG deadline = GetTickCount64() + 15000; !shown && GetTickCount64() < deadline; Sleep(20))
            shown = isOpen();
          if (!shown) return;
          Seen = true;
          SetEvent(event.get());
          for (ULONGLONG deadline = GetTickCount64() + 15000; !Ended && GetTickCount64() < deadline;) Sleep(20);
          if (!Ended) {
            Dismissed = true;
            dismiss(shown);
          }
        }) {}
  ~TStopWhenShown() { _thread.join(); }
  std::atomic<bool> Seen{false}, Ended{false}, Dismissed{false};

private:
  std::thread _thread;
};

HWND VisibleWindowOfClass(const wchar_t* className, const wchar_t* caption = nullptr) {
  HWND window = FindWindowW(className, caption);
  return window && IsWindowVisible(window) ? window : nullptr;
}

class StopEvent : public testing::Test {
protected:
  static void SetUpTestSuite() { Application().Initialize(); }
  void TearDown() override {
    TWorkerThread::StopAll();
    EXPECT_TRUE(TWorkerThread::WaitForAll(10000));
    // The quit message the end left for a message loop, which this program does not run: the next case opens its
    // own dialogs.
    MSG quit;
    PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  }
};

}  // namespace

TEST_F(StopEvent, EveryoneMayOnlyWaitAndSetWhileAnAdministratorOpensItEitherWay) {
  const std::wstring name = TestEventName(L"access");
  ASSERT_TRUE(TStopWaitingThread::Create(name));

  TUniqueHandleNull opened(OpenEventW(EVENT_ALL_ACCESS, FALSE, name.c_str()));
  ASSERT_TRUE(opened) << "OpenEventW with full access: error " << GetLastError();
  SetLastError(0xdeadbeef);
  TUniqueHandleNull created(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
  ASSERT_TRUE(created) << "CreateEventW on the existing name: error " << GetLastError();
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));

  EXPECT_EQ(GrantedTo(opened.get(), WinWorldSid), static_cast<ACCESS_MASK>(SYNCHRONIZE | EVENT_MODIFY_STATE));
  EXPECT_EQ(GrantedTo(opened.get(), WinBuiltinAdministratorsSid), static_cast<ACCESS_MASK>(EVENT_ALL_ACCESS));
  EXPECT_EQ(GrantedTo(opened.get(), WinLocalSystemSid), static_cast<ACCESS_MASK>(EVENT_ALL_ACCESS));
  // Nobody asked for an end: the manager goes on.
  EXPECT_FALSE(Application().Terminated());
}

TEST_F(StopEvent, EndsAnOpenTrayMenuAndTheMessageLoop) {
  const std::wstring name = TestEventName(L"menu");
  ASSERT_TRUE(TStopWaitingThread::Create(name));
  HWND owner = CreateWindowExW(0, L"STATIC", L"menu owner", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  TUniqueMenu menu(CreatePopupMenu());
  AppendMenuW(menu.get(), MF_STRING, 1, L"Open");
  AppendMenuW(menu.get(), MF_STRING, 2, L"Exit");
  {
    TStopWhenShown stopper(
        name, [] { return VisibleWindowOfClass(L"#32768"); },
        [](HWND menuWindow) { PostMessageW(menuWindow, WM_KEYDOWN, VK_ESCAPE, 0); });
    SetForegroundWindow(owner);
    UINT chosen = static_cast<UINT>(TrackPopupMenuEx(menu.get(), TPM_RETURNCMD | TPM_NONOTIFY, 10, 10, owner, nullptr));
    stopper.Ended = true;
    EXPECT_EQ(chosen, 0u);
    EXPECT_TRUE(stopper.Seen);
    EXPECT_FALSE(stopper.Dismissed) << "the menu stayed open after the stop event";
  }
  EXPECT_TRUE(Application().Terminated());
  DestroyWindow(owner);
}

TEST_F(StopEvent, EndsAnOpenMessageBox) {
  const std::wstring name = TestEventName(L"box");
  ASSERT_TRUE(TStopWaitingThread::Create(name));
  const wchar_t caption[] = L"Stop event test box";
  {
    TStopWhenShown stopper(
        name, [&] { return VisibleWindowOfClass(L"#32770", caption); },
        [](HWND box) { PostMessageW(box, WM_COMMAND, IDOK, 0); });
    MessageBoxW(nullptr, L"Waiting for the installer", caption, MB_OK);
    stopper.Ended = true;
    EXPECT_TRUE(stopper.Seen);
    EXPECT_FALSE(stopper.Dismissed) << "the message box stayed open after the stop event";
  }
  EXPECT_TRUE(Application().Terminated());
}

// The save dialog takes the result of EndDialog for its answer: the end must cancel it as its Cancel button does,
// or the caller would take the proposed file for the administrator's choice.
TEST_F(StopEvent, CancelsAnOpenSaveDialog) {
  const std::wstring name = TestEventName(L"save");
  ASSERT_TRUE(TStopWaitingThread::Create(name));
  const wchar_t title[] = L"Stop event test save";
  wchar_t file[MAX_PATH] = L"proposed.sql";
  OPENFILENAMEW save{};
  save.lStructSize = sizeof save;
  save.lpstrFilter = L"SQL files (*.sql)\0*.sql\0";
  save.lpstrFile = file;
  save.nMaxFile = MAX_PATH;
  save.lpstrTitle = title;
  // The old look, as the backup asks for.
  save.Flags = OFN_HIDEREADONLY | OFN_ENABLESIZING;
  BOOL chosen = TRUE;
  {
    TStopWhenShown stopper(
        name, [&] { return VisibleWindowOfClass(L"#32770", title); },
        [](HWND dialog) { PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0); });
    chosen = GetSaveFileNameW(&save);
    stopper.Ended = true;
    EXPECT_TRUE(stopper.Seen);
    EXPECT_FALSE(stopper.Dismissed) << "the save dialog stayed open after the stop event";
  }
  EXPECT_FALSE(chosen) << "the end answered the save dialog with a file";
  EXPECT_EQ(CommDlgExtendedError(), 0u) << "cancelled, not failed";
  EXPECT_TRUE(Application().Terminated());
}

// Once the program is ending, a quit message waits for its message loop; a wait for the workers serves their
// synchronous calls without spinning on it.
TEST_F(StopEvent, WaitingForWorkersWhileEndingDoesNotSpin) {
  Application().Terminate();
  ASSERT_TRUE(Application().Terminated());
  class TSleeper : public TWorkerThread {
    void Execute() override {
      Synchronize([] {});
      Pause(1500);
    }
  };
  TWorkerThread::Start(std::make_unique<TSleeper>());
  FILETIME created, exited, kernelBefore, userBefore, kernelAfter, userAfter;
  GetThreadTimes(GetCurrentThread(), &created, &exited, &kernelBefore, &userBefore);
  EXPECT_FALSE(TWorkerThread::WaitForAll(1000)) << "the worker pauses longer than the wait";
  GetThreadTimes(GetCurrentThread(), &created, &exited, &kernelAfter, &userAfter);
  auto ticks = [](const FILETIME& t) { return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  const ULONGLONG busyMs = (ticks(kernelAfter) - ticks(kernelBefore) + ticks(userAfter) - ticks(userBefore)) / 10000;
  EXPECT_LT(busyMs, 300u) << "the wait of 1000 ms kept the processor busy";
  EXPECT_TRUE(TWorkerThread::WaitForAll(10000));
}
