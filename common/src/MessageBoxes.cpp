#include "MessageBoxes.h"

#include <memory>
#include <mutex>

namespace {

std::mutex hookLock;
std::shared_ptr<const TMessageBoxHook> installedHook;

}  // namespace

int ShowMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) {
  std::shared_ptr<const TMessageBoxHook> hook;
  {
    std::lock_guard lock(hookLock);
    hook = installedHook;
  }
  // The hook runs outside the lock: it may block, and another thread may show a box meanwhile.
  if (hook && *hook) return (*hook)(owner, text, caption, type);
  return MessageBoxW(owner, text.c_str(), caption.c_str(), type);
}

void SetMessageBoxHook(TMessageBoxHook hook) {
  auto shared = hook ? std::make_shared<const TMessageBoxHook>(std::move(hook)) : nullptr;
  std::lock_guard lock(hookLock);
  installedHook = std::move(shared);
}
