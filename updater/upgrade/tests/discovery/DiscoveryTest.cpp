/*
 * Tests the discovery helpers: the web-app name chosen from the ot switch, the database kind read
 * from db.properties, the major version taken from a file's version text, whole-tree folder copy
 * and delete, and the WOW64 redirection switch. Each test writes its files under a TTempDir. While
 * a TCapturedLog lives, it records what the code logs, so a test can check which messages came out
 * or that none did.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "upgrade/Discovery.h"
#include "upgrade/Logger.h"

namespace {

// Collects the messages logged while it lives, without their time prefix.
class TCapturedLog : public TLoggerHandler {
public:
  // Handler at the finest level and active from construction, so no message logged during the test
  // is held back by level.
  TCapturedLog() : TLoggerHandler(logFinest) { FActive = true; }
  void SetActive(bool AValue) override { FActive = AValue; }
  void Notify(const std::wstring& AMessage) override {
    // Drops everything up to the first "] ", so "[t] get db.properties error - x" is kept as "get
    // db.properties error - x"; a message without "] " is kept whole.
    size_t end = AMessage.find(L"] ");
    Lines.push_back(end == std::wstring::npos ? AMessage : AMessage.substr(end + 2));
  }
  std::vector<std::wstring> Lines;
};

}  // namespace

// The switch is matched regardless of case and position, after a single '-' or '/', and only as
// exactly "ot"; every other argument list gives "quorbin".
TEST(Discovery, WebAppNameFollowsTheOtSwitch) {
  struct Case {
    std::vector<std::wstring> args;
    const wchar_t* name;
  } cases[] = {
      {{}, L"quorbin"},
      {{L"C:\\old", L"C:\\new"}, L"quorbin"},
      {{L"C:\\old", L"C:\\new", L"-ot"}, L"server"},
      {{L"/OT", L"C:\\old", L"C:\\new"}, L"server"},
      {{L"C:\\old", L"-Ot", L"C:\\new"}, L"server"},
      {{L"C:\\old", L"C:\\new", L"ot"}, L"quorbin"},     // no switch character
      {{L"C:\\old", L"C:\\new", L"-otx"}, L"quorbin"},   // something appended
      {{L"C:\\old", L"C:\\new", L"--ot"}, L"quorbin"},
  };
  // The argument count is streamed with a failure to tell the cases apart.
  for (const auto& c : cases) EXPECT_EQ(GetWebAppName(c.args), c.name) << testing::PrintToString(c.args.size());
}

// The last adapter line decides. Key and value match regardless of case, and spaces around the
// line are trimmed but a space after '=' is not. Anything without a valid mysql line (comment, no
// '=', empty file) counts as PostgreSQL.
TEST(Discovery, DatabaseKindComesFromTheLastAdapterLine) {
  struct Case {
    const char* properties;
    bool postgres;
  } cases[] = {
      {"torque.database.maindb.adapter=mysql\r\n", false},
      {"torque.database.maindb.adapter=postgresql\r\n", true},
      {"torque.database.default=maindb\r\ntorque.database.maindb.driver=x\r\n", true},
      {"torque.database.maindb.adapter= mysql\r\n", true},  // the value is not trimmed
      {"torque.database.maindb.adapter=mysql \r\n", false},  // but the line is
      {"torque.database.maindb.adapter=mysql\ntorque.database.maindb.adapter=postgresql\n", true},
      {"torque.database.maindb.adapter=postgresql\ntorque.database.maindb.adapter=mysql\n", false},
      {"TORQUE.DATABASE.MAINDB.ADAPTER=MySQL", false},
      {"   torque.database.maindb.adapter=mysql", false},
      {"#torque.database.maindb.adapter=mysql\r\n", true},
      {"torque.database.maindb.adapter\r\n", true},
      {"", true},
  };
  for (const auto& c : cases) {
    TTempDir dir;
    WriteBytes(dir / L"tomcat\\webapps\\quorbin\\WEB-INF\\db.properties", c.properties);
    TCapturedLog log;
    EXPECT_EQ(IsPostgresDatabase(dir.Path(), L"quorbin"), c.postgres) << c.properties;
    // A db.properties that exists is read without logging, whatever it holds.
    EXPECT_TRUE(log.Lines.empty()) << c.properties;
  }
}

// The edition picks the folder: "/ot" reads the server folder's mysql file. Without the switch the
// quorbin folder has no file, so the result falls back to PostgreSQL and one error line is logged.
TEST(Discovery, DatabaseSettingsAreReadFromTheEditionsFolder) {
  TTempDir dir;
  WriteBytes(dir / L"tomcat\\webapps\\server\\WEB-INF\\db.properties", "torque.database.maindb.adapter=mysql\r\n");
  EXPECT_FALSE(IsPostgresDatabase(dir.Path(), GetWebAppName({L"/ot"})));

  TCapturedLog log;
  EXPECT_TRUE(IsPostgresDatabase(dir.Path(), GetWebAppName({})));
  ASSERT_EQ(log.Lines.size(), 1u);
  EXPECT_THAT(log.Lines[0], testing::StartsWith(L"get db.properties error - "));
  EXPECT_THAT(log.Lines[0], testing::HasSubstr(L"db.properties"));
}

// Missing files, files that are not programs, blank or empty paths and the UNC path all yield an
// empty major.
TEST(Discovery, MajorVersionIsTheFileVersionTextUpToTheFirstDot) {
  TTempDir dir;
  WriteBytes(dir / L"data.txt", "not a program");
  struct Case {
    std::wstring file;
    const wchar_t* major;
  } cases[] = {
      {TestBinPath(L"standin-initdb-14_5.exe"), L"14"},
      {TestBinPath(L"standin-initdb-14_10.exe"), L"14"},
      {TestBinPath(L"standin-initdb-13_2.exe"), L"13"},
      {TestBinPath(L"standin-initdb-15_3.exe"), L"15"},
      {TestBinPath(L"standin-initdb-nodot.exe"), L"14"},
      {TestBinPath(L"standin-initdb-noversion.exe"), L""},
      {dir / L"data.txt", L""},
      {dir / L"missing.exe", L""},
      {L"   ", L""},
      {L"", L""},
      {L"\\\\fileserver\\share\\pgsql\\bin\\initdb.exe", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(GetFileVersionMajor(c.file), c.major) << testing::PrintToString(c.file);
}

TEST(Discovery, FolderCopyAndDeleteWorkOnWholeTrees) {
  TTempDir dir;
  std::wstring source = dir / L"maps";
  WriteBytes(source + L"\\floor1.png", "png1");
  WriteBytes(source + L"\\levels\\floor2.png", "png2");
  CreateDirectoryW((source + L"\\empty").c_str(), nullptr);
  CreateDirectoryW((dir / L"backup").c_str(), nullptr);

  // The copy lands as backup\maps, sub-folders and empty folders included.
  EXPECT_TRUE(CopyFolder(source, dir / L"backup"));
  EXPECT_EQ(ReadBytes(dir / L"backup\\maps\\floor1.png"), "png1");
  EXPECT_EQ(ReadBytes(dir / L"backup\\maps\\levels\\floor2.png"), "png2");
  EXPECT_TRUE(FolderExists(dir / L"backup\\maps\\empty"));
  EXPECT_EQ(ReadBytes(source + L"\\floor1.png"), "png1");  // a copy, not a move

  // Deleting removes only the maps tree; its parent backup folder stays.
  EXPECT_TRUE(DeleteFolder(dir / L"backup\\maps"));
  EXPECT_FALSE(FolderExists(dir / L"backup\\maps"));
  EXPECT_TRUE(FolderExists(dir / L"backup"));

  // Nothing to delete or copy: failure by result, no window.
  EXPECT_FALSE(DeleteFolder(dir / L"backup\\maps"));
  EXPECT_FALSE(DeleteFolder(L""));
  EXPECT_FALSE(CopyFolder(dir / L"missing", dir / L"backup"));
  EXPECT_FALSE(FolderExists(dir / L"backup\\missing"));
  // A source path far beyond the usual path length limit also fails by result.
  EXPECT_FALSE(CopyFolder(source + L"\\" + std::wstring(4100, L'x'), dir / L"backup"));
}

TEST(Discovery, RedirectionSwitchIsOfferedInPairs) {
  EXPECT_TRUE(SetWow64FsRedirection(true));
  EXPECT_TRUE(SetWow64FsRedirection(false));
}
