/*
 * Exercises the form framework on real dialogs built from the IDD_TEST_FORM template. It covers
 * component order and form registration, actions and their linked clients, popup menus and their
 * images, list and tree controls, and calls from worker threads through Synchronize. It also
 * covers modal loops ended from outside, tray balloons, WM_NOTIFY routing and static control
 * colours. Forms are made on the test's own thread, which acts as the interface thread. Tests with
 * a worker keep that thread pumping, through RunOnWorker or ShowModal's loop, so the worker's
 * Synchronize calls can run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "Application.h"
#include "Errors.h"
#include "Forms.h"
#include "Handles.h"
#include "StaticColours.h"
#include "TestSupport.h"

#include <shellapi.h>
#include "TestFormIds.h"

namespace {

// Member components are constructed in declaration order, and the first test expects Components()
// to report that same order.
class TTestForm : public TForm {
public:
  explicit TTestForm(std::wstring className = L"TTestForm") : TForm(std::move(className)) {
    Application().Initialize();
    // Runs after the member components below have been constructed.
    CreateFromTemplate(GetModuleHandleW(nullptr), IDD_TEST_FORM);
  }
  TButton Button{*this, L"Button", IDC_TEST_BUTTON};
  TListBox List{*this, L"List", IDC_TEST_LIST};
  TTreeView Tree{*this, L"Tree", IDC_TEST_TREE};
  TMenuItem MenuItem{*this, L"MenuItem", L"design"};
  TAction Action{*this, L"Action", L"Run"};
};

// A form that colours two labels: the title on a background of its own, the note on the dialog's face.
class TColouredForm : public TForm {
public:
  // RGB packs as 0x00BBGGRR, the form PrintTo shows in failure messages.
  static constexpr COLORREF kTitleText = RGB(192, 192, 192), kTitleBackground = RGB(31, 83, 146);
  static constexpr COLORREF kNoteText = RGB(255, 0, 0);

  TColouredForm() : TForm(L"TColouredForm") {
    Application().Initialize();
    CreateFromTemplate(GetModuleHandleW(nullptr), IDD_TEST_FORM);
  }
  TLabel Title{*this, L"Title", IDC_TEST_LABEL};
  TLabel Note{*this, L"Note", IDC_TEST_NOTE};
  TButton Button{*this, L"Button", IDC_TEST_BUTTON};

  TStaticColours Colours;

protected:
  // Title gets its own text and background; Note gets only a text colour and keeps the dialog's
  // face.
  void OnCreate() override {
    Colours.Add(Title, kTitleText, kTitleBackground);
    Colours.AddOnFace(Note, kNoteText);
  }
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override {
    // Returning false for any other message or control leaves it to the default handling.
    return message == WM_CTLCOLORSTATIC && Colours.Answer(wParam, lParam, result);
  }
};

// Runs `work` on a worker thread while the interface thread pumps its messages.
void RunOnWorker(const std::function<void()>& work) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    work();
    done = true;
  });
  // Without this pumping, a Synchronize call from the worker could never run. The wait wakes on
  // any input or after 50 ms.
  while (!done) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    Application().ProcessMessages();
  }
  worker.join();
}

}  // namespace

TEST(Forms, ComponentsKeepTheirOrderAndFormsTheirCreationOrder) {
  auto before = Application().Forms().size();
  {
    TTestForm first(L"TFirst");
    TTestForm second(L"TSecond");
    // Forms are registered in creation order and leave the list when destroyed, which is checked
    // after the block.
    ASSERT_EQ(Application().Forms().size(), before + 2);
    EXPECT_EQ(Application().Forms()[before], &first);
    EXPECT_EQ(Application().Forms()[before + 1], &second);

    std::vector<std::wstring> names;
    for (TComponent* component : first.Components()) names.push_back(component->Name());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Button", L"List", L"Tree", L"MenuItem", L"Action"}));
    EXPECT_EQ(first.FindComponent(L"Tree"), &first.Tree);
    EXPECT_EQ(first.Caption(), L"Test form");
    EXPECT_EQ(first.Button.Caption(), L"Go");
  }
  EXPECT_EQ(Application().Forms().size(), before);
}

TEST(Forms, LinkedClientsFollowTheActionCaptionOnlyWhileTheyShowIt) {
  TTestForm form;
  int runs = 0;
  form.Action.OnExecute = [&] { ++runs; };
  form.Button.SetAction(&form.Action);
  form.MenuItem.SetAction(&form.Action);
  EXPECT_EQ(form.Button.Caption(), L"Run");
  EXPECT_EQ(form.MenuItem.Caption(), L"Run");

  // Rewriting the current caption changes nothing and keeps the link.
  form.MenuItem.SetCaption(L"Run");
  // MenuItem was set to the caption it already showed, so it still follows the action here.
  form.Action.SetCaption(L"Start");
  EXPECT_EQ(form.MenuItem.Caption(), L"Start");
  EXPECT_EQ(form.Button.Caption(), L"Start");

  // A client with a text of its own stays linked for the rest but keeps its text.
  form.Button.SetCaption(L"Own");
  // Button now has text of its own, so only MenuItem follows this change, while enabled and
  // visible still follow for both.
  form.Action.SetCaption(L"Begin");
  EXPECT_EQ(form.Button.Caption(), L"Own");
  EXPECT_EQ(form.MenuItem.Caption(), L"Begin");

  form.Action.SetEnabled(false);
  EXPECT_FALSE(form.Button.Enabled());
  EXPECT_FALSE(form.MenuItem.Enabled());
  form.Action.SetEnabled(true);

  form.Action.SetVisible(false);
  EXPECT_FALSE(form.MenuItem.Visible());
  EXPECT_FALSE(form.Button.Visible());
  form.Action.SetVisible(true);

  // A click on the button (its WM_COMMAND) and the menu item both run the action.
  SendMessageW(form.Button.Handle(), BM_CLICK, 0, 0);
  // BM_CLICK makes the button send WM_COMMAND to the form, and Click runs the menu item; together
  // they give two runs.
  form.MenuItem.Click();
  EXPECT_EQ(runs, 2);
}

TEST(Forms, PopupMenuHoldsTheVisibleItemsWithTheirState) {
  TTestForm form;
  TPopupMenu menu(form, L"Menu");
  TMenuItem open(form, L"Open", L"Open"), separator(form, L"Sep", L"-"), hidden(form, L"Hidden", L"Hidden"),
      off(form, L"Off", L"Off");
  for (TMenuItem* item : {&open, &separator, &hidden, &off}) menu.Add(*item);
  open.Default = true;
  hidden.SetVisible(false);
  off.SetEnabled(false);

  TUniqueMenu built = menu.Build();
  // The hidden item is left out, which leaves three items: Open at 0, the separator at 1 and the
  // grayed Off at 2.
  ASSERT_EQ(GetMenuItemCount(built.get()), 3);
  wchar_t text[64] = {};
  GetMenuStringW(built.get(), 0, text, 64, MF_BYPOSITION);
  EXPECT_STREQ(text, L"Open");
  EXPECT_EQ(GetMenuDefaultItem(built.get(), FALSE, 0), open.CommandId());
  EXPECT_TRUE(GetMenuState(built.get(), 1, MF_BYPOSITION) & MF_SEPARATOR);
  EXPECT_TRUE(GetMenuState(built.get(), 2, MF_BYPOSITION) & MF_GRAYED);
}

TEST(Forms, MenuItemsShowTheImageOfTheirActionFromTheMenuImageList) {
  TTestForm form;
  TPopupMenu menu(form, L"Menu");
  // Image index 0 is the one icon added below, 5 lies past the list, and Plain has no index.
  TAction shielded(form, L"Shielded", L"Shielded", 0), plain(form, L"Plain", L"Plain"),
      missing(form, L"Missing", L"Missing", 5);
  TMenuItem first(form, L"First"), second(form, L"Second"), third(form, L"Third");
  first.SetAction(&shielded);
  second.SetAction(&plain);
  third.SetAction(&missing);
  for (TMenuItem* item : {&first, &second, &third}) menu.Add(*item);
  TImageList images(form, L"Images", 16, 16);
  // Index -1 appends the icon, and as the first image it gets index 0.
  ASSERT_EQ(ImageList_ReplaceIcon(images.Handle(), -1, LoadIconW(nullptr, IDI_WARNING)), 0);

  auto pictureOf = [](HMENU built, UINT position) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_BITMAP;
    GetMenuItemInfoW(built, position, TRUE, &info);
    return info.hbmpItem;
  };
  TUniqueMenu withoutList = menu.Build();
  EXPECT_EQ(pictureOf(withoutList.get(), 0), nullptr) << "no image list, no pictures";

  menu.Images = images.Handle();
  TUniqueMenu built = menu.Build();
  HBITMAP picture = pictureOf(built.get(), 0);
  BITMAP bm{};
  // The item's picture is a bitmap of the list's 16 by 16 image size.
  ASSERT_TRUE(picture && GetObjectW(picture, sizeof bm, &bm));
  EXPECT_EQ(bm.bmWidth, 16);
  EXPECT_EQ(bm.bmHeight, 16);
  EXPECT_EQ(pictureOf(built.get(), 1), nullptr) << "an action without an image";
  EXPECT_EQ(pictureOf(built.get(), 2), nullptr) << "an index past the list";

  // The action's image index reaches the item.
  shielded.SetImageIndex(-1);
  // After the index was cleared to -1, the new Build shows no picture.
  TUniqueMenu rebuilt = menu.Build();
  EXPECT_EQ(pictureOf(rebuilt.get(), 0), nullptr);
}

TEST(Forms, ReplacingAListItemKeepsSelectionAndItemData) {
  TTestForm form;
  for (auto text : {L"a", L"b", L"c"}) form.List.AddItem(text);
  // The item data is set directly through the control, to check that SetItem keeps it.
  SendMessageW(form.List.Handle(), LB_SETITEMDATA, 1, 42);
  form.List.SetItemIndex(1);
  form.List.SetItem(1, L"B");
  form.List.SetItem(2, L"C");
  EXPECT_EQ(form.List.Item(1), L"B");
  EXPECT_EQ(form.List.Item(2), L"C");
  EXPECT_EQ(form.List.Count(), 3);
  EXPECT_EQ(form.List.ItemIndex(), 1);
  EXPECT_EQ(SendMessageW(form.List.Handle(), LB_GETITEMDATA, 1, 0), 42);
}

TEST(Forms, TreeNodesAreCountedInOverallOrder) {
  TTestForm form;
  // Each index is the node's overall index at the time it is added.
  ASSERT_EQ(form.Tree.AddNode(-1, L"A"), 0);
  ASSERT_EQ(form.Tree.AddNode(0, L"A1"), 1);
  ASSERT_EQ(form.Tree.AddNode(0, L"A2"), 2);
  ASSERT_EQ(form.Tree.AddNode(2, L"A2x"), 3);
  ASSERT_EQ(form.Tree.AddNode(-1, L"B"), 4);
  ASSERT_EQ(form.Tree.AddNode(1, L"A1x"), 2);
  form.Tree.AddNode(5, L"B1");
  std::vector<std::wstring> texts;
  for (int i = 0; i < form.Tree.NodeCount(); ++i) texts.push_back(form.Tree.NodeText(i));
  EXPECT_EQ(texts, (std::vector<std::wstring>{L"A", L"A1", L"A1x", L"A2", L"A2x", L"B", L"B1"}));
  form.Tree.SetNodeText(4, L"changed");
  EXPECT_EQ(form.Tree.NodeText(4), L"changed");
  EXPECT_EQ(form.Tree.NodeText(5), L"B");
}

TEST(Forms, SynchronizeRunsOnTheInterfaceThreadAndCarriesErrorsBack) {
  Application().Initialize();
  DWORD interfaceThread = GetCurrentThreadId();
  DWORD ranOn = 0;
  std::wstring error;
  RunOnWorker([&] {
    // Synchronize holds the worker until the call has run on the interface thread, and a TError
    // thrown there is raised again in the worker.
    Application().Synchronize([&] { ranOn = GetCurrentThreadId(); });
    try {
      Application().Synchronize([] { throw TError(L"from the interface thread"); });
    } catch (const TError& e) {
      error = e.Message();
    }
  });
  EXPECT_EQ(ranOn, interfaceThread);
  EXPECT_EQ(error, L"from the interface thread");
}

TEST(Forms, AWorkerClosesAModalFormThroughASynchronousCall) {
  TTestForm form;
  std::thread worker([&] {
    // The delay lets ShowModal start its loop, which then runs the synchronised Close.
    Sleep(200);
    Application().Synchronize([&] { form.Close(); });
  });
  int result = form.ShowModal();
  worker.join();
  // Close ends the modal loop with IDCANCEL and hides the form.
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_FALSE(form.Visible());
}

// A form whose window the system destroys (its owner went first) forgets the handle, and a modal loop on it ends
// instead of waiting for a result that can no longer come.
TEST(Forms, AModalFormWhoseWindowIsDestroyedFromOutsideEndsItsLoop) {
  class TOwnedForm : public TForm {
  public:
    explicit TOwnedForm(HWND owner) : TForm(L"TOwnedForm") {
      CreateFromTemplate(GetModuleHandleW(nullptr), IDD_TEST_FORM, owner);
    }
  };
  TTestForm owner;
  TOwnedForm owned(owner.Handle());
  ASSERT_NE(owned.Handle(), nullptr);
  HWND ownerWindow = owner.Handle();
  DWORD interfaceThread = GetCurrentThreadId();
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    Sleep(200);
    // Destroying the owner also destroys the owned form's window, from outside the form.
    Application().Synchronize([&] { DestroyWindow(ownerWindow); });
    // Should the loop not end, end it after a while so the test fails instead of hanging.
    for (int i = 0; i < 100 && !returned; ++i) Sleep(50);
    if (!returned) {
      // The fallback sets a result and posts a message so the loop wakes and returns; the test
      // then fails, since -1 is not 0.
      Application().Synchronize([&] { owned.ModalResult = -1; });
      PostThreadMessageW(interfaceThread, WM_NULL, 0, 0);
    }
  });
  int result = owned.ShowModal();
  returned = true;
  worker.join();
  // A result of 0 means the loop ended because the window went, not through the fallback.
  EXPECT_EQ(result, 0);
  ASSERT_EQ(owned.Handle(), nullptr);
  EXPECT_FALSE(owned.Visible());
  // With no window left, a new ShowModal returns 0 at once.
  EXPECT_EQ(owned.ShowModal(), 0);
}

// A balloon notice goes out with the icon's data and stays readable; a click on it reaches OnBalloonClick.
TEST(Forms, TrayIconBalloonNoticeAndItsClick) {
  class TTrayForm : public TTestForm {
  public:
    TTrayIcon Tray{*this, L"Tray"};
  } form;
  // Until the icon is visible in the tray, no balloon can show.
  EXPECT_FALSE(form.Tray.ShowBalloon(L"Server", L"hidden icon")) << "no notice without an icon in the tray";
  form.Tray.SetHint(L"tip");
  form.Tray.SetIcon(LoadIconW(nullptr, IDI_APPLICATION));
  form.Tray.SetVisible(true);
  ASSERT_TRUE(form.Tray.Visible());
  EXPECT_TRUE(form.Tray.ShowBalloon(L"Ostrel Server Manager", L"Ostrel Server has stopped."));
  EXPECT_EQ(form.Tray.BalloonTitle(), L"Ostrel Server Manager");
  EXPECT_EQ(form.Tray.BalloonText(), L"Ostrel Server has stopped.");
  EXPECT_EQ(form.Tray.BalloonCount(), 2);

  int clicks = 0;
  form.Tray.OnBalloonClick = [&] { ++clicks; };
  // Only NIN_BALLOONUSERCLICK counts as a click, so the time-out right after leaves the count at
  // 1.
  SendMessageW(form.Handle(), TTrayIcon::kCallbackMessage, 1, NIN_BALLOONUSERCLICK);
  SendMessageW(form.Handle(), TTrayIcon::kCallbackMessage, 1, NIN_BALLOONTIMEOUT);
  EXPECT_EQ(clicks, 1);
  form.Tray.SetVisible(false);
}

TEST(Forms, NotificationsReachTheirControlAndTheAnswerReachesTheSender) {
  struct TNotifyForm : TTestForm {
    bool OnNotify(const NMHDR& header, LRESULT& result) override {
      formCodes.push_back(header.code);
      // The answer 7 is what SendMessageW returns below.
      result = 7;
      return true;
    }
    std::vector<UINT> formCodes;
  } form;
  form.Tree.AddNode(-1, L"A");
  form.Tree.AddNode(-1, L"B");
  std::vector<HTREEITEM> selected;
  bool veto = false;
  form.Tree.OnNotify = [&](const NMHDR& header, LRESULT& result) {
    // For TVN_SELCHANGINGW the result is the control's answer, and TRUE keeps the current
    // selection.
    if (header.code == TVN_SELCHANGINGW) {
      result = veto;
      return true;
    }
    if (header.code != TVN_SELCHANGEDW) return false;
    // NMHDR is the first member of NMTREEVIEWW, so the header can be read as the whole
    // notification.
    selected.push_back(reinterpret_cast<const NMTREEVIEWW&>(header).itemNew.hItem);
    return true;
  };
  HWND tree = form.Tree.Handle();
  ASSERT_TRUE(TreeView_SelectItem(tree, form.Tree.Node(1)));
  EXPECT_EQ(selected, std::vector<HTREEITEM>{form.Tree.Node(1)});
  // The control's answer TRUE to "selection changing" keeps the old selection.
  veto = true;
  TreeView_SelectItem(tree, form.Tree.Node(0));
  EXPECT_EQ(TreeView_GetSelection(tree), form.Tree.Node(1));
  EXPECT_EQ(selected.size(), 1u);

  // A notification from a window that is no component goes to the form, and its answer comes back.
  HWND edit = GetDlgItem(form.Handle(), IDC_TEST_EDIT);
  NMHDR header{edit, IDC_TEST_EDIT, NM_CLICK};
  // The edit control is no component, so the notification goes to the form's OnNotify, and its 7
  // comes back.
  EXPECT_EQ(SendMessageW(form.Handle(), WM_NOTIFY, IDC_TEST_EDIT, reinterpret_cast<LPARAM>(&header)), 7);
  EXPECT_EQ(form.formCodes, std::vector<UINT>{NM_CLICK});
}

TEST(Forms, StaticColoursPaintTheControlsListedAndLeaveTheOthers) {
  TColouredForm form;
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  // The title's brush has its background colour; the note is red text on the button face, brush
  // included.
  EXPECT_EQ(StaticLookOf(form.Handle(), form.Title.Handle()),
            (TStaticLook{TColouredForm::kTitleText, TColouredForm::kTitleBackground, TColouredForm::kTitleBackground}));
  EXPECT_EQ(StaticLookOf(form.Handle(), form.Note.Handle()), (TStaticLook{TColouredForm::kNoteText, face, face}));

  // A control not listed, and none at all, are left to the system.
  TUniqueDc dc(CreateCompatibleDC(nullptr));
  // A marker text colour on the DC shows whether Answer wrote to it.
  SetTextColor(dc.get(), RGB(1, 2, 3));
  for (HWND other : {form.Button.Handle(), static_cast<HWND>(nullptr)}) {
    // result starts at 7, so any write to it shows as well.
    INT_PTR result = 7;
    EXPECT_FALSE(form.Colours.Answer(reinterpret_cast<WPARAM>(dc.get()), reinterpret_cast<LPARAM>(other), result));
    EXPECT_EQ(result, 7);
  }
  EXPECT_EQ(GetTextColor(dc.get()), RGB(1, 2, 3));

  // With high contrast on, the listed controls too keep the system's colours.
  form.Colours.HighContrast = [] { return true; };
  // HighContrast is replaced so that it reports high contrast without changing the system setting.
  for (HWND listed : {form.Title.Handle(), form.Note.Handle()}) {
    INT_PTR result = 7;
    EXPECT_FALSE(form.Colours.Answer(reinterpret_cast<WPARAM>(dc.get()), reinterpret_cast<LPARAM>(listed), result));
    EXPECT_EQ(result, 7);
  }
  EXPECT_EQ(GetTextColor(dc.get()), RGB(1, 2, 3));
}
