// The settings' decisions without a window: the Run entry, the language names, the checks in their order, and
// what a load reads and a save writes (with the failures each step reports).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Registry.h"
#include "ServiceFixture.h"
#include "SettingsFixtures.h"
#include "TextEncoding.h"
#include "settings/SettingsLogic.h"

namespace {

// ManagerRunEntryText is expected to quote the path and append " /background".
// IsManagerAutostartEntry accepts only that exact form, compared without letter case. An unquoted
// path, a missing switch, another folder and an empty value are each rejected.
TEST(RunEntry, MatchesThisExecutableQuotedWithBackgroundIgnoringLetterCase) {
  const std::wstring exe = L"C:\\Program Files\\Ostrel\\manager\\OtManager.exe";
  EXPECT_EQ(ManagerRunEntryText(exe), L"\"C:\\Program Files\\Ostrel\\manager\\OtManager.exe\" /background");
  const std::pair<std::wstring, bool> cases[] = {
      {L"\"C:\\Program Files\\Ostrel\\manager\\OtManager.exe\" /background", true},
      {L"\"c:\\PROGRAM FILES\\ostrel\\Manager\\otmanager.EXE\" /BACKGROUND", true},
      {L"\"C:\\Other\\manager\\OtManager.exe\" /background", false},
      {L"C:\\Program Files\\Ostrel\\manager\\OtManager.exe /background", false},
      {L"\"C:\\Program Files\\Ostrel\\manager\\OtManager.exe\"", false},
      {L"", false},
  };
  // Each failing case is labelled with its entry converted to UTF-8, so the test output shows
  // which entry gave the wrong answer.
  for (const auto& [entry, autostart] : cases) EXPECT_EQ(IsManagerAutostartEntry(entry, exe), autostart) << WideToUtf8(entry);
}

// LanguageDisplayName is expected to give "<not available>" unless a line begins with
// "language_name" and holds an "=". It trims the blanks around the value and keeps the value of
// the last such line. It decodes the file as UTF-8 only when the file begins with the byte-order
// mark.
TEST(LanguageNames, FromTheLastNameLineWithoutBlanks) {
  TTempDir dir;
  const std::pair<std::string, std::wstring> cases[] = {
      {"res_error=Fehler\r\n", L"<not available>"},
      {"language_name =  Deutsch  \r\nres_error=Fehler\r\n", L"Deutsch"},
      {"language_name Deutsch\r\n", L"<not available>"},               // no "=": ignored
      {"language_name=Erste\nlanguage_name=Zweite\n", L"Zweite"},       // the last one wins
      {" language_name=Eingerueckt\r\n", L"<not available>"},           // not at the start
      {"language_name=a=b\r\n", L"a=b"},                                // the first "=" splits
      {"\xEF\xBB\xBFlanguage_name=Fran\xC3\xA7" "ais\r\n", L"Fran\u00E7ais"},  // UTF-8 by its mark
      {"language_name=Espa\xF1ol\r\n", L"Espa\u00F1ol"},                // ANSI without one
  };
  // n gives each case a file of its own, such as l0.lng or l1.lng, in the temporary folder, so no
  // case reads bytes left by another.
  int n = 0;
  for (const auto& [bytes, name] : cases) {
    std::wstring file = dir / (L"l" + std::to_wstring(n++) + L".lng");
    WriteBytes(file, bytes);
    EXPECT_EQ(LanguageDisplayName(file), name) << bytes;
  }
}

// These are inputs that every check accepts. Each case of the checks starts from them and changes
// only what it tests, so a reported failure comes from that change alone. HttpsEnabled keeps the
// type's default; the equal-ports case sets it itself.
TSettingsInput ValidInput() {
  TSettingsInput input;
  input.WebServerPort = L"8080";
  input.HttpsPort = L"8443";
  input.JavaMaxMemory = L"256";
  input.CheckInterval = L"5";
  return input;
}

// CheckSettings reports only the first failing check, as a field, its settings page and a message
// key. The cases fix the order: web port, memory, interval, language. They also fix the ranges:
// memory from 64 with 100000 accepted, and interval from 1 to 2147483. 2147483 times 1000 is
// 2147483000, which fits in a signed 32-bit millisecond count, while 2147484000 does not.
TEST(SettingsChecks, InTheirOrderWithPageAndMessage) {
  struct TCase {
    const char* what;
    void (*change)(TSettingsInput&);
    // This is the size of the language list passed to CheckSettings. With 0, a shown list with
    // nothing chosen still passes.
    int languages;
    TSettingsField field;
    // A page of -1 together with TSettingsField::None means every check passed.
    int page;
    std::wstring key;
  } cases[] = {
      {"valid", [](TSettingsInput&) {}, 0, TSettingsField::None, -1, L""},
      {"web port 0", [](TSettingsInput& i) { i.WebServerPort = L"0"; }, 0, TSettingsField::EditWebServerPort, 0,
       L"res_error_web_server_port_error"},
      {"equal ports", [](TSettingsInput& i) { i.HttpsEnabled = true; i.HttpsPort = L"8080"; }, 0,
       TSettingsField::EditHttpsPort, 0, L"res_error_equal_port"},
      {"memory 63", [](TSettingsInput& i) { i.JavaMaxMemory = L"63"; }, 0, TSettingsField::EditJavaMaxMem, 2,
       L"res_error_java_mem_error"},
      {"memory 64", [](TSettingsInput& i) { i.JavaMaxMemory = L"64"; }, 0, TSettingsField::None, -1, L""},
      {"memory 100000", [](TSettingsInput& i) { i.JavaMaxMemory = L"100000"; }, 0, TSettingsField::None, -1, L""},
      {"memory text", [](TSettingsInput& i) { i.JavaMaxMemory = L"1g"; }, 0, TSettingsField::EditJavaMaxMem, 2,
       L"res_error_java_mem_error"},
      {"interval 0", [](TSettingsInput& i) { i.CheckInterval = L"0"; }, 0, TSettingsField::EditCheckInterval, 3,
       L"res_error_check_interval_error"},
      {"interval text", [](TSettingsInput& i) { i.CheckInterval = L"five"; }, 0, TSettingsField::EditCheckInterval, 3,
       L"res_error_check_interval_error"},
      {"interval past 32-bit ms", [](TSettingsInput& i) { i.CheckInterval = L"2147484"; }, 0,
       TSettingsField::EditCheckInterval, 3, L"res_error_check_interval_error"},
      {"interval largest", [](TSettingsInput& i) { i.CheckInterval = L"2147483"; }, 0, TSettingsField::None, -1, L""},
      {"port before memory", [](TSettingsInput& i) { i.WebServerPort = L"abc"; i.JavaMaxMemory = L"1"; }, 0,
       TSettingsField::EditWebServerPort, 0, L"res_error_web_server_port_error"},
      {"memory before interval", [](TSettingsInput& i) { i.JavaMaxMemory = L"1"; i.CheckInterval = L"0"; }, 0,
       TSettingsField::EditJavaMaxMem, 2, L"res_error_java_mem_error"},
      {"hidden language list", [](TSettingsInput& i) { i.LanguageIndex = -1; }, 3, TSettingsField::None, -1, L""},
      {"shown language list, none chosen",
       [](TSettingsInput& i) { i.LanguageVisible = true; i.LanguageIndex = -1; }, 3,
       TSettingsField::ComboManagerLanguage, 3, L"res_manager_lang_error"},
      {"shown empty language list", [](TSettingsInput& i) { i.LanguageVisible = true; }, 0, TSettingsField::None, -1,
       L""},
  };
  for (const TCase& c : cases) {
    TSettingsInput input = ValidInput();
    c.change(input);
    TSettingsCheck check = CheckSettings(input, c.languages);
    EXPECT_EQ(check.Field, c.field) << c.what;
    EXPECT_EQ(check.Page, c.page) << c.what;
    // MessageKey is null when nothing fails, so it is compared as an empty string instead of
    // building a wstring from a null pointer.
    EXPECT_EQ(check.MessageKey ? std::wstring(check.MessageKey) : L"", c.key) << c.what;
  }
  // Besides the key, a failed check carries an English DefaultMessage; the memory check's text is
  // pinned here.
  TSettingsInput memory = ValidInput();
  memory.JavaMaxMemory = L"63";
  EXPECT_STREQ(CheckSettings(memory, 0).DefaultMessage,
               L"Java Virtual Machine maximum size must be a non-negative number over 64 MB");
}

// Saves with the sandbox's places, recording the message keys reported.
struct TSave {
  // This holds SaveSettingsState's own return value. In these tests it is false whenever a step
  // reported a failure.
  bool result = false;
  // Each reported message key is kept in the order the save reported it.
  std::vector<std::wstring> reported;
  // This holds the third callback argument at the same index as its key; the second argument is
  // not recorded.
  std::vector<std::wstring> reasons;
};
// The callback records reports instead of showing them. An exception thrown by the save passes
// straight through, which the Run entry test relies on.
TSave Save(const TSettingsState& loaded, const TSettingsInput& input, const TSettingsPlaces& places) {
  TSave save;
  save.result = SaveSettingsState(loaded, input, places,
                                  [&](const wchar_t* key, const wchar_t*, const std::wstring& reason) {
                                    save.reported.push_back(key);
                                    save.reasons.push_back(reason);
                                  });
  return save;
}

TEST(SettingsLoad, ReadsEveryValueAndKeepsDefaultsWhereNothingIsRead) {
  TSettingsSandbox box;
  TSettingsState state;
  // A fresh sandbox stores nothing, so the first load keeps the defaults: 256 MB, port 8080, an
  // interval of 5, no autostart and no languages.
  LoadSettingsState(state, box.Places);
  EXPECT_EQ(state.JvmMaxMemory, 256);
  EXPECT_FALSE(state.ServerInstalled);
  EXPECT_FALSE(state.DatabaseInstalled);
  EXPECT_EQ(state.JavaPort.HttpPort, 8080);
  EXPECT_EQ(state.CheckInterval, 5);
  EXPECT_FALSE(state.ManagerAutostart);
  EXPECT_TRUE(state.LanguageFiles.empty());

  // The values are written as DWORDs. The Run entry and the Language value are stored in lower
  // case, so matching them shows that letter case is ignored.
  box.Procrun.SetDword(L"JvmMx", 1024);
  box.Manager.SetDword(L"RefreshTime", 9);
  box.Run.SetString(L"ServiceManager", ManagerRunEntryText(ToLower(box.Places.ExecutablePath)));
  WriteBytes(box.Places.ManagerFolder + L"lang\\deutsch.lng", "language_name=Deutsch\r\n");
  WriteBytes(box.Places.ManagerFolder + L"lang\\none.lng", "res_error=x\r\n");
  // The lang folder now holds three names ending in .lng, but only two of them are files.
  WriteBytes(box.Places.ManagerFolder + L"lang\\folder.lng\\inside.lng", "");  // a folder is not a language
  box.Manager.SetString(L"Language", ToLower(box.Places.ManagerFolder + L"LANG\\DEUTSCH.LNG"));
  LoadSettingsState(state, box.Places);
  EXPECT_EQ(state.JvmMaxMemory, 1024);
  EXPECT_EQ(state.CheckInterval, 9);
  EXPECT_TRUE(state.ManagerAutostart);
  // folder.lng is left out. none.lng is kept, named with the placeholder because it has no name
  // line.
  ASSERT_EQ(state.LanguageFiles.size(), 2u);
  // The stored Language value matches deutsch.lng despite the different letter case, so
  // LanguageIndex points at it.
  ASSERT_GE(state.LanguageIndex, 0);
  EXPECT_EQ(state.LanguageNames[state.LanguageIndex], L"Deutsch");
  EXPECT_EQ(state.LanguageFiles[state.LanguageIndex], box.Places.ManagerFolder + L"lang\\deutsch.lng");
  // The listing order is not fixed, so 1 - LanguageIndex picks the other entry whichever order the
  // folder gave.
  EXPECT_EQ(state.LanguageNames[1 - state.LanguageIndex], L"<not available>");

  // Values of the wrong type: the memory falls back to 256, the interval keeps its last value, and the Run
  // entry's failure skips the language value too.
  box.Procrun.SetString(L"JvmMx", L"512");
  box.Manager.SetString(L"RefreshTime", L"7");
  box.Run.SetDword(L"ServiceManager", 1);
  box.Manager.SetString(L"Language", L"");
  LoadSettingsState(state, box.Places);
  EXPECT_EQ(state.JvmMaxMemory, 256);
  EXPECT_EQ(state.CheckInterval, 9);
  // Autostart keeps the previous load's value even though the Run entry now holds a DWORD.
  EXPECT_TRUE(state.ManagerAutostart);
  // LanguageFile still holds the earlier lower-case path, not the empty string now stored.
  EXPECT_EQ(state.LanguageFile, ToLower(box.Places.ManagerFolder + L"LANG\\DEUTSCH.LNG"));
}

TEST(SettingsSave, WritesEachValueToItsPlace) {
  TSettingsSandbox box;
  TSettingsState loaded;
  LoadSettingsState(loaded, box.Places);
  TSettingsInput input = ValidInput();
  input.JavaMaxMemory = L"768";
  input.CheckInterval = L"7";
  input.ManagerAutostart = true;
  input.WebServerPort = L"8090";
  input.HttpsEnabled = true;
  input.HttpsPort = L"8453";
  // Every field differs from what was loaded, so each step has something to write.
  TSave save = Save(loaded, input, box.Places);
  EXPECT_TRUE(save.result);
  EXPECT_TRUE(save.reported.empty());
  // The memory is written as REG_DWORD, the type that a load reads.
  EXPECT_EQ(box.Procrun.Type(L"JvmMx"), static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(box.Procrun.Dword(L"JvmMx"), 768u);
  EXPECT_EQ(box.Manager.Dword(L"RefreshTime"), 7u);
  // The Run entry written is the executable path exactly as given in the places, quoted and
  // followed by /background.
  EXPECT_EQ(box.Run.String(L"ServiceManager"), L"\"" + box.Places.ExecutablePath + L"\" /background");
  // server.xml is parsed back to confirm that both connectors took the new ports and that HTTPS is
  // on.
  TJavaPortInfo ports = ReadJavaPort(box.ServerXml());
  EXPECT_EQ(ports.HttpPort, 8090);
  EXPECT_TRUE(ports.HttpsEnabled);
  EXPECT_EQ(ports.HttpsPort, 8453);

  // Autostart unchanged writes nothing; turned off deletes the entry.
  LoadSettingsState(loaded, box.Places);
  box.Run.SetString(L"ServiceManager", L"left alone");
  EXPECT_TRUE(Save(loaded, input, box.Places).result);
  EXPECT_EQ(box.Run.String(L"ServiceManager"), L"left alone");
  input.ManagerAutostart = false;
  EXPECT_TRUE(Save(loaded, input, box.Places).result);
  // Type reporting REG_NONE is how the sandbox shows that the value no longer exists.
  EXPECT_EQ(box.Run.Type(L"ServiceManager"), static_cast<DWORD>(REG_NONE));
}

TEST(SettingsSave, AFailedMemoryWriteSkipsTheIntervalButNotTheConnectors) {
  TSettingsSandbox box;
  TSettingsState loaded;
  LoadSettingsState(loaded, box.Places);
  // A key that cannot be made: "JvmMx" cannot be written.
  TSettingsPlaces places = box.Places;
  // A 300-character subkey name is longer than the registry's 255-character limit for a key name,
  // so creating the key fails.
  places.ProcrunJavaKey = box.Procrun.Path() + L"\\" + std::wstring(300, L'k');
  TSettingsInput input = ValidInput();
  input.CheckInterval = L"7";
  input.WebServerPort = L"8095";
  TSave save = Save(loaded, input, places);
  EXPECT_FALSE(save.result);
  // Only the memory step's key is reported.
  EXPECT_EQ(save.reported, std::vector<std::wstring>{L"res_error_save_java_settings"});
  // The interval step comes after memory and is skipped, so RefreshTime is never written.
  EXPECT_EQ(box.Manager.Type(L"RefreshTime"), static_cast<DWORD>(REG_NONE));
  // The connectors step still runs and writes port 8095.
  EXPECT_EQ(ReadJavaPort(box.ServerXml()).HttpPort, 8095);
}

// A server.xml that is refused is reported with the reason, names the file and keeps its bytes; the other steps
// run.
TEST(SettingsSave, AServerXmlThatCannotBeWrittenIsReportedWithTheReasonAndLeftWhole) {
  // Each case is a server.xml that the save must refuse, the reason it gives, and whether the file
  // is made read-only first.
  struct Case {
    const char* name;
    std::string bytes;
    bool readOnly;
    std::wstring reason;  // a part of the reason
  } cases[] = {
      {"read-only", kServerXml, true, L"ReplaceFile"},
      {"a document type declaration",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE Server>\n<Server><Service><Connector port=\"8080\"/></Service></Server>\n",
       false, L"document type declaration"},
      {"an encoding that cannot be written back",
       EncodeText(L"<Server><Service><Connector port=\"8080\"/></Service></Server>", TFileEncoding::Utf16Le), false,
       L"UTF-16 without a byte-order mark"},
      {"a Service without child nodes", "<Server>\n  <Service name=\"Catalina\"/>\n</Server>\n", false,
       L"no child nodes"},
  };
  // Each case gets a fresh sandbox inside the loop, so no file or attribute carries over to the
  // next case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSettingsSandbox box;
    box.WriteServerXml(c.bytes);
    TSettingsState loaded;
    LoadSettingsState(loaded, box.Places);
    // The read-only attribute makes the replacement of the file fail, and the reason names
    // ReplaceFile.
    if (c.readOnly) SetFileAttributesW(box.ServerXml().c_str(), FILE_ATTRIBUTE_READONLY);
    TSettingsInput input = ValidInput();
    input.WebServerPort = L"8095";
    input.HttpsEnabled = true;
    input.HttpsPort = L"8453";
    TSave save = Save(loaded, input, box.Places);
    // The attribute is cleared before the asserts, so an ASSERT that ends the case early cannot
    // leave a read-only file behind for cleanup.
    SetFileAttributesW(box.ServerXml().c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_FALSE(save.result);
    EXPECT_EQ(save.reported, std::vector<std::wstring>{L"res_error_settings_save"});
    ASSERT_EQ(save.reasons.size(), 1u);
    EXPECT_NE(save.reasons[0].find(c.reason), std::wstring::npos) << WideToUtf8(save.reasons[0]);
    EXPECT_NE(save.reasons[0].find(L"\\tomcat\\conf\\server.xml"), std::wstring::npos) << WideToUtf8(save.reasons[0]);
    // The file's bytes are unchanged: the refused write leaves no partial file.
    EXPECT_EQ(ReadBytes(box.ServerXml()), c.bytes);
    // 5 is ValidInput's interval, written by a step that runs before server.xml.
    EXPECT_EQ(box.Manager.Dword(L"RefreshTime"), 5u);  // the steps before it ran
  }
}

TEST(SettingsSave, UnguardedRunEntryFailureEndsTheSave) {
  TSettingsSandbox box;
  TSettingsState loaded;
  LoadSettingsState(loaded, box.Places);
  TSettingsPlaces places = box.Places;
  // The Missing subkey is never created, so writing the Run value there fails.
  places.RunEntry = box.Run.Path() + L"\\Missing\\ServiceManager";  // the key is not created
  TSettingsInput input = ValidInput();
  input.ManagerAutostart = true;
  input.WebServerPort = L"8095";
  // This failure is thrown as ERegistryException instead of being reported through the callback,
  // so the save stops at it.
  EXPECT_THROW(Save(loaded, input, places), ERegistryException);
  EXPECT_EQ(ReadJavaPort(box.ServerXml()).HttpPort, 8080);  // step 4 never ran
}

TEST(SettingsSave, StartTypesChangeOnlyForInstalledServicesAndARefusedChangeIsReported) {
  TSettingsSandbox box;
  TStandinService database;
  auto server = std::make_unique<TStandinService>();
  box.Places.ServerService = server->Name();
  box.Places.DatabaseService = database.Name();
  TSettingsState loaded;
  LoadSettingsState(loaded, box.Places);
  ASSERT_TRUE(loaded.ServerInstalled && loaded.DatabaseInstalled);
  EXPECT_FALSE(loaded.ServerAutostart);

  TSettingsInput input = ValidInput();
  input.ServerAutostart = true;
  input.DatabaseAutostart = true;
  EXPECT_TRUE(Save(loaded, input, box.Places).result);
  EXPECT_EQ(server->StartType(), static_cast<DWORD>(SERVICE_AUTO_START));
  EXPECT_EQ(database.StartType(), static_cast<DWORD>(SERVICE_AUTO_START));
  LoadSettingsState(loaded, box.Places);
  EXPECT_TRUE(loaded.ServerAutostart && loaded.DatabaseAutostart);
  input.DatabaseAutostart = false;
  EXPECT_TRUE(Save(loaded, input, box.Places).result);
  // Turning autostart off sets SERVICE_DEMAND_START, not disabled.
  EXPECT_EQ(database.StartType(), static_cast<DWORD>(SERVICE_DEMAND_START));

  // The server service goes between load and save: its change is reported, the database's still made.
  LoadSettingsState(loaded, box.Places);
  // This removes the server service after the load has already seen it as installed.
  server.reset();
  input.ServerAutostart = false;
  input.DatabaseAutostart = true;
  TSave save = Save(loaded, input, box.Places);
  EXPECT_FALSE(save.result);
  EXPECT_EQ(save.reported, std::vector<std::wstring>{L"res_error_settings_save"});
  // The refused server change does not stop the database step, which still sets
  // SERVICE_AUTO_START.
  EXPECT_EQ(database.StartType(), static_cast<DWORD>(SERVICE_AUTO_START));

  // A service missing at load is never touched, whatever its box says.
  LoadSettingsState(loaded, box.Places);
  // The reload no longer finds the server service.
  EXPECT_FALSE(loaded.ServerInstalled);
  input.ServerAutostart = true;
  // The save succeeds because no start-type change is attempted for a service the load did not
  // find.
  EXPECT_TRUE(Save(loaded, input, box.Places).result);
}

TEST(SettingsSave, DebugModeOnlyWhileItsBoxIsShownAndAFailureIsReported) {
  TSettingsSandbox box;
  // Options starts with one JVM option, stored as a multi-string.
  box.Procrun.SetMultiString(L"Options", {L"-Djava.util.logging.manager=org.apache.juli.ClassLoaderLogManager"});
  TSettingsState loaded;
  LoadSettingsState(loaded, box.Places);
  TSettingsInput input = ValidInput();
  input.DebugMode = true;
  EXPECT_TRUE(Save(loaded, input, box.Places).result);
  // Debug mode takes effect only when DebugModeVisible and DebugMode are both set. Clearing
  // DebugMode again removes the logging properties file.
  EXPECT_FALSE(FileExists(box.LoggingProperties()));  // the box is hidden
  input.DebugModeVisible = true;
  EXPECT_TRUE(Save(loaded, input, box.Places).result);
  EXPECT_TRUE(FileExists(box.LoggingProperties()));
  input.DebugMode = false;
  EXPECT_TRUE(Save(loaded, input, box.Places).result);
  EXPECT_FALSE(FileExists(box.LoggingProperties()));

  // With the tomcat\webapps tree removed, turning debug mode on fails and is reported under its
  // own key.
  RemoveTree(box.Files.Dir() / L"tomcat\\webapps");
  input.DebugMode = true;
  TSave save = Save(loaded, input, box.Places);
  EXPECT_FALSE(save.result);
  EXPECT_EQ(save.reported, std::vector<std::wstring>{L"res_error_debug_mode"});
}

}  // namespace
