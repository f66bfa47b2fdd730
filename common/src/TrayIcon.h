#pragma once
// The notification-area icon of a form.
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>

#include "Component.h"
#include "Handles.h"

class TPopupMenu;

// The notification-area icon of a form: added when made visible, removed when hidden or destroyed, added again
// when the taskbar is re-created. Its callback message reaches the form, which runs OnDblClick or the popup menu.
class TTrayIcon : public TComponent {
public:
  TTrayIcon(TForm& owner, std::wstring name);
  ~TTrayIcon() override;
  // The icon's id with the shell, numbered from 1 in its form: the form finds the icon of a callback by it.
  UINT Id() const { return _id; }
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

  // The callback message carries the icon's id in wParam and the event in lParam.
  static constexpr UINT kCallbackMessage = WM_APP + 0x100;
  void Callback(LPARAM event);
  // Adds the icon again after the taskbar was re-created, if it is visible.
  void Restore();

private:
  bool Notify(DWORD message, const std::wstring* balloon = nullptr);
  void IconFromImages();
  UINT _id;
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
