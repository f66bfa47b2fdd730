#pragma once
// The process's application object: its title, the list of forms that exist (the "screen" list, in creation
// order), the main form, the message loop, the termination request, and the one way worker threads reach the
// interface thread: Synchronize, a synchronous call carried by SendMessageW to a message-only window.
#include <windows.h>

#include <atomic>
#include <exception>
#include <functional>
#include <string>
#include <vector>

class TForm;

// What the application needs of a top-level window it runs (the form layer's forms): its handle and showing it.
class TTopWindow {
public:
  virtual HWND Handle() const = 0;
  virtual void Show() = 0;

protected:
  ~TTopWindow() = default;
};

class TApplication {
public:
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // Binds the object to the calling thread, which becomes the interface thread, registers the common controls and
  // creates the window that carries synchronous calls. Later calls do nothing.
  void Initialize();

  const std::wstring& Title() const { return _title; }
  void SetTitle(const std::wstring& title);

  // The application's own top-level window: never shown, carrying the title. A form it owns gets no taskbar
  // button of its own. Made by Initialize.
  HWND Handle() const { return _handle; }

  // The form Run shows (unless ShowMainForm is false) and the owner of the application's message boxes; it must
  // be one of Forms().
  TForm* MainForm() const { return _mainForm; }
  void SetMainForm(TForm* form) { _mainForm = form; }
  bool ShowMainForm = true;

  // The forms that exist, in creation order. A form adds itself when it is made and removes itself when it goes.
  const std::vector<TForm*>& Forms() const { return _forms; }
  void AddForm(TForm* form, TTopWindow& window);
  void RemoveForm(TForm* form);

  // Runs the message loop until termination is requested. Shows the main form first unless ShowMainForm is false
  // or termination was requested before.
  void Run();
  // The message loop itself, which Run and every modal showing use: dispatches the interface thread's messages
  // until `done` answers true (checked before each message), termination is requested or a quit message arrives.
  // A loop with a `done` leaves the quit message for the loop around it.
  void RunLoop(const std::function<bool()>& done);
  // Dispatches the messages waiting in the interface thread's queue and returns.
  void ProcessMessages();
  // Waits until `handle` is signalled, dispatching the interface thread's messages meanwhile, so its windows keep
  // painting and synchronous calls keep being served. False when termination was requested before.
  bool WaitDispatching(HANDLE handle);
  // Asks the message loop to end; callable from any thread. Modal loops end too: an open menu closes, forms shown
  // modally end their showing, and dialog boxes that are not forms (message boxes, the save dialog, the folder
  // browser) are cancelled the way their own Cancel button cancels them (CancelDialog), so their callers see a
  // cancel and go no further.
  void Terminate();
  bool Terminated() const { return _terminated; }

  // Runs `call` on the interface thread and waits for it; an exception it raises is raised here again. Called on
  // the interface thread (or before Initialize) it runs at once. When the interface thread has already destroyed
  // its window (the process is ending) the call is skipped.
  void Synchronize(const std::function<void()>& call);
  bool IsInterfaceThread() const { return GetCurrentThreadId() == _threadId; }

  // The toolkit's report of an error nobody handled: a message box owned by the main form, unless OnException is
  // set (tests record the text instead).
  void ShowException(const std::exception& error);
  std::function<void(const std::wstring&)> OnException;

  // Lets a dialog-style form take its keyboard navigation messages.
  bool IsFormMessage(MSG& msg);

private:
  friend TApplication& Application();
  TApplication() = default;
  TTopWindow* WindowOf(const TForm* form) const;
  ~TApplication();
  static void CancelDialog(HWND dialog);
  static LRESULT CALLBACK InvokerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  std::wstring _title;
  TForm* _mainForm = nullptr;
  std::vector<TForm*> _forms;
  std::vector<TTopWindow*> _windows;  // the same forms, as the windows they are
  std::atomic<bool> _terminated{false};
  DWORD _threadId = 0;
  HWND _invoker = nullptr;
  HWND _handle = nullptr;
};

// The one application object of the process.
TApplication& Application();

// The text an error shows: TError's message, or what() of any other exception.
std::wstring ErrorText(const std::exception& error);
