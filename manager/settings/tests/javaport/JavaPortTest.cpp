/*
 * Tests the server.xml connector handling on files in a temporary installation layout: how
 * ReadJavaPort parses and falls back to defaults, how WriteJavaPort edits the file and fails, and
 * how CheckConnectorPorts validates the entered ports. Each case builds a fresh TInstallation,
 * writes the starting bytes, calls the function under test, and compares the returned
 * TJavaPortInfo or every byte of the file. The expected texts are built from InService and
 * Inserted, so whitespace, line endings and attribute order are all checked exactly. After each
 * write, ConfFiles shows that only server.xml is left in the conf folder.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Errors.h"
#include "Handles.h"
#include "settings/JavaPort.h"
#include "TestSupport.h"
#include "TextEncoding.h"

namespace {

// A Service with an HTTP connector, a comment holding a disabled secure connector, and an AJP connector.
const std::string kCommentAndAjp =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!-- Server configuration -->\n"
    "<Server port=\"8005\" shutdown=\"SHUTDOWN\">\n"
    "  <Listener className=\"org.apache.catalina.core.AprLifecycleListener\" SSLEngine=\"on\"/>\n"
    "  <Service name=\"Catalina\">\n"
    "    <Connector port=\"8080\" protocol=\"HTTP/1.1\" connectionTimeout=\"20000\" redirectPort=\"8443\"/>\n"
    "\n"
    "    <!-- <Connector port=\"8443\" secure=\"true\" scheme=\"https\"/> -->\n"
    "    <Connector port=\"8009\" protocol=\"AJP/1.3\" redirectPort=\"8443\"/>\n"
    "    <Engine name=\"Catalina\" defaultHost=\"localhost\">\n"
    "      <Host name=\"localhost\" appBase=\"webapps\"/>\n"
    "    </Engine>\n"
    "  </Service>\n"
    "</Server>\n";

// The eleven attributes of an inserted secure connector, after its port.
const std::string kInsertedTail =
    " maxHttpHeaderSize=\"8192\" maxThreads=\"150\" scheme=\"https\" secure=\"true\" clientAuth=\"false\""
    " keystoreFile=\"./.keystore\" sslProtocol=\"TLS\" SSLEnabled=\"true\" sslEnabledProtocols=\"TLSv1,TLSv1.1,TLSv1.2\""
    " URIEncoding=\"ISO-8859-1\"/>";

// This is the whole element a save adds when the secure connector is enabled and none can be
// updated: the given port first, then the fixed tail, self-closed.
std::string Inserted(const std::string& port) { return "<Connector port=\"" + port + "\"" + kInsertedTail; }

// The bytes of the Part's example after a save with web port 8081 and secure port `port`.
std::string CommentAndAjpWithSecure(const std::string& port) {
  // Compared with kCommentAndAjp, only two things change. The first connector's port is now 8081.
  // The new connector sits after the whitespace that followed that connector ("\n\n    "), and a
  // copy of that whitespace comes after it, so the comment below keeps its spacing.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!-- Server configuration -->\n"
         "<Server port=\"8005\" shutdown=\"SHUTDOWN\">\n"
         "  <Listener className=\"org.apache.catalina.core.AprLifecycleListener\" SSLEngine=\"on\"/>\n"
         "  <Service name=\"Catalina\">\n"
         "    <Connector port=\"8081\" protocol=\"HTTP/1.1\" connectionTimeout=\"20000\" redirectPort=\"8443\"/>\n"
         "\n"
         "    " + Inserted(port) + "\n"
         "\n"
         "    <!-- <Connector port=\"8443\" secure=\"true\" scheme=\"https\"/> -->\n"
         "    <Connector port=\"8009\" protocol=\"AJP/1.3\" redirectPort=\"8443\"/>\n"
         "    <Engine name=\"Catalina\" defaultHost=\"localhost\">\n"
         "      <Host name=\"localhost\" appBase=\"webapps\"/>\n"
         "    </Engine>\n"
         "  </Service>\n"
         "</Server>\n";
}

// Every document built here ends with a newline. The "no whitespace" write case shows the writer
// adds one to a file that had none.
std::string InService(const std::string& children) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Server>\n  <Service name=\"Catalina\">\n" + children +
         "  </Service>\n</Server>\n";
}

// server.xml in an installation layout inside a temporary folder.
struct TInstallation {
  TTempDir dir;
  // server.xml sits in tomcat\conf under the temporary folder, the same layout that ServerXmlPath
  // expects relative to the program folder.
  std::wstring conf = dir / L"tomcat\\conf";
  std::wstring path = conf + L"\\server.xml";

  void Write(const std::string& bytes) { WriteBytes(path, bytes); }
  std::string Read() const { return ReadBytes(path); }
  // Lists the conf folder without "." and "..", and gives an empty set when FindFirstFileW finds
  // nothing. Comparing the result with {server.xml} shows that a save left no temporary or backup
  // file beside it.
  std::set<std::wstring> ConfFiles() const {
    std::set<std::wstring> names;
    WIN32_FIND_DATAW data;
    TUniqueFind find(FindFirstFileW((conf + L"\\*").c_str(), &data));
    if (find) {
      do {
        std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") names.insert(name);
      } while (FindNextFileW(find.get(), &data));
    }
    return names;
  }
};

// HttpEnabled is always true here; every expected result has it set, including the defaults.
TJavaPortInfo Info(int httpPort, bool httpsEnabled, int httpsPort) { return {true, httpPort, httpsEnabled, httpsPort}; }

}  // namespace

// Found by GoogleTest through the record's namespace, so that a failed comparison shows the fields.
void PrintTo(const TJavaPortInfo& i, std::ostream* os) {
  *os << "{http " << i.HttpEnabled << " " << i.HttpPort << ", https " << i.HttpsEnabled << " " << i.HttpsPort << "}";
}

// A file that is missing or is not XML with a Service element gives the defaults: 8081, no secure
// connector, 8443. Otherwise the connectors of the first Service are walked in document order.
// Comments and AJP connectors are passed over, and a later plain connector overwrites an earlier
// port. secure="true" in any letter case sets the secure port, while "yes" counts as plain. A bad
// or missing port stops the walk and keeps what was read so far.
TEST(ReadJavaPort, ReadsConnectorsOrFallsBackToDefaults) {
  const TJavaPortInfo defaults = Info(8081, false, 8443);
  struct Case {
    const char* name;
    std::optional<std::string> xml;  // nothing: no file at all
    TJavaPortInfo expected;
  } cases[] = {
      {"missing file", std::nullopt, defaults},
      {"empty file", "", defaults},
      {"not XML", "this is not <xml", defaults},
      {"unclosed element", "<Server><Service><Connector port=\"8080\"/></Service>", defaults},
      {"no Service element", "<Server><Connector port=\"8080\"/></Server>", defaults},
      {"comment and AJP", kCommentAndAjp, Info(8080, false, 8443)},
      {"two plain connectors: the later one counts",
       InService("    <Connector port=\"8080\"/>\n    <Connector port=\"8090\"/>\n"), Info(8090, false, 8443)},
      {"a non-numeric port stops the reading",
       InService("    <Connector port=\"8080\"/>\n    <Connector port=\"8444\" secure=\"true\"/>\n"
                 "    <Connector port=\"abc\"/>\n    <Connector port=\"9090\"/>\n"
                 "    <Connector port=\"9443\" secure=\"true\"/>\n"),
       Info(8080, true, 8444)},
      // The secure connector counts as found before its port fails.
      {"a missing port stops the reading",
       InService("    <Connector port=\"8082\"/>\n    <Connector secure=\"true\"/>\n    <Connector port=\"9090\"/>\n"),
       Info(8082, true, 8443)},
      {"secure connector with a protocol attribute",
       InService("    <Connector port=\"8080\" protocol=\"HTTP/1.1\"/>\n"
                 "    <Connector port=\"9443\" protocol=\"org.apache.coyote.http11.Http11NioProtocol\" secure=\"true\"/>\n"),
       Info(8080, true, 9443)},
      {"letter case: ajp/ and TRUE match, connector does not",
       InService("    <Connector port=\"8009\" protocol=\"ajp/1.3\"/>\n    <Connector port=\"7443\" secure=\"TRUE\"/>\n"
                 "    <connector port=\"7070\"/>\n    <Connector port=\"7080\" secure=\"yes\"/>\n"),
       Info(7080, true, 7443)},
      {"only the first Service counts",
       "<Server>\n  <Service><Connector port=\"8080\"/></Service>\n"
       "  <Service><Connector port=\"9090\"/><Connector port=\"9443\" secure=\"true\"/></Service>\n</Server>\n",
       Info(8080, false, 8443)},
      {"UTF-8 with byte-order mark and CR LF",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Server>\r\n  <Service name=\"Caf\xC3\xA9\">\r\n"
       "    <Connector port=\"8181\"/>\r\n  </Service>\r\n</Server>\r\n",
       Info(8181, false, 8443)},
  };
  // Every case gets a fresh installation. Without xml the file is never written, which is what the
  // missing-file case needs.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TInstallation install;
    if (c.xml) install.Write(*c.xml);
    EXPECT_EQ(ReadJavaPort(install.path), c.expected);
  }
}

// The path is built from the program folder and is not normalised, so the ".." stays in the text.
TEST(ReadJavaPort, PathIsBesideTheProgramFolder) {
  EXPECT_EQ(ServerXmlPath(), TestExeDir() + L"\\..\\tomcat\\conf\\server.xml");
}

// Insert, update and delete on the example, comparing every byte of the file after each save.
TEST(WriteJavaPort, InsertsUpdatesAndDeletesTheSecureConnector) {
  // Three saves on one file, each compared byte for byte: insert, change the port, delete.
  TInstallation install;
  install.Write(kCommentAndAjp);

  // Enabling secure when no secure connector exists outside comments inserts one; the
  // commented-out connector stays as plain comment text.
  WriteJavaPort(install.path, L"8081", true, L"8443");
  EXPECT_EQ(install.Read(), CommentAndAjpWithSecure("8443"));
  // Kept in the build tree for the check with a parser other than MSXML (xmllint, on the Linux side).
  EXPECT_TRUE(CopyFileW(install.path.c_str(), (TestExeDir() + L"\\javaport-written-server.xml").c_str(), FALSE));
  EXPECT_EQ(ReadJavaPort(install.path), Info(8081, true, 8443));

  // The connector inserted above now exists, so only its port attribute changes and the rest of
  // the file matches the insert exactly.
  WriteJavaPort(install.path, L"8081", true, L"9443");
  EXPECT_EQ(install.Read(), CommentAndAjpWithSecure("9443"));
  EXPECT_EQ(ReadJavaPort(install.path), Info(8081, true, 9443));

  // Disabling secure deletes that connector together with its copied whitespace. With web port
  // 8080 written back, the result is kCommentAndAjp again, byte for byte.
  WriteJavaPort(install.path, L"8080", false, L"9443");
  EXPECT_EQ(install.Read(), kCommentAndAjp);
  EXPECT_EQ(ReadJavaPort(install.path), Info(8080, false, 8443));
  // Checked once, after the last save: no temporary or backup file is left beside server.xml.
  EXPECT_EQ(install.ConfFiles(), std::set<std::wstring>{L"server.xml"});
}

// The rules pinned here are these. The web port goes to the first connector that is not AJP, even
// a secure one, and later connectors are untouched. Only the first secure connector without a
// protocol attribute gets updated or deleted, and it keeps all its other attributes. A new
// connector follows the first connector and its whitespace, copying that whitespace after itself,
// or sits directly next to it when there is none. Port texts are written exactly as entered. The
// byte-order mark, CR LF line ends and non-ASCII bytes pass through unchanged.
TEST(WriteJavaPort, ChangesOnlyWhatTheRulesName) {
  struct Case {
    const char* name;
    std::string before;
    const wchar_t* webPort;
    bool httpsEnabled;
    const wchar_t* httpsPort;
    std::string after;
  } cases[] = {
      {"two plain connectors: the earlier one gets the web port",
       InService("    <Connector port=\"8080\"/>\n    <Connector port=\"8090\"/>\n"), L"7070", false, L"",
       InService("    <Connector port=\"7070\"/>\n    <Connector port=\"8090\"/>\n")},
      {"the web port goes to the first non-AJP connector even when it is secure",
       InService("    <Connector port=\"8009\" protocol=\"AJP/1.3\"/>\n"
                 "    <Connector port=\"8443\" protocol=\"HTTP/1.1\" secure=\"true\"/>\n    <Connector port=\"8080\"/>\n"),
       L"7070", false, L"",
       InService("    <Connector port=\"8009\" protocol=\"AJP/1.3\"/>\n"
                 "    <Connector port=\"7070\" protocol=\"HTTP/1.1\" secure=\"true\"/>\n    <Connector port=\"8080\"/>\n")},
      {"an existing secure connector only gets its port",
       InService("    <Connector port=\"8080\"/>\n    <!-- x -->\n"
                 "    <Connector port=\"8443\" secure=\"True\" scheme=\"https\" keystoreFile=\"conf/my.jks\"/>\n"),
       L"8080", true, L"9443",
       InService("    <Connector port=\"8080\"/>\n    <!-- x -->\n"
                 "    <Connector port=\"9443\" secure=\"True\" scheme=\"https\" keystoreFile=\"conf/my.jks\"/>\n")},
      {"a secure connector with a protocol is neither updated nor deleted, a second one is added",
       InService("    <Connector port=\"8080\"/>\n    <Connector port=\"8443\" protocol=\"HTTP/1.1\" secure=\"true\"/>\n"),
       L"8080", true, L"9443",
       InService("    <Connector port=\"8080\"/>\n    " + Inserted("9443") +
                 "\n    <Connector port=\"8443\" protocol=\"HTTP/1.1\" secure=\"true\"/>\n")},
      {"clearing secure deletes only the first secure connector without protocol",
       InService("    <Connector port=\"8080\"/>\n    <Connector port=\"8443\" protocol=\"HTTP/1.1\" secure=\"true\"/>\n"
                 "    <Connector port=\"9443\" secure=\"true\"/>\n    <Connector port=\"9444\" secure=\"true\"/>\n"),
       L"8080", false, L"",
       InService("    <Connector port=\"8080\"/>\n    <Connector port=\"8443\" protocol=\"HTTP/1.1\" secure=\"true\"/>\n"
                 "    <Connector port=\"9444\" secure=\"true\"/>\n")},
      {"a single child: the connector follows it, indented alike",
       InService("    <Connector port=\"8080\"/>\n"), L"8080", true, L"8443",
       InService("    <Connector port=\"8080\"/>\n    " + Inserted("8443") + "\n")},
      {"no whitespace: none is added",
       "<Server><Service><Connector port=\"8080\"/><Engine/></Service></Server>", L"8080", true, L"8443",
       "<Server><Service><Connector port=\"8080\"/>" + Inserted("8443") + "<Engine/></Service></Server>\n"},
      {"no connector to take the web port: nothing but the secure one changes",
       InService("    <Connector port=\"8009\" protocol=\"AJP/1.3\"/>\n    <Engine/>\n"), L"7070", true, L"8443",
       InService("    <Connector port=\"8009\" protocol=\"AJP/1.3\"/>\n    " + Inserted("8443") + "\n    <Engine/>\n")},
      {"texts are written as entered", InService("    <Connector port=\"8080\"/>\n"), L"0080", false, L"",
       InService("    <Connector port=\"0080\"/>\n")},
      {"byte-order mark, CR LF and non-ASCII text stay",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- Caf\xC3\xA9 \xE4\xB8\xAD -->\r\n<Server>\r\n"
       "  <Service name=\"Catalina\">\r\n    <Connector port=\"8080\"/>\r\n    <Engine/>\r\n  </Service>\r\n</Server>\r\n",
       L"8081", true, L"8443",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- Caf\xC3\xA9 \xE4\xB8\xAD -->\r\n<Server>\r\n"
       "  <Service name=\"Catalina\">\r\n    <Connector port=\"8081\"/>\r\n    " + Inserted("8443") +
       "\r\n    <Engine/>\r\n  </Service>\r\n</Server>\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TInstallation install;
    install.Write(c.before);
    // EXPECT_NO_THROW lets a case that raises still go on to check the file contents and the
    // leftover files.
    EXPECT_NO_THROW(WriteJavaPort(install.path, c.webPort, c.httpsEnabled, c.httpsPort));
    EXPECT_EQ(install.Read(), c.after);
    EXPECT_EQ(install.ConfFiles(), std::set<std::wstring>{L"server.xml"});
  }
}

// Each bad input raises a TError whose message names server.xml. The folder is left as it was: no
// file is created when none existed, the bytes are unchanged, no extra file appears, and the
// read-only attribute stays. A Service with no child, or with only whitespace, also raises even
// though it is well-formed XML.
TEST(WriteJavaPort, FailureRaisesAndLeavesTheFileAsItWas) {
  struct Case {
    const char* name;
    std::optional<std::string> xml;  // nothing: no file
    bool readOnly;
  } cases[] = {
      {"missing file", std::nullopt, false},
      {"empty file", "", false},
      {"not XML", "<Server><Service>", false},
      {"no Service element", "<Server>\n  <Connector port=\"8080\"/>\n</Server>\n", false},
      {"Service without child nodes", "<Server>\n  <Service name=\"Catalina\"/>\n</Server>\n", false},
      {"Service with only whitespace", "<Server>\n  <Service name=\"Catalina\">\n  </Service>\n</Server>\n", false},
      {"read-only file", kCommentAndAjp, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TInstallation install;
    if (c.xml) install.Write(*c.xml);
    if (c.readOnly) { ASSERT_TRUE(SetFileAttributesW(install.path.c_str(), FILE_ATTRIBUTE_READONLY)); }
    // CreateDirectoryW just fails when the folder already exists. Its effect is that in the
    // missing-file case the folders exist and only server.xml is absent.
    CreateDirectoryW((install.dir / L"tomcat").c_str(), nullptr);
    CreateDirectoryW(install.conf.c_str(), nullptr);
    try {
      WriteJavaPort(install.path, L"8081", true, L"8443");
      // Reached only when nothing was raised. An exception of any other type escapes the catch and
      // fails the test.
      ADD_FAILURE() << "no error raised";
    } catch (const TError& e) {
      EXPECT_NE(e.Message().find(L"server.xml"), std::wstring::npos) << e.what();
    }
    // In the missing-file case the file must still be absent after the failed save.
    EXPECT_EQ(FileExists(install.path), c.xml.has_value());
    if (c.xml) { EXPECT_EQ(install.Read(), *c.xml); }
    EXPECT_EQ(install.ConfFiles(), c.xml ? std::set<std::wstring>{L"server.xml"} : std::set<std::wstring>{});
    if (c.readOnly) { EXPECT_TRUE(GetFileAttributesW(install.path.c_str()) & FILE_ATTRIBUTE_READONLY); }
  }
}

// A folder at server.xml's path: the write raises, the folder stays, and reading it gives the
// defaults.
TEST(WriteJavaPort, PathThatIsAFolderRaises) {
  TInstallation install;
  ASSERT_TRUE(CreateDirectoryW((install.dir / L"tomcat").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(install.conf.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(install.path.c_str(), nullptr));
  EXPECT_THROW(WriteJavaPort(install.path, L"8081", false, L""), TError);
  EXPECT_TRUE(FolderExists(install.path));
  EXPECT_EQ(ReadJavaPort(install.path), Info(8081, false, 8443));
}

// A port must be the exact decimal text of a number from 1 to 65535, so blanks, signs, empty text
// and overflow all fail. The web port is checked before the secure one. The two ports are compared
// as numbers, so "08443" equals "8443", and only while secure is enabled.
TEST(ConnectorChecks, PortRangeAndDistinctPorts) {
  struct Case {
    const wchar_t* web;
    bool httpsEnabled;
    const wchar_t* https;
    TConnectorField field;
    const wchar_t* key;
  } cases[] = {
      {L"8080", false, L"", TConnectorField::None, nullptr},
      {L"1", true, L"65535", TConnectorField::None, nullptr},
      {L"65535", false, L"", TConnectorField::None, nullptr},
      {L"0", false, L"", TConnectorField::EditWebServerPort, L"res_error_web_server_port_error"},
      {L"65536", false, L"", TConnectorField::EditWebServerPort, L"res_error_web_server_port_error"},
      {L"abc", false, L"", TConnectorField::EditWebServerPort, L"res_error_web_server_port_error"},
      {L"", false, L"", TConnectorField::EditWebServerPort, L"res_error_web_server_port_error"},
      {L"-80", false, L"", TConnectorField::EditWebServerPort, L"res_error_web_server_port_error"},
      {L"99999999999", false, L"", TConnectorField::EditWebServerPort, L"res_error_web_server_port_error"},
      {L"8080 ", false, L"", TConnectorField::EditWebServerPort, L"res_error_web_server_port_error"},
      // The web port is checked first, whatever the secure port holds.
      {L"abc", true, L"abc", TConnectorField::EditWebServerPort, L"res_error_web_server_port_error"},
      {L"8080", true, L"0", TConnectorField::EditHttpsPort, L"res_error_https_port_error"},
      {L"8080", true, L"65536", TConnectorField::EditHttpsPort, L"res_error_https_port_error"},
      {L"8080", true, L"abc", TConnectorField::EditHttpsPort, L"res_error_https_port_error"},
      // The disabled secure field is not checked.
      {L"8080", false, L"abc", TConnectorField::None, nullptr},
      {L"8443", true, L"8443", TConnectorField::EditHttpsPort, L"res_error_equal_port"},
      {L"8443", true, L"08443", TConnectorField::EditHttpsPort, L"res_error_equal_port"},
      {L"8443", false, L"8443", TConnectorField::None, nullptr},
  };
  for (const auto& c : cases) {
    // The trace names each case as web port, on or off, and secure port, converted to UTF-8.
    SCOPED_TRACE(WideToUtf8(std::wstring(c.web) + L" / " + (c.httpsEnabled ? L"on" : L"off") + L" / " + c.https));
    TConnectorCheck check = CheckConnectorPorts(c.web, c.httpsEnabled, c.https);
    EXPECT_EQ(check.Field, c.field);
    // Passed must agree with the expected key: a failure carries a message key and a pass carries
    // none.
    EXPECT_EQ(check.Passed(), c.key == nullptr);
    if (c.key) {
      ASSERT_NE(check.MessageKey, nullptr);
      EXPECT_STREQ(check.MessageKey, c.key);
    }
  }
  // The built-in text is checked once for each kind of message: web port range, secure port range,
  // and equal ports.
  EXPECT_STREQ(CheckConnectorPorts(L"0", false, L"").DefaultMessage, L"Web server port must be an integer between 1 and 65536");
  EXPECT_STREQ(CheckConnectorPorts(L"80", true, L"0").DefaultMessage, L"Secure HTTP port must be an integer between 1 and 65536");
  EXPECT_STREQ(CheckConnectorPorts(L"80", true, L"80").DefaultMessage, L"HTTP and Secure HTTP ports must be different");
}
