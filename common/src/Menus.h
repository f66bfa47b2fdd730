#pragma once
// Menu items and the popup menu built from them, each item driven by an action or its own OnClick.
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "Component.h"
#include "Handles.h"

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
