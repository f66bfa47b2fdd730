#include "Form.h"

#include <utility>

#include "Controls.h"
#include "Dpi.h"
#include "Errors.h"
#include "Timer.h"
#include "TrayIcon.h"

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace {

// The work area of the window's monitor.
RECT WorkAreaOf(HWND window) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info)) return info.rcWork;
  RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  return work;
}

}  // namespace

TForm::TForm(std::wstring className)
    : _className(std::move(className)), _taskbarCreated(RegisterWindowMessageW(L"TaskbarCreated")) {
  Application().AddForm(this, *this);
}

TForm::~TForm() {
  Application().RemoveForm(this);
  if (_handle) {
    // The components are gone already: the window must not reach this object any more.
    SetWindowLongPtrW(_handle, DWLP_USER, 0);
    // Once termination is requested no message is dispatched any more and the process ends with its windows:
    // destroying a shown window hides it, which can wait for the window manager (see ShowModal).
    if (!Application().Terminated()) DestroyWindow(_handle);
  }
}

void TForm::AddControl(TControl& control) { _controls[control.Id()] = &control; }

void TForm::RemoveControl(TControl& control) {
  if (auto at = _controls.find(control.Id()); at != _controls.end() && at->second == &control) _controls.erase(at);
}

void TForm::AddTimer(TTimer& timer) { _timers[timer.Id()] = &timer; }

void TForm::RemoveTimer(TTimer& timer) { _timers.erase(timer.Id()); }

UINT TForm::AddTrayIcon(TTrayIcon& icon) {
  UINT id = _nextTrayIconId++;
  _trayIcons[id] = &icon;
  return id;
}

void TForm::RemoveTrayIcon(TTrayIcon& icon) { _trayIcons.erase(icon.Id()); }

void TForm::DestroyHandle() {
  HWND window = std::exchange(_handle, nullptr);
  if (!window) return;
  // The window's last messages need nothing from the form.
  SetWindowLongPtrW(window, DWLP_USER, 0);
  DestroyWindow(window);
}

void TForm::CreateFromTemplate(HINSTANCE instance, int templateId, HWND owner) {
  HWND window = CreateDialogParamW(instance, MAKEINTRESOURCEW(templateId), owner, DialogProc, reinterpret_cast<LPARAM>(this));
  if (!window) ThrowLastError(L"CreateDialogParamW", _className);
}

INT_PTR CALLBACK TForm::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(window, DWLP_USER, lParam);
    auto* form = reinterpret_cast<TForm*>(lParam);
    form->_handle = window;
    form->TakeDpi();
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
      bool handled = control && header.hwndFrom == control->Handle() ? control->Notify(header, answer) : false;
      if (!handled) handled = OnNotify(header, answer);
      // A dialog procedure hands the notification's answer back through DWLP_MSGRESULT.
      if (handled) SetWindowLongPtrW(_handle, DWLP_MSGRESULT, answer);
      return handled;
    }
    case WM_DRAWITEM: {
      auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (TControl* control = FindControl(static_cast<int>(item->CtlID))) {
        if (control->OnDrawItem) return control->OnDrawItem(*item);
        return control->DrawItem(*item);
      }
      return FALSE;
    }
    case WM_TIMER: {
      auto at = _timers.find(wParam);
      if (at == _timers.end()) return FALSE;
      if (at->second->OnTimer) at->second->OnTimer();
      return TRUE;
    }
    case WM_SHOWWINDOW:
      if (wParam) OnShow();
      return FALSE;
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) OnActivate();
      return FALSE;
    case WM_CLOSE:
      Close();
      return TRUE;
    case WM_DPICHANGED: {
      // The system suggests where the window goes at the new DPI; the layout then sizes it from its own table.
      _dpi = HIWORD(wParam);
      const auto& suggested = *reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(_handle, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                   suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
      TFormPosition position = std::exchange(_position, TFormPosition::Keep);
      LayOut();
      _position = position;
      return TRUE;
    }
    case TTrayIcon::kCallbackMessage:
      if (auto at = _trayIcons.find(static_cast<UINT>(wParam)); at != _trayIcons.end()) at->second->Callback(lParam);
      return TRUE;
    default:
      if (message == _taskbarCreated && _taskbarCreated) {
        for (auto& [id, icon] : _trayIcons) icon->Restore();
        return TRUE;
      }
      return FALSE;
  }
}

TControl* TForm::FindControl(int id) const {
  auto at = _controls.find(id);
  return at == _controls.end() ? nullptr : at->second;
}

TComponent* TForm::FindComponent(std::wstring_view name) const {
  for (TComponent* component : _components)
    if (component->Name() == name) return component;
  return nullptr;
}

std::wstring TForm::Caption() const { return WindowCaption(_handle); }

void TForm::SetCaption(const std::wstring& caption) { SetWindowCaptionIfChanged(_handle, caption); }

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

void TForm::Focus() {
  if (!_handle) return;
  BringToFront();
  SetActiveWindow(_handle);
  SetFocus(_handle);
}

void TForm::Close() {
  if (!OnCloseQuery()) return;
  if (_modal) {
    if (!ModalResult) ModalResult = IDCANCEL;
    // Wakes the modal loop when the request came inside a sent message.
    PostMessageW(_handle, WM_NULL, 0, 0);
  } else {
    Hide();
  }
}

int TForm::ShowModal() {
  if (!_handle || _modal) return 0;
  std::vector<HWND> disabled;
  for (TForm* form : Application().Forms()) {
    HWND window = form->Handle();
    if (form != this && window && IsWindowEnabled(window)) {
      EnableWindow(window, FALSE);
      disabled.push_back(window);
    }
  }
  _modal = true;
  ModalResult = 0;
  Show();
  Application().RunLoop([this] { return ModalResult != 0 || !_handle; });
  for (HWND window : disabled) EnableWindow(window, TRUE);
  // Ended by termination, the form stays as it is until the process ends: hiding a window can wait for the
  // window manager (under X11, up to 2 s for a window whose showing it has not yet acknowledged), which would
  // hold the end for each modal form that is open.
  if (!Application().Terminated()) Hide();
  _modal = false;
  return ModalResult;
}

int TForm::Scale(int pixels) const { return ScaleToDpi(pixels, _dpi); }

void TForm::TakeDpi() {
  _dpi = DpiOfWindow(_handle);
  DisableDialogDpiScaling(_handle);
  // The dialog manager made the template's font for the window's DPI.
  auto font = reinterpret_cast<HGDIOBJ>(SendMessageW(_handle, WM_GETFONT, 0, 0));
  if (!font || !GetObjectW(font, sizeof _font96, &_font96)) {
    _font96 = {};
    _font96.lfHeight = -11;
    _font96.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(_font96.lfFaceName, L"Tahoma", LF_FACESIZE);
  } else {
    _font96.lfHeight = MulDiv(_font96.lfHeight, static_cast<int>(kDefaultDpi), static_cast<int>(_dpi));
  }
  _fontDpi = _dpi;
}

void TForm::ScaleFont() {
  if (_fontDpi == _dpi) return;
  auto old = reinterpret_cast<HGDIOBJ>(SendMessageW(_handle, WM_GETFONT, 0, 0));
  TUniqueGdi font = MakeFont(nullptr, 0, _font96.lfWeight);
  if (!font) return;
  SendMessageW(_handle, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), FALSE);
  // Controls with a font of their own get theirs again in OnLayOut.
  for (HWND child = GetWindow(_handle, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    if (reinterpret_cast<HGDIOBJ>(SendMessageW(child, WM_GETFONT, 0, 0)) == old)
      SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), FALSE);
  _scaledFont = std::move(font);
  _fontDpi = _dpi;
}

TUniqueGdi TForm::MakeFont(const wchar_t* face, int height, int weight) const {
  LOGFONTW font = _font96;
  if (face) lstrcpynW(font.lfFaceName, face, LF_FACESIZE);
  font.lfHeight = Scale(height ? height : _font96.lfHeight);
  font.lfWeight = weight;
  return TUniqueGdi(CreateFontIndirectW(&font));
}

void TForm::SetLayout(std::vector<TPlace> places, SIZE client, TFormPosition position) {
  _places = std::move(places);
  _client = client;
  _position = position;
  LayOut();
}

void TForm::LayOut() {
  if (!_handle) return;
  for (const TPlace& place : _places)
    MoveWindow(place.control->Handle(), Scale(place.x), Scale(place.y), Scale(place.width), Scale(place.height),
               FALSE);
  if (_client.cx && _client.cy) PlaceWindow({Scale(_client.cx), Scale(_client.cy)}, _position);
  ScaleFont();
  OnLayOut();
  InvalidateRect(_handle, nullptr, TRUE);
}

void TForm::PlaceWindow(SIZE client, TFormPosition position) {
  RECT frame{0, 0, client.cx, client.cy};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(_handle, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(_handle, GWL_EXSTYLE)));
  int width = frame.right - frame.left, height = frame.bottom - frame.top;
  RECT area{};
  HWND owner = GetWindow(_handle, GW_OWNER);
  if (position == TFormPosition::Keep || position == TFormPosition::KeepCentre) {
    GetWindowRect(_handle, &area);
    int left = area.left, top = area.top;
    if (position == TFormPosition::KeepCentre) {
      left = (area.left + area.right - width) / 2;
      top = (area.top + area.bottom - height) / 2;
    }
    SetWindowPos(_handle, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  if (position != TFormPosition::OwnerCentre || !owner || !GetWindowRect(owner, &area)) area = WorkAreaOf(_handle);
  SetWindowPos(_handle, nullptr, area.left + (area.right - area.left - width) / 2,
               area.top + (area.bottom - area.top - height) / 2, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::SetClientSizeCentred(int clientWidth, int clientHeight) {
  PlaceWindow({Scale(clientWidth), Scale(clientHeight)}, TFormPosition::ScreenCentre);
}
