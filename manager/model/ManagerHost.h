#pragma once
// The window as the manager's background threads see it. The status monitor and the workers of the operations
// (service start, stop and restart, backup, heap and thread dump) reach the interface thread only through a
// THostLink, which runs their calls there while the link is open. When the manager ends it closes the link first
// (Detach); a worker's later call then does nothing, and its late message box or file browser is not shown.
#include <windows.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>

// A new operation code: a GUID in its braced registry form (38 characters).
std::wstring NewOperationCode();

// What the status monitor needs of the main window, on the interface thread.
class TManagerHost {
public:
  virtual ~TManagerHost() = default;
  // Puts the tray icon to one of its images (the data module's indexes).
  virtual void ShowTrayImage(int index) = 0;
  // After a poll: the status refresh and the notice of a server that stopped by itself (`quietPoll`: an operation
  // of the manager may have caused what the poll read).
  virtual void ShowPoll(bool quietPoll) = 0;
};

// The progress dialog of the service operations and the backup, as their commands and workers see it. Operations
// share it through operation codes: a command takes it over with a new code, gives the code to its worker and
// shows it; the worker changes or closes it only while it still holds that code. Interface thread only.
class TOperationDialog {
public:
  virtual ~TOperationDialog() = default;
  // Takes the dialog over for a new operation (closing a showing of another one) and gives the new code.
  virtual std::wstring TakeOver(const std::wstring& caption, const std::wstring& line,
                                const std::wstring& serviceName) = 0;
  // Shows the dialog modally until it is closed (or the manager ends).
  virtual void ShowOperation() = 0;
  // Sets the caption and the first line (and the service line, when given) if the dialog holds `code`.
  virtual bool ChangeLabels(const std::wstring& code, const std::wstring& caption, const std::wstring& line,
                            const std::optional<std::wstring>& serviceName = std::nullopt) = 0;
  // Closes the dialog if it holds `code`; true when it did.
  virtual bool CloseIfCurrent(const std::wstring& code) = 0;
  // The service line the dialog shows now.
  virtual std::wstring ServiceLine() const = 0;
};

// The gate between the background threads and the window: open from its making until Detach.
class THostLink {
public:
  THostLink() = default;
  THostLink(const THostLink&) = delete;
  THostLink& operator=(const THostLink&) = delete;

  // Interface thread: the window the monitor's calls go to (null: none, the calls are skipped).
  void Attach(TManagerHost* host) { _host = host; }
  // Interface thread: closes the link for good. Calls that come later do nothing; one that runs on the interface
  // thread while the window is being taken down (inside a message the window sends) finds the link closed too.
  void Detach();
  // Any thread: the link is open and the manager is not ending (no termination requested): a worker shows its
  // message box or opens a file browser only then.
  bool Open() const;

  // Runs `call` on the interface thread and waits for it, unless the link is closed by then; true when it ran.
  bool Synchronize(const std::function<void()>& call);
  // The same with the attached window; skipped as well when none is attached.
  bool Call(const std::function<void(TManagerHost&)>& call);

private:
  std::atomic<bool> _open{true};
  TManagerHost* _host = nullptr;
};

// For workers that may run without a link (tests of a command on its own): the link's Synchronize, or a plain
// synchronous call when there is none.
bool SynchronizeThrough(THostLink* link, const std::function<void()>& call);
// Whether a worker may still show something (a message box, a file browser): the link is open, or, without a
// link, the program is not ending.
bool MayStillShow(const THostLink* link);
