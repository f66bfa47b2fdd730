#include "ProgressWindowSink.h"

TProgressWindowSink::TProgressWindowSink() {
  _ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  _thread = std::thread([this] { Run(); });
  WaitForSingleObject(_ready, INFINITE);
}

TProgressWindowSink::~TProgressWindowSink() {
  PostThreadMessageW(_threadId, WM_QUIT, 0, 0);
  _thread.join();
  CloseHandle(_ready);
}

void TProgressWindowSink::Show(const std::wstring& line) {
  if (_line) SendMessageW(_line, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(line.c_str()));
}

void TProgressWindowSink::Run() {
  _threadId = GetCurrentThreadId();
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue, before anyone posts to it
  // With a text from the start, as the Updater's window has its labels: the first text drawn loads the font,
  // which is no cost of the progress line.
  _line = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"Uninstall previous version progress",
                          WS_POPUP | WS_VISIBLE | SS_LEFTNOWORDWRAP, 0, 0, 400, 20, nullptr, nullptr,
                          GetModuleHandleW(nullptr), nullptr);
  UpdateWindow(_line);
  SetEvent(_ready);
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  if (_line) DestroyWindow(_line);
  _line = nullptr;
}
