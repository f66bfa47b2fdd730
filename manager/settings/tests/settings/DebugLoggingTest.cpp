// The debug logging file (its path and its bytes) and debug mode read from the Procrun options and the file.
#include <gtest/gtest.h>

#include <string>

#include "Registry.h"
#include "SettingsFixtures.h"
#include "localisation/Language.h"
#include "localisation/ResourceStrings.h"
#include "settings/DebugLogging.h"

namespace {

constexpr wchar_t kOption[] = L"-Djava.util.logging.manager=org.apache.juli.ClassLoaderLogManager";

const std::string kBuiltInFile =
    "handlers = org.apache.juli.FileHandler\n\r"
    "org.apache.juli.FileHandler.level = FINEST\n\r"
    "org.apache.juli.FileHandler.directory = ${catalina.base}/logs\n\r"
    "org.apache.juli.FileHandler.prefix = ot.\n\r"
    "org.apache.juli.FileHandler.formatter = java.util.logging.SimpleFormatter\n\r"
    "com.zelkovar.level=FINEST\r\n";

class DebugLogging : public testing::Test {
protected:
  void SetUp() override {
    LoadBuiltInStrings();
    _folder = _dir / L"manager\\";
    WriteBytes(_dir / L"tomcat\\webapps\\server\\WEB-INF\\classes\\placeholder", "");
  }
  void TearDown() override { LoadBuiltInStrings(); }

  std::wstring File() const { return _dir / L"manager\\\\..\\tomcat\\webapps\\server\\WEB-INF\\classes\\logging.properties"; }

  TTempDir _dir;
  std::wstring _folder;
  TProcrunKey _key;
};

TEST_F(DebugLogging, FileIsTheSixLinesByteForByte) {
  EXPECT_EQ(GetLoggingPropertiesPath(_folder), File());
  ASSERT_TRUE(WriteDebugLoggingProperties(_folder));
  EXPECT_EQ(ReadBytes(File()), kBuiltInFile);
  // Rewriting replaces the whole file.
  WriteBytes(File(), std::string(5000, 'x'));
  ASSERT_TRUE(WriteDebugLoggingProperties(_folder));
  EXPECT_EQ(ReadBytes(File()), kBuiltInFile);
}

TEST_F(DebugLogging, WithoutTableEntriesTheQuorbinPathAndNameApply) {
  ResourceStrings().Clear();
  EXPECT_EQ(GetLoggingPropertiesPath(L"C:\\ot\\manager\\"),
            L"C:\\ot\\manager\\\\..\\tomcat\\webapps\\quorbin\\WEB-INF\\classes\\logging.properties");
  std::string text = DebugLoggingProperties(L"quorbin");
  EXPECT_NE(text.find("\n\rorg.apache.juli.FileHandler.prefix = quorbin.\n\r"), std::string::npos);
  // The quorbin web application is missing here: the write fails and says so.
  EXPECT_FALSE(WriteDebugLoggingProperties(_folder));
}

TEST_F(DebugLogging, ModeFollowsTheOptionAndTheFile) {
  // Missing "Options": off, whatever the file.
  WriteBytes(File(), kBuiltInFile);
  EXPECT_FALSE(IsDebugMode(_folder, _key.Path()));
  DeleteFileW(File().c_str());

  // The option present, no file: off; turning it on writes the file and it reads on; off deletes it.
  _key.SetMultiString(L"Options", {L"-Dcatalina.home=C:\\ot\\tomcat", kOption, L"-Xss512k"});
  EXPECT_FALSE(IsDebugMode(_folder, _key.Path()));
  ASSERT_TRUE(SetDebugMode(true, _folder));
  EXPECT_EQ(ReadBytes(File()), kBuiltInFile);
  EXPECT_TRUE(IsDebugMode(_folder, _key.Path()));
  ASSERT_TRUE(SetDebugMode(false, _folder));
  EXPECT_FALSE(FileExists(File()));
  EXPECT_FALSE(IsDebugMode(_folder, _key.Path()));
  // Deleting a file that is not there fails.
  EXPECT_FALSE(SetDebugMode(false, _folder));

  // Blanks around the option and another letter case still count.
  _key.SetMultiString(L"Options", {L"  -DJAVA.util.logging.manager=org.apache.JULI.ClassLoaderLogManager \t"});
  ASSERT_TRUE(SetDebugMode(true, _folder));
  EXPECT_TRUE(IsDebugMode(_folder, _key.Path()));

  // The option absent: the file is written, yet debug mode stays off.
  _key.SetMultiString(L"Options", {L"-Xss512k", L"-Djava.util.logging.manager=other"});
  ASSERT_TRUE(SetDebugMode(true, _folder));
  EXPECT_TRUE(FileExists(File()));
  EXPECT_FALSE(IsDebugMode(_folder, _key.Path()));

  // "Options" of another type raises.
  _key.SetString(L"Options", kOption);
  EXPECT_THROW(IsDebugMode(_folder, _key.Path()), ERegistryException);
}

TEST_F(DebugLogging, ModeCannotBeSetWhereTheFileCannotBeWritten) {
  // A read-only file is neither replaced nor left half written.
  WriteBytes(File(), "keep");
  SetFileAttributesW(File().c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(SetDebugMode(true, _folder));
  EXPECT_EQ(ReadBytes(File()), "keep");
  SetFileAttributesW(File().c_str(), FILE_ATTRIBUTE_NORMAL);
  // A missing classes folder.
  EXPECT_FALSE(SetDebugMode(true, _dir / L"elsewhere\\manager\\"));
}

}  // namespace
