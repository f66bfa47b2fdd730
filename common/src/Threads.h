#pragma once
// The one way our code runs threads and guards what they share.
//
// Threads: TThread runs a function on a new thread (through _beginthreadex, so the C runtime is set up for it) and
// owns it. Join waits for it; the destructor joins a thread not yet joined, so a thread never outlives the objects
// it works on by accident and never ends the process as a joinable std::thread would. Nothing may escape the
// function: what does is dropped at the thread's entry (the function catches and reports what it wants told).
// A crew of threads starts them through StartCrewThread (CrewStart.h) and, when one cannot start, tells the
// started ones to stop and joins them before it raises the error.
//
// Locks: TLock, a slim reader/writer lock, which Wine keeps inside the process as Windows does (the C++ library's
// mutex adds a round trip to the Wine server); held through TExclusiveLock or TSharedLock, and waited on through
// TCondition. The one lock a thread may take again while it holds it (the Updater's logger, whose sinks may log)
// is a TRecursiveLock, held through its THold.
//
// State that must outlive the exit: what threads still running while the process ends may touch (the Updater's
// logger, the registry of worker threads) is made once by ProcessLifetime<T>() and never destroyed. The C runtime
// runs the destructors of static objects at exit while such threads may still run; an object that is never
// destroyed is still there for them, and the system takes its memory and handles back with the process.
#include <windows.h>

#include <functional>

#include "Handles.h"

class TThread {
public:
  TThread() noexcept = default;
  // Starts `run` on a new thread at the given priority; raises TError (naming `what`) when no thread can be made.
  TThread(std::function<void()> run, const wchar_t* what, int priority = THREAD_PRIORITY_NORMAL);
  TThread(TThread&& other) noexcept = default;
  TThread& operator=(TThread&& other) noexcept;
  ~TThread() { Join(); }

  // True while the object owns a thread it has not joined.
  bool Joinable() const noexcept { return static_cast<bool>(_handle); }
  // Waits until the thread has ended; the object owns no thread afterwards. Nothing when it owns none.
  void Join() noexcept;
  // Lets the thread run on by itself; the object owns no thread afterwards.
  void Detach() noexcept { _handle.reset(); }
  HANDLE Handle() const noexcept { return _handle.get(); }

private:
  TUniqueHandleNull _handle;
};

class TLock {
public:
  TLock() noexcept = default;
  TLock(const TLock&) = delete;
  TLock& operator=(const TLock&) = delete;
  SRWLOCK* Native() noexcept { return &_lock; }

private:
  SRWLOCK _lock = SRWLOCK_INIT;
};

// Holds a lock exclusively while it lives.
class TExclusiveLock {
public:
  explicit TExclusiveLock(TLock& lock) noexcept : _lock(lock) { AcquireSRWLockExclusive(_lock.Native()); }
  ~TExclusiveLock() { ReleaseSRWLockExclusive(_lock.Native()); }
  TExclusiveLock(const TExclusiveLock&) = delete;
  TExclusiveLock& operator=(const TExclusiveLock&) = delete;
  TLock& Lock() const noexcept { return _lock; }

private:
  TLock& _lock;
};

// Holds a lock shared (readers only) while it lives.
class TSharedLock {
public:
  explicit TSharedLock(TLock& lock) noexcept : _lock(lock) { AcquireSRWLockShared(_lock.Native()); }
  ~TSharedLock() { ReleaseSRWLockShared(_lock.Native()); }
  TSharedLock(const TSharedLock&) = delete;
  TSharedLock& operator=(const TSharedLock&) = delete;

private:
  TLock& _lock;
};

// A condition variable for a TLock held exclusively.
class TCondition {
public:
  TCondition() noexcept = default;
  TCondition(const TCondition&) = delete;
  TCondition& operator=(const TCondition&) = delete;
  // Releases the held lock, waits for a wake (or a spurious one) and holds the lock again: call it in a loop that
  // checks what it waits for.
  void Wait(TExclusiveLock& held) noexcept {
    SleepConditionVariableSRW(&_condition, held.Lock().Native(), INFINITE, 0);
  }
  void WakeOne() noexcept { WakeConditionVariable(&_condition); }
  void WakeAll() noexcept { WakeAllConditionVariable(&_condition); }

private:
  CONDITION_VARIABLE _condition = CONDITION_VARIABLE_INIT;
};

// A lock its holder may take again on the same thread (a critical section).
class TRecursiveLock {
public:
  TRecursiveLock() noexcept { InitializeCriticalSection(&_section); }
  ~TRecursiveLock() { DeleteCriticalSection(&_section); }
  TRecursiveLock(const TRecursiveLock&) = delete;
  TRecursiveLock& operator=(const TRecursiveLock&) = delete;

  class THold {
  public:
    explicit THold(TRecursiveLock& lock) noexcept : _lock(lock) { EnterCriticalSection(&_lock._section); }
    ~THold() { LeaveCriticalSection(&_lock._section); }
    THold(const THold&) = delete;
    THold& operator=(const THold&) = delete;

  private:
    TRecursiveLock& _lock;
  };

private:
  CRITICAL_SECTION _section;
};

// The one object of type T for the rest of the process: made on first use, never destroyed (see above).
template <typename T>
T& ProcessLifetime() {
  static T* object = new T;
  return *object;
}
