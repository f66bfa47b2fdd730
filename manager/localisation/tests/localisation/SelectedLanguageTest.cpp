/*
 * Tests for LoadSelectedLanguage against a registry key of its own. The language location entry
 * names that key, and its last part, "Language", is the value the path is read from. The tests
 * cover four cases: a stored path that names a file, which is loaded in place of the whole table;
 * a missing file, an empty path or a folder, where the lang\manager.lng file under the given
 * folder is loaded and its path stored; no file anywhere, where nothing changes; and a stored
 * value that is not a string, which raises.
 */
#include <gtest/gtest.h>

#include "Handles.h"
#include "Registry.h"
#include "TestSupport.h"
#include "localisation/Language.h"
#include "localisation/ResourceStrings.h"

namespace {

// A registry key of its own under HKEY_LOCAL_MACHINE (32-bit view, where the table's location points), named in
// the string table as the language location; removed at the end.
class TLanguageLocation {
public:
  // The process id in the name keeps test processes that run at the same time apart. Clearing the
  // table first leaves the location entry as its only entry, which the no-file test counts on.
  TLanguageLocation() : _key(L"SOFTWARE\\OtLocalisationTest" + std::to_wstring(GetCurrentProcessId())) {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, _key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key,
                    nullptr);
    _handle.reset(key);
    ResourceStrings().Clear();
    ResourceStrings().SetString(L"res_manager_language_regkey", _key + L"\\Language");
  }
  ~TLanguageLocation() {
    _handle.reset();
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, _key.c_str(), KEY_WOW64_32KEY, 0);
  }
  void Store(const std::wstring& path) {
    // The size is in bytes and includes the terminating NUL.
    RegSetValueExW(_handle.get(), L"Language", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                   static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
  }
  void StoreNumber() {
    DWORD number = 1;
    RegSetValueExW(_handle.get(), L"Language", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
  }
  std::wstring Stored() const {
    wchar_t buffer[1024] = {};
    DWORD size = sizeof buffer;
    if (RegGetValueW(_handle.get(), nullptr, L"Language", RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) return L"<none>";
    return buffer;
  }
  void RemoveKey() {
    // The handle is closed before the key is deleted.
    _handle.reset();
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, _key.c_str(), KEY_WOW64_32KEY, 0);
  }

private:
  std::wstring _key;
  TUniqueKey _handle;
};

}  // namespace

TEST(SelectedLanguage, TheStoredFileIsLoaded) {
  TLanguageLocation location;
  TTempDir dir;
  WriteBytes(dir / L"german.lng", "res_error=Fehler\r\n");
  location.Store(dir / L"german.lng");
  LoadSelectedLanguage(dir.Path() + L"\\");
  EXPECT_EQ(ResourceStrings().GetString(L"res_error", L"Error"), L"Fehler");
  // The whole table was replaced: the location entry is gone too.
  EXPECT_FALSE(ResourceStrings().StringExists(L"res_manager_language_regkey"));
}

TEST(SelectedLanguage, AStoredPathNamingNoFileFallsBackToManagerLngAndStoresItsPath) {
  TTempDir dir;
  WriteBytes(dir / L"lang\\manager.lng", "res_error=Default\r\n");
  // The stored path names a deleted file, is empty, or names a folder. Each of these must fall
  // back in the same way.
  for (const std::wstring& stored : {dir / L"deleted.lng", std::wstring(), dir / L"lang"}) {
    TLanguageLocation location;
    location.Store(stored);
    LoadSelectedLanguage(dir.Path() + L"\\");
    EXPECT_EQ(ResourceStrings().GetString(L"res_error", L"Error"), L"Default") << stored.size();
    EXPECT_EQ(location.Stored(), dir.Path() + L"\\lang\\manager.lng");
  }
}

TEST(SelectedLanguage, WithNoFileAnywhereTheTableAndTheValueStay) {
  TLanguageLocation location;
  TTempDir dir;
  location.Store(dir / L"deleted.lng");
  LoadSelectedLanguage(dir.Path() + L"\\");
  // Count 1 is the location entry set by the constructor, so no load took place.
  EXPECT_EQ(ResourceStrings().Count(), 1u);
  EXPECT_EQ(location.Stored(), dir / L"deleted.lng");
}

TEST(SelectedLanguage, AMissingKeyIsNotCreatedButTheFallbackStillLoads) {
  TLanguageLocation location;
  // With the key gone, the fallback path has nowhere to be stored. The test checks only that
  // loading still works.
  location.RemoveKey();
  TTempDir dir;
  WriteBytes(dir / L"lang\\manager.lng", "res_error=Default\r\n");
  LoadSelectedLanguage(dir.Path() + L"\\");
  EXPECT_EQ(ResourceStrings().GetString(L"res_error", L"Error"), L"Default");
}

TEST(SelectedLanguage, AValueOfAnotherTypeRaises) {
  TLanguageLocation location;
  location.StoreNumber();
  TTempDir dir;
  // A REG_DWORD value raises rather than being treated as a missing path.
  EXPECT_THROW(LoadSelectedLanguage(dir.Path() + L"\\"), ERegistryException);
}
