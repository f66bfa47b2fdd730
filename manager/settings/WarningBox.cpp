#include "settings/WarningBox.h"

#include "MessageBoxes.h"
#include "localisation/ResourceStrings.h"

void ShowWarning(HWND owner, const wchar_t* key, const wchar_t* defaultText) {
  std::wstring text = ResourceStrings().GetString(key, defaultText);
  std::wstring caption = ResourceStrings().GetString(L"res_error", L"Error");
  ShowMessageBox(owner, text, caption, MB_OK | MB_ICONWARNING);
}
