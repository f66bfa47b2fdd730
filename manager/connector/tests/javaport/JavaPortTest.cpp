/*
 * Tests the server.xml connector functions against real files in a temporary installation layout.
 * ReadJavaPort is checked for which connectors it takes and for falling back to defaults.
 * WriteJavaPort is checked for byte-exact insert, update and delete of the secure connector across
 * several encodings and line-end styles, and for its refusals, which must leave the file's bytes
 * untouched. CheckConnectorPorts is checked field by field. Each case builds a fresh
 * TInstallation, writes its bytes, calls one function and compares the whole file with text built
 * from the same helpers (InService, Inserted, StockBytes). ConfFiles then asserts that nothing but
 * server.xml is left in the conf folder.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Errors.h"
#include "Handles.h"
#include "connector/JavaPort.h"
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
    " keystoreFile=\"./.keystore\" sslProtocol=\"TLS\" SSLEnabled=\"true\" sslEnabledProtocols=\"TLSv1.2,TLSv1.3\""
    " URIEncoding=\"ISO-8859-1\"/>";

// The complete element text that WriteJavaPort inserts, with the port spliced in as given. For
// example, Inserted("8443") starts with <Connector port="8443" and ends with
// URIEncoding="ISO-8859-1"/>. Expectations compare whole files, so the attribute order and spacing
// of kInsertedTail must be exactly what the writer emits.
std::string Inserted(const std::string& port) { return "<Connector port=\"" + port + "\"" + kInsertedTail; }

// The bytes of the Part's example after a save with web port 8081 and secure port `port`.
std::string CommentAndAjpWithSecure(const std::string& port) {
  // The inserted connector sits right after child node 0 (the 8080 connector, now 8081), behind a
  // copy of the whitespace that preceded that node ("\n    "). Removing it again must therefore
  // remove that copied whitespace too, which is how a later save gives back kCommentAndAjp
  // exactly.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!-- Server configuration -->\n"
         "<Server port=\"8005\" shutdown=\"SHUTDOWN\">\n"
         "  <Listener className=\"org.apache.catalina.core.AprLifecycleListener\" SSLEngine=\"on\"/>\n"
         "  <Service name=\"Catalina\">\n"
         "    <Connector port=\"8081\" protocol=\"HTTP/1.1\" connectionTimeout=\"20000\" redirectPort=\"8443\"/>\n"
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

// A minimal document in which each case supplies its own indentation and line ends for the
// Service's children, so the expected output can be compared byte for byte.
std::string InService(const std::string& children) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Server>\n  <Service name=\"Catalina\">\n" + children +
         "  </Service>\n</Server>\n";
}

// server.xml in an installation layout inside a temporary folder.
struct TInstallation {
  // conf and path are built from dir in their initialisers, and members initialise in declaration
  // order, so dir must stay declared first.
  TTempDir dir;
  // The struct does not create this folder itself; tests that write no file create tomcat and conf
  // with CreateDirectoryW when they need them.
  std::wstring conf = dir / L"tomcat\\conf";
  std::wstring path = conf + L"\\server.xml";

  void Write(const std::string& bytes) { WriteBytes(path, bytes); }
  std::string Read() const { return ReadBytes(path); }
  // Lists every entry of conf except "." and "..". Tests compare the result with {server.xml}, so
  // any temporary or backup copy left behind by a save fails them. When conf does not exist,
  // FindFirstFileW fails and the set is empty.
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

// HttpEnabled is always true here, and the default record also has it true, so the expectations
// only vary the other three fields.
TJavaPortInfo Info(int httpPort, bool httpsEnabled, int httpsPort) { return {true, httpPort, httpsEnabled, httpsPort}; }

// The layout of Tomcat's stock server.xml: connectors whose attributes run over several lines, comments around
// and inside the Service (one of them holding a disabled connector), an AJP connector, a Service whose child node
// 0 is a comment. {DECL} is the encoding's name, {TEXT} a few characters only that encoding and Unicode share,
// {PORT} the web port, {SECURE} what follows child node 0.
const std::wstring kStockServerXml =
    L"<?xml version=\"1.0\" encoding=\"{DECL}\"?>\n"
    L"<!--\n"
    L"  Server configuration of the Ostrel server, written by hand ({TEXT}).\n"
    L"-->\n"
    L"<Server port=\"8005\" shutdown=\"SHUTDOWN\">\n"
    L"  <Listener className=\"org.apache.catalina.startup.VersionLoggerListener\" />\n"
    L"  <Listener className=\"org.apache.catalina.core.AprLifecycleListener\" SSLEngine=\"on\" />\n"
    L"\n"
    L"  <GlobalNamingResources>\n"
    L"    <Resource name=\"UserDatabase\" auth=\"Container\"\n"
    L"              type=\"org.apache.catalina.UserDatabase\"\n"
    L"              description=\"Users of the manager application ({TEXT})\"\n"
    L"              factory=\"org.apache.catalina.users.MemoryUserDatabaseFactory\"\n"
    L"              pathname=\"conf/tomcat-users.xml\" />\n"
    L"  </GlobalNamingResources>\n"
    L"\n"
    L"  <Service name=\"Catalina\">\n"
    L"\n"
    L"    <!--The connectors may share one pool of threads-->{SECURE}\n"
    L"    <!--\n"
    L"    <Executor name=\"tomcatThreadPool\" namePrefix=\"catalina-exec-\"\n"
    L"        maxThreads=\"150\" minSpareThreads=\"4\"/>\n"
    L"    -->\n"
    L"\n"
    L"    <!-- The web connector -->\n"
    L"    <Connector port=\"{PORT}\" protocol='HTTP/1.1'\n"
    L"               connectionTimeout=\"20000\"\n"
    L"               redirectPort=\"8443\" />\n"
    L"    <!-- A secure connector, switched off:\n"
    L"    <Connector port=\"8443\" protocol=\"org.apache.coyote.http11.Http11NioProtocol\"\n"
    L"               maxThreads=\"150\" SSLEnabled=\"true\" secure=\"true\">\n"
    L"    </Connector>\n"
    L"    -->\n"
    L"\n"
    L"    <Connector protocol=\"AJP/1.3\"\n"
    L"               address=\"::1\"\n"
    L"               port=\"8009\"\n"
    L"               redirectPort=\"8443\" />\n"
    L"\n"
    L"    <Engine name=\"Catalina\" defaultHost=\"localhost\">\n"
    L"      <Realm className=\"org.apache.catalina.realm.LockOutRealm\">\n"
    L"        <Realm className=\"org.apache.catalina.realm.UserDatabaseRealm\"\n"
    L"               resourceName=\"UserDatabase\"/>\n"
    L"      </Realm>\n"
    L"      <Host name=\"localhost\"  appBase=\"webapps\"\n"
    L"            unpackWARs=\"true\" autoDeploy=\"true\">\n"
    L"        <Valve className=\"org.apache.catalina.valves.AccessLogValve\" directory=\"logs\"\n"
    L"               prefix=\"localhost_access_log\" suffix=\".txt\"\n"
    L"               pattern=\"%h %l %u %t &quot;%r&quot; %s %b\" />\n"
    L"      </Host>\n"
    L"    </Engine>\n"
    L"  </Service>\n"
    L"</Server>\n";

// One way of writing the stock file: its encoding, declaration, byte-order mark and line ends.
struct TFileForm {
  // Used only as the SCOPED_TRACE label and as the prefix of the files kept for xmllint.
  const char* name;
  TFileEncoding encoding;
  const wchar_t* declaration;
  // Raw bytes written before the encoded text, not passed through EncodeText; empty for no
  // byte-order mark.
  const char* bom;
  // Replaces every "\n" of the filled template, including the newlines of the {SECURE} text.
  const wchar_t* lineEnd;
  const wchar_t* text;  // characters that need the encoding
};

// One form for each encoding the writer is expected to round-trip. The declaration's letter case
// varies ("UTF-8" and "utf-8"), and the UTF-16 form relies on its byte-order mark. The sample
// texts use characters outside ASCII, including a supplementary-plane one that needs two UTF-16
// units, except in the US-ASCII form.
const TFileForm kFileForms[] = {
    {"utf-8", TFileEncoding::Utf8, L"UTF-8", "", L"\n", L"caf\u00E9 \u4E2D\u6587"},
    {"utf-8-bom-crlf", TFileEncoding::Utf8, L"utf-8", "\xEF\xBB\xBF", L"\r\n", L"\u00E9t\u00E9 \U0001F600"},
    {"iso-8859-1", TFileEncoding::Latin1, L"ISO-8859-1", "", L"\n", L"caf\u00E9 \u00FF\u00A7"},
    {"windows-1252-crlf", TFileEncoding::Windows1252, L"windows-1252", "", L"\r\n", L"\u20AC 5 \u2019caf\u00E9\u2019"},
    {"utf-16-crlf", TFileEncoding::Utf16Le, L"UTF-16", "\xFF\xFE", L"\r\n", L"\u4E2D \U0001F600 caf\u00E9"},
    {"us-ascii-crlf", TFileEncoding::Ascii, L"US-ASCII", "", L"\r\n", L"plain ASCII"},
};

// The search resumes after the inserted text, so a replacement that itself contains `from` is not
// replaced again. For example, turning "\n" into "\r\n" in "a\nb" gives "a\r\nb"; the next search
// starts at index 3, so the "\n" inside "\r\n" is not doubled.
std::wstring ReplaceAll(std::wstring text, const std::wstring& from, const std::wstring& to) {
  for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The stock file's bytes in one form, with the web port and what follows child node 0 of the Service.
std::string StockBytes(const TFileForm& form, const std::wstring& port, const std::wstring& secure = L"") {
  // Placeholders are filled before line ends are converted, so whatever the caller passes as
  // `secure` gets the form's line ends as well.
  std::wstring text = ReplaceAll(kStockServerXml, L"{DECL}", form.declaration);
  text = ReplaceAll(text, L"{TEXT}", form.text);
  text = ReplaceAll(text, L"{PORT}", port);
  text = ReplaceAll(text, L"{SECURE}", secure);
  // For the CR LF forms, the expected inserted connector is therefore preceded by "\r\n\r\n    ",
  // the same copy of indentation the writer takes from the file.
  return form.bom + EncodeText(ReplaceAll(text, L"\n", form.lineEnd), form.encoding);
}

// Kept in the build tree for xmllint, which CTest runs on the Linux side over every file here afterwards.
void KeepForXmllint(const std::string& name, const std::string& bytes) {
  // Each call passes a name built from the form or case, so the files of different cases sit side
  // by side under javaport-written.
  WriteBytes(TestExeDir() + L"\\javaport-written\\" + Utf8ToWide(name) + L".xml", bytes);
}

}  // namespace

// Found by GoogleTest through the record's namespace, so that a failed comparison shows the fields.
void PrintTo(const TJavaPortInfo& i, std::ostream* os) {
  *os << "{http " << i.HttpEnabled << " " << i.HttpPort << ", https " << i.HttpsEnabled << " " << i.HttpsPort << "}";
}

// Every failure path must end in the record's member defaults (8081, HTTPS off, 8443). The cases
// show the reading rules: connectors are taken in order, and a later plain or secure connector
// replaces an earlier one. A non-numeric or missing port stops the walk, keeping what was read
// before. In the mixed-case case, "ajp/1.3" counts as AJP and secure="TRUE" counts as secure, but
// secure="yes" does not, so 7080 becomes the web port. The element name <connector> is not
// matched, and only the first Service is read.
TEST(ReadJavaPort, ReadsConnectorsOrFallsBackToDefaults) {
  // Equal to a default-constructed TJavaPortInfo, so "reads nothing" and "reads the defaults"
  // cannot be told apart by these cases.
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
      // The whole file is checked before any value is taken.
      {"not well-formed after the Service", InService("    <Connector port=\"8080\"/>\n") + "<Server/>\n", defaults},
      {"bytes that are not UTF-8",
       InService("    <Connector port=\"8080\"/>\n") + "<!-- caf\xE9 -->\n", defaults},
      {"a byte windows-1252 leaves undefined",
       "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<Server><Service><Connector port=\"8080\"/></Service>"
       "</Server><!-- \x81 -->", defaults},
      {"an encoding the reader does not know",
       "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<Server><Service><Connector port=\"8080\"/></Service></Server>",
       defaults},
      {"a document type declaration",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE Server [<!ENTITY web \"8080\">]>\n"
       "<Server><Service><Connector port=\"&web;\"/></Service></Server>",
       defaults},
      {"windows-1252",
       "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<Server><Service name=\"\x80\">"
       "<Connector port=\"8282\" secure=\"true\"/></Service></Server>",
       Info(8081, true, 8282)},
      {"UTF-8 with byte-order mark and CR LF",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Server>\r\n  <Service name=\"Caf\xC3\xA9\">\r\n"
       "    <Connector port=\"8181\"/>\r\n  </Service>\r\n</Server>\r\n",
       Info(8181, false, 8443)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TInstallation install;
    // Without xml nothing is written, so ReadJavaPort finds no file at the path.
    if (c.xml) install.Write(*c.xml);
    EXPECT_EQ(ReadJavaPort(install.path), c.expected);
  }
}

// The comparison is on the raw string: the "\\..\\" must remain in it, so any normalisation of the
// path would break this expectation.
TEST(ReadJavaPort, PathIsBesideTheProgramFolder) {
  EXPECT_EQ(ServerXmlPath(), TestExeDir() + L"\\..\\tomcat\\conf\\server.xml");
}

// Insert, update and delete on the example, comparing every byte of the file after each save.
TEST(WriteJavaPort, InsertsUpdatesAndDeletesTheSecureConnector) {
  TInstallation install;
  install.Write(kCommentAndAjp);

  // kCommentAndAjp has no secure Connector element, since the one shown lies inside a comment
  // node, so this save inserts one and changes the web port from 8080 to 8081.
  WriteJavaPort(install.path, L"8081", true, L"8443");
  EXPECT_EQ(install.Read(), CommentAndAjpWithSecure("8443"));
  KeepForXmllint("comment-and-ajp", install.Read());
  EXPECT_EQ(ReadJavaPort(install.path), Info(8081, true, 8443));

  // The connector is found now, so only its port text changes, from 8443 to 9443; nothing is
  // inserted a second time.
  WriteJavaPort(install.path, L"8081", true, L"9443");
  EXPECT_EQ(install.Read(), CommentAndAjpWithSecure("9443"));
  EXPECT_EQ(ReadJavaPort(install.path), Info(8081, true, 9443));

  // Deleting the secure connector and restoring 8080 must reproduce the starting bytes exactly,
  // copied indentation included.
  WriteJavaPort(install.path, L"8080", false, L"9443");
  EXPECT_EQ(install.Read(), kCommentAndAjp);
  EXPECT_EQ(ReadJavaPort(install.path), Info(8080, false, 8443));
  EXPECT_EQ(install.ConfFiles(), std::set<std::wstring>{L"server.xml"});
}

// Tomcat's stock layout in every encoding we write: a port change changes the port's bytes alone, enabling
// Secure HTTP adds the connector's bytes alone (after child node 0, a comment, behind a copy of its indentation),
// a second save changes only the secure port, and clearing it gives back the original bytes.
TEST(WriteJavaPort, StockLayoutInEveryEncodingChangesOnlyWhatChanged) {
  // The whitespace that precedes the Service's child node 0 in kStockServerXml (a comment). The
  // insert copies it in front of the new connector, so the expected {SECURE} is this text plus the
  // element.
  const std::wstring indent = L"\n\n    ";
  for (const auto& form : kFileForms) {
    SCOPED_TRACE(form.name);
    TInstallation install;
    install.Write(StockBytes(form, L"8080"));
    EXPECT_EQ(ReadJavaPort(install.path), Info(8080, false, 8443));

    // With HTTPS off and no secure connector in the file, the secure port text is not used, so an
    // empty one is passed.
    WriteJavaPort(install.path, L"8090", false, L"");
    EXPECT_EQ(install.Read(), StockBytes(form, L"8090"));
    KeepForXmllint(std::string(form.name) + "-port", install.Read());

    WriteJavaPort(install.path, L"8080", true, L"8443");
    // Inserted is all ASCII, so Utf8ToWide only widens it before StockBytes encodes it in the
    // form's encoding.
    EXPECT_EQ(install.Read(), StockBytes(form, L"8080", indent + Utf8ToWide(Inserted("8443"))));
    KeepForXmllint(std::string(form.name) + "-secure-added", install.Read());
    EXPECT_EQ(ReadJavaPort(install.path), Info(8080, true, 8443));

    // A second save on the file with the inserted connector must change only its port bytes,
    // leaving the copied indentation where it is.
    WriteJavaPort(install.path, L"8080", true, L"9443");
    EXPECT_EQ(install.Read(), StockBytes(form, L"8080", indent + Utf8ToWide(Inserted("9443"))));

    WriteJavaPort(install.path, L"8080", false, L"9443");
    // Clearing HTTPS must remove the element and its copied whitespace together, giving back the
    // form's original bytes.
    EXPECT_EQ(install.Read(), StockBytes(form, L"8080"));
    KeepForXmllint(std::string(form.name) + "-secure-removed", install.Read());
    EXPECT_EQ(ReadJavaPort(install.path), Info(8080, false, 8443));
    EXPECT_EQ(install.ConfFiles(), std::set<std::wstring>{L"server.xml"});
  }
}

// A file we cannot write back in its own encoding, or a value its encoding cannot hold, is refused with an error
// that says so, and the file keeps its bytes.
TEST(WriteJavaPort, EncodingThatCannotBeWrittenIsRefused) {
  // All ASCII with CR LF line ends, so every encoding below can hold the document itself; only the
  // form of the file or the port text makes the save impossible.
  const std::wstring doc = L"<Server>\r\n  <Service>\r\n    <Connector port=\"8080\"/>\r\n  </Service>\r\n</Server>\r\n";
  // Writes each UTF-16 unit high byte first. This is enough here because doc holds only ASCII.
  auto utf16be = [](const std::wstring& text) {
    std::string bytes;
    for (wchar_t c : text) bytes += {static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)};
    return bytes;
  };
  struct Case {
    const char* name;
    std::string bytes;
    const wchar_t* webPort;
    const wchar_t* message;  // a part of the error's text
  } cases[] = {
      {"UTF-16 big-endian", "\xFE\xFF" + utf16be(doc), L"8081", L"UTF-16 big-endian"},
      {"UTF-16 without byte-order mark", EncodeText(doc, TFileEncoding::Utf16Le), L"8081", L"without a byte-order mark"},
      {"a port US-ASCII cannot hold", "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>" + WideToUtf8(doc), L"80\u00E9",
       L"U+00E9 cannot be written in US-ASCII"},
      {"a byte-order mark that contradicts the declaration",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + WideToUtf8(doc), L"8081", L"ISO-8859-1"},
      {"a port ISO-8859-1 cannot hold",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + EncodeText(doc, TFileEncoding::Latin1), L"80\u20AC",
       L"U+20AC cannot be written in ISO-8859-1"},
      {"a port windows-1252 cannot hold",
       "<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + EncodeText(doc, TFileEncoding::Windows1252), L"80\u4E2D",
       L"U+4E2D cannot be written in windows-1252"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TInstallation install;
    install.Write(c.bytes);
    try {
      // HTTPS on with no secure connector in the file means the save would insert bytes, so a save
      // that went through would change the file.
      WriteJavaPort(install.path, c.webPort, true, L"8443");
      ADD_FAILURE() << "written";
    } catch (const TError& e) {
      // Both the encoding-specific fragment and the file's name must appear in the error's
      // message.
      EXPECT_NE(e.Message().find(c.message), std::wstring::npos) << e.what();
      EXPECT_NE(e.Message().find(L"server.xml"), std::wstring::npos) << e.what();
    }
    // A refused save must keep every byte and leave no extra file in conf.
    EXPECT_EQ(install.Read(), c.bytes);
    EXPECT_EQ(install.ConfFiles(), std::set<std::wstring>{L"server.xml"});
    // Reading takes whatever the parser reads.
    EXPECT_EQ(ReadJavaPort(install.path), Info(8080, false, 8443));
  }
}

// Each case is one save on a small Service, compared byte for byte with its expected result. The
// web port goes to the first connector that is neither AJP nor secure. The secure port goes to the
// first non-AJP secure connector, whatever its protocol, and only that connector is deleted when
// HTTPS is cleared. Cases cover several further rules. A file without whitespace gets the insert
// with no indentation. A connector without a port gets port="…" after its last attribute, before "
// />". Texts such as "0080" are written as entered.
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
      {"a secure connector first: the web port goes to the first connector that is not secure",
       InService("    <Connector port=\"8009\" protocol=\"AJP/1.3\"/>\n"
                 "    <Connector port=\"8443\" protocol=\"HTTP/1.1\" secure=\"true\"/>\n    <Connector port=\"8080\"/>\n"),
       L"7070", true, L"8443",
       InService("    <Connector port=\"8009\" protocol=\"AJP/1.3\"/>\n"
                 "    <Connector port=\"8443\" protocol=\"HTTP/1.1\" secure=\"true\"/>\n    <Connector port=\"7070\"/>\n")},
      {"a secure connector first, Secure HTTP cleared: it goes, the web port goes to the plain one",
       InService("    <Connector port=\"8443\" secure=\"true\"/>\n    <Connector port=\"8080\"/>\n"), L"7070", false, L"",
       InService("    <Connector port=\"7070\"/>\n")},
      {"an existing secure connector only gets its port",
       InService("    <Connector port=\"8080\"/>\n    <!-- x -->\n"
                 "    <Connector port=\"8443\" secure=\"True\" scheme=\"https\" keystoreFile=\"conf/my.jks\"/>\n"),
       L"8080", true, L"9443",
       InService("    <Connector port=\"8080\"/>\n    <!-- x -->\n"
                 "    <Connector port=\"9443\" secure=\"True\" scheme=\"https\" keystoreFile=\"conf/my.jks\"/>\n")},
      {"a secure connector with a protocol gets the secure port; none is added",
       InService("    <Connector port=\"8080\"/>\n"
                 "    <Connector port=\"8443\" protocol=\"org.apache.coyote.http11.Http11NioProtocol\" secure=\"true\"/>\n"),
       L"8080", true, L"9443",
       InService("    <Connector port=\"8080\"/>\n"
                 "    <Connector port=\"9443\" protocol=\"org.apache.coyote.http11.Http11NioProtocol\" secure=\"true\"/>\n")},
      {"two secure connectors: the first gets the secure port",
       InService("    <Connector port=\"8080\"/>\n    <Connector port=\"8443\" protocol=\"HTTP/1.1\" secure=\"true\"/>\n"
                 "    <Connector port=\"9443\" secure=\"true\"/>\n"),
       L"8080", true, L"7443",
       InService("    <Connector port=\"8080\"/>\n    <Connector port=\"7443\" protocol=\"HTTP/1.1\" secure=\"true\"/>\n"
                 "    <Connector port=\"9443\" secure=\"true\"/>\n")},
      {"clearing secure deletes the first secure connector, whatever its protocol, and no other",
       InService("    <Connector port=\"8080\"/>\n    <Connector port=\"8443\" protocol=\"HTTP/1.1\" secure=\"true\"/>\n"
                 "    <Connector port=\"9443\" secure=\"true\"/>\n    <Connector port=\"8009\" protocol=\"AJP/1.3\" secure=\"true\"/>\n"),
       L"8080", false, L"",
       InService("    <Connector port=\"8080\"/>\n    <Connector port=\"9443\" secure=\"true\"/>\n"
                 "    <Connector port=\"8009\" protocol=\"AJP/1.3\" secure=\"true\"/>\n")},
      {"a single child: the connector follows it, indented alike",
       InService("    <Connector port=\"8080\"/>\n"), L"8080", true, L"8443",
       InService("    <Connector port=\"8080\"/>\n    " + Inserted("8443") + "\n")},
      {"no whitespace: none is added",
       "<Server><Service><Connector port=\"8080\"/><Engine/></Service></Server>", L"8080", true, L"8443",
       "<Server><Service><Connector port=\"8080\"/>" + Inserted("8443") + "<Engine/></Service></Server>"},
      {"no connector to take the web port: nothing but the secure one changes",
       InService("    <Connector port=\"8009\" protocol=\"AJP/1.3\"/>\n    <Engine/>\n"), L"7070", true, L"8443",
       InService("    <Connector port=\"8009\" protocol=\"AJP/1.3\"/>\n    " + Inserted("8443") + "\n    <Engine/>\n")},
      {"a secure connector alone gets the secure port and no web port",
       InService("    <Connector port=\"8443\" secure=\"true\"/>\n    <Engine/>\n"), L"8080", true, L"9443",
       InService("    <Connector port=\"9443\" secure=\"true\"/>\n    <Engine/>\n")},
      {"a secure connector alone goes when secure is cleared",
       InService("    <Connector port=\"8443\" secure=\"true\"/>\n    <Engine/>\n"), L"8080", false, L"",
       InService("    <Engine/>\n")},
      {"a connector without a port gets one after its last attribute",
       InService("    <Connector protocol=\"HTTP/1.1\"\n               redirectPort=\"8443\" />\n"), L"8080", false, L"",
       InService("    <Connector protocol=\"HTTP/1.1\"\n               redirectPort=\"8443\" port=\"8080\" />\n")},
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
    // EXPECT_NO_THROW records a throw but lets the byte comparison below still run and report.
    EXPECT_NO_THROW(WriteJavaPort(install.path, c.webPort, c.httpsEnabled, c.httpsPort));
    EXPECT_EQ(install.Read(), c.after);
    EXPECT_EQ(install.ConfFiles(), std::set<std::wstring>{L"server.xml"});
  }
}

// Counts the raw text "<Connector " with its trailing space, and the search restarts one byte
// after each match. It therefore counts connectors inside comments too, while neither </Connector>
// nor an element name followed directly by a line end is counted.
size_t ConnectorCount(const std::string& bytes) {
  size_t count = 0;
  for (size_t at = bytes.find("<Connector "); at != std::string::npos; at = bytes.find("<Connector ", at + 1)) ++count;
  return count;
}

// Saving what was read changes no byte of Tomcat 9's stock server.xml (its SSL connector commented out), of the
// same with that connector switched on and marked secure as an administrator does it (with CR LF line ends, as on
// Windows), and of the demo installation's; clearing Secure HTTP then removes the secure connector alone.
TEST(WriteJavaPort, SavingWhatWasReadChangesNoByteOfTheStockAndDemoFiles) {
  // Both fixtures are read from beside the test executable. The ASSERTs below check that each one
  // holds the connector the expectations depend on before any case uses it.
  const std::string stock = ReadBytes(TestExeDir() + L"\\tomcat9-server.xml");
  const std::string demo = ReadBytes(TestExeDir() + L"\\demo-server.xml");
  ASSERT_NE(stock.find("<Connector port=\"8080\" protocol=\"HTTP/1.1\""), std::string::npos);
  ASSERT_NE(demo.find("<Connector port=\"8453\""), std::string::npos);
  std::string secure = stock;
  // Replaces the first occurrence only. Because ASSERT_NE sits inside a void lambda, a failure
  // there returns from the lambda, not from the test, though the failure is still recorded.
  auto replace = [&secure](const std::string& from, const std::string& to) {
    size_t at = secure.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    secure.replace(at, from.size(), to);
  };
  // These three replacements take the comment markers off the stock 8443 connector and add scheme
  // and secure after SSLEnabled, so that ReadJavaPort finds a secure connector at 8443.
  replace("    <!--\n    <Connector port=\"8443\"", "    <Connector port=\"8443\"");
  replace("    </Connector>\n    -->", "    </Connector>");
  replace("SSLEnabled=\"true\"", "SSLEnabled=\"true\" scheme=\"https\" secure=\"true\"");
  std::string secureCrLf;
  // Turns each LF into CR LF, so this case also checks that the writer keeps CR LF line ends.
  for (char c : secure) secureCrLf += c == '\n' ? std::string("\r\n") : std::string(1, c);

  struct Case {
    const char* name;
    std::string bytes;
    TJavaPortInfo read;
    size_t connectors;
  } cases[] = {
      {"Tomcat 9 stock", stock, Info(8080, false, 8443), 4},
      {"Tomcat 9 stock, SSL connector on, CR LF", secureCrLf, Info(8080, true, 8443), 4},
      {"demo", demo, Info(8089, true, 8453), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TInstallation install;
    install.Write(c.bytes);
    TJavaPortInfo info = ReadJavaPort(install.path);
    ASSERT_EQ(info, c.read);
    // Writing back exactly the texts that were read (to_wstring of the read numbers) must leave
    // every byte as it was.
    WriteJavaPort(install.path, std::to_wstring(info.HttpPort), info.HttpsEnabled, std::to_wstring(info.HttpsPort));
    EXPECT_EQ(install.Read(), c.bytes);
    EXPECT_EQ(ConnectorCount(install.Read()), c.connectors);
    // Only cases with a secure connector go on to the clearing step.
    if (!info.HttpsEnabled) continue;

    WriteJavaPort(install.path, std::to_wstring(info.HttpPort), false, L"");
    std::string cleared = install.Read();
    // After clearing, the secure port reads back as the default 8443 whatever it was before; for
    // the demo it was 8453.
    EXPECT_EQ(ReadJavaPort(install.path), Info(info.HttpPort, false, 8443));
    EXPECT_EQ(ConnectorCount(cleared), c.connectors - 1);
    // No secure="true" may remain anywhere in the cleared text, comments included, since the
    // search runs over the raw bytes.
    EXPECT_EQ(cleared.find("secure=\"true\""), std::string::npos);
    EXPECT_NE(cleared.find("<Connector port=\"" + std::to_string(info.HttpPort) + "\""), std::string::npos);
    // The demo is told apart from the stock case by its three connectors; only those two cases
    // reach this point.
    KeepForXmllint(std::string("unchanged-save-") + (c.connectors == 3 ? "demo" : "stock") + "-cleared", cleared);
  }
}

// Every case must end in a TError naming server.xml, with the file, its bytes and its read-only
// attribute unchanged and nothing new in conf. Saving with HTTPS on requires inserting after the
// Service's child node 0. A Service holding only whitespace therefore fails like one with no
// children, which shows that whitespace does not count as a child node here.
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
    // The attribute is set after the bytes are written, since a read-only file could not be
    // written first.
    if (c.readOnly) { ASSERT_TRUE(SetFileAttributesW(install.path.c_str(), FILE_ATTRIBUTE_READONLY)); }
    // Makes sure both folders exist, so that the missing-file case fails for lack of the file
    // rather than of its folder. The calls simply fail where a folder already exists.
    CreateDirectoryW((install.dir / L"tomcat").c_str(), nullptr);
    CreateDirectoryW(install.conf.c_str(), nullptr);
    try {
      WriteJavaPort(install.path, L"8081", true, L"8443");
      ADD_FAILURE() << "no error raised";
    } catch (const TError& e) {
      EXPECT_NE(e.Message().find(L"server.xml"), std::wstring::npos) << e.what();
    }
    EXPECT_EQ(FileExists(install.path), c.xml.has_value());
    if (c.xml) { EXPECT_EQ(install.Read(), *c.xml); }
    // For the missing-file case the conf folder must stay empty: a failed save creates neither
    // server.xml nor any temporary file.
    EXPECT_EQ(install.ConfFiles(), c.xml ? std::set<std::wstring>{L"server.xml"} : std::set<std::wstring>{});
    if (c.readOnly) { EXPECT_TRUE(GetFileAttributesW(install.path.c_str()) & FILE_ATTRIBUTE_READONLY); }
  }
}

// Two connectors on one port stop the server: a save that would make one is refused, naming the port, and the file
// keeps its bytes. Ports the file shared already do not stop a save.
TEST(WriteJavaPort, ASaveThatPutsTwoConnectorsOnOnePortIsRefused) {
  // Each case names the port that would end up shared, or 0 when the save must go through. For
  // example, giving twoPlain web port 8090 puts it on the first connector while the second still
  // reads 8090, so the save is refused with 8090. Ports are compared as numbers, so "08009"
  // collides with AJP's 8009. A connector deleted by the same save frees its port. Two connectors
  // that already shared 8080 do not block a save.
  const std::string twoPlain = InService("    <Connector port=\"8080\"/>\n    <Connector port=\"8090\"/>\n");
  const std::string twoSecure = InService("    <Connector port=\"8080\"/>\n    <Connector port=\"8443\" secure=\"true\"/>\n"
                                          "    <Connector port=\"9443\" secure=\"true\"/>\n");
  const std::string ajp = InService("    <Connector port=\"8080\"/>\n    <Connector port=\"8009\" protocol=\"AJP/1.3\"/>\n");
  struct Case {
    const char* name;
    std::string bytes;
    const wchar_t* webPort;
    bool httpsEnabled;
    const wchar_t* httpsPort;
    int shared;  // 0: saved
  } cases[] = {
      {"the later plain connector's port, as read, into the earlier one", twoPlain, L"8090", false, L"", 8090},
      {"the later secure connector's port, as read, into the earlier one", twoSecure, L"8080", true, L"9443", 9443},
      {"the web port of the AJP connector", ajp, L"8009", false, L"", 8009},
      {"a new secure connector on the AJP connector's port", ajp, L"8080", true, L"8009", 8009},
      {"the AJP connector's port written as 08009", ajp, L"08009", false, L"", 8009},
      {"the other plain connector gets another port", twoPlain, L"7070", false, L"", 0},
      {"a deleted secure connector frees its port", twoSecure, L"8443", false, L"", 0},
      {"ports the file shared already",
       InService("    <Connector port=\"8080\"/>\n    <Connector port=\"8080\"/>\n"), L"8080", true, L"8443", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TInstallation install;
    install.Write(c.bytes);
    try {
      WriteJavaPort(install.path, c.webPort, c.httpsEnabled, c.httpsPort);
      // Reached only when the save went through, which is wrong for a case that expects a refusal.
      EXPECT_EQ(c.shared, 0) << "written";
    } catch (const TError& e) {
      EXPECT_NE(c.shared, 0) << e.what();
      // The whole message is compared, quoted path included, so any change to its wording breaks
      // this test.
      EXPECT_EQ(e.Message(), L"'" + install.path + L"' was left as it was: two connectors would listen on port " +
                                 std::to_wstring(c.shared));
      // The file's bytes are checked only on refusal; a save that went through is allowed to
      // change them.
      EXPECT_EQ(install.Read(), c.bytes);
    }
    EXPECT_EQ(install.ConfFiles(), std::set<std::wstring>{L"server.xml"});
  }
}

// server.xml is a folder here. The save must raise and leave the folder in place, and reading it
// yields the defaults.
TEST(WriteJavaPort, PathThatIsAFolderRaises) {
  TInstallation install;
  ASSERT_TRUE(CreateDirectoryW((install.dir / L"tomcat").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(install.conf.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(install.path.c_str(), nullptr));
  EXPECT_THROW(WriteJavaPort(install.path, L"8081", false, L""), TError);
  EXPECT_TRUE(FolderExists(install.path));
  EXPECT_EQ(ReadJavaPort(install.path), Info(8081, false, 8443));
}

// A port is accepted only as plain digits from 1 to 65535: "0", "65536", "-80", an empty text, an
// 11-digit number and "8080 " with a trailing space all fail. The web port is checked first. The
// secure port and the equality check apply only with HTTPS on, and equality is numeric, so "08443"
// equals "8443".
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
    // The trace reads, for example, "8080 / on / 0", converted to UTF-8 for GoogleTest.
    SCOPED_TRACE(WideToUtf8(std::wstring(c.web) + L" / " + (c.httpsEnabled ? L"on" : L"off") + L" / " + c.https));
    TConnectorCheck check = CheckConnectorPorts(c.web, c.httpsEnabled, c.https);
    EXPECT_EQ(check.Field, c.field);
    // Passed depends on Field alone, so it must be true exactly for the cases that expect no
    // message key.
    EXPECT_EQ(check.Passed(), c.key == nullptr);
    if (c.key) {
      ASSERT_NE(check.MessageKey, nullptr);
      EXPECT_STREQ(check.MessageKey, c.key);
    }
  }
  // One call per failing check, each comparing the built-in English text that goes with that
  // check's key.
  EXPECT_STREQ(CheckConnectorPorts(L"0", false, L"").DefaultMessage, L"Web server port must be an integer between 1 and 65536");
  EXPECT_STREQ(CheckConnectorPorts(L"80", true, L"0").DefaultMessage, L"Secure HTTP port must be an integer between 1 and 65536");
  EXPECT_STREQ(CheckConnectorPorts(L"80", true, L"80").DefaultMessage, L"HTTP and Secure HTTP ports must be different");
}
