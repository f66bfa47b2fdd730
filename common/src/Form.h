#pragma once
// A form: a window made from a dialog template, with its class name and its components in component order.
// Controls come from the template; where they lie comes from the form's layout table, pixels at 96 DPI that the
// form scales to the DPI of its monitor. Messages for a control, a timer or a tray icon reach it by its id.
#include <windows.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Application.h"
#include "Handles.h"

class TComponent;
class TControl;
class TTimer;
class TTrayIcon;

// A control's place in the client area, in pixels at 96 DPI.
struct TPlace {
  TControl* control;
  int x, y, width, height;
};

// Where a form puts itself when it is laid out.
enum class TFormPosition {
  ScreenCentre,  // centred in the work area of its monitor
  OwnerCentre,   // centred on its owner window (on the work area when it has none)
  Keep,          // its top left corner stays where it is
  KeepCentre,    // its centre stays where it is
};

// Creating a form adds it to the application's list of forms; destroying it removes it.
class TForm : public TTopWindow {
public:
  explicit TForm(std::wstring className);
  virtual ~TForm();
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  const std::wstring& ClassName() const { return _className; }
  HWND Handle() const override { return _handle; }
  // The window caption. Writing the caption the form already shows changes nothing.
  std::wstring Caption() const;
  void SetCaption(const std::wstring& caption);

  const std::vector<TComponent*>& Components() const { return _components; }
  TComponent* FindComponent(std::wstring_view name) const;

  bool Visible() const;
  void Show() override;
  void Hide();
  void BringToFront();
  // Brings the form to the front and gives it the keyboard focus.
  void Focus();
  // Sizes the window to a client area given in pixels at 96 DPI and centres it in its monitor's work area.
  void SetClientSizeCentred(int clientWidth, int clientHeight);
  // Asks the form to close: OnCloseQuery decides; a modal form ends its showing, another form hides.
  void Close();
  // Shows the form and runs the application's message loop until it is closed (or termination is requested),
  // with the other forms disabled meanwhile. Gives ModalResult. Hides the form again, unless termination ended
  // the showing.
  int ShowModal();
  bool Modal() const { return _modal; }
  int ModalResult = 0;
  // Destroys the window now; the form object stays, with a null Handle.
  void DestroyHandle();

  // The DPI the form is laid out for: its monitor's (96 where the system knows of one DPI only).
  UINT Dpi() const { return _dpi; }
  // Pixels at 96 DPI as pixels at the form's DPI.
  int Scale(int pixels) const;
  // Places the controls of the layout table and sizes the window for the form's DPI, gives the controls the
  // template's font at that DPI, then runs OnLayOut.
  void LayOut();
  // The template's font at the form's DPI, with another face (null: the template's), height in pixels at 96 DPI
  // (0: the template's) and weight. For the controls that have a font of their own; make them in OnLayOut.
  TUniqueGdi MakeFont(const wchar_t* face, int height, int weight) const;

protected:
  // Creates the window from the template; OnCreate runs before this returns. Raises TError on failure.
  void CreateFromTemplate(HINSTANCE instance, int templateId, HWND owner = nullptr);
  // The form's geometry, in pixels at 96 DPI: the controls' places and the client area, and where the window
  // goes. Lays the form out at once.
  void SetLayout(std::vector<TPlace> places, SIZE client, TFormPosition position = TFormPosition::ScreenCentre);

  virtual void OnCreate() {}
  virtual void OnShow() {}
  virtual void OnActivate() {}
  // After each layout: what depends on the DPI besides the places (fonts, pictures).
  virtual void OnLayOut() {}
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
  friend class TControl;
  friend class TTimer;
  friend class TTrayIcon;
  void AddComponent(TComponent& component) { _components.push_back(&component); }
  void AddControl(TControl& control);
  void RemoveControl(TControl& control);
  void AddTimer(TTimer& timer);
  void RemoveTimer(TTimer& timer);
  // Gives the icon's id, numbered from 1 in this form.
  UINT AddTrayIcon(TTrayIcon& icon);
  void RemoveTrayIcon(TTrayIcon& icon);

  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  TControl* FindControl(int id) const;
  // Sizes the window for a client area in pixels at the form's DPI, at a position the layout asks for.
  void PlaceWindow(SIZE client, TFormPosition position);
  // Takes the DPI and the template's font of a new window, and keeps the system from scaling it on its own.
  void TakeDpi();
  // Gives the window and its controls the template's font at the form's DPI, when it was made for another.
  void ScaleFont();

  std::wstring _className;
  HWND _handle = nullptr;
  std::vector<TComponent*> _components;
  std::map<int, TControl*> _controls;
  std::map<UINT_PTR, TTimer*> _timers;
  std::map<UINT, TTrayIcon*> _trayIcons;
  UINT _nextTrayIconId = 1;
  std::vector<TPlace> _places;
  SIZE _client{};
  TFormPosition _position = TFormPosition::ScreenCentre;
  UINT _dpi = 96;
  // The template's font: as a LOGFONT at 96 DPI, and the DPI of the font the controls have now.
  LOGFONTW _font96{};
  UINT _fontDpi = 96;
  TUniqueGdi _scaledFont;
  bool _modal = false;
  UINT _taskbarCreated;
};
