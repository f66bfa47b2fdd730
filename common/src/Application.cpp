#include "Application.h"

#include <commctrl.h>

#include <algorithm>

#include "Errors.h"
#include "TextEncoding.h"

namespace {

constexpr UINT kSynchronizeMessage = WM_APP + 1;
constexpr UINT kTerminateMessage = WM_APP + 2;
constexpr wchar_t kInvokerClass[] = L"OtSynchronizeWindow";
constexpr wchar_t kApplicationClass[] = L"OtApplicationWindow";

struct TSyncCall {
  const std::function<void()>* call;
  std::exception_ptr error;
  bool ran = false;
};

}  // namespace

TApplication& Application() {
  static TApplication application;
  return application;
}

std::wstring ErrorText(const std::exception& error) {
  if (auto* own = dynamic_cast<const TError*>(&error)) return own->Message();
  return Utf8ToWide(error.what());
}

TApplication::~TApplication() {
  if (_invoker) DestroyWindow(_invoker);
  if (_handle) DestroyWindow(_handle);
}

void TApplication::SetTitle(const std::wstring& title) {
  _title = title;
  if (_handle) SetWindowTextW(_handle, title.c_str());
}

void TApplication::Initialize() {
  if (_invoker) return;
  _threadId = GetCurrentThreadId();
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = InvokerProc;
  wc.hInstance = instance;
  wc.lpszClassName = kInvokerClass;
  RegisterClassExW(&wc);  // fails harmlessly when registered already
  _invoker = CreateWindowExW(0, kInvokerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  if (!_invoker) ThrowLastError(L"CreateWindowExW", L"the synchronisation window");

  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = kApplicationClass;
  RegisterClassExW(&wc);
  _handle = CreateWindowExW(0, kApplicationClass, _title.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
  if (!_handle) ThrowLastError(L"CreateWindowExW", L"the application window");
}

LRESULT CALLBACK TApplication::InvokerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kTerminateMessage) {
    Application().Terminate();
    return 0;
  }
  if (message != kSynchronizeMessage) return DefWindowProcW(window, message, wParam, lParam);
  auto* sync = reinterpret_cast<TSyncCall*>(lParam);
  try {
    (*sync->call)();
  } catch (...) {
    sync->error = std::current_exception();
  }
  sync->ran = true;
  return 0;
}

void TApplication::Synchronize(const std::function<void()>& call) {
  if (!_invoker || IsInterfaceThread()) {
    call();
    return;
  }
  TSyncCall sync{&call, nullptr};
  SendMessageW(_invoker, kSynchronizeMessage, 0, reinterpret_cast<LPARAM>(&sync));
  if (sync.error) std::rethrow_exception(sync.error);
}

void TApplication::AddForm(TForm* form, TTopWindow& window) {
  _forms.push_back(form);
  _windows.push_back(&window);
}

void TApplication::RemoveForm(TForm* form) {
  auto at = std::find(_forms.begin(), _forms.end(), form);
  if (at == _forms.end()) return;
  _windows.erase(_windows.begin() + (at - _forms.begin()));
  _forms.erase(at);
  if (_mainForm == form) _mainForm = nullptr;
}

TTopWindow* TApplication::WindowOf(const TForm* form) const {
  auto at = std::find(_forms.begin(), _forms.end(), form);
  return at == _forms.end() ? nullptr : _windows[static_cast<size_t>(at - _forms.begin())];
}

bool TApplication::IsFormMessage(MSG& msg) {
  for (TTopWindow* form : _windows) {
    HWND window = form->Handle();
    if (window && IsWindowVisible(window) && IsDialogMessageW(window, &msg)) return true;
  }
  return false;
}

void TApplication::Run() {
  if (_terminated) return;
  if (TTopWindow* main = WindowOf(_mainForm); ShowMainForm && main) main->Show();
  RunLoop(nullptr);
  _terminated = true;
}

void TApplication::RunLoop(const std::function<bool()>& done) {
  MSG msg;
  while (!_terminated && !(done && done())) {
    BOOL result = GetMessageW(&msg, nullptr, 0, 0);
    if (result <= 0) {
      if (result == 0 && done) PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (!IsFormMessage(msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

void TApplication::ProcessMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Left for the loop that owns it.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (!IsFormMessage(msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

bool TApplication::WaitDispatching(HANDLE handle) {
  while (!_terminated) {
    DWORD result = MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_ALLINPUT);
    if (result == WAIT_OBJECT_0) return true;
    if (result != WAIT_OBJECT_0 + 1) return false;
    ProcessMessages();
    // A quit left for the message loop ends the wait too.
    MSG quit;
    if (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) return false;
  }
  return false;
}

void TApplication::Terminate() {
  _terminated = true;
  if (!IsInterfaceThread()) {
    // Menus and dialog boxes can be ended only by their own thread.
    if (_invoker)
      PostMessageW(_invoker, kTerminateMessage, 0, 0);
    else if (_threadId)
      PostThreadMessageW(_threadId, WM_QUIT, 0, 0);
    return;
  }
  // An open menu or dialog box runs a message loop of its own, which a quit message alone does not end on every
  // system: end them, so that the program ends within this turn of the loop whatever is open.
  EndMenu();
  EnumThreadWindows(
      _threadId,
      [](HWND window, LPARAM) -> BOOL {
        wchar_t className[16] = {};
        GetClassNameW(window, className, static_cast<int>(std::size(className)));
        if (lstrcmpW(className, L"#32770") != 0) return TRUE;
        // Forms are modeless dialogs: ShowModal ends on termination by itself.
        for (TTopWindow* form : Application()._windows)
          if (form->Handle() == window) return TRUE;
        CancelDialog(window);
        return TRUE;
      },
      0);
  PostQuitMessage(0);
}

void TApplication::CancelDialog(HWND dialog) {
  // The dialog's own Cancel, not EndDialog with a result of our choosing: a common dialog takes the result of
  // EndDialog for its answer, so EndDialog(IDCANCEL) would make a save dialog report a file chosen. A message box
  // without a Cancel button answers IDCANCEL with its OK, as its Escape key does.
  HWND cancel = GetDlgItem(dialog, IDCANCEL);
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
}

void TApplication::ShowException(const std::exception& error) {
  std::wstring text = ErrorText(error);
  if (OnException) {
    OnException(text);
    return;
  }
  TTopWindow* main = WindowOf(_mainForm);
  HWND owner = main ? main->Handle() : nullptr;
  MessageBoxW(owner, text.c_str(), _title.c_str(), MB_OK | MB_ICONERROR);
}
