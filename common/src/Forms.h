#pragma once
// A small form layer over Win32 dialogs. A form is a window made from a dialog template; it knows its class name
// and owns named components in a fixed component order. Controls map a component name to a control id of the
// template; the other components (actions, menu items, timers, image lists) live in the form object only.
//
// A form's components are usually members of the derived form class, declared in component order: each
// registers itself with the form when it is constructed. The derived constructor then calls CreateFromTemplate.
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Handles.h"

class TForm;
class TAction;

// Anything a form owns by name.
class TComponent {
public:
  TComponent(TForm& owner, std::wstring name);
  virtual ~TComponent() = default;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;
  const std::wstring& Name() const { return _name; }
  TForm& Owner() const { return _owner; }

private:
  TForm& _owner;
  std::wstring _name;
};

// A control or menu item that an action can drive. Linking takes over the action's caption, enabled state,
// visibility and image index. Later, enabled state, visibility and image index always follow the action; the
// caption follows only while the client's caption equals the action's.
class TActionClient {
public:
  virtual ~TActionClient();
  virtual std::wstring Caption() const = 0;
  virtual void SetCaption(const std::wstring& caption) = 0;
  virtual void SetEnabled(bool enabled) = 0;
  virtual void SetVisible(bool visible) = 0;
  virtual void SetImageIndex(int) {}

  TAction* Action() const { return _action; }
  void SetAction(TAction* action);
  // The linked action's Execute, or OnClick when there is no action.
  void Click();
  std::function<void()> OnClick;

private:
  friend class TAction;
  TAction* _action = nullptr;
};

// An action: a command with a caption, enabled state, visibility and image index shared by its clients.
class TAction : public TComponent {
public:
  TAction(TForm& owner, std::wstring name, std::wstring caption, int imageIndex = -1);
  ~TAction() override;

  const std::wstring& Caption() const { return _caption; }
  // Clients whose caption equals the current one follow; an unchanged caption changes nothing.
  void SetCaption(const std::wstring& caption);
  bool Enabled() const { return _enabled; }
  void SetEnabled(bool enabled);
  bool Visible() const { return _visible; }
  void SetVisible(bool visible);
  int ImageIndex() const { return _imageIndex; }
  void SetImageIndex(int index);

  std::function<void()> OnExecute;
  void Execute();

private:
  friend class TActionClient;
  std::wstring _caption;
  bool _enabled = true;
  bool _visible = true;
  int _imageIndex;
  std::vector<TActionClient*> _clients;
};

// A child control of the form's window, found by its control id.
class TControl : public TComponent, public TActionClient {
public:
  TControl(TForm& owner, std::wstring name, int id);
  int Id() const { return _id; }
  HWND Handle() const;

  // The window text. Writing the text the control already shows changes nothing.
  std::wstring Caption() const override;
  void SetCaption(const std::wstring& caption) override;
  bool Enabled() const;
  void SetEnabled(bool enabled) override;
  bool Visible() const;
  void SetVisible(bool visible) override;
  const std::wstring& Hint() const { return _hint; }
  void SetHint(const std::wstring& hint) { _hint = hint; }

  // WM_COMMAND from the control; a click runs Click().
  virtual void Command(int notifyCode);
  // WM_DRAWITEM for an owner-drawn control; true when drawn.
  virtual bool DrawItem(const DRAWITEMSTRUCT&) { return false; }
  std::function<bool(const DRAWITEMSTRUCT&)> OnDrawItem;
  // WM_NOTIFY from the control (a tree view's selection change, say): true when handled, with the answer the
  // notification expects in `result`. Runs OnNotify when set.
  virtual bool Notify(const NMHDR& header, LRESULT& result);
  std::function<bool(const NMHDR&, LRESULT&)> OnNotify;

private:
  int _id;
  std::wstring _hint;
};

class TLabel : public TControl {
public:
  using TControl::TControl;
};

class TButton : public TControl {
public:
  using TControl::TControl;
};

// A button with a picture; it is a button as well.
class TBitBtn : public TButton {
public:
  using TButton::TButton;
};

// A flat button with a glyph: one picture while enabled, another while disabled (a BS_BITMAP button).
class TSpeedButton : public TControl {
public:
  using TControl::TControl;
  // The button owns both pictures; either may be empty.
  void SetGlyphs(TUniqueGdi normal, TUniqueGdi disabled);
  HBITMAP Glyph() const { return static_cast<HBITMAP>(_glyph.get()); }
  HBITMAP DisabledGlyph() const { return static_cast<HBITMAP>(_disabledGlyph.get()); }
  void SetEnabled(bool enabled) override;

private:
  void ShowGlyph();
  TUniqueGdi _glyph;
  TUniqueGdi _disabledGlyph;
};

class TCheckBox : public TControl {
public:
  using TControl::TControl;
  bool Checked() const;
  void SetChecked(bool checked);
};

// A group box framing radio buttons; only its caption is a text of its own.
class TRadioGroup : public TControl {
public:
  using TControl::TControl;
};

class TGroupBox : public TControl {
public:
  using TControl::TControl;
};

// A list of text items with one selected index (-1 for none), over a list box or a combo box.
class TItemsControl : public TControl {
public:
  int Count() const;
  std::wstring Item(int index) const;
  // Replaces the text of an item; its item data and the selection stay as they were.
  void SetItem(int index, const std::wstring& text);
  int AddItem(const std::wstring& text);
  void ClearItems();
  int ItemIndex() const;
  void SetItemIndex(int index);

  // The list box or combo box messages the control uses.
  struct TMessages {
    UINT count, getTextLength, getText, deleteString, insertString, addString, resetContent, getCurSel, setCurSel,
        getItemData, setItemData;
  };

protected:
  TItemsControl(TForm& owner, std::wstring name, int id, const TMessages& messages);

private:
  const TMessages& _messages;
};

class TListBox : public TItemsControl {
public:
  TListBox(TForm& owner, std::wstring name, int id);
  // For an owner-drawn list (LBS_OWNERDRAWFIXED | LBS_HASSTRINGS) without OnDrawItem: the item's text on the
  // selection colours.
  bool DrawItem(const DRAWITEMSTRUCT& item) override;
};

class TComboBox : public TItemsControl {
public:
  TComboBox(TForm& owner, std::wstring name, int id);
};

// A tree view whose nodes are addressed by their overall index: each node followed by its descendants.
class TTreeView : public TControl {
public:
  using TControl::TControl;
  int NodeCount() const;
  std::wstring NodeText(int index) const;
  void SetNodeText(int index, const std::wstring& text);
  // Adds a node as the last child of node `parentIndex` (-1: a root node) and gives its overall index.
  int AddNode(int parentIndex, const std::wstring& text);
  HTREEITEM Node(int index) const;

private:
  std::vector<HTREEITEM> Nodes() const;
};

// Kinds whose texts are design texts only.
class TEdit : public TControl {
public:
  using TControl::TControl;
};

class TMemo : public TControl {
public:
  using TControl::TControl;
};

class TStatusBar : public TControl {
public:
  using TControl::TControl;
};

class TImage : public TControl {
public:
  using TControl::TControl;
};

class TAnimate : public TControl {
public:
  using TControl::TControl;
};

// An owner-drawn filled rectangle without outline.
class TShape : public TControl {
public:
  TShape(TForm& owner, std::wstring name, int id, COLORREF color);
  bool DrawItem(const DRAWITEMSTRUCT& item) override;

private:
  COLORREF _color;
};

// A panel groups controls: showing or hiding it shows or hides them too. Its own window is a frame or nothing.
class TPanel : public TControl {
public:
  using TControl::TControl;
  void AddChild(TControl& child) { _children.push_back(&child); }
  void SetVisible(bool visible) override;

private:
  std::vector<TControl*> _children;
};

// A menu item of a popup menu; "-" as caption makes a separator.
class TMenuItem : public TComponent, public TActionClient {
public:
  TMenuItem(TForm& owner, std::wstring name, std::wstring caption = {});
  UINT CommandId() const { return _commandId; }
  std::wstring Caption() const override { return _caption; }
  void SetCaption(const std::wstring& caption) override;
  bool Enabled() const { return _enabled; }
  void SetEnabled(bool enabled) override { _enabled = enabled; }
  bool Visible() const { return _visible; }
  void SetVisible(bool visible) override { _visible = visible; }
  // Index of the item's picture in the menu's image list; -1 for none.
  int ImageIndex() const { return _imageIndex; }
  void SetImageIndex(int index) override { _imageIndex = index; }
  bool Default = false;

private:
  std::wstring _caption;
  bool _enabled = true;
  bool _visible = true;
  int _imageIndex = -1;
  UINT _commandId;
};

// A popup menu built from its items each time it is shown.
class TPopupMenu : public TComponent {
public:
  using TComponent::TComponent;
  void Add(TMenuItem& item) { _items.push_back(&item); }
  const std::vector<TMenuItem*>& Items() const { return _items; }
  // The visible items as a Windows popup menu, each with its picture from Images when it has one. The pictures
  // belong to this object and stay valid until the next Build.
  TUniqueMenu Build() const;
  // The image list of the items' pictures (not owned); none when null.
  HIMAGELIST Images = nullptr;
  // Shows the menu at a screen position for `window` and runs the chosen item.
  void Popup(HWND window, POINT at);
  std::function<void()> OnPopup;

private:
  std::vector<TMenuItem*> _items;
  mutable std::vector<TUniqueGdi> _pictures;
};

// A timer of the form's window; OnTimer runs on the interface thread.
class TTimer : public TComponent {
public:
  TTimer(TForm& owner, std::wstring name, UINT interval);
  ~TTimer() override;
  UINT_PTR Id() const { return _id; }
  bool Enabled() const { return _enabled; }
  void SetEnabled(bool enabled);
  UINT Interval() const { return _interval; }
  void SetInterval(UINT interval);
  std::function<void()> OnTimer;

private:
  void Apply();
  UINT_PTR _id;
  UINT _interval;
  bool _enabled = false;
};

// An image list owned by the form.
class TImageList : public TComponent {
public:
  TImageList(TForm& owner, std::wstring name, int width, int height, UINT flags = ILC_COLOR32 | ILC_MASK);
  HIMAGELIST Handle() const { return _handle.get(); }
  int Count() const;

private:
  TUniqueImageList _handle;
};

// The notification-area icon of a form: added when made visible, removed when hidden or destroyed, added again
// when the taskbar is re-created. Its callback message reaches the form, which runs OnDblClick or the popup menu.
class TTrayIcon : public TComponent {
public:
  TTrayIcon(TForm& owner, std::wstring name);
  ~TTrayIcon() override;
  bool Visible() const { return _visible; }
  void SetVisible(bool visible);
  const std::wstring& Hint() const { return _hint; }
  void SetHint(const std::wstring& hint);
  // The icon is not owned.
  void SetIcon(HICON icon);
  // The icon the shell shows (from SetIcon or taken from the image list).
  HICON Icon() const { return _icon; }
  // The image list the icon comes from (not owned) and the index of the image shown; an index outside the list
  // shows no icon.
  HIMAGELIST Images() const { return _images; }
  void SetImages(HIMAGELIST images);
  int ImageIndex() const { return _imageIndex; }
  void SetImageIndex(int index);
  TPopupMenu* PopupMenu = nullptr;
  std::function<void()> OnDblClick;

  // Shows a balloon notice by the icon (information icon); true when the shell took it. The last notice asked
  // for stays readable, so a test can see what was shown.
  bool ShowBalloon(const std::wstring& title, const std::wstring& text);
  const std::wstring& BalloonTitle() const { return _balloonTitle; }
  const std::wstring& BalloonText() const { return _balloonText; }
  int BalloonCount() const { return _balloonCount; }
  // A click on the balloon.
  std::function<void()> OnBalloonClick;

  static constexpr UINT kCallbackMessage = WM_APP + 0x100;
  void Callback(LPARAM event);
  void Restore();

private:
  bool Notify(DWORD message, const std::wstring* balloon = nullptr);
  void IconFromImages();
  std::wstring _balloonTitle;
  std::wstring _balloonText;
  int _balloonCount = 0;
  bool _visible = false;
  bool _added = false;
  std::wstring _hint;
  HICON _icon = nullptr;
  HIMAGELIST _images = nullptr;
  int _imageIndex = 0;
  TUniqueIcon _imageIcon;
};

// A window made from a dialog template, with its class name and its components in component order. Creating a
// form adds it to the application's list of forms; destroying it removes it.
class TForm {
public:
  explicit TForm(std::wstring className);
  virtual ~TForm();
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  const std::wstring& ClassName() const { return _className; }
  HWND Handle() const { return _handle; }
  // The window caption. Writing the caption the form already shows changes nothing.
  std::wstring Caption() const;
  void SetCaption(const std::wstring& caption);

  const std::vector<TComponent*>& Components() const { return _components; }
  TComponent* FindComponent(std::wstring_view name) const;

  bool Visible() const;
  void Show();
  void Hide();
  void BringToFront();
  // Brings the form to the front and gives it the keyboard focus.
  void Focus();
  // Sizes the window to the given client area and centres it in the screen's work area.
  void SetClientSizeCentred(int clientWidth, int clientHeight);
  // Asks the form to close: OnCloseQuery decides; a modal form ends its showing, another form hides.
  void Close();
  // Shows the form and runs a message loop until it is closed (or termination is requested), with the other
  // forms disabled meanwhile. Gives ModalResult. Hides the form again, unless termination ended the showing.
  int ShowModal();
  bool Modal() const { return _modal; }
  int ModalResult = 0;
  // Destroys the window now; the form object stays, with a null Handle.
  void DestroyHandle();

protected:
  // Creates the window from the template; OnCreate runs before this returns. Raises TError on failure.
  void CreateFromTemplate(HINSTANCE instance, int templateId, HWND owner = nullptr);

  virtual void OnCreate() {}
  virtual void OnShow() {}
  virtual void OnActivate() {}
  // A close request: false keeps the form as it is.
  virtual bool OnCloseQuery() { return true; }
  // WM_COMMAND that no component took.
  virtual void OnCommand(int, int) {}
  // WM_NOTIFY that no component took: true when handled, with the notification's answer in `result`.
  virtual bool OnNotify(const NMHDR&, LRESULT&) { return false; }
  // Every message first; true when handled, with the dialog procedure's result in `result`.
  virtual bool OnMessage(UINT, WPARAM, LPARAM, INT_PTR&) { return false; }

private:
  friend class TComponent;
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  TControl* FindControl(int id) const;

  std::wstring _className;
  HWND _handle = nullptr;
  std::vector<TComponent*> _components;
  bool _modal = false;
  UINT _taskbarCreated;
};
