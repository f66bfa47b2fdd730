#include "Menus.h"

#include "Errors.h"
#include "Form.h"

namespace {

// Menu command ids are unique in the process, so a form never mixes up the items of two menus.
UINT NextCommandId() {
  static UINT next = 1;
  return next++;
}

}  // namespace

TMenuItem::TMenuItem(TForm& owner, std::wstring name, std::wstring caption)
    : TComponent(owner, std::move(name)), _caption(std::move(caption)), _commandId(NextCommandId()) {}

void TMenuItem::SetCaption(const std::wstring& caption) {
  if (caption != _caption) _caption = caption;
}

namespace {

// An image of a list as a 32-bit bitmap with alpha, for a menu item.
TUniqueGdi MenuPicture(HIMAGELIST images, int index) {
  int width = 0, height = 0;
  if (!images || index < 0 || index >= ImageList_GetImageCount(images) || !ImageList_GetIconSize(images, &width, &height))
    return {};
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  TUniqueGdi bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap || !bits) return {};
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap.get());
  TUniqueIcon icon(ImageList_GetIcon(images, index, ILD_TRANSPARENT));
  DrawIconEx(dc, 0, 0, icon.get(), width, height, 0, nullptr, DI_NORMAL);
  SelectObject(dc, old);
  DeleteDC(dc);
  GdiFlush();
  return bitmap;
}

}  // namespace

TUniqueMenu TPopupMenu::Build() const {
  TUniqueMenu menu(CreatePopupMenu());
  if (!menu) ThrowLastError(L"CreatePopupMenu");
  _pictures.clear();
  for (const TMenuItem* item : _items) {
    if (!item->Visible()) continue;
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
  UINT chosen = static_cast<UINT>(
      TrackPopupMenuEx(menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, window, nullptr));
  PostMessageW(window, WM_NULL, 0, 0);
  if (!chosen) return;
  for (TMenuItem* item : _items)
    if (item->CommandId() == chosen) {
      item->Click();
      break;
    }
}
