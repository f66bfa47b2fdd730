/*
 * Implements the form's components and the dialog procedure that drives them. Each component puts
 * itself into its owner form's list when it is constructed, and that list, in construction order,
 * is what the form searches when a message names a control id, a timer id or a tray callback.
 * Controls keep only their dialog item id and look up their window on every call, so they work
 * whether or not the form's window exists yet. An action pushes its caption, enabled, visible and
 * image state to the clients linked to it. The form stores its own pointer in the window's
 * DWLP_USER at WM_INITDIALOG and clears it before the window goes, and ShowModal runs a nested
 * message loop that stops as soon as ModalResult is set.
 */
#include "Forms.h"

#include <shellapi.h>

#include <algorithm>

#include "Application.h"
#include "Dib32.h"
#include "Errors.h"

namespace {

// Menu command ids and timer ids are unique in the process, so a form never mixes them up.
UINT NextCommandId() {
  // Starts at 1, so no item gets 0, which TrackPopupMenuEx returns when the menu is dismissed
  // without a choice (see Popup).
  static UINT next = 1;
  return next++;
}

UINT_PTR NextTimerId() {
  static UINT_PTR next = 0x7000;
  return next++;
}

// A null window gives empty text. The buffer holds length + 1 characters for the terminator and is
// then cut to the count GetWindowTextW really copied, which can be less than the length it
// reported.
std::wstring WindowText(HWND window) {
  if (!window) return {};
  int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), length + 1)));
  return text;
}

// An unchanged text sends no WM_SETTEXT at all, and a null window is skipped.
void SetWindowTextIfChanged(HWND window, const std::wstring& text) {
  if (window && WindowText(window) != text) SetWindowTextW(window, text.c_str());
}

}  // namespace

// ---- components and actions

TComponent::TComponent(TForm& owner, std::wstring name) : _owner(owner), _name(std::move(name)) {
  // Registration order is component order: FindControl and FindComponent return the first match in
  // it.
  owner._components.push_back(this);
}

// Unlinks from the action so the action never calls back into a destroyed client.
TActionClient::~TActionClient() { SetAction(nullptr); }

// Linking to the same action again does nothing. Linking to a new action copies all four of its
// states into the client at once. Passing null only unlinks and leaves the client showing whatever
// it had.
void TActionClient::SetAction(TAction* action) {
  if (_action == action) return;
  if (_action) std::erase(_action->_clients, this);
  _action = action;
  if (!action) return;
  action->_clients.push_back(this);
  SetCaption(action->Caption());
  SetEnabled(action->Enabled());
  SetVisible(action->Visible());
  SetImageIndex(action->ImageIndex());
}

// A linked action takes precedence over the client's own OnClick; with neither of them, a click
// does nothing.
void TActionClient::Click() {
  if (_action)
    _action->Execute();
  else if (OnClick)
    OnClick();
}

TAction::TAction(TForm& owner, std::wstring name, std::wstring caption, int imageIndex)
    : TComponent(owner, std::move(name)), _caption(std::move(caption)), _imageIndex(imageIndex) {}

// Clearing the back pointers keeps a client's later SetAction from erasing itself from this
// action's list after the action is gone.
TAction::~TAction() {
  for (TActionClient* client : _clients) client->_action = nullptr;
}

// Only clients still showing the old caption follow the change. For example, renaming "Open" to
// "Open file" updates a client captioned "Open" and leaves one captioned "Open..." as it is.
void TAction::SetCaption(const std::wstring& caption) {
  if (caption == _caption) return;
  std::wstring old = std::exchange(_caption, caption);
  for (TActionClient* client : _clients)
    if (client->Caption() == old) client->SetCaption(caption);
}

// Unlike the caption, enabled, visible and image index are pushed to every client, whatever that
// client shows.
void TAction::SetEnabled(bool enabled) {
  _enabled = enabled;
  for (TActionClient* client : _clients) client->SetEnabled(enabled);
}

void TAction::SetVisible(bool visible) {
  _visible = visible;
  for (TActionClient* client : _clients) client->SetVisible(visible);
}

void TAction::SetImageIndex(int index) {
  _imageIndex = index;
  for (TActionClient* client : _clients) client->SetImageIndex(index);
}

void TAction::Execute() {
  if (OnExecute) OnExecute();
}

// ---- controls

TControl::TControl(TForm& owner, std::wstring name, int id) : TComponent(owner, std::move(name)), _id(id) {}

// The window is looked up by id on each call, so it is null when the form has no window or the
// template has no item with this id.
HWND TControl::Handle() const { return Owner().Handle() ? GetDlgItem(Owner().Handle(), _id) : nullptr; }

std::wstring TControl::Caption() const { return WindowText(Handle()); }

void TControl::SetCaption(const std::wstring& caption) { SetWindowTextIfChanged(Handle(), caption); }

bool TControl::Enabled() const { return IsWindowEnabled(Handle()) != FALSE; }

void TControl::SetEnabled(bool enabled) {
  if (HWND window = Handle()) EnableWindow(window, enabled);
}

bool TControl::Visible() const { return (GetWindowLongW(Handle(), GWL_STYLE) & WS_VISIBLE) != 0; }

void TControl::SetVisible(bool visible) {
  // SW_SHOWNA shows the control without activating it.
  if (HWND window = Handle()) ShowWindow(window, visible ? SW_SHOWNA : SW_HIDE);
}

// Only BN_CLICKED leads to Click; other notification codes do nothing here.
void TControl::Command(int notifyCode) {
  if (notifyCode == BN_CLICKED) Click();
}

// Without an OnNotify handler this gives false, and the form then offers the notification to its
// own OnNotify.
bool TControl::Notify(const NMHDR& header, LRESULT& result) { return OnNotify && OnNotify(header, result); }

// BST_INDETERMINATE counts as unchecked.
bool TCheckBox::Checked() const { return SendMessageW(Handle(), BM_GETCHECK, 0, 0) == BST_CHECKED; }

void TCheckBox::SetChecked(bool checked) {
  SendMessageW(Handle(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void TSpeedButton::SetGlyphs(TUniqueGdi normal, TUniqueGdi disabled) {
  _glyph = std::move(normal);
  _disabledGlyph = std::move(disabled);
  ShowGlyph();
}

// The glyph depends on the enabled state, so it is chosen again after each change.
void TSpeedButton::SetEnabled(bool enabled) {
  TControl::SetEnabled(enabled);
  ShowGlyph();
}

void TSpeedButton::ShowGlyph() {
  HWND window = Handle();
  if (!window) return;
  // The disabled glyph is used only while the button is disabled and one was given; otherwise the
  // normal glyph shows in both states. The bitmaps stay owned by the members, which must outlive
  // their use by the button.
  HGDIOBJ glyph = Enabled() || !_disabledGlyph ? _glyph.get() : _disabledGlyph.get();
  SendMessageW(window, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(glyph));
}

TShape::TShape(TForm& owner, std::wstring name, int id, COLORREF color)
    : TControl(owner, std::move(name), id), _color(color) {}

// Owner drawing: a fresh brush fills the whole item rectangle and is freed on return; true tells
// the form the item was drawn.
bool TShape::DrawItem(const DRAWITEMSTRUCT& item) {
  TUniqueGdi brush(CreateSolidBrush(_color));
  FillRect(item.hDC, &item.rcItem, static_cast<HBRUSH>(brush.get()));
  return true;
}

// Hiding or showing the panel does the same to every child it lists.
void TPanel::SetVisible(bool visible) {
  TControl::SetVisible(visible);
  for (TControl* child : _children) child->SetVisible(visible);
}

// ---- list box and combo box

namespace {

// The messages are in the order of TMessages' fields, so TItemsControl's code serves list boxes
// and combo boxes alike. The table is static because _messages refers to it for the control's
// whole life.
const TItemsControl::TMessages* ListBoxMessages() {
  static const TItemsControl::TMessages messages{LB_GETCOUNT,     LB_GETTEXTLEN,  LB_GETTEXT,    LB_DELETESTRING,
                                                 LB_INSERTSTRING, LB_ADDSTRING,   LB_RESETCONTENT, LB_GETCURSEL,
                                                 LB_SETCURSEL,    LB_GETITEMDATA, LB_SETITEMDATA};
  return &messages;
}

// Item text goes through CB_GETLBTEXTLEN and CB_GETLBTEXT, that is from the list part and not from
// the edit field.
const TItemsControl::TMessages* ComboBoxMessages() {
  static const TItemsControl::TMessages messages{CB_GETCOUNT,     CB_GETLBTEXTLEN, CB_GETLBTEXT,   CB_DELETESTRING,
                                                 CB_INSERTSTRING, CB_ADDSTRING,    CB_RESETCONTENT, CB_GETCURSEL,
                                                 CB_SETCURSEL,    CB_GETITEMDATA,  CB_SETITEMDATA};
  return &messages;
}

}  // namespace

TItemsControl::TItemsControl(TForm& owner, std::wstring name, int id, const TMessages& messages)
    : TControl(owner, std::move(name), id), _messages(messages) {}

TListBox::TListBox(TForm& owner, std::wstring name, int id)
    : TItemsControl(owner, std::move(name), id, *ListBoxMessages()) {}

// The background is always painted, selected or not, before the text is drawn over it.
bool TListBox::DrawItem(const DRAWITEMSTRUCT& item) {
  bool selected = (item.itemState & ODS_SELECTED) != 0;
  FillRect(item.hDC, &item.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  // An itemID of -1 comes for an empty list, where only the background and focus need drawing, so
  // there is no text to fetch.
  if (item.itemID == static_cast<UINT>(-1)) return true;
  std::wstring text = Item(static_cast<int>(item.itemID));
  RECT area = item.rcItem;
  area.left += 2;
  SetBkMode(item.hDC, TRANSPARENT);
  SetTextColor(item.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  // The text is inset by 2 pixels; DT_NOPREFIX shows an ampersand as it is rather than as an
  // underline mark.
  DrawTextW(item.hDC, text.c_str(), static_cast<int>(text.size()), &area, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  if (item.itemState & ODS_FOCUS) DrawFocusRect(item.hDC, &item.rcItem);
  return true;
}

TComboBox::TComboBox(TForm& owner, std::wstring name, int id)
    : TItemsControl(owner, std::move(name), id, *ComboBoxMessages()) {}

// A negative error result reads as an empty list.
int TItemsControl::Count() const {
  LRESULT count = SendMessageW(Handle(), _messages.count, 0, 0);
  return count < 0 ? 0 : static_cast<int>(count);
}

// An invalid index gives a negative length and so empty text; the result is cut to the count
// actually copied.
std::wstring TItemsControl::Item(int index) const {
  LRESULT length = SendMessageW(Handle(), _messages.getTextLength, static_cast<WPARAM>(index), 0);
  if (length < 0) return {};
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  LRESULT copied = SendMessageW(Handle(), _messages.getText, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(copied < 0 ? 0 : static_cast<size_t>(copied));
  return text;
}

// These controls have no message to change an item's text, so the item is deleted and inserted
// again at the same index. Its item data is carried over, and the selection is restored because
// deleting the selected item clears it. An index out of range, or unchanged text, does nothing.
void TItemsControl::SetItem(int index, const std::wstring& text) {
  if (index < 0 || index >= Count() || Item(index) == text) return;
  HWND window = Handle();
  int selected = ItemIndex();
  LRESULT data = SendMessageW(window, _messages.getItemData, static_cast<WPARAM>(index), 0);
  SendMessageW(window, _messages.deleteString, static_cast<WPARAM>(index), 0);
  SendMessageW(window, _messages.insertString, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.c_str()));
  SendMessageW(window, _messages.setItemData, static_cast<WPARAM>(index), data);
  if (ItemIndex() != selected) SetItemIndex(selected);
}

// Gives the new item's index, which in a sorted control need not be the last one, or a negative
// error code.
int TItemsControl::AddItem(const std::wstring& text) {
  return static_cast<int>(SendMessageW(Handle(), _messages.addString, 0, reinterpret_cast<LPARAM>(text.c_str())));
}

void TItemsControl::ClearItems() { SendMessageW(Handle(), _messages.resetContent, 0, 0); }

// Every negative answer, such as no selection, becomes -1.
int TItemsControl::ItemIndex() const {
  LRESULT index = SendMessageW(Handle(), _messages.getCurSel, 0, 0);
  return index < 0 ? -1 : static_cast<int>(index);
}

// Passing -1 clears the selection.
void TItemsControl::SetItemIndex(int index) {
  SendMessageW(Handle(), _messages.setCurSel, static_cast<WPARAM>(index), 0);
}

// ---- tree view

std::vector<HTREEITEM> TTreeView::Nodes() const {
  std::vector<HTREEITEM> nodes;
  HWND window = Handle();
  // Depth first: a node, its descendants, then its next sibling.
  std::vector<HTREEITEM> pending;
  if (HTREEITEM root = TreeView_GetRoot(window)) pending.push_back(root);
  while (!pending.empty()) {
    HTREEITEM node = pending.back();
    pending.pop_back();
    nodes.push_back(node);
    // The sibling is pushed before the child so the child is taken first. With root A, its
    // children B and C, and D under B, the order is A, B, D, C.
    if (HTREEITEM next = TreeView_GetNextSibling(window, node)) pending.push_back(next);
    if (HTREEITEM child = TreeView_GetChild(window, node)) pending.push_back(child);
  }
  return nodes;
}

// Each call walks the whole tree again; an index is a position in this pre-order and shifts when a
// node is added before it.
int TTreeView::NodeCount() const { return static_cast<int>(Nodes().size()); }

HTREEITEM TTreeView::Node(int index) const {
  auto nodes = Nodes();
  return index >= 0 && index < static_cast<int>(nodes.size()) ? nodes[static_cast<size_t>(index)] : nullptr;
}

std::wstring TTreeView::NodeText(int index) const {
  HTREEITEM node = Node(index);
  if (!node) return {};
  // Text longer than 1023 characters comes back cut to that length.
  wchar_t buffer[1024] = {};
  TVITEMW item{};
  item.mask = TVIF_TEXT;
  item.hItem = node;
  item.pszText = buffer;
  item.cchTextMax = static_cast<int>(std::size(buffer));
  TreeView_GetItem(Handle(), &item);
  return buffer;
}

void TTreeView::SetNodeText(int index, const std::wstring& text) {
  HTREEITEM node = Node(index);
  if (!node || NodeText(index) == text) return;
  TVITEMW item{};
  item.mask = TVIF_TEXT;
  item.hItem = node;
  item.pszText = const_cast<wchar_t*>(text.c_str());
  TreeView_SetItem(Handle(), &item);
}

int TTreeView::AddNode(int parentIndex, const std::wstring& text) {
  TVINSERTSTRUCTW insert{};
  // A negative parent index inserts at the root; a node is always added as the last child of its
  // parent.
  insert.hParent = parentIndex < 0 ? TVI_ROOT : Node(parentIndex);
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT;
  insert.item.pszText = const_cast<wchar_t*>(text.c_str());
  HTREEITEM added = TreeView_InsertItem(Handle(), &insert);
  // The index is found by walking the tree again and locating the new node in pre-order.
  auto nodes = Nodes();
  return static_cast<int>(std::find(nodes.begin(), nodes.end(), added) - nodes.begin());
}

// ---- menus

TMenuItem::TMenuItem(TForm& owner, std::wstring name, std::wstring caption)
    : TComponent(owner, std::move(name)), _caption(std::move(caption)), _commandId(NextCommandId()) {}

// Only the stored caption changes; the menu takes it the next time Build runs, when the menu pops
// up.
void TMenuItem::SetCaption(const std::wstring& caption) {
  if (caption != _caption) _caption = caption;
}

namespace {

// An image of a list as a 32-bit bitmap with alpha, for a menu item.
TUniqueGdi MenuPicture(HIMAGELIST images, int index) {
  // No list, an index out of range or a failed size query give a null bitmap, and the item then
  // gets no picture.
  int width = 0, height = 0;
  if (!images || index < 0 || index >= ImageList_GetImageCount(images) || !ImageList_GetIconSize(images, &width, &height))
    return {};
  TUniqueIcon icon(ImageList_GetIcon(images, index, ILD_TRANSPARENT));
  // Drawing the icon into a 32-bit DIB keeps its alpha; the icon is freed on return while the
  // bitmap goes to the caller.
  return PaintedDib32(width, height,
                      [&](HDC dc) { DrawIconEx(dc, 0, 0, icon.get(), width, height, 0, nullptr, DI_NORMAL); });
}

}  // namespace

// The menu is rebuilt from the items on every popup. The bitmaps are kept in _pictures because the
// menu only refers to them, and they are released when the next build starts.
TUniqueMenu TPopupMenu::Build() const {
  TUniqueMenu menu(CreatePopupMenu());
  if (!menu) ThrowLastError(L"CreatePopupMenu");
  _pictures.clear();
  for (const TMenuItem* item : _items) {
    if (!item->Visible()) continue;
    // An item captioned "-" becomes a separator and ignores its other properties.
    if (item->Caption() == L"-") {
      AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
      continue;
    }
    AppendMenuW(menu.get(), MF_STRING | (item->Enabled() ? MF_ENABLED : MF_GRAYED), item->CommandId(), item->Caption().c_str());
    if (TUniqueGdi picture = MenuPicture(Images, item->ImageIndex())) {
      MENUITEMINFOW info{};
      info.cbSize = sizeof info;
      info.fMask = MIIM_BITMAP;
      info.hbmpItem = static_cast<HBITMAP>(picture.get());
      // FALSE means the item is located by its command id.
      SetMenuItemInfoW(menu.get(), item->CommandId(), FALSE, &info);
      _pictures.push_back(std::move(picture));
    }
    if (item->Default) SetMenuDefaultItem(menu.get(), item->CommandId(), FALSE);
  }
  return menu;
}

void TPopupMenu::Popup(HWND window, POINT at) {
  if (OnPopup) OnPopup();
  TUniqueMenu menu = Build();
  // The owner must be in the foreground, or the menu does not close when the user clicks elsewhere.
  SetForegroundWindow(window);
  // TPM_RETURNCMD returns the chosen id instead of posting WM_COMMAND, and TPM_NONOTIFY sends no
  // notifications while the menu is open; dismissing the menu gives 0.
  UINT chosen = static_cast<UINT>(
      TrackPopupMenuEx(menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, window, nullptr));
  // A posted message after the menu ends, alongside the foreground switch above, lets a following
  // popup close normally.
  PostMessageW(window, WM_NULL, 0, 0);
  if (!chosen) return;
  // Command ids are unique in the process, so at most one item matches; Click goes to its action
  // or its OnClick.
  for (TMenuItem* item : _items)
    if (item->CommandId() == chosen) {
      item->Click();
      break;
    }
}

// ---- timer, image list, tray icon

TTimer::TTimer(TForm& owner, std::wstring name, UINT interval)
    : TComponent(owner, std::move(name)), _id(NextTimerId()), _interval(interval) {}

// The timer is killed only when it is running and the form still has a window to kill it on.
TTimer::~TTimer() {
  if (_enabled && Owner().Handle()) KillTimer(Owner().Handle(), _id);
}

void TTimer::SetEnabled(bool enabled) {
  _enabled = enabled;
  Apply();
}

void TTimer::SetInterval(UINT interval) {
  _interval = interval;
  Apply();
}

// The timer is always killed first, so a new interval starts counting afresh. A zero interval or a
// disabled timer stays off, and without a window this does nothing.
void TTimer::Apply() {
  HWND window = Owner().Handle();
  if (!window) return;
  KillTimer(window, _id);
  if (_enabled && _interval) SetTimer(window, _id, _interval, nullptr);
}

TImageList::TImageList(TForm& owner, std::wstring name, int width, int height, UINT flags)
    : TComponent(owner, std::move(name)), _handle(ImageList_Create(width, height, flags, 4, 4)) {}

// A list that failed to be created counts as empty.
int TImageList::Count() const { return _handle ? ImageList_GetImageCount(_handle.get()) : 0; }

TTrayIcon::TTrayIcon(TForm& owner, std::wstring name) : TComponent(owner, std::move(name)) {}

TTrayIcon::~TTrayIcon() {
  if (_added) Notify(NIM_DELETE);
}

// The whole structure is rebuilt for each call, with id 1 on the owner's window. Texts are cut to
// the shell's buffer sizes by lstrcpynW, NIF_ICON is set only when there is an icon, and without a
// window the shell is not called and the result is false.
bool TTrayIcon::Notify(DWORD message, const std::wstring* balloon) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = Owner().Handle();
  data.uID = 1;
  data.uFlags = NIF_MESSAGE | NIF_TIP | (_icon ? NIF_ICON : 0);
  data.uCallbackMessage = kCallbackMessage;
  data.hIcon = _icon;
  lstrcpynW(data.szTip, _hint.c_str(), static_cast<int>(std::size(data.szTip)));
  if (balloon) {
    data.uFlags |= NIF_INFO;
    data.dwInfoFlags = NIIF_INFO;
    lstrcpynW(data.szInfoTitle, _balloonTitle.c_str(), static_cast<int>(std::size(data.szInfoTitle)));
    lstrcpynW(data.szInfo, balloon->c_str(), static_cast<int>(std::size(data.szInfo)));
  }
  return data.hWnd && Shell_NotifyIconW(message, &data);
}

// Title and text are stored and counted even when the icon is not in the tray, but only an added
// icon shows the balloon.
bool TTrayIcon::ShowBalloon(const std::wstring& title, const std::wstring& text) {
  _balloonTitle = title;
  _balloonText = text;
  ++_balloonCount;
  return _added && Notify(NIM_MODIFY, &_balloonText);
}

// The wish is kept in _visible for Restore. A failed add leaves _added false, so a later
// SetVisible(true) tries again.
void TTrayIcon::SetVisible(bool visible) {
  _visible = visible;
  if (visible && !_added)
    _added = Notify(NIM_ADD);
  else if (!visible && _added) {
    Notify(NIM_DELETE);
    _added = false;
  }
}

// Without the icon in the tray the hint is only stored and goes out with the next NIM_ADD.
void TTrayIcon::SetHint(const std::wstring& hint) {
  if (hint == _hint) return;
  _hint = hint;
  if (_added) Notify(NIM_MODIFY);
}

void TTrayIcon::SetIcon(HICON icon) {
  if (icon == _icon) return;
  _icon = icon;
  if (_added) Notify(NIM_MODIFY);
}

void TTrayIcon::SetImages(HIMAGELIST images) {
  _images = images;
  IconFromImages();
}

// The same index is skipped only once an icon exists, so the first call builds one even with the
// default index.
void TTrayIcon::SetImageIndex(int index) {
  if (index == _imageIndex && _imageIcon) return;
  _imageIndex = index;
  IconFromImages();
}

// Without an image list the current icon stays; an index out of range gives a null icon.
void TTrayIcon::IconFromImages() {
  if (!_images) return;
  // The shell copies the icon it is given; the old one may go once the new one is set.
  TUniqueIcon icon(_imageIndex >= 0 && _imageIndex < ImageList_GetImageCount(_images)
                       ? ImageList_GetIcon(_images, _imageIndex, ILD_TRANSPARENT)
                       : nullptr);
  SetIcon(icon.get());
  // Replacing _imageIcon frees the previous icon, which the shell no longer needs after SetIcon.
  _imageIcon = std::move(icon);
}

// When the taskbar is created again, icons added before are gone, so every icon meant to be
// visible is added again, whatever _added says.
void TTrayIcon::Restore() {
  if (!_visible) return;
  _added = Notify(NIM_ADD);
}

// The event comes in the low word of lParam; right-click and context menu open the popup menu at
// the cursor.
void TTrayIcon::Callback(LPARAM event) {
  switch (LOWORD(event)) {
    case WM_LBUTTONDBLCLK:
      if (OnDblClick) OnDblClick();
      break;
    case NIN_BALLOONUSERCLICK:
      if (OnBalloonClick) OnBalloonClick();
      break;
    case WM_RBUTTONUP:
    case WM_CONTEXTMENU:
      if (PopupMenu) {
        POINT at;
        GetCursorPos(&at);
        PopupMenu->Popup(Owner().Handle(), at);
      }
      break;
    default:
      break;
  }
}

// ---- forms

TForm::TForm(std::wstring className)
    : _className(std::move(className)), _taskbarCreated(RegisterWindowMessageW(L"TaskbarCreated")) {
  // RegisterWindowMessageW gives the same number to every process for the same string, and 0 on
  // failure.
  Application()._forms.push_back(this);
}

TForm::~TForm() {
  // The form leaves the application's lists before its window goes, so nothing finds it halfway
  // through destruction.
  std::erase(Application()._forms, this);
  if (Application().MainForm() == this) Application().SetMainForm(nullptr);
  if (_handle) {
    // The components are gone already: the window must not reach this object any more.
    SetWindowLongPtrW(_handle, DWLP_USER, 0);
    // Once termination is requested no message is dispatched any more and the process ends with its windows:
    // destroying a shown window hides it, which can wait for the window manager (see ShowModal).
    if (!Application().Terminated()) DestroyWindow(_handle);
  }
}

void TForm::DestroyHandle() {
  // The handle is cleared before DestroyWindow, so Handle() is null during destruction and a
  // second call does nothing.
  HWND window = std::exchange(_handle, nullptr);
  if (!window) return;
  // The window's last messages need nothing from the form.
  SetWindowLongPtrW(window, DWLP_USER, 0);
  DestroyWindow(window);
}

void TForm::CreateFromTemplate(HINSTANCE instance, int templateId, HWND owner) {
  // The form pointer travels as the init parameter; DialogProc stores it during WM_INITDIALOG, so
  // _handle is set and OnCreate has run before this returns.
  HWND window = CreateDialogParamW(instance, MAKEINTRESOURCEW(templateId), owner, DialogProc, reinterpret_cast<LPARAM>(this));
  if (!window) ThrowLastError(L"CreateDialogParamW", _className);
}

INT_PTR CALLBACK TForm::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Messages that come before WM_INITDIALOG find DWLP_USER empty and get FALSE, the dialog
  // manager's default.
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(window, DWLP_USER, lParam);
    reinterpret_cast<TForm*>(lParam)->_handle = window;
  }
  auto* form = reinterpret_cast<TForm*>(GetWindowLongPtrW(window, DWLP_USER));
  if (!form) return FALSE;
  if (message == WM_NCDESTROY) {
    // Destroyed from outside (its owner went first): the form must not keep a dead handle, and a modal loop on it
    // ends.
    SetWindowLongPtrW(window, DWLP_USER, 0);
    form->_handle = nullptr;
    // A sent message is handled inside GetMessageW, which returns only for a posted one: wake the modal loop.
    if (form->_modal) PostMessageW(nullptr, WM_NULL, 0, 0);
    return FALSE;
  }
  // Exceptions are shown and stopped here so they never unwind through the system's dispatch code;
  // the message then counts as unhandled.
  try {
    return form->HandleMessage(message, wParam, lParam);
  } catch (const std::exception& error) {
    Application().ShowException(error);
  } catch (...) {
    Application().ShowException(TError(L"Unknown error in " + form->_className));
  }
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

INT_PTR TForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR result = 0;
  // OnMessage sees every message first, WM_INITDIALOG included, and can replace any of the
  // handling below.
  if (OnMessage(message, wParam, lParam, result)) return result;
  switch (message) {
    case WM_INITDIALOG:
      OnCreate();
      // Every form is created hidden. Asking for the default focus here would activate the hidden window, and a
      // form that acts on its first activation (the main window opening the settings dialog) would act during
      // creation; the dialog manager gives the first control the focus when the form is shown and activated.
      return FALSE;
    case WM_COMMAND: {
      int id = LOWORD(wParam), code = HIWORD(wParam);
      // Only a nonzero lParam, that is a control's window, is matched to a control; menu and
      // accelerator commands go straight to OnCommand. Both ways answer TRUE.
      if (lParam)
        if (TControl* control = FindControl(id)) {
          control->Command(code);
          return TRUE;
        }
      OnCommand(id, code);
      return TRUE;
    }
    case WM_NOTIFY: {
      const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
      LRESULT answer = 0;
      TControl* control = FindControl(static_cast<int>(header.idFrom));
      // The sending window must also be the control's own window, so an id that matches but comes
      // from another window is not taken for the control.
      bool handled = control && header.hwndFrom == control->Handle() ? control->Notify(header, answer) : false;
      if (!handled) handled = OnNotify(header, answer);
      // A dialog procedure hands the notification's answer back through DWLP_MSGRESULT.
      if (handled) SetWindowLongPtrW(_handle, DWLP_MSGRESULT, answer);
      return handled;
    }
    case WM_DRAWITEM: {
      auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (TControl* control = FindControl(static_cast<int>(item->CtlID))) {
        // A control's OnDrawItem handler takes the place of its own DrawItem.
        if (control->OnDrawItem) return control->OnDrawItem(*item);
        return control->DrawItem(*item);
      }
      return FALSE;
    }
    case WM_TIMER:
      // The timer is found by scanning the components for one whose id equals wParam; an unknown
      // id is left to the default handling.
      for (TComponent* component : _components)
        if (auto* timer = dynamic_cast<TTimer*>(component); timer && timer->Id() == wParam) {
          if (timer->OnTimer) timer->OnTimer();
          return TRUE;
        }
      return FALSE;
    case WM_SHOWWINDOW:
      // wParam is nonzero when the window is being shown, so OnShow runs on each showing and not
      // on hiding.
      if (wParam) OnShow();
      return FALSE;
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) OnActivate();
      return FALSE;
    case WM_CLOSE:
      // Routing WM_CLOSE through Close applies OnCloseQuery and the modal rules to the close box
      // as well.
      Close();
      return TRUE;
    case TTrayIcon::kCallbackMessage:
      // Every tray icon of the form receives the callback.
      for (TComponent* component : _components)
        if (auto* tray = dynamic_cast<TTrayIcon*>(component)) tray->Callback(lParam);
      return TRUE;
    default:
      // The nonzero check keeps message 0, WM_NULL, which Close and ShowModal post, from being
      // taken as TaskbarCreated when registration failed.
      if (message == _taskbarCreated && _taskbarCreated) {
        for (TComponent* component : _components)
          if (auto* tray = dynamic_cast<TTrayIcon*>(component)) tray->Restore();
        return TRUE;
      }
      return FALSE;
  }
}

// A linear search in component order; the first control with the id wins.
TControl* TForm::FindControl(int id) const {
  for (TComponent* component : _components)
    if (auto* control = dynamic_cast<TControl*>(component); control && control->Id() == id) return control;
  return nullptr;
}

TComponent* TForm::FindComponent(std::wstring_view name) const {
  for (TComponent* component : _components)
    if (component->Name() == name) return component;
  return nullptr;
}

std::wstring TForm::Caption() const { return WindowText(_handle); }

void TForm::SetCaption(const std::wstring& caption) { SetWindowTextIfChanged(_handle, caption); }

// A form without a window counts as hidden.
bool TForm::Visible() const { return _handle && IsWindowVisible(_handle); }

void TForm::Show() {
  if (!_handle) return;
  ShowWindow(_handle, SW_SHOW);
  BringToFront();
}

void TForm::Hide() {
  if (_handle) ShowWindow(_handle, SW_HIDE);
}

void TForm::BringToFront() {
  if (!_handle) return;
  SetForegroundWindow(_handle);
  BringWindowToTop(_handle);
}

// Activation and the focus follow the foreground switch, in that order.
void TForm::Focus() {
  if (!_handle) return;
  BringToFront();
  SetActiveWindow(_handle);
  SetFocus(_handle);
}

void TForm::Close() {
  if (!OnCloseQuery()) return;
  // A modal form only sets ModalResult here; a result set before Close, such as IDOK, is kept,
  // otherwise IDCANCEL ends the showing.
  if (_modal) {
    if (!ModalResult) ModalResult = IDCANCEL;
    // Wakes the modal loop when the request came inside a sent message.
    PostMessageW(_handle, WM_NULL, 0, 0);
  } else {
    // A form that is not modal is only hidden; its window and state stay.
    Hide();
  }
}

int TForm::ShowModal() {
  // A form without a window, or one already shown modally, gives 0 at once.
  if (!_handle || _modal) return 0;
  std::vector<HWND> disabled;
  for (TForm* form : Application().Forms()) {
    HWND window = form->Handle();
    // Only other forms that are enabled now are disabled and recorded, so a form disabled before
    // stays disabled afterwards.
    if (form != this && window && IsWindowEnabled(window)) {
      EnableWindow(window, FALSE);
      disabled.push_back(window);
    }
  }
  _modal = true;
  ModalResult = 0;
  Show();
  MSG msg;
  // The loop also ends when WM_NCDESTROY clears _handle or termination is requested; ModalResult
  // is then what it was, possibly 0.
  while (!ModalResult && _handle && !Application().Terminated()) {
    BOOL result = GetMessageW(&msg, nullptr, 0, 0);
    if (result <= 0) {
      // WM_QUIT is posted again so the outer loop sees it too; -1, an error, only ends this loop.
      if (result == 0) PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    // Messages the application claims as form messages are neither translated nor dispatched here.
    if (!Application().IsFormMessage(msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  // Exactly the windows disabled above are enabled again.
  for (HWND window : disabled) EnableWindow(window, TRUE);
  // Ended by termination, the form stays as it is until the process ends: hiding a window can wait for the
  // window manager (under X11, up to 2 s for a window whose showing it has not yet acknowledged), which would
  // hold the end for each modal form that is open.
  if (!Application().Terminated()) Hide();
  // _modal is cleared last, so a Close arriving while hiding still takes the modal path.
  _modal = false;
  return ModalResult;
}

void TForm::SetClientSizeCentred(int clientWidth, int clientHeight) {
  RECT frame{0, 0, clientWidth, clientHeight};
  // The client size becomes a window size for the current styles, with no menu bar counted.
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(_handle, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(_handle, GWL_EXSTYLE)));
  int width = frame.right - frame.left, height = frame.bottom - frame.top;
  // The full screen size is the fallback should SPI_GETWORKAREA fail. With a work area of 1920 by
  // 1040 and a window of 400 by 300, the window goes to 760, 370.
  RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  SetWindowPos(_handle, nullptr, work.left + (work.right - work.left - width) / 2,
               work.top + (work.bottom - work.top - height) / 2, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}
