/*
 * Wraps the standard controls of a form's dialog window. Each control finds its window through the
 * owner form's handle and its dialog item id, so every read and write goes to the live window, and
 * writes do nothing before that window exists. Controls register with their form when constructed
 * and leave it when destroyed, and Command, Notify and DrawItem answer what a control's window
 * reports. List boxes and combo boxes share one implementation that differs only in the table of
 * messages it sends. The tree view addresses its nodes by their position in a depth-first walk.
 */
#include "Controls.h"

#include <algorithm>
#include <iterator>

#include "Form.h"

bool HighContrastOn() {
  HIGHCONTRASTW contrast{};
  contrast.cbSize = sizeof contrast;
  // Also false when the setting cannot be read.
  return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
         (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

std::wstring WindowCaption(HWND window) {
  if (!window) return {};
  int length = GetWindowTextLengthW(window);
  // One extra character for the terminator; the text is then cut to what GetWindowTextW actually
  // copied.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), length + 1)));
  return text;
}

void SetWindowCaptionIfChanged(HWND window, const std::wstring& text) {
  // Setting only a text that differs leaves an unchanged window untouched, with no message sent to
  // it.
  if (window && WindowCaption(window) != text) SetWindowTextW(window, text.c_str());
}

TControl::TControl(TForm& owner, std::wstring name, int id) : TComponent(owner, std::move(name)), _id(id) {
  owner.AddControl(*this);
}

TControl::~TControl() { Owner().RemoveControl(*this); }

// Null before the form's window exists, so the setters below do nothing then.
HWND TControl::Handle() const { return Owner().Handle() ? GetDlgItem(Owner().Handle(), _id) : nullptr; }

std::wstring TControl::Caption() const { return WindowCaption(Handle()); }

void TControl::SetCaption(const std::wstring& caption) { SetWindowCaptionIfChanged(Handle(), caption); }

bool TControl::Enabled() const { return IsWindowEnabled(Handle()) != FALSE; }

void TControl::SetEnabled(bool enabled) {
  if (HWND window = Handle()) EnableWindow(window, enabled);
}

bool TControl::Visible() const { return (GetWindowLongW(Handle(), GWL_STYLE) & WS_VISIBLE) != 0; }

void TControl::SetVisible(bool visible) {
  // SW_SHOWNA shows the control without activating it.
  if (HWND window = Handle()) ShowWindow(window, visible ? SW_SHOWNA : SW_HIDE);
}

void TControl::Command(int notifyCode) {
  // Only a button click reaches Click; every other notification code is ignored.
  if (notifyCode == BN_CLICKED) Click();
}

// False when OnNotify is unset or declines the notification.
bool TControl::Notify(const NMHDR& header, LRESULT& result) { return OnNotify && OnNotify(header, result); }

bool TCheckBox::Checked() const { return SendMessageW(Handle(), BM_GETCHECK, 0, 0) == BST_CHECKED; }

void TCheckBox::SetChecked(bool checked) {
  SendMessageW(Handle(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void TSpeedButton::SetGlyphs(TUniqueGdi normal, TUniqueGdi disabled) {
  _glyph = std::move(normal);
  _disabledGlyph = std::move(disabled);
  ShowGlyph();
}

void TSpeedButton::SetEnabled(bool enabled) {
  TControl::SetEnabled(enabled);
  ShowGlyph();
}

void TSpeedButton::ShowGlyph() {
  HWND window = Handle();
  if (!window) return;
  // The disabled glyph shows only while the button is disabled and a disabled glyph was given;
  // otherwise the normal glyph shows, even while the button is disabled.
  HGDIOBJ glyph = Enabled() || !_disabledGlyph ? _glyph.get() : _disabledGlyph.get();
  SendMessageW(window, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(glyph));
}

TShape::TShape(TForm& owner, std::wstring name, int id, COLORREF color)
    : TControl(owner, std::move(name), id), _color(color) {}

bool TShape::DrawItem(const DRAWITEMSTRUCT& item) {
  // Under high contrast the shape is filled with the button face color instead of its own.
  if (HighContrastOn()) {
    FillRect(item.hDC, &item.rcItem, GetSysColorBrush(COLOR_BTNFACE));
    return true;
  }
  // A new brush for each paint, released when brush goes out of scope.
  TUniqueGdi brush(CreateSolidBrush(_color));
  FillRect(item.hDC, &item.rcItem, static_cast<HBRUSH>(brush.get()));
  return true;
}

void TPanel::SetVisible(bool visible) {
  TControl::SetVisible(visible);
  // Children follow the panel's visibility, each through its own SetVisible.
  for (TControl* child : _children) child->SetVisible(visible);
}

// ---- list box and combo box

namespace {

// Message numbers listed in the field order of TMessages, so one TItemsControl implementation
// drives either a list box or a combo box by sending from its table.
const TItemsControl::TMessages* ListBoxMessages() {
  static const TItemsControl::TMessages messages{LB_GETCOUNT,     LB_GETTEXTLEN,  LB_GETTEXT,    LB_DELETESTRING,
                                                 LB_INSERTSTRING, LB_ADDSTRING,   LB_RESETCONTENT, LB_GETCURSEL,
                                                 LB_SETCURSEL,    LB_GETITEMDATA, LB_SETITEMDATA};
  return &messages;
}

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

bool TListBox::DrawItem(const DRAWITEMSTRUCT& item) {
  bool selected = (item.itemState & ODS_SELECTED) != 0;
  FillRect(item.hDC, &item.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  // An item id of -1 comes with no item to draw, so only the background is painted.
  if (item.itemID == static_cast<UINT>(-1)) return true;
  std::wstring text = Item(static_cast<int>(item.itemID));
  RECT area = item.rcItem;
  // A two-pixel indent; DT_NOPREFIX below keeps "&" in an item literal instead of underlining the
  // next letter.
  area.left += 2;
  SetBkMode(item.hDC, TRANSPARENT);
  SetTextColor(item.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  DrawTextW(item.hDC, text.c_str(), static_cast<int>(text.size()), &area, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  if (item.itemState & ODS_FOCUS) DrawFocusRect(item.hDC, &item.rcItem);
  return true;
}

TComboBox::TComboBox(TForm& owner, std::wstring name, int id)
    : TItemsControl(owner, std::move(name), id, *ComboBoxMessages()) {}

int TItemsControl::Count() const {
  LRESULT count = SendMessageW(Handle(), _messages.count, 0, 0);
  // A negative (error) answer reads as no items.
  return count < 0 ? 0 : static_cast<int>(count);
}

std::wstring TItemsControl::Item(int index) const {
  LRESULT length = SendMessageW(Handle(), _messages.getTextLength, static_cast<WPARAM>(index), 0);
  // A negative length answers an index out of range, and the item then reads empty.
  if (length < 0) return {};
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  LRESULT copied = SendMessageW(Handle(), _messages.getText, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(copied < 0 ? 0 : static_cast<size_t>(copied));
  return text;
}

void TItemsControl::SetItem(int index, const std::wstring& text) {
  // An index out of range or unchanged text returns early. Otherwise the item is deleted and
  // inserted again, since these controls have no message that changes an item's text in place; its
  // item data is carried over, and the selection is restored if the change moved it.
  if (index < 0 || index >= Count() || Item(index) == text) return;
  HWND window = Handle();
  int selected = ItemIndex();
  LRESULT data = SendMessageW(window, _messages.getItemData, static_cast<WPARAM>(index), 0);
  SendMessageW(window, _messages.deleteString, static_cast<WPARAM>(index), 0);
  SendMessageW(window, _messages.insertString, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.c_str()));
  SendMessageW(window, _messages.setItemData, static_cast<WPARAM>(index), data);
  if (ItemIndex() != selected) SetItemIndex(selected);
}

int TItemsControl::AddItem(const std::wstring& text) {
  return static_cast<int>(SendMessageW(Handle(), _messages.addString, 0, reinterpret_cast<LPARAM>(text.c_str())));
}

void TItemsControl::ClearItems() { SendMessageW(Handle(), _messages.resetContent, 0, 0); }

int TItemsControl::ItemIndex() const {
  LRESULT index = SendMessageW(Handle(), _messages.getCurSel, 0, 0);
  // Any negative answer, such as no selection, becomes -1.
  return index < 0 ? -1 : static_cast<int>(index);
}

void TItemsControl::SetItemIndex(int index) {
  SendMessageW(Handle(), _messages.setCurSel, static_cast<WPARAM>(index), 0);
}

// ---- tree view

std::vector<HTREEITEM> TTreeView::Nodes() const {
  // The whole tree is walked on each call, so Node, NodeCount and every index-based method cost a
  // full walk.
  std::vector<HTREEITEM> nodes;
  HWND window = Handle();
  // Depth first: a node, its descendants, then its next sibling.
  std::vector<HTREEITEM> pending;
  if (HTREEITEM root = TreeView_GetRoot(window)) pending.push_back(root);
  while (!pending.empty()) {
    HTREEITEM node = pending.back();
    pending.pop_back();
    nodes.push_back(node);
    if (HTREEITEM next = TreeView_GetNextSibling(window, node)) pending.push_back(next);
    // The child is pushed last so it is popped next, before the sibling pushed above.
    if (HTREEITEM child = TreeView_GetChild(window, node)) pending.push_back(child);
  }
  return nodes;
}

int TTreeView::NodeCount() const { return static_cast<int>(Nodes().size()); }

HTREEITEM TTreeView::Node(int index) const {
  auto nodes = Nodes();
  return index >= 0 && index < static_cast<int>(nodes.size()) ? nodes[static_cast<size_t>(index)] : nullptr;
}

std::wstring TTreeView::NodeText(int index) const {
  HTREEITEM node = Node(index);
  if (!node) return {};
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
  // Unchanged text sends nothing, and an index out of range does nothing.
  if (!node || NodeText(index) == text) return;
  TVITEMW item{};
  item.mask = TVIF_TEXT;
  item.hItem = node;
  item.pszText = const_cast<wchar_t*>(text.c_str());
  TreeView_SetItem(Handle(), &item);
}

int TTreeView::AddNode(int parentIndex, const std::wstring& text) {
  TVINSERTSTRUCTW insert{};
  // A negative parent index adds a top-level node.
  insert.hParent = parentIndex < 0 ? TVI_ROOT : Node(parentIndex);
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT;
  insert.item.pszText = const_cast<wchar_t*>(text.c_str());
  HTREEITEM added = TreeView_InsertItem(Handle(), &insert);
  auto nodes = Nodes();
  // The new node's position in the depth-first order, found by walking the tree again after the
  // insert.
  return static_cast<int>(std::find(nodes.begin(), nodes.end(), added) - nodes.begin());
}
