#include "MessageBoxes.h"

#include <memory>

#include "Threads.h"

namespace {

TLock hookLock;
std::shared_ptr<const TMessageBoxHook> installedHook;

// A null caption is the system's own.
int Show(HWND owner, const std::wstring& text, const wchar_t* caption, UINT type) {
  std::shared_ptr<const TMessageBoxHook> hook;
  {
    TExclusiveLock lock(hookLock);
    hook = installedHook;
  }
  // The hook runs outside the lock: it may block, and another thread may show a box meanwhile.
  if (hook && *hook) return (*hook)(owner, text, caption ? caption : L"", type);
  return MessageBoxW(owner, text.c_str(), caption, type);
}

}  // namespace

int ShowMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) {
  return Show(owner, text, caption.c_str(), type);
}

int ShowMessageBox(HWND owner, const std::wstring& text, UINT type) { return Show(owner, text, nullptr, type); }

void SetMessageBoxHook(TMessageBoxHook hook) {
  auto shared = hook ? std::make_shared<const TMessageBoxHook>(std::move(hook)) : nullptr;
  TExclusiveLock lock(hookLock);
  installedHook = std::move(shared);
}
