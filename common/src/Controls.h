#pragma once
// The controls of a form: each maps a component name to a control id of the form's template and reads and writes
// the child window with that id.
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "Component.h"
#include "Handles.h"

// Whether the user has high contrast on: forms then draw with the system's colours instead of their own.
bool HighContrastOn();

// The window's text; empty for a null window.
std::wstring WindowCaption(HWND window);
// Sets the window's text unless it shows that text already (a caption written with its current value changes
// nothing, and sends the window nothing).
void SetWindowCaptionIfChanged(HWND window, const std::wstring& text);

// A child control of the form's window, found by its control id.
class TControl : public TComponent, public TActionClient {
public:
  TControl(TForm& owner, std::wstring name, int id);
  ~TControl() override;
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

// An owner-drawn filled rectangle without outline; with high contrast on, in the dialog's face colour.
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
