/*
 * Keeps a form's notification-area icon in step with the shell. Every change goes through Notify,
 * which sends the icon's full state with NIM_ADD, NIM_MODIFY or NIM_DELETE. _added records whether
 * the shell holds the icon, so modifications are sent only while it does, and Restore adds a
 * visible icon again.
 */
#include "TrayIcon.h"

#include <shellapi.h>

#include <iterator>

#include "Form.h"
#include "Menus.h"

TTrayIcon::TTrayIcon(TForm& owner, std::wstring name)
    : TComponent(owner, std::move(name)), _id(owner.AddTrayIcon(*this)) {}

TTrayIcon::~TTrayIcon() {
  Owner().RemoveTrayIcon(*this);
  if (_added) Notify(NIM_DELETE);
}

bool TTrayIcon::Notify(DWORD message, const std::wstring* balloon) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = Owner().Handle();
  data.uID = _id;
  data.uFlags = NIF_MESSAGE | NIF_TIP | (_icon ? NIF_ICON : 0);
  data.uCallbackMessage = kCallbackMessage;
  data.hIcon = _icon;
  // lstrcpynW cuts the hint to fit the fixed tip buffer, terminator included.
  lstrcpynW(data.szTip, _hint.c_str(), static_cast<int>(std::size(data.szTip)));
  if (balloon) {
    data.uFlags |= NIF_INFO;
    data.dwInfoFlags = NIIF_INFO;
    lstrcpynW(data.szInfoTitle, _balloonTitle.c_str(), static_cast<int>(std::size(data.szInfoTitle)));
    lstrcpynW(data.szInfo, balloon->c_str(), static_cast<int>(std::size(data.szInfo)));
  }
  // Without a window the shell is not asked and the result is false, so _added stays false.
  return data.hWnd && Shell_NotifyIconW(message, &data);
}

bool TTrayIcon::ShowBalloon(const std::wstring& title, const std::wstring& text) {
  _balloonTitle = title;
  _balloonText = text;
  // The title, text and count are kept even while the icon is not in the shell and nothing is
  // shown.
  ++_balloonCount;
  return _added && Notify(NIM_MODIFY, &_balloonText);
}

void TTrayIcon::SetVisible(bool visible) {
  _visible = visible;
  // _added becomes true only when the shell took the icon, so a failed add is tried again on the
  // next SetVisible(true) or Restore.
  if (visible && !_added)
    _added = Notify(NIM_ADD);
  else if (!visible && _added) {
    Notify(NIM_DELETE);
    _added = false;
  }
}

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

void TTrayIcon::SetImageIndex(int index) {
  // The same index is skipped only once an icon has been made from it.
  if (index == _imageIndex && _imageIcon) return;
  _imageIndex = index;
  IconFromImages();
}

void TTrayIcon::IconFromImages() {
  if (!_images) return;
  // The shell copies the icon it is given; the old one may go once the new one is set.
  TUniqueIcon icon(_imageIndex >= 0 && _imageIndex < ImageList_GetImageCount(_images)
                       ? ImageList_GetIcon(_images, _imageIndex, ILD_TRANSPARENT)
                       : nullptr);
  SetIcon(icon.get());
  _imageIcon = std::move(icon);
}

void TTrayIcon::Restore() {
  if (!_visible) return;
  _added = Notify(NIM_ADD);
}

void TTrayIcon::Callback(LPARAM event) {
  // The low word of lParam holds the mouse or balloon event.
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
