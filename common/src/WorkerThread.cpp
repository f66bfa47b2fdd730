#include "WorkerThread.h"

#include <algorithm>
#include <vector>

#include "Application.h"
#include "Errors.h"
#include "Threads.h"

namespace {

// The live workers. `allEnded` is a manual-reset event, set while no worker lives, so the interface thread can wait
// on it and dispatch messages together.
struct TRegistry {
  TLock lock;
  std::vector<TWorkerThread*> live;
  HANDLE allEnded = CreateEventW(nullptr, TRUE, TRUE, nullptr);
};

// Never destroyed: a worker may still end while the process runs its exit code.
TRegistry& Registry() { return ProcessLifetime<TRegistry>(); }

}  // namespace

TWorkerThread::TWorkerThread() : _stop(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  if (!_stop) ThrowLastError(L"CreateEventW", L"a worker's stop event");
}

TWorkerThread::~TWorkerThread() = default;

void TWorkerThread::Start(std::unique_ptr<TWorkerThread> worker) {
  TRegistry& registry = Registry();
  {
    TExclusiveLock guard(registry.lock);
    registry.live.push_back(worker.get());
    ResetEvent(registry.allEnded);
  }
  TWorkerThread* raw = worker.release();
  try {
    // Nobody waits on the thread itself; WaitForAll waits for the workers.
    TThread([raw] { ThreadEntry(raw); }, L"a worker thread").Detach();
  } catch (...) {
    {
      TExclusiveLock guard(registry.lock);
      std::erase(registry.live, raw);
      if (registry.live.empty()) SetEvent(registry.allEnded);
    }
    delete raw;
    throw;
  }
}

void TWorkerThread::ThreadEntry(TWorkerThread* worker) noexcept {
  worker->Run();
  {
    // Off the list before the object goes, so StopAll never reaches a deleted worker; the count reaches zero only
    // after the destructor has run.
    TRegistry& registry = Registry();
    {
      TExclusiveLock guard(registry.lock);
      std::erase(registry.live, worker);
    }
    delete worker;
    TExclusiveLock guard(registry.lock);
    // A worker still on the list keeps the event reset; one started meanwhile reset it itself.
    if (registry.live.empty()) SetEvent(registry.allEnded);
  }
}

void TWorkerThread::Run() noexcept {
  try {
    try {
      Execute();
    } catch (const std::exception& error) {
      ReportError(error);
    } catch (...) {
      ReportError(TError(L"An unknown error ended a worker thread."));
    }
  } catch (...) {
    // The report itself failed (the interface thread is gone, say): nothing is left to tell.
  }
}

void TWorkerThread::ReportError(const std::exception& error) {
  // The error lives on this thread's stack; the synchronous call ends before it goes.
  Synchronize([&error] { Application().ShowException(error); });
}

int TWorkerThread::LiveCount() {
  TRegistry& registry = Registry();
  TExclusiveLock guard(registry.lock);
  return static_cast<int>(registry.live.size());
}

void TWorkerThread::StopAll() {
  TRegistry& registry = Registry();
  TExclusiveLock guard(registry.lock);
  for (TWorkerThread* worker : registry.live) SetEvent(worker->_stop.get());
}

bool TWorkerThread::WaitForAll(DWORD timeoutMs) {
  HANDLE allEnded = Registry().allEnded;
  if (!Application().IsInterfaceThread()) return WaitForSingleObject(allEnded, timeoutMs) == WAIT_OBJECT_0;
  ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    ULONGLONG now = GetTickCount64();
    DWORD left = now >= deadline ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, INFINITE - 1));
    // A program that is ending keeps a quit message waiting for its message loop, and that message would wake
    // every wait for input at once: then only sent messages (workers' synchronous calls) are served.
    MSG quit;
    const bool ending =
        Application().Terminated() || PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE;
    DWORD result = MsgWaitForMultipleObjects(1, &allEnded, FALSE, left, ending ? QS_SENDMESSAGE : QS_ALLINPUT);
    if (result == WAIT_OBJECT_0) return true;
    if (result != WAIT_OBJECT_0 + 1) return WaitForSingleObject(allEnded, 0) == WAIT_OBJECT_0;
    MSG sent;
    if (ending)
      PeekMessageW(&sent, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    else
      Application().ProcessMessages();
  }
}

void TWorkerThread::Synchronize(const std::function<void()>& call) { Application().Synchronize(call); }

bool TWorkerThread::StopRequested() const { return WaitForSingleObject(_stop.get(), 0) == WAIT_OBJECT_0; }

bool TWorkerThread::Pause(DWORD ms) const { return WaitForSingleObject(_stop.get(), ms) == WAIT_TIMEOUT; }
