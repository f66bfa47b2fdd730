#pragma once
// A worker thread that owns itself. A derived class overrides Execute; Start hands the object to a new thread,
// which runs Execute and deletes the object when it returns. The worker reaches the interface thread only through
// Synchronize. Whatever escapes Execute is reported through ReportError (by default the application's error
// report, TApplication::ShowException, on the interface thread), never lost and never past the thread's entry.
//
//   class TPoller : public TWorkerThread {
//     void Execute() override { while (Pause(1000)) Synchronize([] { /* touch the window */ }); }
//   };
//   TWorkerThread::Start(std::make_unique<TPoller>());
#include <windows.h>

#include <exception>
#include <functional>
#include <memory>

#include "Handles.h"

class TWorkerThread {
public:
  TWorkerThread();
  virtual ~TWorkerThread();
  TWorkerThread(const TWorkerThread&) = delete;
  TWorkerThread& operator=(const TWorkerThread&) = delete;

  // Runs `worker` on a new thread, which deletes it once Execute has returned. Raises TError when no thread can be
  // made (the worker is deleted then). After Start the caller must not touch the object: it may be gone.
  static void Start(std::unique_ptr<TWorkerThread> worker);

  // The number of workers started and not yet deleted.
  static int LiveCount();
  // Asks every live worker to stop: their StopRequested turns true and their Pause returns at once.
  static void StopAll();
  // Waits until every worker has been deleted, or `timeoutMs` has passed; true when none is left. On the interface
  // thread it keeps dispatching messages meanwhile, so workers inside Synchronize can finish; once the program is
  // ending (a quit message waits) it serves only those synchronous calls, without spinning on the quit message.
  static bool WaitForAll(DWORD timeoutMs);

protected:
  // The worker's job, on its own thread.
  virtual void Execute() = 0;
  // Reports an error that escaped Execute, on the worker's thread. The default passes it to
  // Application().ShowException on the interface thread.
  virtual void ReportError(const std::exception& error);

  // Runs `call` on the interface thread and waits for it; an exception it raises comes back here.
  static void Synchronize(const std::function<void()>& call);
  // True once StopAll was called while this worker lived.
  bool StopRequested() const;
  // Waits `ms` milliseconds unless a stop is requested first; false when a stop was requested.
  bool Pause(DWORD ms) const;
  // The event StopAll sets, for a worker that waits on handles of its own as well.
  HANDLE StopEvent() const { return _stop.get(); }

private:
  static void ThreadEntry(TWorkerThread* worker) noexcept;
  void Run() noexcept;

  TUniqueHandleNull _stop;  // manual-reset, set by StopAll
};
