#pragma once
// The settings dialogs' warning boxes: the text from the string table, caption res_error ("Error"), a warning
// icon and an OK button, owned by the dialog. Shown through ShowMessageBox, so a test's hook takes them.
#include <windows.h>

#include <string>

// A reason, when given, follows the text on a line of its own.
void ShowWarning(HWND owner, const wchar_t* key, const wchar_t* defaultText, const std::wstring& reason = {});
