#include "Registry.h"
#include "localisation/Language.h"
#include "localisation/ResourceStrings.h"

namespace {

constexpr wchar_t kLanguageKey[] = L"res_manager_language_regkey";
constexpr wchar_t kLanguageKeyDefault[] = L"SOFTWARE\\Dravik software\\ServiceManager\\Language";

bool IsFile(const std::wstring& path) {
  if (path.empty()) return false;
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

void LoadSelectedLanguage(const std::wstring& folder) {
  std::wstring path;
  ReadRegString(ResourceStrings().GetString(kLanguageKey, kLanguageKeyDefault), HKEY_LOCAL_MACHINE, path);
  if (!IsFile(path)) {
    std::wstring fallback = folder + L"lang\\manager.lng";
    if (IsFile(fallback)) {
      path = fallback;
      try {
        WriteRegString(ResourceStrings().GetString(kLanguageKey, kLanguageKeyDefault), path, HKEY_LOCAL_MACHINE);
      } catch (const std::exception&) {
        // The choice is only remembered for the next time; the language still loads.
      }
    }
  }
  if (IsFile(path)) ResourceStrings().LoadFromFile(path);
}
