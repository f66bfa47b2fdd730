#pragma once
// Move-only owners for Windows handles: one policy template, one alias per kind. reset() keeps GetLastError,
// so a failing call can be followed by cleanup before its error is read.
#include <windows.h>
#include <winsvc.h>

#include <utility>

template <typename T, T Invalid, typename Close>
class TUniqueHandle {
public:
  TUniqueHandle() noexcept = default;
  explicit TUniqueHandle(T value) noexcept : _value(value) {}
  TUniqueHandle(const TUniqueHandle&) = delete;
  TUniqueHandle& operator=(const TUniqueHandle&) = delete;
  TUniqueHandle(TUniqueHandle&& other) noexcept : _value(other.release()) {}
  TUniqueHandle& operator=(TUniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~TUniqueHandle() { reset(); }

  T get() const noexcept { return _value; }
  explicit operator bool() const noexcept { return _value != Invalid; }
  T release() noexcept { return std::exchange(_value, Invalid); }
  void reset(T value = Invalid) noexcept {
    if (_value != Invalid) {
      DWORD error = GetLastError();
      Close{}(_value);
      SetLastError(error);
    }
    _value = value;
  }
  // For out-parameters: frees the current value and gives its slot.
  T* put() noexcept {
    reset();
    return &_value;
  }

private:
  T _value = Invalid;
};

struct TCloseHandle { void operator()(HANDLE h) const noexcept { CloseHandle(h); } };
struct TCloseFind { void operator()(HANDLE h) const noexcept { FindClose(h); } };
struct TCloseKey { void operator()(HKEY h) const noexcept { RegCloseKey(h); } };
struct TCloseService { void operator()(SC_HANDLE h) const noexcept { CloseServiceHandle(h); } };
struct TDestroyIcon { void operator()(HICON h) const noexcept { DestroyIcon(h); } };
struct TDestroyMenu { void operator()(HMENU h) const noexcept { DestroyMenu(h); } };
struct TDeleteObject { void operator()(HGDIOBJ h) const noexcept { DeleteObject(h); } };
struct TDeleteDc { void operator()(HDC h) const noexcept { DeleteDC(h); } };
struct TFreeLibrary { void operator()(HMODULE h) const noexcept { FreeLibrary(h); } };
struct TLocalFree { void operator()(HLOCAL h) const noexcept { LocalFree(h); } };

// Process, thread, event, mutex, pipe: handles whose failure value is NULL.
using TUniqueHandleNull = TUniqueHandle<HANDLE, nullptr, TCloseHandle>;
// Files: CreateFileW fails with INVALID_HANDLE_VALUE.
inline const HANDLE kInvalidHandle = INVALID_HANDLE_VALUE;
struct TUniqueFile {
  TUniqueFile() noexcept = default;
  explicit TUniqueFile(HANDLE h) noexcept : _h(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  HANDLE get() const noexcept { return _h.get(); }
  explicit operator bool() const noexcept { return static_cast<bool>(_h); }
  void reset(HANDLE h = nullptr) noexcept { _h.reset(h == INVALID_HANDLE_VALUE ? nullptr : h); }
  HANDLE release() noexcept { return _h.release(); }

private:
  TUniqueHandleNull _h;
};
struct TUniqueFind {
  TUniqueFind() noexcept = default;
  explicit TUniqueFind(HANDLE h) noexcept : _h(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  HANDLE get() const noexcept { return _h.get(); }
  explicit operator bool() const noexcept { return static_cast<bool>(_h); }

private:
  TUniqueHandle<HANDLE, nullptr, TCloseFind> _h;
};
using TUniqueKey = TUniqueHandle<HKEY, nullptr, TCloseKey>;
using TUniqueService = TUniqueHandle<SC_HANDLE, nullptr, TCloseService>;
using TUniqueIcon = TUniqueHandle<HICON, nullptr, TDestroyIcon>;
using TUniqueMenu = TUniqueHandle<HMENU, nullptr, TDestroyMenu>;
using TUniqueGdi = TUniqueHandle<HGDIOBJ, nullptr, TDeleteObject>;
using TUniqueDc = TUniqueHandle<HDC, nullptr, TDeleteDc>;  // a memory device context
using TUniqueModule = TUniqueHandle<HMODULE, nullptr, TFreeLibrary>;
// Memory the system allocated with LocalAlloc for the caller (FormatMessageW's buffer, CommandLineToArgvW's list,
// a converted security descriptor), by the type the call hands out.
template <typename T>
using TUniqueLocal = TUniqueHandle<T*, nullptr, TLocalFree>;

// A COM interface pointer that releases itself.
template <typename I>
class TComPtr {
public:
  TComPtr() noexcept = default;
  TComPtr(const TComPtr&) = delete;
  TComPtr& operator=(const TComPtr&) = delete;
  TComPtr(TComPtr&& other) noexcept : _p(std::exchange(other._p, nullptr)) {}
  TComPtr& operator=(TComPtr&& other) noexcept {
    if (this != &other) {
      reset();
      _p = std::exchange(other._p, nullptr);
    }
    return *this;
  }
  ~TComPtr() { reset(); }
  I* get() const noexcept { return _p; }
  I* operator->() const noexcept { return _p; }
  explicit operator bool() const noexcept { return _p != nullptr; }
  I** put() noexcept {
    reset();
    return &_p;
  }
  void** put_void() noexcept { return reinterpret_cast<void**>(put()); }
  void reset() noexcept {
    if (_p) std::exchange(_p, nullptr)->Release();
  }

private:
  I* _p = nullptr;
};
