#include "upgrade/MainForm.h"

#include <commctrl.h>

#include "Errors.h"

namespace {

constexpr wchar_t kWindowClass[] = L"TMainForm";
constexpr UINT WM_SYNCHRONIZE = WM_APP + 1;  // lParam: the std::function to run
constexpr int kButton1Id = 100;
constexpr int kLabelLeft = 82;
constexpr int kLabelTops[4] = {8, 27, 46, 65};
constexpr int kClientWidth = 267;
constexpr int kClientHeight = 89;
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN;  // no system menu: no close box
constexpr DWORD kExStyle = WS_EX_TOOLWINDOW | WS_EX_APPWINDOW;     // tool border, own taskbar button

}  // namespace

void ProcessMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // leave it for the message loop
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

TMainForm::~TMainForm() {
  if (_handle) DestroyWindow(_handle);
  WaitForWorker(INFINITE);
}

bool TMainForm::Create(HINSTANCE instance, const std::vector<std::wstring>& args) {
  _instance = instance;
  _commandLine = ParseUpdaterCommandLine(args);

  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_ANIMATE_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kWindowClass;
  RegisterClassExW(&windowClass);  // fails harmlessly when a second form registers it again

  RECT frame{0, 0, kClientWidth, kClientHeight};
  AdjustWindowRectEx(&frame, kStyle, FALSE, kExStyle);
  int width = frame.right - frame.left, height = frame.bottom - frame.top;
  int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2, top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  HWND hwnd = CreateWindowExW(kExStyle, kWindowClass, kMainFormCaption, kStyle, left, top, width, height, nullptr,
                              nullptr, instance, this);
  if (!hwnd) {
    if (_createError.empty()) _createError = L"CreateWindowExW failed: " + SystemErrorText(GetLastError());
    _handle = nullptr;
    return false;
  }
  return true;
}

void TMainForm::Show(int showCommand) {
  ShowWindow(_handle, showCommand);
  UpdateWindow(_handle);
  FormShow();
}

void TMainForm::WaitForWorker(DWORD timeoutMs) {
  if (_workerThread) WaitForSingleObject(_workerThread.get(), timeoutMs);
}

LRESULT CALLBACK TMainForm::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* form = static_cast<TMainForm*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    form->_handle = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<TMainForm*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!form) return DefWindowProcW(hwnd, message, wParam, lParam);
  try {
    return form->HandleMessage(message, wParam, lParam);
  } catch (const std::exception& e) {
    TLogger::Fine(DescribeError(e));
  } catch (...) {
    TLogger::Fine(L"Unknown error in the progress window");
  }
  return message == WM_CREATE ? -1 : 0;
}

LRESULT TMainForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      CreateControls();
      try {
        FormCreate();
      } catch (const TError& e) {
        _createError = e.Message();
        return -1;
      }
      _created = true;
      return 0;
    case WM_SYNCHRONIZE:
      (*reinterpret_cast<const std::function<void()>*>(lParam))();
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) == kButton1Id && HIWORD(wParam) == BN_CLICKED) Button1Click();
      return 0;
    case WM_DRAWITEM: {
      const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item.hwndItem == _arrowImage) DrawArrow(item);
      return TRUE;
    }
    case WM_CLOSE:
      // Alt+F4 and the taskbar's Close: the window is the worker's to close, since ending the program would cut
      // a step short.
      return 0;
    case WM_DESTROY:
      SetWindowLongPtrW(_handle, GWLP_USERDATA, 0);
      _handle = nullptr;
      // A window whose creation failed never ran a message loop: nothing to end, and a pending quit message
      // would close the error box shown instead.
      if (_created) PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(_handle, message, wParam, lParam);
  }
}

void TMainForm::CreateControls() {
  _font.reset(CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Tahoma"));
  _boldFont.reset(CreateFontW(-11, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Tahoma"));
  auto setFont = [&](HWND control) { SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(_font.get()), FALSE); };

  // In declaration order, which is also the tab and z order: Button1 first.
  _button1 = CreateWindowExW(0, L"BUTTON", L"B", WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON, 219, 8, 30, 25, _handle,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(kButton1Id)), _instance, nullptr);
  setFont(_button1);
  const std::array<std::wstring, 4> designCaptions = RoadLabels(TUpgradeRoad::PostgresDump);
  for (size_t i = 0; i < _labels.size(); ++i) {
    _labels[i] = CreateWindowExW(0, L"STATIC", designCaptions[i].c_str(), WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX,
                                 kLabelLeft, kLabelTops[i], kClientWidth - kLabelLeft, 13, _handle, nullptr,
                                 _instance, nullptr);
    setFont(_labels[i]);
  }
  _video = CreateWindowExW(0, ANIMATE_CLASSW, nullptr, WS_CHILD | WS_VISIBLE | ACS_TRANSPARENT | ACS_CENTER, 16, 16, 48,
                           48, _handle, nullptr, _instance, nullptr);
  _arrowBitmap.reset(LoadImageW(_instance, L"ARROW", IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  BITMAP bitmap{};
  if (_arrowBitmap && GetObjectW(_arrowBitmap.get(), sizeof bitmap, &bitmap)) _arrowSize = {bitmap.bmWidth, bitmap.bmHeight};
  _arrowImage = CreateWindowExW(0, L"STATIC", nullptr, WS_CHILD | SS_OWNERDRAW, 72, 8, _arrowSize.cx, _arrowSize.cy,
                                _handle, nullptr, _instance, nullptr);
}

void TMainForm::FormCreate() {
  Animate_OpenEx(_video, _instance, L"MOVIE");
  SourceDir = _commandLine.SourceDir;
  DestDir = _commandLine.DestDir;
  _log = OpenUpdaterLog(DestDir);  // raises: without a log no decision is taken and no step runs
  TUpgradeDecision decision = DecideUpgrade(_commandLine);
  IsPostgresInstallation = decision.IsPostgresInstallation;
  EnableFastPostgresUpdate = decision.EnableFastPostgresUpdate;
  const auto texts = RoadLabels(ChooseRoad(IsPostgresInstallation, EnableFastPostgresUpdate));
  for (size_t i = 0; i < _labels.size(); ++i) SetWindowTextW(_labels[i], texts[i].c_str());
}

void TMainForm::FormShow() {
  Animate_Play(_video, 0, -1, -1);
  ProcessMessages();
  _worker = std::make_unique<TWorkingThread>(*this, IsPostgresInstallation, EnableFastPostgresUpdate);
  _worker->SourceDir = SourceDir;
  _worker->DestDir = DestDir;
  _worker->Ostrel = _commandLine.Ostrel;
  _worker->Edition = _commandLine.Edition;
  _workerThread.reset(_worker->Start());
}

void TMainForm::Button1Click() { CloseMainForm(); }

void TMainForm::Synchronize(const std::function<void()>& call) {
  HWND hwnd = _handle;
  if (hwnd) SendMessageW(hwnd, WM_SYNCHRONIZE, 0, reinterpret_cast<LPARAM>(&call));
}

void TMainForm::NextStep(int labelNumber) {
  if (labelNumber < 1 || labelNumber > 4) return;
  HWND label = Label(labelNumber);
  SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(_boldFont.get()), TRUE);
  RECT rect;
  GetWindowRect(label, &rect);
  MapWindowPoints(nullptr, _handle, reinterpret_cast<POINT*>(&rect), 2);
  SetWindowPos(_arrowImage, nullptr, 72, rect.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(_arrowImage, SW_SHOWNA);
  InvalidateRect(label, nullptr, TRUE);
  ProcessMessages();
}

void TMainForm::HideArrow() { ShowWindow(_arrowImage, SW_HIDE); }

void TMainForm::CloseMainForm() {
  if (_handle) DestroyWindow(_handle);
}

void TMainForm::DrawArrow(const DRAWITEMSTRUCT& item) {
  if (!_arrowBitmap) return;
  HDC memory = CreateCompatibleDC(item.hDC);
  HGDIOBJ old = SelectObject(memory, _arrowBitmap.get());
  // White is the picture's background and is left out.
  TransparentBlt(item.hDC, 0, 0, _arrowSize.cx, _arrowSize.cy, memory, 0, 0, _arrowSize.cx, _arrowSize.cy,
                 RGB(255, 255, 255));
  SelectObject(memory, old);
  DeleteDC(memory);
}

int RunUpdater(HINSTANCE instance, const std::vector<std::wstring>& args) {
  TMainForm form;
  if (!form.Create(instance, args)) {
    // The steps need the log and the road decided; without them nothing may run.
    std::wstring text = L"The upgrade cannot start: " + form.CreateError();
    MessageBoxW(nullptr, text.c_str(), kApplicationTitle, MB_OK | MB_ICONERROR);
    return 0;
  }
  form.Show(SW_SHOWNORMAL);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  form.WaitForWorker(10000);
  return 0;
}
