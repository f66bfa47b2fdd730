#pragma once
// The programs' message boxes, with a way for tests to see them: a hook, when installed, takes every box instead
// of the system, records what it needs and gives the answer (IDOK, say). Callable from any thread.
#include <windows.h>

#include <functional>
#include <string>

using TMessageBoxHook =
    std::function<int(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type)>;

// MessageBoxW, or the installed hook. Gives the button chosen.
int ShowMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type);
// The same with the system's own caption ("Error"), which MessageBoxW gives a box without one; the hook sees an
// empty caption.
int ShowMessageBox(HWND owner, const std::wstring& text, UINT type);

// Installs the hook; an empty one puts the system's boxes back.
void SetMessageBoxHook(TMessageBoxHook hook);
