#pragma once
// Move-only owners for Windows handles: one policy template, one alias per kind. reset() keeps GetLastError,
// so a failing call can be followed by cleanup before its error is read.
#include <windows.h>
#include <commctrl.h>
#include <winsvc.h>

#include <utility>

// What counts as "no handle" for a kind: null, or (for the kinds whose functions fail with it, files and find
// handles) null or INVALID_HANDLE_VALUE. Either way an empty owner holds the kind's Invalid value (null), so get()
// of an empty owner is null whatever the function that failed returned.
enum class TEmpty { Null, NullOrInvalidHandleValue };

template <typename T, T Invalid, typename Close, TEmpty Empty = TEmpty::Null>
class TUniqueHandle {
public:
  TUniqueHandle() noexcept = default;
  explicit TUniqueHandle(T value) noexcept : _value(Adopted(value)) {}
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
  // Gives the handle up without closing it; the owner is empty afterwards.
  T release() noexcept { return std::exchange(_value, Invalid); }
  // Closes the handle held (if any) and takes `value`; GetLastError is as it was before.
  void reset(T value = Invalid) noexcept {
    if (_value != Invalid) {
      DWORD error = GetLastError();
      Close{}(_value);
      SetLastError(error);
    }
    _value = Adopted(value);
  }
  // For out-parameters: frees the current value and gives its slot.
  T* put() noexcept {
    reset();
    return &_value;
  }

private:
  static T Adopted(T value) noexcept {
    if constexpr (Empty == TEmpty::NullOrInvalidHandleValue) {
      if (value == INVALID_HANDLE_VALUE) return Invalid;
    }
    return value;
  }

  T _value = Invalid;
};

struct TCloseHandle { void operator()(HANDLE h) const noexcept { CloseHandle(h); } };
struct TCloseFind { void operator()(HANDLE h) const noexcept { FindClose(h); } };
struct TCloseKey { void operator()(HKEY h) const noexcept { RegCloseKey(h); } };
struct TCloseService { void operator()(SC_HANDLE h) const noexcept { CloseServiceHandle(h); } };
struct TUnlockServiceDatabase { void operator()(SC_LOCK h) const noexcept { UnlockServiceDatabase(h); } };
struct TDestroyIcon { void operator()(HICON h) const noexcept { DestroyIcon(h); } };
struct TDestroyMenu { void operator()(HMENU h) const noexcept { DestroyMenu(h); } };
struct TDestroyImageList { void operator()(HIMAGELIST h) const noexcept { ImageList_Destroy(h); } };
struct TDeleteObject { void operator()(HGDIOBJ h) const noexcept { DeleteObject(h); } };
struct TDeleteDc { void operator()(HDC h) const noexcept { DeleteDC(h); } };
struct TFreeLibrary { void operator()(HMODULE h) const noexcept { FreeLibrary(h); } };
struct TLocalFree { void operator()(HLOCAL h) const noexcept { LocalFree(h); } };

// Process, thread, event, mutex, pipe: handles whose failure value is NULL.
using TUniqueHandleNull = TUniqueHandle<HANDLE, nullptr, TCloseHandle>;
// Files (CreateFileW) and find handles (FindFirstFileW) fail with INVALID_HANDLE_VALUE.
using TUniqueFile = TUniqueHandle<HANDLE, nullptr, TCloseHandle, TEmpty::NullOrInvalidHandleValue>;
using TUniqueFind = TUniqueHandle<HANDLE, nullptr, TCloseFind, TEmpty::NullOrInvalidHandleValue>;
using TUniqueKey = TUniqueHandle<HKEY, nullptr, TCloseKey>;
using TUniqueService = TUniqueHandle<SC_HANDLE, nullptr, TCloseService>;
// The service database lock of LockServiceDatabase.
using TUniqueServiceLock = TUniqueHandle<SC_LOCK, nullptr, TUnlockServiceDatabase>;
using TUniqueIcon = TUniqueHandle<HICON, nullptr, TDestroyIcon>;
using TUniqueMenu = TUniqueHandle<HMENU, nullptr, TDestroyMenu>;
using TUniqueImageList = TUniqueHandle<HIMAGELIST, nullptr, TDestroyImageList>;
using TUniqueGdi = TUniqueHandle<HGDIOBJ, nullptr, TDeleteObject>;
using TUniqueDc = TUniqueHandle<HDC, nullptr, TDeleteDc>;  // a memory device context (CreateCompatibleDC)
using TUniqueModule = TUniqueHandle<HMODULE, nullptr, TFreeLibrary>;
// Memory the system allocated with LocalAlloc for the caller (FormatMessageW's buffer, CommandLineToArgvW's list,
// a converted security descriptor), by the type the call hands out.
template <typename T>
using TUniqueLocal = TUniqueHandle<T*, nullptr, TLocalFree>;

// A window's device context (GetDC), released to its window when the owner goes.
class TWindowDc {
public:
  explicit TWindowDc(HWND window) noexcept : _window(window), _dc(GetDC(window)) {}
  TWindowDc(const TWindowDc&) = delete;
  TWindowDc& operator=(const TWindowDc&) = delete;
  ~TWindowDc() {
    if (_dc) ReleaseDC(_window, _dc);
  }
  HDC get() const noexcept { return _dc; }
  explicit operator bool() const noexcept { return _dc != nullptr; }

private:
  HWND _window;
  HDC _dc;
};

// An object selected into a device context for the guard's lifetime; the one selected before comes back when it
// goes. A null object selects nothing.
class TSelectedObject {
public:
  TSelectedObject(HDC dc, HGDIOBJ object) noexcept : _dc(dc), _old(object ? SelectObject(dc, object) : nullptr) {}
  TSelectedObject(const TSelectedObject&) = delete;
  TSelectedObject& operator=(const TSelectedObject&) = delete;
  ~TSelectedObject() {
    if (_old && _old != HGDI_ERROR) SelectObject(_dc, _old);
  }

private:
  HDC _dc;
  HGDIOBJ _old;
};

// A COM interface pointer that releases itself.
template <typename I>
class TComPtr {
public:
  TComPtr() noexcept = default;
  // Takes over a pointer the caller owns a reference of.
  explicit TComPtr(I* p) noexcept : _p(p) {}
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
  I* release() noexcept { return std::exchange(_p, nullptr); }
  void reset() noexcept {
    if (_p) std::exchange(_p, nullptr)->Release();
  }

private:
  I* _p = nullptr;
};
