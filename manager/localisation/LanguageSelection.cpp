/*
 * Works out which language file replaces the string table. It first tries a path read from
 * HKEY_LOCAL_MACHINE, then the bundled lang\manager.lng, and writes that fallback's path back so
 * later starts find it.
 */
#include "FileUtils.h"
#include "Registry.h"
#include "localisation/Language.h"
#include "localisation/ResourceStrings.h"

namespace {

constexpr wchar_t kLanguageKey[] = L"res_manager_language_regkey";
constexpr wchar_t kLanguageKeyDefault[] = L"SOFTWARE\\Dravik software\\ServiceManager\\Language";

}  // namespace

void LoadSelectedLanguage(const std::wstring& folder) {
  std::wstring path;
  // The key name is itself a table entry, so strings loaded before this call can redirect it.
  // FileExists then rejects an empty or stale path.
  ReadRegString(ResourceStrings().GetString(kLanguageKey, kLanguageKeyDefault), HKEY_LOCAL_MACHINE, path);
  if (!FileExists(path)) {
    std::wstring fallback = folder + L"lang\\manager.lng";
    if (FileExists(fallback)) {
      path = fallback;
      try {
        WriteRegString(ResourceStrings().GetString(kLanguageKey, kLanguageKeyDefault), path, HKEY_LOCAL_MACHINE);
      } catch (const std::exception&) {
        // The choice is only remembered for the next time; the language still loads.
      }
    }
  }
  if (FileExists(path)) ResourceStrings().LoadFromFile(path);
}
