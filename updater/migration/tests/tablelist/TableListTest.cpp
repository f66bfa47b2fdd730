/*
 * Checks the edition table lists built from the TABLES resource: its exact bytes, refusal of
 * broken or DTD-bearing XML, each edition's names against the qn list, how switches choose an
 * edition and what is logged, case-insensitive lookup, and comma text quoting. Editions come back
 * as key and sorted-name pairs in resource order, which lets std::set_difference and std::includes
 * compare every edition with the first one, qn.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Errors.h"
#include "FileUtils.h"
#include "TextEncoding.h"
#include "migration/TableList.h"

namespace {

// Keeps the messages the table list logs through it.
struct TLogCapture {
  std::vector<std::wstring> messages;
  // The sink captures this, so the TLogCapture must outlive every call made through the returned
  // log.
  TMigrationLog Sink() {
    return [this](const std::wstring& message) { messages.push_back(message); };
  }
};

// Searching resumes after the inserted text, so a replacement that contains from is not scanned
// again; "\"a\"" becomes "\"&t;\"" once per occurrence.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Builds the list for a given argument vector and drops whatever it logs.
TTableList TablesFor(const std::vector<std::wstring>& args) {
  return BuildTableList(EditionSwitchesFrom(args), [](const std::wstring&) {});
}

std::string_view TablesResource() { return RawResource(nullptr, L"TABLES"); }

}  // namespace

TEST(TableList, ResourceIsTheCrLfXmlTextOfTheGivenSize) {
  std::string_view text = TablesResource();
  // The resource is pinned byte for byte: its size, its first and last line, and that every line
  // ends in CR LF with no lone CR or LF.
  ASSERT_EQ(text.size(), 23880u);
  EXPECT_EQ(text.substr(0, 10), "<schema>\r\n");
  EXPECT_EQ(text.substr(text.size() - 11), "</schema>\r\n");
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      ASSERT_EQ(text[i - 1], '\r') << "bare LF at " << i;
    }
    if (text[i] == '\r') {
      ASSERT_EQ(text[i + 1], '\n') << "bare CR at " << i;
    }
  }
  EXPECT_NE(text.find("\r\n  <custom name=\"tvk\">\r\n    <table name=\"activation\"/>\r\n"), std::string::npos);
}

TEST(TableList, TextThatIsNotWellFormedOrHasADtdIsRefused) {
  // A minimal list with one custom block, qn, holding one table; it must parse before the broken
  // variants are tried.
  const std::string good = "<schema>\r\n  <custom name=\"qn\">\r\n    <table name=\"a\"/>\r\n  </custom>\r\n</schema>";
  ASSERT_EQ(ParseEditionTables(good).size(), 1u);
  struct Case {
    const char* name;
    std::string text;
    const wchar_t* position;
  } cases[] = {
      {"cut short", good.substr(0, 40), L"at line 3, column "},
      {"a DTD", "<!DOCTYPE schema [<!ENTITY t \"activation\">]>\r\n" + good, L"at line 1, column 1"},
      {"an undeclared entity", ReplaceAll(good, "\"a\"", "\"&t;\""), L"at line 3, column "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ParseEditionTables(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const TError& e) {
      EXPECT_NE(e.Message().find(c.position), std::wstring::npos) << WideToUtf8(e.Message());
    }
  }
}

TEST(TableList, EditionsInResourceOrderWithTheirTables) {
  auto editions = LoadEditionTables();
  struct Expected {
    const wchar_t* key;
    size_t count;
    std::vector<std::wstring> added;  // names beyond the qn list
  } expected[] = {
      {L"qn", 85, {}},
      {L"ot", 58, {L"schedule_period_exlusion"}},
      {L"marro", 85, {}},
      {L"tvk", 86, {L"admin_accounts"}},
      {L"pelon", 88, {L"department_eb", L"employee_department_eb", L"shift_department_eb"}},
      {L"wdd2", 105, {L"action_log", L"dashboard_category", L"dashboard_role", L"dashboard_role_task",
                      L"dashboard_task", L"dashboard_task_category", L"equipment", L"equipment_log",
                      L"faculty_equipment", L"faculty_equipment_log", L"faculty_member", L"loaned_kit",
                      L"loaned_kit_log", L"locked_faculty_id", L"locked_id", L"permanent_kit_log", L"resource",
                      L"resource_category", L"room_status", L"student_regexp"}},
      {L"ybn", 86, {L"course_prefix"}},
      {L"hurl", 90, {L"discipline", L"resource", L"resource_category", L"resource_checkout",
                     L"resource_checkout_log"}},
  };
  // Editions arrive in resource order, so the first is qn; set_difference needs both ranges
  // sorted, hence the is_sorted check on each.
  ASSERT_EQ(editions.size(), std::size(expected));
  const auto& qn = editions[0].second;
  for (size_t i = 0; i < editions.size(); ++i) {
    const auto& [key, names] = editions[i];
    SCOPED_TRACE(std::string(key.begin(), key.end()));
    EXPECT_EQ(key, expected[i].key);
    EXPECT_EQ(names.size(), expected[i].count);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    std::vector<std::wstring> added;
    std::set_difference(names.begin(), names.end(), qn.begin(), qn.end(), std::back_inserter(added));
    EXPECT_EQ(added, expected[i].added);
    // Every edition but ot holds the whole qn list, so its size is 85 plus its added names, as
    // hurl's 85 + 5 = 90.
    if (key != L"ot") {
      EXPECT_TRUE(std::includes(names.begin(), names.end(), qn.begin(), qn.end()));
    }
  }
  // ot lacks 28 of the qn names and has its own spelling of one of them.
  std::vector<std::wstring> missing;
  const auto& ot = editions[1].second;
  std::set_difference(qn.begin(), qn.end(), ot.begin(), ot.end(), std::back_inserter(missing));
  // ot has 58 names, one of them its own, so it shares 57 with qn and lacks 85 - 57 = 28.
  EXPECT_EQ(missing.size(), 28u);
  // The qn spelling is absent from ot, which has schedule_period_exlusion in its place.
  EXPECT_NE(std::find(missing.begin(), missing.end(), L"schedule_period_exclusion"), missing.end());
}

TEST(TableList, CommandLineChoosesTheEdition) {
  // ot counts anywhere with either prefix, but only as the whole argument. The custom value may
  // follow as the next argument, after a colon, or directly; the prefix's case is ignored, the
  // value's kept. A known key wins over ot; an unknown or empty one falls back to ot when present,
  // else qn.
  struct Case {
    std::vector<std::wstring> args;
    std::wstring logged;  // value shown by "command line custom parameter - %s"
    std::wstring key;
    size_t count;
  } cases[] = {
      {{L"C:\\old", L"C:\\new"}, L"", L"qn", 85},
      {{L"C:\\old", L"C:\\new", L"/ot"}, L"", L"ot", 58},
      {{L"-OT", L"C:\\new"}, L"", L"ot", 58},
      {{L"/otx"}, L"", L"qn", 85},  // not the switch ot
      {{L"/custom", L"tvk"}, L"tvk", L"tvk", 86},
      {{L"/custom:tvk", L"/ot"}, L"tvk", L"tvk", 86},
      {{L"-customtvk"}, L"tvk", L"tvk", 86},
      {{L"/CUSTOM:wdd2"}, L"wdd2", L"wdd2", 105},
      {{L"/custom:TVK"}, L"TVK", L"qn", 85},  // keys compare exactly
      {{L"/custom:TVK", L"/ot"}, L"TVK", L"ot", 58},
      {{L"/custom:nosuch", L"-ot"}, L"nosuch", L"ot", 58},
      {{L"/custom", L"/ot"}, L"", L"ot", 58},  // the next parameter is a switch: no value
      {{L"/custom:"}, L"", L"qn", 85},
      {{L"/custom"}, L"", L"qn", 85},
  };
  for (const auto& c : cases) {
    std::wstring joined;
    for (const auto& a : c.args) joined += a + L" ";
    SCOPED_TRACE(std::string(joined.begin(), joined.end()));
    TLogCapture log;
    // Each build logs exactly two messages: the custom value as given, then the edition key
    // chosen.
    TTableList list = BuildTableList(EditionSwitchesFrom(c.args), log.Sink());
    EXPECT_EQ(list.Count(), c.count);
    EXPECT_EQ(log.messages, (std::vector<std::wstring>{L"command line custom parameter - " + c.logged,
                                                       L"Hashmap key - " + c.key}));
  }
  // admin_accounts is a tvk addition, so it tells the tvk list from the default qn list.
  EXPECT_TRUE(TablesFor({L"/custom", L"tvk"}).Contains(L"admin_accounts"));
  EXPECT_FALSE(TablesFor({}).Contains(L"admin_accounts"));
}

TEST(TableList, MembershipIgnoresLetterCase) {
  TTableList list = TablesFor({});
  for (const wchar_t* name : {L"activation", L"ACTIVATION", L"AcTiVaTiOn"}) EXPECT_TRUE(list.Contains(name));
  // Case is ignored but the whole name must match, so a trailing space or a missing letter fails;
  // "Admin_Account" sits at index 1 of the sorted qn list.
  EXPECT_EQ(list.IndexOf(L"Admin_Account"), 1);
  EXPECT_FALSE(list.Contains(L"activation "));
  EXPECT_FALSE(list.Contains(L"activatio"));
}

TEST(TableList, CommaTextQuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(TablesFor({L"/ot"}).CommaText().substr(0, 27), L"activation,alert,app,app_lo");
  // Names holding a space, comma, quote or tab, and the empty name, are quoted with inner quotes
  // doubled; plain names stay bare.
  TTableList odd({L"plain", L"with space", L"a,b", L"say \"hi\"", L"", L"tab\there"});
  EXPECT_EQ(odd.CommaText(), L"plain,\"with space\",\"a,b\",\"say \"\"hi\"\"\",\"\",\"tab\there\"");
}
