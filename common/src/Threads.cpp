#include "Threads.h"

#include <process.h>

#include <memory>

#include "Errors.h"

namespace {

unsigned __stdcall ThreadEntry(void* parameter) {
  std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(parameter));
  try {
    (*run)();
  } catch (...) {
    // Nothing crosses a thread's entry; the function reports what it wants told.
  }
  return 0;
}

}  // namespace

TThread::TThread(std::function<void()> run, const wchar_t* what, int priority) {
  auto function = std::make_unique<std::function<void()>>(std::move(run));
  // Suspended first, so the priority holds from the thread's first instruction.
  uintptr_t thread = _beginthreadex(nullptr, 0, ThreadEntry, function.get(), CREATE_SUSPENDED, nullptr);
  if (!thread) ThrowLastError(L"_beginthreadex", what);
  function.release();  // the thread owns it now
  _handle.reset(reinterpret_cast<HANDLE>(thread));
  if (priority != THREAD_PRIORITY_NORMAL) SetThreadPriority(_handle.get(), priority);
  ResumeThread(_handle.get());
}

TThread& TThread::operator=(TThread&& other) noexcept {
  if (this != &other) {
    Join();
    _handle = std::move(other._handle);
  }
  return *this;
}

void TThread::Join() noexcept {
  if (!_handle) return;
  WaitForSingleObject(_handle.get(), INFINITE);
  _handle.reset();
}
