// The manager's choice for the service helpers: a service that cannot be opened is told in a box with the system's
// text, once per call, without an owner and with the system's caption.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "Errors.h"
#include "MessageBoxRecorder.h"
#include "ServiceFixture.h"
#include "ServiceUtils.h"
#include "model/ManagerServicePolicy.h"

namespace {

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

}  // namespace

TEST(ManagerServicePolicy, AServiceThatCannotBeOpenedIsToldOncePerCallWithTheSystemsText) {
  const std::wstring name = TStandinService::UnusedName();
  const std::wstring expected = SystemErrorText(ERROR_SERVICE_DOES_NOT_EXIST);
  ASSERT_FALSE(expected.empty());
  TBoxRecorder boxes;
  EXPECT_FALSE(TServiceUtils::ServiceStop(name, {}, ManagerServicePolicy()));
  EXPECT_TRUE(boxes.Boxes().empty()) << "a stop tells no one: " << boxes.Joined();
  EXPECT_FALSE(TServiceUtils::ServiceStart(name, {}, ManagerServicePolicy()));
  EXPECT_NE(TServiceUtils::ServiceGetStartType(name, {}, ManagerServicePolicy()), static_cast<DWORD>(SERVICE_AUTO_START));
  std::vector<TBox> shown = boxes.Boxes();
  ASSERT_EQ(shown.size(), 2u) << boxes.Joined();
  for (const TBox& box : shown) {
    EXPECT_EQ(box.Owner, nullptr);
    EXPECT_EQ(box.Text, expected);
    EXPECT_EQ(box.Caption, L"") << "the system's own caption";
    EXPECT_EQ(box.Type, static_cast<UINT>(MB_OK | MB_ICONWARNING));
  }
}

// On screen, the box for a service that cannot be opened has the system's caption for a box without one.
TEST(ManagerServicePolicy, OpenFailureBoxOnScreenHasTheSystemsErrorCaption) {
  const std::wstring name = TStandinService::UnusedName();
  std::vector<TShownBox> shown =
      AnsweringMessageBoxes([&] { TServiceUtils::ServiceStart(name, {}, ManagerServicePolicy()); });
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Caption, L"Error");
  EXPECT_EQ(shown[0].Texts, std::vector<std::wstring>{SystemErrorText(ERROR_SERVICE_DOES_NOT_EXIST)});
}
