#pragma once
// The settings dialogs' warning boxes: the text from the string table, caption res_error ("Error"), a warning
// icon and an OK button, owned by the dialog.
#include <windows.h>

#include <functional>
#include <string>

void ShowWarning(HWND owner, const wchar_t* key, const wchar_t* defaultText);

// Shows the box; MessageBoxW unless replaced (tests read the texts here instead of waiting on a box).
extern std::function<void(HWND owner, const std::wstring& text, const std::wstring& caption)> WarningBoxHook;
