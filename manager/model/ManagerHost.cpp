#include "model/ManagerHost.h"

#include <objbase.h>

#include "Application.h"
#include "Errors.h"

std::wstring NewOperationCode() {
  GUID guid{};
  HRESULT result = CoCreateGuid(&guid);
  if (FAILED(result)) throw TError(L"CoCreateGuid failed", L"CoCreateGuid", static_cast<DWORD>(result));
  wchar_t text[64] = {};
  int length = StringFromGUID2(guid, text, static_cast<int>(std::size(text)));
  // The length counts the terminating NUL.
  return std::wstring(text, length > 0 ? static_cast<size_t>(length - 1) : 0);
}

void THostLink::Detach() {
  _open = false;
  _host = nullptr;
}

bool THostLink::Open() const { return _open && !Application().Terminated(); }

bool THostLink::Synchronize(const std::function<void()>& call) {
  bool ran = false;
  // The check runs on the interface thread, where Detach runs too: no call starts after the link was closed.
  Application().Synchronize([&] {
    if (!_open) return;
    call();
    ran = true;
  });
  return ran;
}

bool THostLink::Call(const std::function<void(TManagerHost&)>& call) {
  return Synchronize([&] {
    if (_host) call(*_host);
  });
}

bool SynchronizeThrough(THostLink* link, const std::function<void()>& call) {
  if (link) return link->Synchronize(call);
  Application().Synchronize(call);
  return true;
}

bool MayStillShow(const THostLink* link) { return link ? link->Open() : !Application().Terminated(); }
