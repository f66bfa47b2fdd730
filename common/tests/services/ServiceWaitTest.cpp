// The parts of the service helpers that differ between the manager and the Updater: the pause per poll while a
// service is pending, and the message box for a service that cannot be opened. Each test runs for both choices
// of ProgramKind.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "Errors.h"
#include "MessageBoxRecorder.h"
#include "ProgramKind.h"
#include "ServiceFixture.h"
#include "ServiceUtils.h"

namespace {

// Sets the program's kind for one pass of a test and restores the manager's afterwards.
class TAsProgram {
public:
  explicit TAsProgram(TProgramKind kind) { SetProgramKind(kind); }
  ~TAsProgram() { SetProgramKind(TProgramKind::Manager); }
  TAsProgram(const TAsProgram&) = delete;
  TAsProgram& operator=(const TAsProgram&) = delete;
};

constexpr TProgramKind kBothPrograms[] = {TProgramKind::Manager, TProgramKind::Updater};

// Texts of the static controls of a dialog window.
std::vector<std::wstring> StaticTexts(HWND dialog) {
  std::vector<std::wstring> texts;
  EnumChildWindows(
      dialog,
      [](HWND child, LPARAM param) -> BOOL {
        wchar_t className[64] = {};
        GetClassNameW(child, className, 64);
        wchar_t text[1024] = {};
        if (lstrcmpiW(className, L"Static") == 0 && GetWindowTextW(child, text, 1024) > 0)
          reinterpret_cast<std::vector<std::wstring>*>(param)->push_back(text);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&texts));
  return texts;
}

std::vector<HWND> DialogsOfThisProcess() {
  std::vector<HWND> dialogs;
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        wchar_t className[64] = {};
        GetClassNameW(window, className, 64);
        if (pid == GetCurrentProcessId() && lstrcmpW(className, L"#32770") == 0 && IsWindowVisible(window))
          reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&dialogs));
  return dialogs;
}

// What the system's message boxes showed while `call` ran on a thread of its own: the caption and the static texts
// of each, which is then answered with OK.
struct TShownBox {
  std::wstring Caption;
  std::vector<std::wstring> Texts;
};

template <typename TCall>
std::vector<TShownBox> AnsweringMessageBoxes(TCall call) {
  std::atomic<bool> done = false;
  std::thread worker([&] {
    call();
    done = true;
  });
  std::vector<TShownBox> shown;
  std::set<HWND> answered;
  while (!done) {
    for (HWND box : DialogsOfThisProcess()) {
      if (!answered.insert(box).second) continue;
      wchar_t caption[256] = {};
      GetWindowTextW(box, caption, 256);
      shown.push_back({caption, StaticTexts(box)});
      PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
    Sleep(20);
  }
  worker.join();
  return shown;
}

ULONGLONG MillisecondsOf(auto call) {
  ULONGLONG started = GetTickCount64();
  call();
  return GetTickCount64() - started;
}

}  // namespace

TEST(ServiceWait, PollPauseIsTheWaitHintWithinTheProgramsLimits) {
  struct Case {
    DWORD hint, startPause, stopPause;
  };
  for (TProgramKind kind : kBothPrograms) {
    TAsProgram as(kind);
    const bool updater = kind == TProgramKind::Updater;
    const std::vector<Case> cases = updater ? std::vector<Case>{{0, 0, 200},
                                                                 {50, 50, 200},
                                                                 {200, 200, 200},
                                                                 {2000, 2000, 2000},
                                                                 {5000, 5000, 5000},
                                                                 {10000, 10000, 10000},
                                                                 {10001, 10000, 10000},
                                                                 {0xFFFFFFFF, 10000, 10000}}
                                             : std::vector<Case>{{0, 0, 200},
                                                                 {50, 50, 200},
                                                                 {199, 199, 200},
                                                                 {200, 200, 200},
                                                                 {1500, 1500, 1500},
                                                                 {2000, 2000, 2000},
                                                                 {2001, 2000, 2000},
                                                                 {5000, 2000, 2000},
                                                                 {0xFFFFFFFF, 2000, 2000}};
    for (const Case& c : cases) {
      EXPECT_EQ(TServiceUtils::StartPollPause(c.hint), c.startPause) << "hint " << c.hint;
      EXPECT_EQ(TServiceUtils::StopPollPause(c.hint), c.stopPause) << "hint " << c.hint << " updater " << updater;
    }
  }
}

// A service pending for half a second with a long wait hint is seen running at the first poll after one pause:
// 2000 ms in the manager (the hint is cut), the whole hint of 3000 ms in the Updater.
TEST(ServiceWait, StartAndStopWaitOnePauseTakenFromTheWaitHint) {
  for (TProgramKind kind : kBothPrograms) {
    TAsProgram as(kind);
    const bool updater = kind == TProgramKind::Updater;
    SCOPED_TRACE(updater ? "Updater" : "manager");
    const std::wstring hint = updater ? L"3000" : L"8000";
    TStandinService service(L"--start-pending=500 --start-hint=" + hint + L" --stop-pending=500 --stop-hint=" + hint);
    bool started = false, stopped = false;
    ULONGLONG startMs = MillisecondsOf([&] { started = TServiceUtils::ServiceStart(service.Name()); });
    ASSERT_TRUE(started);
    EXPECT_EQ(service.Status().dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
    ULONGLONG stopMs = MillisecondsOf([&] { stopped = TServiceUtils::ServiceStop(service.Name()); });
    EXPECT_TRUE(stopped);
    EXPECT_EQ(service.Status().dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
    for (ULONGLONG ms : {startMs, stopMs}) {
      if (updater) {
        EXPECT_GE(ms, 2950u);
        EXPECT_LT(ms, 7900u);
      } else {
        EXPECT_GE(ms, 1950u);
        EXPECT_LT(ms, 7900u);  // far below the hint of 8000 ms
      }
    }
  }
}

TEST(ServiceWait, UnknownServiceGivesNotInstalledStoppedAndFalse) {
  const std::wstring name = TStandinService::UnusedName();
  for (TProgramKind kind : kBothPrograms) {
    TAsProgram as(kind);
    const bool updater = kind == TProgramKind::Updater;
    SCOPED_TRACE(updater ? "Updater" : "manager");
    EXPECT_FALSE(TServiceUtils::IsServiceInstalled(name));
    EXPECT_EQ(TServiceUtils::ServiceGetStatus(name), static_cast<int>(SERVICE_STOPPED));
    EXPECT_EQ(TServiceUtils::ServiceGetPid(name), 0u);
    EXPECT_FALSE(TServiceUtils::ServiceStop(name));

    // Only the manager tells the user, with the system's text and nothing added, once per call.
    TBoxRecorder boxes;
    EXPECT_FALSE(TServiceUtils::ServiceStart(name));
    EXPECT_NE(TServiceUtils::ServiceGetStartType(name), static_cast<DWORD>(SERVICE_AUTO_START));
    if (updater) {
      EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Joined();
    } else {
      const std::wstring expected = SystemErrorText(ERROR_SERVICE_DOES_NOT_EXIST);
      ASSERT_FALSE(expected.empty());
      std::vector<TBox> shown = boxes.Boxes();
      ASSERT_EQ(shown.size(), 2u) << boxes.Joined();
      for (const TBox& box : shown) {
        EXPECT_EQ(box.Owner, nullptr);
        EXPECT_EQ(box.Text, expected);
        EXPECT_EQ(box.Caption, L"") << "the system's own caption";
        EXPECT_EQ(box.Type, static_cast<UINT>(MB_OK | MB_ICONWARNING));
      }
    }
  }
}

// On screen, the box for a service that cannot be opened has the system's caption for a box without one.
TEST(ServiceWait, OpenFailureBoxOnScreenHasTheSystemsErrorCaption) {
  const std::wstring name = TStandinService::UnusedName();
  std::vector<TShownBox> shown = AnsweringMessageBoxes([&] { TServiceUtils::ServiceStart(name); });
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Caption, L"Error");
  EXPECT_EQ(shown[0].Texts, std::vector<std::wstring>{SystemErrorText(ERROR_SERVICE_DOES_NOT_EXIST)});
}
