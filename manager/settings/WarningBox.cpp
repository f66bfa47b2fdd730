#include "settings/WarningBox.h"

#include "localisation/ResourceStrings.h"

std::function<void(HWND, const std::wstring&, const std::wstring&)> WarningBoxHook =
    [](HWND owner, const std::wstring& text, const std::wstring& caption) {
      MessageBoxW(owner, text.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING);
    };

void ShowWarning(HWND owner, const wchar_t* key, const wchar_t* defaultText) {
  std::wstring text = ResourceStrings().GetString(key, defaultText);
  std::wstring caption = ResourceStrings().GetString(L"res_error", L"Error");
  if (WarningBoxHook) WarningBoxHook(owner, text, caption);
}
