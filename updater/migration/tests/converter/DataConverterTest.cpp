/*
 * Tests the converter that turns an XML dump of database tables into a transactional SQL script of
 * INSERT statements. Each test builds a dump as text with small helpers whose fixed indentation
 * and line layout pin the line and column numbers that the expected error messages name. Convert
 * writes the dump into a temporary folder and hands it to ConvertFile, which runs the converter
 * twice: once as it chooses, and once in 64-byte pieces. ConvertFile requires both runs to give
 * the same script, log and error. The tests then compare the exact script bytes, the log of
 * skipped tables, and the error class and position. They also check that a failed run leaves an
 * earlier output untouched and no ".part" file behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Errors.h"
#include "TestSupport.h"
#include "TextEncoding.h"
#include "migration/DataConverter.h"
#include "migration/ConversionProgress.h"
#include "migration/TableList.h"

using namespace std::string_literals;

namespace {

// The opening lines of every script, even one with no statements: they open the transaction, set
// the client encoding to UTF-8, and defer constraints until commit.
const std::string kHead =
    "START TRANSACTION;\r\nSET client_encoding = 'UTF8';\r\nSET standard_conforming_strings = on;\r\n"
    "SET CONSTRAINTS ALL DEFERRED;\r\n";
// The closing lines of every script. Several tests look for "COMMIT" to tell whether the script
// was finished.
const std::string kTail = "SET CONSTRAINTS ALL IMMEDIATE;\r\nCOMMIT;\r\n";

// The table list of the default edition. The empty first argument and the logger that drops its
// messages leave the choice to BuildTableList.
TTableList DefaultEditionTables() { return BuildTableList({}, [](const std::wstring&) {}); }

// A dump in the layout of the dump tool: declaration, root with the xsi namespace, one database.
std::string Dump(const std::string& body) {
  return "<?xml version=\"1.0\"?>\n<mysqldump xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
         "<database name=\"d\">\n" +
         body + "</database>\n</mysqldump>\n";
}

// Rows are indented by one tab and fields by two, so a row's start tag is at column 2 and a
// field's at column 3.
std::string Row(const std::string& fields) { return "\t<row>\n" + fields + "\t</row>\n"; }
std::string Field(const std::string& name, const std::string& content) {
  return "\t\t<field name=\"" + name + "\">" + content + "</field>\n";
}
std::string TableData(const std::string& name, const std::string& rows) {
  return "\t<table_data name=\"" + name + "\">\n" + rows + "\t</table_data>\n";
}
// Rows 1 to `count`, each with the one field "id" holding its number.
std::string NumberedRows(int count) {
  std::string rows;
  for (int i = 1; i <= count; ++i) rows += Row(Field("id", std::to_string(i)));
  return rows;
}
// The statement expected for rows `from`..`to` of a one-column table. For example, ("t", 1, 2)
// gives "INSERT INTO t (id) VALUES \n('1'),\n('2');\r\n\r\n": rows are joined by ",\n", and the
// last one is closed by ";" and a blank line.
std::string NumberedStatement(const std::string& table, int from, int to) {
  std::string text = "INSERT INTO " + table + " (id) VALUES \n";
  for (int i = from; i <= to; ++i) text += "('" + std::to_string(i) + "')" + (i == to ? ";" : ",\n");
  return text + "\r\n\r\n";
}

// What one conversion left behind. It is filled in whether the converter finished or raised
// TError.
struct TConversion {
  std::string script;  // empty when no script was written under the output's name
  bool partLeft = false;  // the temporary script is still there
  std::vector<std::wstring> log;
  bool failed = false;
  std::wstring error;
  std::wstring errorClass;
};

// `pieceBytes` sets the converter's PieceBytes before Process runs. When `pieces` is given, it
// receives the number of pieces the statistics count.
TConversion ConvertFileOnce(const std::wstring& input, const std::wstring& output, const TTableList& tables,
                            uint64_t pieceBytes, uint64_t* pieces = nullptr) {
  TConversion result;
  try {
    TDataConverter converter(input, output, tables,
                             [&result](const std::wstring& message) { result.log.push_back(message); });
    converter.PieceBytes = pieceBytes;
    // TCount is declared after the converter, so it is destroyed first. Its destructor reads the
    // statistics while the converter is still alive, also when Process throws, before control
    // reaches the catch.
    struct TCount {
      TDataConverter& converter;
      uint64_t* pieces;
      ~TCount() {
        if (pieces) *pieces = converter.Statistics().pieces;
      }
    } count{converter, pieces};
    converter.Process();
  } catch (const TError& e) {
    result.failed = true;
    result.error = e.Message();
    result.errorClass = e.ClassName();
  }
  // The output and its ".part" name are read after the converter is gone, so they show what a
  // finished or failed run left on disk.
  result.script = ReadBytes(output);
  result.partLeft = FileExists(output + L".part");
  return result;
}

// Converts with the converter's own choice (one thread for dumps as small as these), then again with the dump
// parsed in pieces of a few rows on two threads: both must give the same script, log and error.
TConversion ConvertFile(const std::wstring& input, const std::wstring& output, const TTableList& tables) {
  TConversion whole = ConvertFileOnce(input, output, tables, TDataConverter::kPieceBytes);
  uint64_t pieces = 0;
  // 64 bytes is far less than one row of most dumps here. The split run therefore has as many
  // pieces as the converter makes, which is what the pieces count in the message reports.
  TConversion split = ConvertFileOnce(input, output, tables, 64, &pieces);
  // EXPECT_TRUE on == keeps gtest from printing two scripts that may run to megabytes.
  EXPECT_TRUE(split.script == whole.script) << "the script made in " << pieces << " pieces differs";
  EXPECT_EQ(split.log, whole.log);
  EXPECT_EQ(split.failed, whole.failed);
  EXPECT_EQ(WideToUtf8(split.error), WideToUtf8(whole.error));
  EXPECT_EQ(split.partLeft, whole.partLeft);
  return whole;
}

// The default list selects "t" and "employee"; any other table in a dump is skipped and logged.
TConversion Convert(const std::string& dump, const TTableList& tables = TTableList({L"t", L"employee"})) {
  TTempDir dir;
  WriteBytes(dir / L"full-backup.xml", dump);
  return ConvertFile(dir / L"full-backup.xml", dir / L"full-backup.sql", tables);
}

std::string Repeat(const std::string& piece, size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

std::string SampleDump() {
  HMODULE module = GetModuleHandleW(nullptr);
  // Type 10 is RT_RCDATA: the sample dump is raw data built into the test program. The test gets
  // an empty string when the resource is missing, and the tests that use it assert it is not
  // empty.
  HRSRC resource = FindResourceW(module, L"SAMPLEDUMP", MAKEINTRESOURCEW(10));
  if (!resource) return {};
  return std::string(static_cast<const char*>(LockResource(LoadResource(module, resource))),
                     SizeofResource(module, resource));
}

}  // namespace

// Each case gives the dump body and the statements expected between kHead and kTail. Together they
// show the rules: NULL for xsi:nil="true" whatever the content, decode(..., 'hex') only for
// xs:hexBinary, single quotes doubled with backslashes left as they are, every line break as CR
// LF, and at most 50 rows per statement. They also show column names left bare when they are plain
// identifiers and quoted otherwise, reserved words quoted in lower case, and table names written
// as the dump spells them.
TEST(DataConverter, WritesEachRuleOfTheScript) {
  struct Case {
    const char* name;
    std::string body;
    std::string statements;  // between the fixed opening and closing lines
  } cases[] = {
      {"the example of three rows",
       TableData("t", Row(Field("id", "1") + Field("name", "O'Hara") +
                          "\t\t<field name=\"data\" xsi:type=\"xs:hexBinary\">0A1B</field>\n") +
                          Row(Field("id", "2") + "\t\t<field name=\"name\" xsi:nil=\"true\" />\n" +
                              "\t\t<field name=\"data\" xsi:type=\"xs:hexBinary\"></field>\n") +
                          Row(Field("id", "3") + Field("name", "") + "\t\t<field name=\"data\" xsi:nil=\"true\" />\n")),
       "INSERT INTO t (id,name,data) VALUES \n('1','O''Hara',decode('0A1B', 'hex')),\n"
       "('2',NULL,decode('', 'hex')),\n('3','',NULL);\r\n\r\n"},
      {"50 rows: one statement, nothing more at the table's end", TableData("t", NumberedRows(50)),
       NumberedStatement("t", 1, 50)},
      {"51 rows: 50 and 1", TableData("t", NumberedRows(51)),
       NumberedStatement("t", 1, 50) + NumberedStatement("t", 51, 51)},
      {"no rows", TableData("t", ""), ""},
      {"table name in other letter case, written as the dump has it", TableData("EmPloyee", NumberedRows(1)),
       NumberedStatement("EmPloyee", 1, 1)},
      {"backslashes and quotes", TableData("t", Row(Field("v", R"(C:\new\t 'a' "b" \\ \')"))),
       "INSERT INTO t (v) VALUES \n('C:\\new\\t ''a'' \"b\" \\\\ \\''');\r\n\r\n"},
      {"every line break of a value as CR LF", TableData("t", Row(Field("v", "a\nb\r\nc\rd\n"))),
       "INSERT INTO t (v) VALUES \n('a\r\nb\r\nc\r\nd\r\n');\r\n\r\n"},
      {"references replaced and non-ASCII kept",
       TableData("t", Row(Field("v", "&lt;Lab&gt; &amp; &quot;&apos; &#233;\xE4\xB8\xAD\xF0\x9F\x98\x80"))),
       "INSERT INTO t (v) VALUES \n('<Lab> & \"'' \xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80');\r\n\r\n"},
      {"nil wins over content", TableData("t", Row("\t\t<field name=\"v\" xsi:nil=\"true\">text</field>\n")),
       "INSERT INTO t (v) VALUES \n(NULL);\r\n\r\n"},
      {"nil other than true is an ordinary value",
       TableData("t", Row("\t\t<field name=\"v\" xsi:nil=\"false\">x</field>\n")),
       "INSERT INTO t (v) VALUES \n('x');\r\n\r\n"},
      {"a later field marked nil, with its name",
       TableData("t", Row(Field("v", "1")) + Row("\t\t<field name=\"v\" xsi:nil=\"true\" />\n")),
       "INSERT INTO t (v) VALUES \n('1'),\n(NULL);\r\n\r\n"},
      {"another type is an ordinary value",
       TableData("t", Row("\t\t<field name=\"v\" xsi:type=\"xs:string\">0A</field>\n")),
       "INSERT INTO t (v) VALUES \n('0A');\r\n\r\n"},
      {"whitespace-only value kept", TableData("t", Row(Field("v", " \t "))),
       "INSERT INTO t (v) VALUES \n(' \t ');\r\n\r\n"},
      {"only the first piece of text counts", TableData("t", Row(Field("v", "a<!-- note -->b"))),
       "INSERT INTO t (v) VALUES \n('a');\r\n\r\n"},
      {"column names: bare when plain, else quoted",
       TableData("t", Row(Field("first name", "1") + Field("a);DROP TABLE x;--", "2") + Field("say&quot;x", "3") +
                          Field("1st", "4") + Field("Full_Name2", "5") + Field("_x", "6") +
                          Field("gr\xC3\xB6\xC3\x9F" "e", "7") + Field("a-b", "8") + Field("x.y", "9"))),
       "INSERT INTO t (\"first name\",\"a);DROP TABLE x;--\",\"say\"\"x\",\"1st\",Full_Name2,_x,gr\xC3\xB6\xC3\x9F" "e,"
       "\"a-b\",\"x.y\") VALUES \n('1','2','3','4','5','6','7','8','9');\r\n\r\n"},
      {"reserved key words quoted in lower case, other names as they are",
       TableData("t", Row(Field("user", "1") + Field("End", "2") + Field("ORDER", "3") + Field("select_x", "4") +
                          Field("Name", "5") + Field("Current_User", "6") + Field("int", "7")) +
                          Row(Field("user", "8") + Field("End", "9") + Field("ORDER", "10") + Field("select_x", "11") +
                              Field("Name", "12") + Field("Current_User", "13") + Field("int", "14"))),
       "INSERT INTO t (\"user\",\"end\",\"order\",select_x,Name,\"current_user\",int) VALUES \n"
       "('1','2','3','4','5','6','7'),\n('8','9','10','11','12','13','14');\r\n\r\n"},
      {"structure sections and other elements ignored",
       "\t<table_structure name=\"t\">\n\t\t<field Field=\"id\" Type=\"int(11)\" />\n\t</table_structure>\n" +
           TableData("t", Row(Field("id", "1"))) + "\t<table_data name=\"t\">\n\t</table_data>\n",
       NumberedStatement("t", 1, 1)},
      {"statements in dump order, one table after another",
       TableData("employee", NumberedRows(2)) + TableData("t", NumberedRows(1)),
       NumberedStatement("employee", 1, 2) + NumberedStatement("t", 1, 1)},
  };
  // SCOPED_TRACE names the case in every failure inside the loop, since all cases share the same
  // assertions.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TConversion result = Convert(Dump(c.body));
    EXPECT_FALSE(result.failed) << WideToUtf8(result.error);
    EXPECT_EQ(result.script, kHead + c.statements + kTail);
  }
}

// Rows go to the writing thread in blocks of about a megabyte: a table of several megabytes crosses many of
// them, in the middle of statements too, and comes out in statements of 50 as ever.
TEST(DataConverter, RowsOverManyBlocksKeepTheirStatementsAndOrder) {
  // 120 bytes of padding make each row long enough that the table spans many blocks. The expected
  // script is built row by row alongside the dump.
  const std::string padding(120, 'p');
  std::string rows, expected = kHead;
  // 30017 = 600 × 50 + 17, so the table ends with 600 full statements and one of 17 rows, which
  // tests the short last statement after many blocks.
  const int count = 30017;
  for (int i = 1; i <= count; ++i) {
    std::string value = std::to_string(i) + padding;
    rows += Row(Field("id", std::to_string(i)) + Field("v", value));
    // Rows 1, 51, 101 and so on start a statement. Rows 50, 100 and so on, and the last row, end
    // one with ";" and a blank line.
    if (i % 50 == 1) expected += "INSERT INTO t (id,v) VALUES \n";
    expected += "('" + std::to_string(i) + "','" + value + "')" + (i % 50 == 0 || i == count ? ";\r\n\r\n" : ",\n");
  }
  // A second table after the big one checks that the state of the first does not leak into the
  // next statement.
  TConversion result = Convert(Dump(TableData("t", rows) + TableData("employee", NumberedRows(3))));
  ASSERT_FALSE(result.failed) << WideToUtf8(result.error);
  EXPECT_TRUE(result.script == expected + NumberedStatement("employee", 1, 3) + kTail)
      << "the script differs (" << result.script.size() << " bytes)";
}

// In pieces on two threads a dump gives the one thread's script byte for byte: across tables selected and skipped,
// with rows of every size, and where text that looks like a row's start tag lies in a comment, a CDATA section or
// a processing instruction (a piece's boundary is then not where it looked to be, and the dump is read again
// whole).
TEST(DataConverter, PiecesOnTwoThreadsGiveTheScriptOfOne) {
  DWORD_PTR process = 0, system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  // process & (process - 1) clears the lowest set bit, so it is zero when at most one processor is
  // allowed. The two-thread split could not happen then.
  if ((process & (process - 1)) == 0) GTEST_SKIP() << "one processor: every dump is parsed whole";
  std::string tables;
  // Nine tables of 30 + 7t rows. t = 2, 5, 8 become "audit", which is skipped. Odd t otherwise (1,
  // 3, 7) become "employee", and 0, 4, 6 become "t". Field "v" holds i·t mod 90 bytes, so row
  // sizes vary from 0 to 89.
  for (int t = 0; t < 9; ++t) {
    std::string rows;
    for (int i = 0; i < 30 + 7 * t; ++i)
      rows += Row(Field("id", std::to_string(i)) + Field("v", std::string(static_cast<size_t>(i * t % 90), 'x')));
    tables += TableData(t % 3 == 2 ? "audit" : t % 2 ? "employee" : "t", rows);
  }
  const std::string row = Row(Field("id", "7") + Field("v", "y"));
  struct Case {
    const char* name;
    std::string body;
    // For the cases where a look-alike "<row>" sits inside a comment, CDATA or processing
    // instruction, the boundary is false. The dump is then read again whole, so the pieces count
    // is not checked.
    bool split;  // read in pieces to the end
  } cases[] = {
      {"tables", tables, true},
      {"start tags with attributes and line breaks",
       TableData("t", Repeat("\t<row a=\"1\"\r\n>\n" + Field("id", "7") + Field("v", "y") + "\t</row>\n", 40)), true},
      {"empty rows of a skipped table", TableData("t", Repeat(row, 30)) + TableData("audit", Repeat("\t<row/>\n", 40)),
       true},
      {"a comment", TableData("t", Repeat(row + "<!-- <row> -->\n", 30)), false},
      {"a CDATA section", TableData("t", Repeat(Row(Field("id", "7") + Field("v", "<![CDATA[<row>]]>")), 30)), false},
      {"a processing instruction", TableData("t", Repeat(row + "<?pi <row> ?>\n", 30)), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TTempDir dir;
    WriteBytes(dir / L"dump.xml", Dump(c.body));
    TTableList selected({L"t", L"employee"});
    // A piece size of 0 gives the whole-dump run. Its script is the reference for the run in
    // 200-byte pieces.
    TConversion one = ConvertFileOnce(dir / L"dump.xml", dir / L"one.sql", selected, 0);
    uint64_t pieces = 0;
    TConversion two = ConvertFileOnce(dir / L"dump.xml", dir / L"two.sql", selected, 200, &pieces);
    ASSERT_FALSE(one.failed) << WideToUtf8(one.error);
    ASSERT_FALSE(two.failed) << WideToUtf8(two.error);
    // Checks the reference itself: an empty script on both sides would pass the comparison below.
    EXPECT_NE(one.script.find("INSERT INTO t (id,v) VALUES \n"), std::string::npos) << one.script;
    EXPECT_TRUE(two.script == one.script) << "the script differs";
    EXPECT_EQ(two.log, one.log);
    if (c.split) {
      // More than ten pieces shows that the dump really was read in pieces to the end and not
      // silently read again whole.
      EXPECT_GT(pieces, 10u);
    }
  }
}

// A skipped table is logged once, however many rows it has and even with none ("other"). None of
// its rows reach the script.
TEST(DataConverter, SkippedTableIsLoggedOnceAndLeavesNoTrace) {
  TConversion result = Convert(Dump(TableData("audit", NumberedRows(60)) + TableData("t", NumberedRows(1)) +
                                    TableData("other", "")));
  EXPECT_EQ(result.script, kHead + NumberedStatement("t", 1, 1) + kTail);
  EXPECT_EQ(result.log, (std::vector<std::wstring>{L"Skipping table - audit", L"Skipping table - other"}));
}

// With no selected table, and with a database that holds no table at all, the script is just its
// fixed opening and closing lines.
TEST(DataConverter, NoSelectedTableGivesTheFourFixedLines) {
  TConversion result = Convert(Dump(TableData("audit", NumberedRows(3))), TTableList({L"employee"}));
  EXPECT_EQ(result.script, kHead + kTail);
  TConversion empty = Convert(Dump(""));
  EXPECT_EQ(empty.script, kHead + kTail);
}

TEST(DataConverter, CharactersSplitAcrossReadsOfTheInputSurvive) {
  // Long values of two-, three- and four-byte characters: some of them straddle every read boundary.
  std::string value;
  // Each repetition is 10 bytes: é (2 bytes), 中 (3), 😀 (4) and "x" (1). The value is 400000 bytes
  // long, so every read boundary of the input falls inside it.
  for (int i = 0; i < 40000; ++i) value += "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80x";
  // Shifted by whole characters, so the sequences fall differently against the reads in each row.
  const size_t shifts[] = {0, 2, 5, 9};
  std::string rows, expected = kHead + "INSERT INTO t (v) VALUES \n";
  for (size_t shift : shifts) {
    rows += Row(Field("v", value.substr(shift)));
    expected += "('" + value.substr(shift) + "'),\n";
  }
  // Stretches of several kilobytes without an ASCII character.
  std::string cjk;
  // A character is 中 unless i is a multiple of 3, in which case it is é. A space is added only
  // when i is a multiple of 2500 (i = 0, 2500, 5000, 7500), so each run without ASCII spans about
  // 2500 characters.
  for (int i = 0; i < 9000; ++i) cjk += (i % 3 ? "\xE4\xB8\xAD" : "\xC3\xA9") + std::string(i % 2500 ? "" : " ");
  rows += Row(Field("v", cjk));
  expected += "('" + cjk + "');\r\n\r\n";
  TConversion result = Convert(Dump(TableData("t", rows)));
  ASSERT_FALSE(result.failed) << WideToUtf8(result.error);
  expected += kTail;
  // std::mismatch finds the first differing byte, so a failure shows 60 bytes around it instead of
  // two whole scripts.
  size_t at = std::mismatch(result.script.begin(), result.script.end(), expected.begin(), expected.end()).first -
              result.script.begin();
  EXPECT_EQ(at, expected.size()) << "differs at byte " << at << ": got \""
                                 << result.script.substr(at < 20 ? 0 : at - 20, 60) << "\", expected \""
                                 << expected.substr(at < 20 ? 0 : at - 20, 60) << "\"";
  // The position check above also passes when the script is a prefix of the expected one.
  // Comparing the sizes catches that case.
  EXPECT_EQ(result.script.size(), expected.size());
}

TEST(DataConverter, Utf16DumpIsReadInItsOwnEncoding) {
  std::wstring text = L"\uFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<mysqldump "
                      L"xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><database name=\"d\">"
                      L"<table_data name=\"t\"><row><field name=\"v\">caf\u00E9 \u4E2D</field></row></table_data>"
                      L"</database></mysqldump>\n";
  // On Windows, wchar_t is a 2-byte UTF-16 unit, so these are UTF-16LE bytes with the byte-order
  // mark first.
  std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
  TConversion result = Convert(bytes);
  ASSERT_FALSE(result.failed) << WideToUtf8(result.error);
  EXPECT_EQ(result.script, kHead + "INSERT INTO t (v) VALUES \n('caf\xC3\xA9 \xE4\xB8\xAD');\r\n\r\n" + kTail);
}

TEST(DataConverter, LineBreaksWrittenAsReferencesBecomeCrLf) {
  // &#13;&#10; becomes a single CR LF, while &#10; alone and &#13; alone each become CR LF too.
  TConversion result = Convert(Dump(TableData("t", Row(Field("v", "a&#13;&#10;b&#10;c&#13;d")))));
  EXPECT_EQ(result.script, kHead + "INSERT INTO t (v) VALUES \n('a\r\nb\r\nc\r\nd');\r\n\r\n" + kTail);
}

TEST(DataConverter, StopsAtTheFirstFaultAndWritesNoScript) {
  const std::string good = TableData("employee", NumberedRows(2));
  struct Case {
    const char* name;
    std::string dump;
    // Only a prefix is checked for the cut-short cases, whose fault is at the end of the input.
    std::string line;  // "line N" the message names
  } cases[] = {
      {"mismatched end tag", Dump(good + "\t<table_data name=\"t\">\n" + Row(Field("id", "1")) + "\t</table>\n"),
       "line 16, column"},
      {"cut short inside a row", Dump(good + TableData("t", NumberedRows(3))).substr(0, 400), "line "},
      {"cut short after a line break", "<mysqldump>\n<database name=\"q\">\n", "line "},
      {"cut short after a row's CR LF", Dump(good).substr(0, Dump(good).rfind("</database>")) +
                                            "\t<table_data name=\"t\">\n\t<row>\r\n",
       "line "},
      {"not XML at all", "id;name\n1;x\n", "line 1, column"},
      {"a DTD", "<?xml version=\"1.0\"?>\n<!DOCTYPE mysqldump [<!ENTITY e \"x\">]>\n<mysqldump/>\n", "line 2, column"},
      {"a row with fewer fields",
       Dump(good + TableData("t", Row(Field("a", "1") + Field("b", "2")) + Row(Field("a", "1")))), "line 19, column"},
      {"a row with more fields",
       Dump(good + TableData("t", Row(Field("a", "1")) + Row(Field("a", "1") + Field("b", "2")))), "line 18, column"},
      {"a field outside a row", Dump(good + TableData("t", Field("a", "1"))), "line 13, column"},
      {"a table_data inside a row",
       Dump(good + "\t<table_data name=\"t\">\n\t<row>\n" + TableData("t", "") + "\t<table_data name=\"t\">\n" +
            Field("a", "1") + "\t</table_data>\n\t</row>\n\t</table_data>\n"),
       "line 14, column 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TConversion result = Convert(c.dump);
    ASSERT_TRUE(result.failed);
    EXPECT_EQ(result.errorClass, L"EDumpError");
    std::string message = WideToUtf8(result.error);
    EXPECT_NE(message.find(c.line), std::string::npos) << message;
    EXPECT_NE(message.find("column"), std::string::npos) << message;
    // A failed conversion leaves no file under the output's name: ReadBytes gives an empty script.
    EXPECT_EQ(result.script, "");
    EXPECT_FALSE(result.partLeft);
  }
}

namespace {

struct THostileDump {
  const char* name;
  std::string dump;
  std::string where;  // "line L, column C" of the fault
};

// Requires the refusal to name the exact "line L, column C" followed by a colon. That is stricter
// than the fault tests above, which check only that "line " and "column" appear.
void ExpectRefusedAt(const THostileDump& c) {
  SCOPED_TRACE(c.name);
  TConversion result = Convert(c.dump);
  ASSERT_TRUE(result.failed) << "converted to:\n" << result.script;
  EXPECT_EQ(result.errorClass, L"EDumpError");
  std::string message = WideToUtf8(result.error);
  EXPECT_NE(message.find("at " + c.where + ":"), std::string::npos) << message;
  EXPECT_EQ(result.script, "");
  EXPECT_FALSE(result.partLeft);
}

// The dump of Dump(body) in UTF-16 with a byte-order mark; each "@" of the body becomes the code unit `unit`, each
// "#" the low surrogate DE00.
std::string Utf16Dump(const std::string& body, char16_t unit, bool bigEndian = false) {
  std::u16string units = u"\uFEFF";
  for (char c : Dump(body))
    units += c == '@' ? unit : c == '#' ? u'\xDE00' : static_cast<char16_t>(static_cast<unsigned char>(c));
  std::string bytes;
  for (char16_t u : units) {
    char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
    bytes += bigEndian ? high : low;
    bytes += bigEndian ? low : high;
  }
  return bytes;
}

}  // namespace

// Dumps whose rows the script could not carry over exactly: each is refused where its fault is, and no script is
// left. A table's first row gives the column list, so every later row must name the same columns in that order.
TEST(DataConverter, RefusesRowsItCannotCarryOverExactly) {
  // Every case is a single table "t". Its first row sets the column list, so in `ab` a later row
  // must name "a" then "b".
  auto table = [](const std::string& rows) { return Dump(TableData("t", rows)); };
  const std::string ab = Row(Field("a", "1") + Field("b", "2"));
  const THostileDump cases[] = {
      {"fields in another order", table(ab + Row(Field("b", "2") + Field("a", "1"))), "line 10, column 3"},
      {"a field under another name", table(ab + Row(Field("a", "1") + Field("c", "2"))), "line 11, column 3"},
      {"a later field without a name", table(Row(Field("v", "1")) + Row("\t\t<field xsi:nil=\"true\" />\n")),
       "line 9, column 3"},
      {"a table_data inside a selected one",
       Dump("\t<table_data name=\"t\">\n" + TableData("employee", NumberedRows(1)) + "\t</table_data>\n"),
       "line 5, column 2"},
      {"a table_data inside a skipped one",
       Dump("\t<table_data name=\"audit\">\n" + TableData("t", NumberedRows(1)) + "\t</table_data>\n"),
       "line 5, column 2"},
      {"an empty column name", table(Row(Field("a", "1") + Field("", "2"))), "line 7, column 3"},
      {"a first-row field without a name", table(Row("\t\t<field>1</field>\n")), "line 6, column 3"},
      {"a column named twice", table(Row(Field("a", "1") + Field("b", "2") + Field("a", "3"))), "line 8, column 3"},
      {"two names PostgreSQL folds to one", table(Row(Field("Id", "1") + Field("ID", "2"))), "line 7, column 3"},
      {"a reserved word twice", table(Row(Field("user", "1") + Field("USER", "2"))), "line 7, column 3"},
      {"a quoted name twice", table(Row(Field("a b", "1") + Field("a b", "2"))), "line 7, column 3"},
      {"<row/>", table("\t<row/>\n"), "line 5, column 8"},
      {"<row></row>", table("\t<row></row>\n"), "line 5, column 7"},
      {"a later row of white space", table(Row(Field("v", "1")) + "\t<row>\n\t</row>\n"), "line 9, column 2"},
      {"an element inside a field", table(Row("\t\t<field name=\"a\">x<b>y</b></field>\n")), "line 6, column 20"},
      {"a field inside a field",
       table(Row("\t\t<field name=\"a\"><field name=\"b\">1</field></field>\n")), "line 6, column 19"},
      {"a row inside a row", table("\t<row>\n" + Row(Field("a", "1")) + Field("b", "2") + "\t</row>\n"),
       "line 6, column 2"},
  };
  for (const auto& c : cases) ExpectRefusedAt(c);
}

// expat takes a high surrogate and whatever unit follows for one character; the reader checks UTF-16 itself and
// refuses an unpaired surrogate where it stands, counting lines and columns as expat does (the byte-order mark
// is no column).
TEST(DataConverter, Utf16WithAnUnpairedSurrogateIsRefused) {
  // Each "@" in the body is replaced by the case's `unit`. The expected position is where that
  // unit stands in the UTF-16 dump.
  auto value = [](const std::string& text) { return TableData("t", Row(Field("v", text))); };
  struct Case {
    const char* name;
    std::string body;
    char16_t unit;
    bool bigEndian;
    std::string where;
  } cases[] = {
      {"a high surrogate before a letter", value("a@x"), 0xD83D, false, "line 6, column 20"},
      {"a high surrogate before the end tag", value("ab@"), 0xDBFF, false, "line 6, column 21"},
      {"a low surrogate alone", value("a@"), 0xDE00, false, "line 6, column 20"},
      {"a high surrogate in a name, big-endian", TableData("t", Row(Field("n@me", "1"))), 0xD800, true,
       "line 6, column 17"},
      {"two high surrogates", value("\n\r\n\r@@"), 0xD83D, false, "line 9, column 1"},
      {"a high surrogate as the last unit", value("1") + "</database>\n</mysqldump>\n@", 0xD83D, false,
       "line 11, column 1"},
  };
  for (const auto& c : cases) {
    ExpectRefusedAt({c.name, Utf16Dump(c.body, c.unit, c.bigEndian), c.where});
    // expat's own position for a character it refuses at the same place.
    TConversion expat = Convert(Utf16Dump(c.body, 0xFFFF, c.bigEndian));
    EXPECT_NE(WideToUtf8(expat.error).find("at " + c.where + ":"), std::string::npos) << WideToUtf8(expat.error);
  }
}

// Pairs pass, also one whose two units arrive in different reads of the file (1 MiB each).
TEST(DataConverter, Utf16SurrogatePairsPassAcrossReads) {
  const std::string marker = "<field name=\"v\">";
  // Counts the characters of the dump before a field's value. Each is one UTF-16 unit in
  // Utf16Dump.
  const size_t before = Dump(TableData("t", Row(Field("v", "")))).find(marker) + marker.size();
  // The byte-order mark and `before` units, then the padding: the high surrogate ends the first read.
  const std::string padding((1u << 19) - 2 - before, 'x');
  TConversion result = Convert(Utf16Dump(TableData("t", Row(Field("v", padding + "@#y")) + Row(Field("v", "@#"))),
                                         0xD83D));
  ASSERT_FALSE(result.failed) << WideToUtf8(result.error);
  EXPECT_TRUE(result.script == kHead + "INSERT INTO t (v) VALUES \n('" + padding + "\xF0\x9F\x98\x80y'),\n"
                                   "('\xF0\x9F\x98\x80');\r\n\r\n" + kTail);
}

// A statement also ends once its text passes 64 MiB, far below PostgreSQL's 1 GB message limit: two blobs of
// 16 MiB (32 MiB of hexadecimal digits each) pass it, so the rows after them start a statement of their own.
TEST(DataConverter, StatementEndsEarlyOnceItsTextPasses64MiB) {
  // "A1" repeated 16 Mi times is 32 MiB of digits. The two blobs together make 64 MiB, so the
  // statement closes after row 2, and rows 3 and 4 form a second statement with the same column
  // list.
  const std::string hex = Repeat("A1", 16u << 20);
  auto blob = [](const std::string& digits) {
    return "\t\t<field name=\"data\" xsi:type=\"xs:hexBinary\">" + digits + "</field>\n";
  };
  std::string rows = Row(Field("id", "1") + blob(hex)) + Row(Field("id", "2") + blob(hex)) +
                     Row(Field("id", "3") + blob("0A")) + Row(Field("id", "4") + blob(""));
  TConversion result = Convert(Dump(TableData("t", rows)));
  ASSERT_FALSE(result.failed) << WideToUtf8(result.error);
  const std::string head = "INSERT INTO t (id,data) VALUES \n";
  const std::string expected = kHead + head + "('1',decode('" + hex + "', 'hex')),\n('2',decode('" + hex +
                               "', 'hex'));\r\n\r\n" + head + "('3',decode('0A', 'hex')),\n('4',decode('', 'hex'));" +
                               "\r\n\r\n" + kTail;
  EXPECT_TRUE(result.script == expected) << "the script differs (" << result.script.size() << " bytes against "
                                         << expected.size() << ")";
}

// The cut dump fails partway through. The output written earlier must survive it unchanged, and
// the later good run must replace it.
TEST(DataConverter, FailedConversionKeepsAnEarlierScriptAndAGoodOneReplacesIt) {
  TTempDir dir;
  TTableList tables({L"t"});
  WriteBytes(dir / L"out.sql", "earlier");
  WriteBytes(dir / L"cut.xml", Dump(TableData("t", NumberedRows(3))).substr(0, 200));
  TConversion cut = ConvertFile(dir / L"cut.xml", dir / L"out.sql", tables);
  ASSERT_TRUE(cut.failed);
  EXPECT_EQ(cut.script, "earlier");
  EXPECT_FALSE(cut.partLeft);

  WriteBytes(dir / L"good.xml", Dump(TableData("t", NumberedRows(1))));
  TConversion good = ConvertFile(dir / L"good.xml", dir / L"out.sql", tables);
  ASSERT_FALSE(good.failed) << WideToUtf8(good.error);
  EXPECT_EQ(good.script, kHead + NumberedStatement("t", 1, 1) + kTail);
  EXPECT_FALSE(good.partLeft);
}

TEST(DataConverter, MissingInputOrUnwritableOutputRaises) {
  TTempDir dir;
  TTableList tables({L"t"});
  TConversion missing = ConvertFile(dir / L"none.xml", dir / L"out.sql", tables);
  ASSERT_TRUE(missing.failed);
  EXPECT_NE(missing.error.find(L"none.xml"), std::wstring::npos);
  EXPECT_FALSE(FileExists(dir / L"out.sql"));
  EXPECT_FALSE(missing.partLeft);

  WriteBytes(dir / L"in.xml", Dump(TableData("t", NumberedRows(1))));
  // A folder already stands under the output's name, so the script cannot be written there. The
  // error must name that path.
  CreateDirectoryW((dir / L"folder.sql").c_str(), nullptr);
  TConversion unwritable = ConvertFile(dir / L"in.xml", dir / L"folder.sql", tables);
  ASSERT_TRUE(unwritable.failed);
  EXPECT_NE(unwritable.error.find(L"folder.sql"), std::wstring::npos);
}

TEST(DataConverter, RealDumpGivesTheEditionsTablesInStatementsOfFifty) {
  std::string dump = SampleDump();
  ASSERT_FALSE(dump.empty());
  // The sample dump read with the default edition's tables. Only "audit_trail" is skipped, and it
  // appears nowhere in the script.
  TConversion result = Convert(dump, DefaultEditionTables());
  ASSERT_FALSE(result.failed) << WideToUtf8(result.error);
  EXPECT_EQ(result.log, (std::vector<std::wstring>{L"Skipping table - audit_trail"}));
  const std::string& s = result.script;
  EXPECT_EQ(s.substr(0, kHead.size()), kHead);
  EXPECT_EQ(s.substr(s.size() - kTail.size()), kTail);
  EXPECT_EQ(s.find("audit_trail"), std::string::npos);

  // Each search starts with "\r\n", so it matches a statement where it starts: after the blank
  // line of the one before, or after kHead.
  EXPECT_NE(s.find("\r\nINSERT INTO employee (id,login,full_name,hired,active,salary) VALUES \n"
                   "('1','admin','Administrator','2019-01-07','1','0.00'),\n"
                   "('2','jdoe','Jane O''Doe','2020-03-15','1','4210.50'),\n"
                   "('3','mm\xC3\xBCller','Max M\xC3\xBCller','2021-11-30','0',NULL),\n"
                   "('4','li','\xE6\x9D\x8E\xE9\x9B\xB7','2022-06-01','1','3999.99'),\n"
                   "('5','empty','',NULL,NULL,NULL);\r\n\r\n"),
            std::string::npos);
  EXPECT_NE(s.find("\r\nINSERT INTO image (id,mime,bytes) VALUES \n"
                   "('1','image/png',decode('89504E470D0A1A0A0000000D49484452', 'hex')),\n"
                   "('2','application/octet-stream',decode('00FF00FF5C27', 'hex')),\n"
                   "('3','text/plain',''),\n"
                   "('4',NULL,NULL);\r\n\r\n"),
            std::string::npos);
  EXPECT_NE(s.find("('mail.footer','Regards,\r\nThe <Lab> Team & Co.'),\n"
                   "('path.reports','D:\\reports\\new\\2024'),\n"
                   "('quote.test','It''s \"quoted\"');\r\n\r\n"),
            std::string::npos);
  EXPECT_NE(s.find("('3','admin','tabs','\t<tab>\t');"), std::string::npos);

  // 107 rooms: statements of 50, 50 and 7 rows.
  std::vector<size_t> roomStatements;
  // Each "INSERT INTO room " starts a statement. 107 rows must give three, with the first two
  // ending at rows 50 and 100, as the searches below check.
  for (size_t at = s.find("INSERT INTO room "); at != std::string::npos; at = s.find("INSERT INTO room ", at + 1))
    roomStatements.push_back(at);
  ASSERT_EQ(roomStatements.size(), 3u);
  EXPECT_NE(s.find("('50','Room 050','10','line A\r\nline B 50');\r\n\r\nINSERT INTO room"), std::string::npos);
  EXPECT_NE(s.find("('100','Room 100','10','line A\r\nline B 100');\r\n\r\nINSERT INTO room (id,name,seats,notes) "
                   "VALUES \n('101',"),
            std::string::npos);
  EXPECT_NE(s.find("('107','Room 107','17','line A\r\nline B 107');\r\n\r\n"), std::string::npos);
}

namespace {

// The real dump cut right after the first `marker` at or after the first table's data.
std::string CutAfter(const std::string& dump, const std::string& marker, size_t extra = 0) {
  // The search for `marker` starts at the first "<table_data", so the cut lands inside table data
  // and not in the header. Both helpers give an empty string when their text is missing, which the
  // ASSERT_FALSE(empty) checks turn into a failure instead of a test of the wrong input.
  size_t at = dump.find(marker, dump.find("<table_data"));
  return at == std::string::npos ? std::string() : dump.substr(0, at + marker.size() + extra);
}

std::string ReplaceFirst(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  return at == std::string::npos ? std::string() : text.replace(at, from.size(), to);
}

}  // namespace

TEST(DataConverter, HostileVariantsOfTheRealDump) {
  const std::string dump = SampleDump();
  ASSERT_FALSE(dump.empty());
  const TTableList tables = DefaultEditionTables();
  const TConversion base = Convert(dump, tables);
  ASSERT_FALSE(base.failed) << WideToUtf8(base.error);
  const std::string& script = base.script;

  // Cut short anywhere, or broken: refused with line and column, and no script at all.
  const size_t firstMultiByte = dump.find("\xC3\xBC");
  struct Broken {
    const char* name;
    std::string dump;
  } broken[] = {
      {"cut after a self-closing tag", CutAfter(dump, "xsi:nil=\"true\" />")},
      {"cut after </field>", CutAfter(dump, "</field>")},
      {"cut after </row>", CutAfter(dump, "</row>")},
      {"cut after </table_data>", CutAfter(dump, "</table_data>")},
      {"cut before </mysqldump>", dump.substr(0, dump.rfind("</mysqldump>"))},
      {"cut inside an entity", CutAfter(dump, "&am")},
      {"cut inside a multi-byte character", dump.substr(0, firstMultiByte + 1)},
      {"cut after white space", CutAfter(dump, "</row>", 2)},
      {"bytes that are not UTF-8", ReplaceFirst(dump, "M\xC3\xBCller", "M\xFCller")},
      {"a DTD with an internal subset",
       ReplaceFirst(dump, "<?xml version=\"1.0\"?>\n",
                    "<?xml version=\"1.0\"?>\n<!DOCTYPE mysqldump [\n<!ENTITY a \"aaaaaaaaaa\">\n"
                    "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n]>\n")},
  };
  for (const auto& c : broken) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.dump.empty());
    TConversion result = Convert(c.dump, tables);
    ASSERT_TRUE(result.failed);
    EXPECT_EQ(result.errorClass, L"EDumpError");
    std::string message = WideToUtf8(result.error);
    EXPECT_NE(message.find(", column "), std::string::npos) << message;
    EXPECT_NE(message.find("at line "), std::string::npos) << message;
    EXPECT_EQ(result.script, "");
    EXPECT_FALSE(result.partLeft);
  }

  // Valid but hard for a reader: each converts to the real dump's script with the same value in place of
  // "Administrator" (single quotes doubled in the script).
  std::string cjk = Repeat("\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97", 30 * 1024 / 9);  // 30 KB, no ASCII byte
  std::string emoji = Repeat("\xF0\x9F\x98\x80\xF0\x9F\x8E\x89", 30 * 1024 / 8);
  struct Valid {
    const char* name;
    std::string value;   // as written in the dump
    std::string scriptValue;  // as the script has it
  } valid[] = {
      {"a 30 KB run of CJK text", cjk, cjk},
      {"a 30 KB run of 4-byte emoji", emoji, emoji},
      {"a 12 MB field dense with entities", Repeat("&amp;&lt;&gt;&quot;&apos;&#233;", 12 * 1024 * 1024 / 30),
       Repeat("&<>\"''\xC3\xA9", 12 * 1024 * 1024 / 30)},
  };
  for (const auto& c : valid) {
    SCOPED_TRACE(c.name);
    // ">Administrator<" is assumed to occur once as a field's content. Only its first occurrence
    // is replaced, and the script's expected value is swapped in the same way.
    TConversion result = Convert(ReplaceFirst(dump, ">Administrator<", ">" + c.value + "<"), tables);
    ASSERT_FALSE(result.failed) << WideToUtf8(result.error);
    std::string expected = ReplaceFirst(script, "'Administrator'", "'" + c.scriptValue + "'");
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(result.script == expected) << "the script differs (" << result.script.size() << " bytes against "
                                           << expected.size() << ")";
  }
}

TEST(DataConverter, ProgressLineShowsShareRateAndTimeLeft) {
  struct Case {
    uint64_t read, total;
    double seconds;
    std::wstring line;
  } cases[] = {
      {0, 1024ull << 20, 0.0, L"  0.0%  0.0 of 1024.0 MB  0.0 MB/s  --:-- left"},
      {256ull << 20, 1024ull << 20, 2.0, L" 25.0%  256.0 of 1024.0 MB  128.0 MB/s  0:06 left"},
      {1ull << 20, 10000ull << 20, 1.0, L"  0.0%  1.0 of 10000.0 MB  1.0 MB/s  2:46:39 left"},
      {100ull << 20, 100ull << 20, 4.0, L"100.0%  100.0 of 100.0 MB  25.0 MB/s  0:00 left"},
      {10, 0, 1.0, L"100.0%  0.0 of 0.0 MB  0.0 MB/s  0:00 left"},
  };
  for (const auto& c : cases) EXPECT_EQ(ConversionProgressLine(c.read, c.total, c.seconds), c.line);
}
