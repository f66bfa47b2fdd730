/*
 * Tests for TResourceStrings and the built-in table. They cover the language-file parsing rules,
 * case-insensitive lookup with defaults, whole-table replacement on load, the ANSI save round
 * trip, and reads on other threads while the table is replaced. Most tests go through LoadBytes,
 * which writes raw bytes to a temporary file and loads them into a fresh table, so each case tests
 * the encoding and line rules exactly as a file on disk would.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "Errors.h"
#include "TestSupport.h"
#include "TextEncoding.h"
#include "localisation/Language.h"
#include "localisation/MessageTexts.h"
#include "localisation/ResourceStrings.h"

using namespace std::string_literals;
using TEntryList = std::vector<std::pair<std::wstring, std::wstring>>;

namespace {

// A failed load fails the test but still returns the (empty) entries. The temporary folder is
// removed when the function returns.
TEntryList LoadBytes(const std::string& bytes) {
  TTempDir dir;
  WriteBytes(dir / L"test.lng", bytes);
  TResourceStrings table;
  EXPECT_TRUE(table.LoadFromFile(dir / L"test.lng"));
  return table.Entries();
}

}  // namespace

TEST(StringTable, LanguageFileRules) {
  // Each case pairs raw file bytes with the entries they must give, in table order. The "\\n" rule
  // turns "c:\\new" into LF CR plus "ew", and UTF-8 without a byte-order mark is read as ANSI, one
  // character per byte.
  struct Case {
    const char* what;
    std::string bytes;
    TEntryList entries;
  } cases[] = {
      {"three line ends", "a=1\r\nb=2\nc=3\rd=4", {{L"a", L"1"}, {L"b", L"2"}, {L"c", L"3"}, {L"d", L"4"}}},
      {"blank lines and trimming", "\r\n  \t \r\n  key \t=  value \x01\r\n", {{L"key", L"value"}}},
      {"comment only in the first column", "#x=1\r\n #y=2\r\n", {{L"#y", L"2"}}},
      {"line without equals", "[section]\r\nword\r\nk=v\r\n", {{L"k", L"v"}}},
      {"empty key and empty value", "=v\r\nk=\r\n", {{L"", L"v"}, {L"k", L""}}},
      {"first equals splits", "k = a=b =c\r\n", {{L"k", L"a=b =c"}}},
      {"backslash n becomes LF CR", "k=one\\ntwo\r\n", {{L"k", L"one\n\rtwo"}}},
      {"a path is broken up too", "p=c:\\new\\temp\r\nq=c:\\temp\r\n", {{L"p", L"c:\n\rew\\temp"}, {L"q", L"c:\\temp"}}},
      {"other escapes stay", "k=a\\tb\\\\c\r\n", {{L"k", L"a\\tb\\\\c"}}},
      {"NUL ends the text", "a=1\r\nb=2\0c=3\r\n"s, {{L"a", L"1"}, {L"b", L"2"}}},
      {"UTF-8 with mark", "\xEF\xBB\xBFk=caf\xC3\xA9\r\n", {{L"k", L"caf\u00E9"}}},
      {"UTF-8 without mark is ANSI", "k=caf\xC3\xA9\r\n", {{L"k", L"caf\u00C3\u00A9"}}},
      {"ANSI", "k=caf\xE9\r\n", {{L"k", L"caf\u00E9"}}},
      {"UTF-16 LE with mark", "\xFF\xFEk\0=\0\xE9\0\r\0\n\0"s, {{L"k", L"\u00E9"}}},
      {"UTF-16 BE with mark", "\xFE\xFF\0k\0=\0\xE9"s, {{L"k", L"\u00E9"}}},
      {"UTF-16 NUL ends the text", "\xFF\xFEk\0=\0v\0\0\0x\0"s, {{L"k", L"v"}}},
      {"a broken mark is ANSI text", "\xEF\xBBk=v\r\n", {{L"\u00EF\u00BBk", L"v"}}},
      {"empty file", "", {}},
  };
  // The case name is printed on failure because the loop stops at no case.
  for (const auto& c : cases) EXPECT_EQ(LoadBytes(c.bytes), c.entries) << c.what;
}

TEST(StringTable, OddInputLoadsWhatTheRulesGive) {
  std::string longValue(200000, 'x');
  // The last line has no line end and must still become an entry.
  auto entries = LoadBytes("k=" + longValue + "\r\nafter=1");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].second.size(), longValue.size());

  // Any bytes at all: no crash, and only lines with "=" become entries.
  std::string noise;
  // A fixed byte pattern, so every run parses the same input.
  for (int i = 0; i < 4096; ++i) noise.push_back(static_cast<char>((i * 7919) % 251));
  // Names never hold CR or LF, because any of the three line ends splits lines before a key is
  // taken.
  for (const auto& [name, value] : LoadBytes(noise)) EXPECT_EQ(name.find_first_of(L"\r\n"), std::wstring::npos);
}

TEST(StringTable, LookupIgnoresCaseFindsTheFirstEntryAndFallsBackToTheDefault) {
  TTempDir dir;
  WriteBytes(dir / L"t.lng", "Key=first\r\nKEY=second\r\nempty=\r\n");
  TResourceStrings table;
  ASSERT_TRUE(table.LoadFromFile(dir / L"t.lng"));
  // Count is 3 because the "Key" and "KEY" lines are both kept; lookup returns the first.
  ASSERT_EQ(table.Count(), 3u);  // duplicates stay in the table
  EXPECT_EQ(table.GetString(L"key", L"default"), L"first");
  EXPECT_EQ(table.GetString(L"kEy", L"default"), L"first");
  // An entry with an empty value gives "", not the default.
  EXPECT_EQ(table.GetString(L"empty", L"default"), L"");
  EXPECT_EQ(table.GetString(L"missing", L"default"), L"default");
  EXPECT_TRUE(table.StringExists(L"EMPTY"));
  EXPECT_FALSE(table.StringExists(L"missing"));

  // SetString matches "Key", the first entry whatever its case, and leaves the key's spelling
  // unchanged. "new" has no match, so it is appended at the end.
  table.SetString(L"KEY", L"changed");
  table.SetString(L"new", L"added");
  EXPECT_EQ(table.Entries(), (TEntryList{{L"Key", L"changed"}, {L"KEY", L"second"}, {L"empty", L""}, {L"new", L"added"}}));
  table.Clear();
  EXPECT_EQ(table.Count(), 0u);
}

TEST(StringTable, ALoadReplacesTheWholeTableAndAMissingFileChangesNothing) {
  TTempDir dir;
  WriteBytes(dir / L"small.lng", "res_error=Fehler\r\n");
  TResourceStrings table;
  table.SetString(L"res_error", L"Error");
  table.SetString(L"res_na", L"<not available>");

  EXPECT_FALSE(table.LoadFromFile(dir / L"missing.lng"));
  // A folder cannot be opened as a file, so this load also returns false and leaves the table as
  // it was.
  EXPECT_FALSE(table.LoadFromFile(dir.Path()));  // a folder is no language file
  EXPECT_EQ(table.Count(), 2u);

  EXPECT_TRUE(table.LoadFromFile(dir / L"small.lng"));
  EXPECT_EQ(table.GetString(L"RES_ERROR", L"Error"), L"Fehler");
  // The loaded file has no res_na, so the old entry went with the replaced table and the default
  // comes back.
  EXPECT_EQ(table.GetString(L"res_na", L"default"), L"default");
}

// The messages the template lists carry one text for both: the built-in table has exactly that text.
TEST(StringTable, TemplateMessagesHaveTheirOwnTextInTheBuiltInTable) {
  // Fills the process-wide table from the LANGFILE resource.
  LoadBuiltInStrings();
  std::set<std::wstring> keys;
  for (const TMessageText& message : kTemplateMessageTexts) {
    SCOPED_TRACE(WideToUtf8(message.Key));
    // Keys are lowered because lookup ignores case, so two spellings of one key would find the
    // same entry.
    EXPECT_TRUE(keys.insert(ToLower(message.Key)).second) << "listed twice";
    EXPECT_EQ(ResourceStrings().GetString(message.Key, L"(missing)"), message.Text);
  }
}

TEST(StringTable, BuiltInTableHoldsTheEnglishTexts) {
  LoadBuiltInStrings();
  TResourceStrings& table = ResourceStrings();
  auto entries = table.Entries();
  // Adding or removing an entry in the resource means changing this count.
  ASSERT_EQ(entries.size(), 221u);
  EXPECT_EQ(entries.front(), (std::pair<std::wstring, std::wstring>{L"language_name", L"English"}));
  EXPECT_EQ(entries.back(), (std::pair<std::wstring, std::wstring>{L"TChooseJDKFormDefaultButton", L"Use default"}));
  std::set<std::wstring> keys;
  for (const auto& entry : entries) keys.insert(ToLower(entry.first));
  // Every key is unique regardless of case, so no entry is hidden behind an earlier one.
  EXPECT_EQ(keys.size(), entries.size()) << "no key twice";

  EXPECT_EQ(table.GetString(L"RES_ERROR", L"x"), L"Error");
  EXPECT_EQ(table.GetString(L"res_manager_language_regkey", L"x"), L"SOFTWARE\\Zelkovar\\ServiceManager\\Language");
  EXPECT_EQ(table.GetString(L"res_log_file_path", L"x"), L"\\..\\tomcat\\webapps\\server\\WEB-INF\\classes\\logging.properties");
  EXPECT_EQ(table.GetString(L"res_error_no_admin_rights", L"x"),
            L"Local system administrator's privileges are required to run Ostrel Server Manager.\n\rProgram will now exit.");
  EXPECT_EQ(table.GetString(L"TSettingsFormTreeMenu2", L"x"), L"Java Machine");
  std::wstring completed = table.GetString(L"res_heap_dump_completed", L"x");
  EXPECT_EQ(completed.rfind(L"Heap Dump was successfully created and archived under %s. Send archived file to Ostrel Support (", 0), 0u);
  EXPECT_EQ(completed.substr(completed.size() - 2), L").");
  EXPECT_FALSE(table.GetString(L"TAboutFormTntLabel3", L"").empty());
  EXPECT_EQ(table.GetString(L"res_backup_running", L"x"),
            L"A backup is being made. Wait until it has finished before you start another one.");

  // The resource itself: ASCII, CR LF line ends, no byte-order mark.
  HRSRC resource = FindResourceW(nullptr, L"LANGFILE", RT_RCDATA);
  ASSERT_NE(resource, nullptr);
  // The resource bytes are checked directly: below 0x80, no NUL, and every CR paired with LF.
  auto* data = static_cast<const char*>(LockResource(LoadResource(nullptr, resource)));
  std::string bytes(data, SizeofResource(nullptr, resource));
  for (size_t i = 0; i < bytes.size(); ++i) {
    ASSERT_LT(static_cast<unsigned char>(bytes[i]), 0x80u) << i;
    ASSERT_NE(bytes[i], '\0') << i;
    if (bytes[i] == '\n') {
      ASSERT_EQ(bytes[i - 1], '\r') << i;
    }
    if (bytes[i] == '\r') {
      ASSERT_EQ(bytes[i + 1], '\n') << i;
    }
  }
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
}

TEST(StringTable, SavesAnsiLinesThatReadBackAsTheSameTable) {
  TTempDir dir;
  TResourceStrings table;
  table.SetString(L"k", L"caf\u00E9");
  table.SetString(L"multi", L"one\n\rtwo");
  table.SetString(L"empty", L"");
  table.SaveToFileAsANSI(dir / L"out.lng");
  // The saved file puts one space on each side of "=", which reading trims away. LF CR is written
  // as "\\n", and é becomes one ANSI byte.
  EXPECT_EQ(ReadBytes(dir / L"out.lng"), "k = caf\xE9\r\nmulti = one\\ntwo\r\nempty = \r\n");

  TResourceStrings again;
  ASSERT_TRUE(again.LoadFromFile(dir / L"out.lng"));
  EXPECT_EQ(again.Entries(), table.Entries());

  // The folder does not exist, so opening the file fails and TError is raised.
  EXPECT_THROW(table.SaveToFileAsANSI(dir / L"no folder\\out.lng"), TError);
}

TEST(StringTable, ReadersOnOtherThreadsSurviveReplacement) {
  TTempDir dir;
  WriteBytes(dir / L"a.lng", "res_error=A\r\n");
  WriteBytes(dir / L"b.lng", "res_error=B\r\nres_na=n\r\n");
  TResourceStrings table;
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  // "none" is allowed only before the first load publishes entries. Any other value means a reader
  // saw a torn or freed table.
  auto reader = [&] {
    while (!stop) {
      std::wstring value = table.GetString(L"res_error", L"none");
      if (value != L"A" && value != L"B" && value != L"none") ++wrong;
    }
  };
  std::thread first(reader), second(reader);
  // Loads alternate b.lng and a.lng 300 times while both readers run, so lookups overlap
  // replacements.
  for (int i = 0; i < 300; ++i) table.LoadFromFile(dir / (i % 2 ? L"a.lng" : L"b.lng"));
  stop = true;
  first.join();
  second.join();
  EXPECT_EQ(wrong, 0);
}
