/*
 * Tests the registry helpers against a real key under HKEY_LOCAL_MACHINE, checking each result
 * through the raw Win32 registry API in the 32-bit and 64-bit views separately. The fixture makes
 * a uniquely named key in both views before each test and deletes it afterwards. Its raw setters
 * and GetRaw work on exact bytes, so terminators, empty data and embedded NULs can be arranged and
 * observed. String helpers take a flag that chooses the view, and that flag is ignored when the
 * faked Windows version is 5.0; integer helpers use the 32-bit view. Failures must surface as
 * ERegistryException whose message names the value, the last part of the path.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Handles.h"
#include "Registry.h"
#include "WindowsVersion.h"

using namespace std::string_literals;

namespace {

// View flags OR-ed into access masks; on 64-bit Windows the two views of HKLM\SOFTWARE hold
// separate keys.
constexpr REGSAM k32 = KEY_WOW64_32KEY;
constexpr REGSAM k64 = KEY_WOW64_64KEY;

// A fresh key "SOFTWARE\OstrelTest\<unique>" in HKLM, made in both registry views and removed with everything
// under it afterwards.
class RegistryTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetWindowsVersionForTesting(10, 0);  // code 5: the 64-bit flag selects the 64-bit view
    static LONG counter = 0;
    // Process id, tick count and a counter keep the name apart across processes, runs and tests;
    // for example, process 4120 at tick 90000 in its first test gives ...\4120-90000-1.
    _key = L"SOFTWARE\\OstrelTest\\" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(InterlockedIncrement(&counter));
    // Created in both views so a test can write to either; a failed ASSERT in SetUp keeps the test
    // body from running.
    for (REGSAM view : {k32, k64}) {
      TUniqueKey key;
      ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, _key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr,
                                key.put(), nullptr),
                ERROR_SUCCESS);
    }
  }

  void TearDown() override {
    for (REGSAM view : {k32, k64}) {
      TUniqueKey parent;
      // A view whose parent key is missing has nothing to remove.
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\OstrelTest", 0, KEY_ALL_ACCESS | view, parent.put()) != 0)
        continue;
      // The leaf is the part after the last backslash, for example 4120-90000-1.
      std::wstring leaf = _key.substr(_key.find_last_of(L'\\') + 1);
      // RegDeleteTreeW removes what lies under the leaf and RegDeleteKeyExW removes the leaf in
      // this view; their results are not checked.
      RegDeleteTreeW(parent.get(), leaf.c_str());
      RegDeleteKeyExW(parent.get(), leaf.c_str(), view, 0);
      parent.reset();
      RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\OstrelTest", view, 0);  // fails while others use it
    }
  }

  // Helpers take one path whose last part is the value name; for example, Path(L"Jvm") is the test
  // key followed by \Jvm.
  std::wstring Path(const std::wstring& valueName) const { return _key + L"\\" + valueName; }

  // Creates the key, or the named subkey under it, in the given view and stores exactly size
  // bytes; a failed ASSERT here ends only this helper, and the test goes on with the failure
  // recorded.
  void SetRaw(REGSAM view, const std::wstring& name, DWORD type, const void* data, DWORD size,
              const std::wstring& subKey = {}) {
    TUniqueKey key;
    std::wstring path = subKey.empty() ? _key : _key + L"\\" + subKey;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr,
                              key.put(), nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key.get(), name.c_str(), 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  }
  // Stores exactly the characters of data. A non-NUL follows them in memory, because Wine appends a missing
  // terminator when it finds a NUL right after the data.
  void SetRawString(REGSAM view, const std::wstring& name, DWORD type, const std::wstring& data) {
    std::wstring buffer = data + L'X';
    // The size counts only data's characters; for example, the three characters of L"a\0b" give 6
    // bytes, so no terminator is stored unless data ends with one.
    SetRaw(view, name, type, buffer.data(), static_cast<DWORD>(data.size() * sizeof(wchar_t)));
  }
  void SetRawDword(REGSAM view, const std::wstring& name, DWORD value) {
    SetRaw(view, name, REG_DWORD, &value, sizeof value);
  }

  // The value's type and bytes as seen through the raw API in one view; type REG_NONE when it is missing.
  std::pair<DWORD, std::wstring> GetRaw(REGSAM view, const std::wstring& name) const {
    TUniqueKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, _key.c_str(), 0, KEY_QUERY_VALUE | view, key.put()) != ERROR_SUCCESS)
      return {REG_NONE, L""};
    DWORD type = REG_NONE;
    // Zeroed, 512 characters; size goes in as the byte capacity and comes back as the number of
    // bytes stored.
    wchar_t buffer[512]{};
    DWORD size = sizeof buffer;
    if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
        ERROR_SUCCESS)
      return {REG_NONE, L""};
    // The length is the byte count over two, so a stored terminator stays as a trailing L'\0' in
    // the result, which is why the tests expect one.
    return {type, std::wstring(buffer, size / sizeof(wchar_t))};
  }

  bool KeyExists(REGSAM view, const std::wstring& path) const {
    TUniqueKey key;
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, key.put()) == ERROR_SUCCESS;
  }

  std::wstring _key;
};

// Only ERegistryException is caught, so any other exception escapes and fails the test; the fixed
// text makes a missing throw show up in the comparison.
std::wstring MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ERegistryException& e) {
    return e.Message();
  }
  return L"(nothing raised)";
}

}  // namespace

TEST_F(RegistryTest, StringsGoToTheViewTheFlagSelects) {
  for (bool view64 : {false, true}) {
    SCOPED_TRACE(view64 ? "64-bit flag" : "32-bit flag");
    // Both passes use a value name in each view, so each write, read and delete must be seen in
    // the chosen view only.
    REGSAM chosen = view64 ? k64 : k32, other = view64 ? k32 : k64;
    std::wstring name = view64 ? L"Jvm64" : L"Jvm32";
    WriteRegString(Path(name), L"C:\\jre\\bin\\server\\jvm.dll", HKEY_LOCAL_MACHINE, view64);

    auto written = GetRaw(chosen, name);
    EXPECT_EQ(written.first, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(written.second, L"C:\\jre\\bin\\server\\jvm.dll"s + L'\0');
    EXPECT_EQ(GetRaw(other, name).first, static_cast<DWORD>(REG_NONE));

    // The prefilled text shows whether a read touched the output; a read in the view without the
    // value must leave it unchanged.
    std::wstring read = L"prefilled";
    ReadRegString(Path(name), HKEY_LOCAL_MACHINE, read, view64);
    EXPECT_EQ(read, L"C:\\jre\\bin\\server\\jvm.dll");
    read = L"prefilled";
    ReadRegString(Path(name), HKEY_LOCAL_MACHINE, read, !view64);
    EXPECT_EQ(read, L"prefilled");

    // A value of the same name in the other view must survive the delete.
    SetRawString(other, name, REG_SZ, L"other view"s + L'\0');
    DeleteRegValue(Path(name), HKEY_LOCAL_MACHINE, view64);
    EXPECT_EQ(GetRaw(chosen, name).first, static_cast<DWORD>(REG_NONE));
    EXPECT_EQ(GetRaw(other, name).second, L"other view"s + L'\0');
  }
}

TEST_F(RegistryTest, SixtyFourBitFlagIsIgnoredBelowWindowsXp) {
  SetWindowsVersionForTesting(5, 0);  // code 2
  // With the version faked to 5.0, the 64-bit flag must still write to the 32-bit view.
  WriteRegString(Path(L"Jvm"), L"x", HKEY_LOCAL_MACHINE, true);
  EXPECT_EQ(GetRaw(k32, L"Jvm").first, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(GetRaw(k64, L"Jvm").first, static_cast<DWORD>(REG_NONE));
}

TEST_F(RegistryTest, ReadStringTakesTextUpToFirstNulOrAllOfIt) {
  struct Case {
    std::wstring data;
    std::wstring expected;
  } cases[] = {
      {L"plain"s + L'\0', L"plain"},
      {L"no terminator", L"no terminator"},
      {L"first"s + L'\0' + L"second" + L'\0', L"first"},
  };
  for (const auto& c : cases) {
    // Written in the 64-bit view because the read passes true.
    SetRawString(k64, L"Language", REG_SZ, c.data);
    std::wstring read;
    ReadRegString(Path(L"Language"), HKEY_LOCAL_MACHINE, read, true);
    EXPECT_EQ(read, c.expected);
  }
}

TEST_F(RegistryTest, MissingKeyValueOrEmptyDataLeavesTheOutputAlone) {
  // A zero-length REG_SZ in the 32-bit view, which the reads below reach with false.
  SetRaw(k32, L"Empty", REG_SZ, nullptr, 0);
  // A missing key, a missing value and empty data must each leave the string output unchanged and
  // make the list reader return nothing, without throwing.
  for (const std::wstring& path : {_key + L"\\NoSuchKey\\Language", Path(L"NoSuchValue"), Path(L"Empty")}) {
    std::wstring read = L"prefilled";
    ReadRegString(path, HKEY_LOCAL_MACHINE, read, false);
    EXPECT_EQ(read, L"prefilled");
    EXPECT_TRUE(ReadRegMultiString(path, HKEY_LOCAL_MACHINE, false).empty());
  }
}

// The cases fix the splitting: L"a\0\0b\0\0" gives a, an empty string and b; text after the last
// NUL, as b in L"a\0b", is dropped; and L"\0" and L"\0\0" give no strings.
TEST_F(RegistryTest, MultiStringSplitsAtEveryNul) {
  struct Case {
    std::wstring data;
    std::vector<std::wstring> expected;
  } cases[] = {
      {L"a\0b\0\0"s, {L"a", L"b"}},
      {L"a\0\0b\0\0"s, {L"a", L"", L"b"}},
      {L"a\0b"s, {L"a"}},  // the last string has no NUL
      {L"a\0b\0"s, {L"a", L"b"}},
      {L"-Xrs\0-Djava.util.logging.manager=org.apache.juli.ClassLoaderLogManager\0\0"s,
       {L"-Xrs", L"-Djava.util.logging.manager=org.apache.juli.ClassLoaderLogManager"}},
      {L"\0\0"s, {}},
      {L"\0"s, {}},
  };
  for (const auto& c : cases) {
    // Written to the 32-bit view, which the reads select with false.
    SetRawString(k32, L"Options", REG_MULTI_SZ, c.data);
    EXPECT_EQ(ReadRegMultiString(Path(L"Options"), HKEY_LOCAL_MACHINE, false), c.expected)
        << "data of " << c.data.size() << " characters";
  }
}

TEST_F(RegistryTest, IntegersAreWrittenAndReadInThe32BitView) {
  // The key Created does not exist yet; the write must create it, and only in the 32-bit view.
  WriteRegInteger(_key + L"\\Created\\RefreshTime", 7000, HKEY_LOCAL_MACHINE);
  EXPECT_TRUE(KeyExists(k32, _key + L"\\Created"));
  EXPECT_FALSE(KeyExists(k64, _key + L"\\Created"));
  // The default of 5000 is not used when the value exists.
  EXPECT_EQ(ReadRegInteger(_key + L"\\Created\\RefreshTime", HKEY_LOCAL_MACHINE, 5000), 7000u);

  WriteRegInteger(Path(L"JvmMx"), 1024, HKEY_LOCAL_MACHINE);
  // The second write replaces the first.
  WriteRegInteger(Path(L"JvmMx"), 2048, HKEY_LOCAL_MACHINE);
  EXPECT_EQ(ReadRegInteger(Path(L"JvmMx"), HKEY_LOCAL_MACHINE), 2048u);
}

TEST_F(RegistryTest, ErrorsNameTheValue) {
  SetRawDword(k32, L"RefreshTime", 5000);
  // Also stored in the 64-bit view because the string read of RefreshTime below passes true.
  SetRawDword(k64, L"RefreshTime", 5000);
  SetRawString(k32, L"Language", REG_SZ, L"English"s + L'\0');
  SetRawString(k32, L"Options", REG_MULTI_SZ, L"a\0\0"s);
  HKEY hklm = HKEY_LOCAL_MACHINE;
  std::wstring prefilled = L"kept";
  struct Case {
    const char* what;
    std::function<void()> action;
    std::wstring message;
  } cases[] = {
      {"string read of a DWORD", [&] { ReadRegString(Path(L"RefreshTime"), hklm, prefilled, true); },
       L"Invalid data type for 'RefreshTime'"},
      {"list read of a string", [&] { ReadRegMultiString(Path(L"Language"), hklm); },
       L"Invalid data type for 'Language'"},
      {"integer read of a string", [&] { ReadRegInteger(Path(L"Language"), hklm); },
       L"Invalid data type for 'Language'"},
      {"integer read of a list", [&] { ReadRegInteger(Path(L"Options"), hklm); },
       L"Invalid data type for 'Options'"},
      {"integer read of a missing value", [&] { ReadRegInteger(Path(L"CheckInterval"), hklm, 5000); },
       L"Failed to get data for 'CheckInterval'"},
      {"integer read of a missing key", [&] { ReadRegInteger(_key + L"\\NoSuchKey\\RefreshTime", hklm); },
       L"Failed to get data for 'RefreshTime'"},
      {"string write to a missing key", [&] { WriteRegString(_key + L"\\NoSuchKey\\Jvm", L"x", hklm, true); },
       L"Failed to set data for 'Jvm'"},
      {"string write to a missing key, 32-bit view",
       [&] { WriteRegString(_key + L"\\NoSuchKey\\Jvm", L"x", hklm, false); }, L"Failed to set data for 'Jvm'"},
  };
  // A default of 5000 does not stop the error for a missing value, and a string write to a missing
  // key must fail rather than create that key.
  for (const auto& c : cases) EXPECT_EQ(MessageOf(c.action), c.message) << c.what;
  // The failed string read left the output as it was.
  EXPECT_EQ(prefilled, L"kept");
  EXPECT_FALSE(KeyExists(k32, _key + L"\\NoSuchKey"));
  EXPECT_FALSE(KeyExists(k64, _key + L"\\NoSuchKey"));
}

TEST_F(RegistryTest, DeletingAMissingValueOrKeyIsQuiet) {
  // Deleting a missing value, or a value under a missing key, must not throw in either view.
  EXPECT_NO_THROW(DeleteRegValue(Path(L"NoSuchValue"), HKEY_LOCAL_MACHINE, true));
  EXPECT_NO_THROW(DeleteRegValue(_key + L"\\NoSuchKey\\Jvm", HKEY_LOCAL_MACHINE, false));
}
