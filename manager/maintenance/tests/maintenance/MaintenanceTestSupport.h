#pragma once
// What the maintenance tests share: a recorder of message boxes, a window's text, an environment variable set
// for the length of a test.
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "MessageBoxes.h"

struct TBox {
  HWND Owner;
  std::wstring Text, Caption;
  UINT Type;
};

// Takes every message box of the process while it lives: records it and gives Answer.
class TBoxRecorder {
public:
  TBoxRecorder() {
    SetMessageBoxHook([this](HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) {
      std::lock_guard lock(_lock);
      _boxes.push_back({owner, text, caption, type});
      return Answer;
    });
  }
  ~TBoxRecorder() { SetMessageBoxHook({}); }
  TBoxRecorder(const TBoxRecorder&) = delete;
  TBoxRecorder& operator=(const TBoxRecorder&) = delete;

  std::vector<TBox> Boxes() const {
    std::lock_guard lock(_lock);
    return _boxes;
  }
  std::vector<std::wstring> Texts() const {
    std::vector<std::wstring> texts;
    for (const TBox& box : Boxes()) texts.push_back(box.Text);
    return texts;
  }
  void Clear() {
    std::lock_guard lock(_lock);
    _boxes.clear();
  }
  int Answer = IDOK;

private:
  mutable std::mutex _lock;
  std::vector<TBox> _boxes;
};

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
