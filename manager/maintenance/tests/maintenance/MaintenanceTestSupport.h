#pragma once
// What the maintenance tests share: the recorder of message boxes, a window's text, an environment variable set
// for the length of a test.
#include <windows.h>

#include <string>

#include "MessageBoxRecorder.h"

// A window's text, read through its message (so from any thread while its own thread dispatches).
inline std::wstring WindowText(HWND window) {
  wchar_t text[1024] = {};
  GetWindowTextW(window, text, 1024);
  return text;
}

class TEnvironmentOverride {
public:
  TEnvironmentOverride(const wchar_t* name, const wchar_t* value) : _name(name) {
    wchar_t old[32768];
    DWORD length = GetEnvironmentVariableW(name, old, 32768);
    _had = length > 0 && length < 32768;
    if (_had) _old = old;
    SetEnvironmentVariableW(name, value);
  }
  ~TEnvironmentOverride() { SetEnvironmentVariableW(_name.c_str(), _had ? _old.c_str() : nullptr); }
  TEnvironmentOverride(const TEnvironmentOverride&) = delete;
  TEnvironmentOverride& operator=(const TEnvironmentOverride&) = delete;

private:
  std::wstring _name, _old;
  bool _had = false;
};
