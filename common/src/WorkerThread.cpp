#include "WorkerThread.h"

#include <process.h>

#include <algorithm>
#include <vector>

#include "Application.h"
#include "Errors.h"

namespace {

// The live workers. An SRW lock, not std::mutex: cheap everywhere, Wine included. `allEnded` is a manual-reset
// event, set while no worker lives, so the interface thread can wait on it and dispatch messages together.
struct TRegistry {
  SRWLOCK lock = SRWLOCK_INIT;
  std::vector<TWorkerThread*> live;
  HANDLE allEnded = CreateEventW(nullptr, TRUE, TRUE, nullptr);
};

// Never destroyed: a worker may still end while the process runs its exit code.
TRegistry& Registry() {
  static TRegistry* registry = new TRegistry;
  return *registry;
}

class TExclusive {
public:
  explicit TExclusive(SRWLOCK& lock) : _lock(lock) { AcquireSRWLockExclusive(&_lock); }
  ~TExclusive() { ReleaseSRWLockExclusive(&_lock); }
  TExclusive(const TExclusive&) = delete;
  TExclusive& operator=(const TExclusive&) = delete;

private:
  SRWLOCK& _lock;
};

}  // namespace

TWorkerThread::TWorkerThread() : _stop(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  if (!_stop) ThrowLastError(L"CreateEventW", L"a worker's stop event");
}

TWorkerThread::~TWorkerThread() = default;

void TWorkerThread::Start(std::unique_ptr<TWorkerThread> worker) {
  TRegistry& registry = Registry();
  {
    TExclusive guard(registry.lock);
    registry.live.push_back(worker.get());
    ResetEvent(registry.allEnded);
  }
  TWorkerThread* raw = worker.release();
  uintptr_t thread = _beginthreadex(nullptr, 0, ThreadEntry, raw, 0, nullptr);
  if (!thread) {
    DWORD error = GetLastError();
    {
      TExclusive guard(registry.lock);
      std::erase(registry.live, raw);
      if (registry.live.empty()) SetEvent(registry.allEnded);
    }
    delete raw;
    ThrowLastError(L"_beginthreadex", L"a worker thread", error);
  }
  // Nobody waits on the thread itself; WaitForAll waits for the workers.
  TUniqueHandleNull(reinterpret_cast<HANDLE>(thread)).reset();
}

unsigned __stdcall TWorkerThread::ThreadEntry(void* parameter) {
  auto* worker = static_cast<TWorkerThread*>(parameter);
  worker->Run();
  {
    // Off the list before the object goes, so StopAll never reaches a deleted worker; the count reaches zero only
    // after the destructor has run.
    TRegistry& registry = Registry();
    {
      TExclusive guard(registry.lock);
      std::erase(registry.live, worker);
    }
    delete worker;
    TExclusive guard(registry.lock);
    // A worker still on the list keeps the event reset; one started meanwhile reset it itself.
    if (registry.live.empty()) SetEvent(registry.allEnded);
  }
  return 0;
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
  TExclusive guard(registry.lock);
  return static_cast<int>(registry.live.size());
}

void TWorkerThread::StopAll() {
  TRegistry& registry = Registry();
  TExclusive guard(registry.lock);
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
