/*
 * Builds a warning from the string table's text, adds any reason on a new line, and shows it
 * through ShowMessageBox with res_error's caption.
 */
#include "settings/WarningBox.h"

#include "MessageBoxes.h"
#include "localisation/ResourceStrings.h"

void ShowWarning(HWND owner, const wchar_t* key, const wchar_t* defaultText, const std::wstring& reason) {
  std::wstring text = ResourceStrings().GetString(key, defaultText);
  if (!reason.empty()) text += L"\n" + reason;
  std::wstring caption = ResourceStrings().GetString(L"res_error", L"Error");
  ShowMessageBox(owner, text, caption, MB_OK | MB_ICONWARNING);
}
