/*
 * Tests the keystore reader against keystores generated before the run and against server.xml
 * files written on the spot. Each good keystore must report the same end of validity, to the
 * second, as the line recorded for it in expected.txt. Each damaged, missing or foreign file must
 * report its own problem and no date, and each connector layout must resolve to the expected
 * keystore path, password and alias. Expected() loads the reference dates once for the whole run,
 * and At() builds the connector record every read starts from. Changed() writes edited copies into
 * the fixture's temporary folder, and ServerCertificateTest lays out manager and server folders
 * inside that same folder.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "TestSupport.h"
#include "TextEncoding.h"
#include "connector/Keystore.h"

// The keystores keytool made for these tests (make-keystores.sh, run by CTest before this program), and the
// "not after" keytool reports for each certificate.
namespace {

// The generated keystores and expected.txt sit in a "keystores" folder beside the test executable.
std::wstring KeystoreDir() { return TestExeDir() + L"\\keystores"; }
std::wstring Keystore(const std::wstring& name) { return KeystoreDir() + L"\\" + name; }

// Builds the map once per run, on first use; later calls share it. Each line is split at its first
// space into key and value. For example, a line "two-keys.jks:tomcat " followed by a date gives
// the key "two-keys.jks:tomcat" and the date as its value. Lines without a space are skipped, and
// an empty text gives an empty map, which SetUp reports.
const std::map<std::string, std::string>& Expected() {
  static const std::map<std::string, std::string> expected = [] {
    std::map<std::string, std::string> lines;
    std::string text = ReadBytes(Keystore(L"expected.txt"));
    size_t at = 0;
    // A last line without a trailing newline is still taken: its end becomes the text's size, and
    // `at` then moves past the end, which stops the loop.
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      size_t blank = line.find(' ');
      if (blank != std::string::npos) lines[line.substr(0, blank)] = line.substr(blank + 1);
      at = end + 1;
    }
    return lines;
  }();
  return expected;
}

// A FILETIME in UTC as "yyyy-mm-dd hh:mm:ss".
std::string UtcText(uint64_t fileTime) {
  // FILETIME keeps the 64-bit count as two DWORDs: the low half first, then the high half shifted
  // down by 32.
  FILETIME ft{static_cast<DWORD>(fileTime), static_cast<DWORD>(fileTime >> 32)};
  SYSTEMTIME st{};
  // A count the conversion rejects yields "invalid". That text never equals an expected date, so
  // the comparison fails instead of printing garbage.
  if (!FileTimeToSystemTime(&ft, &st)) return "invalid";
  char text[32];
  // The 19 characters of "yyyy-mm-dd hh:mm:ss" plus the terminator fit the 32-byte buffer.
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                st.wSecond);
  return text;
}

// File is fixed to "conf/test-keystore" while Path names the real file. This lets every read check
// that the reader passes File through unchanged and opens only Path. The password defaults to
// "changeit" and the alias to empty, meaning no alias is asked for.
TConnectorKeystore At(const std::wstring& path, const std::wstring& password = L"changeit",
                      const std::wstring& alias = L"") {
  TConnectorKeystore keystore;
  keystore.HttpsEnabled = true;
  keystore.File = L"conf/test-keystore";
  keystore.Path = path;
  keystore.Password = password;
  keystore.KeyAlias = alias;
  return keystore;
}

class KeystoreTest : public ::testing::Test {
protected:
  // Checking the reference dates first turns a missing keystore folder into one clear failure.
  // Otherwise every case would fail on a map lookup.
  void SetUp() override {
    ASSERT_FALSE(Expected().empty()) << "no keystores made by keytool in " << WideToUtf8(KeystoreDir());
  }
  // A fresh temporary folder for each test; damaged copies, a folder posing as a keystore and
  // server.xml are all written here.
  TTempDir temp;
};

struct TGoodCase {
  const wchar_t* File;
  const wchar_t* Password;
  const wchar_t* Alias;
  const char* ExpectedKey;
  TKeystoreType Type;
};

// JKS keystores are read without their password: a wrong one changes nothing. PKCS12 ones with theirs.
TEST_F(KeystoreTest, GivesTheServerCertificatesEndOfValidityAsKeytoolReportsIt) {
  // The two-keys.jks rows pass an empty password, which the reader must accept for JKS. The
  // upper-case alias "OTHER" is expected to find the entry listed under "two-keys.jks:other".
  const TGoodCase cases[] = {
      {L"soon.jks", L"not-the-password", L"", "soon.jks", TKeystoreType::Jks},
      {L"soon.p12", L"p12-secret", L"", "soon.p12", TKeystoreType::Pkcs12},
      {L"expired.jks", L"changeit", L"", "expired.jks", TKeystoreType::Jks},
      {L"expired.p12", L"p12-secret", L"", "expired.p12", TKeystoreType::Pkcs12},
      {L"two-keys.jks", L"", L"tomcat", "two-keys.jks:tomcat", TKeystoreType::Jks},
      {L"two-keys.jks", L"", L"OTHER", "two-keys.jks:other", TKeystoreType::Jks},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.File) + " alias " + WideToUtf8(c.Alias));
    // Every case goes through the same At() record, so File must come back as "conf/test-keystore"
    // each time.
    TCertificateExpiry expiry = ReadKeystoreExpiry(At(Keystore(c.File), c.Password, c.Alias));
    EXPECT_EQ(expiry.Problem, TKeystoreProblem::None) << "error " << expiry.Error;
    EXPECT_TRUE(expiry.Read());
    EXPECT_EQ(expiry.Type, c.Type);
    // The comparison is on formatted UTC text, so ValidUntil must match the recorded date to the
    // second, and the reference line must exist (at() throws otherwise).
    EXPECT_EQ(UtcText(expiry.ValidUntil), Expected().at(c.ExpectedKey));
    EXPECT_EQ(expiry.File, L"conf/test-keystore");
  }
}

// A PKCS12 keystore with two key entries, read under an alias: the system may not name its key entries (Wine's
// crypt32 imports the first key entry alone and names none); then no certificate is the answer, never the other
// entry's date.
TEST_F(KeystoreTest, APkcs12KeyAliasGivesThatEntrysDateOrNone) {
  // Both aliases are tried. Either may come back as NoCertificate, but any date that does come
  // back must be the one recorded for the alias asked for.
  for (const char* alias : {"tomcat", "other"}) {
    SCOPED_TRACE(alias);
    TCertificateExpiry expiry = ReadKeystoreExpiry(At(Keystore(L"two-keys.p12"), L"p12-secret", Utf8ToWide(alias)));
    // No certificate must also mean no date: ValidUntil stays 0 rather than falling back to the
    // other entry.
    if (expiry.Problem == TKeystoreProblem::NoCertificate) {
      EXPECT_EQ(expiry.ValidUntil, 0u);
      continue;
    }
    ASSERT_EQ(expiry.Problem, TKeystoreProblem::None);
    EXPECT_EQ(UtcText(expiry.ValidUntil), Expected().at(std::string("two-keys.p12:") + alias));
  }
}

// Copies a made keystore into the temporary folder, changed by `edit`.
std::wstring Changed(const TTempDir& temp, const std::wstring& source, const std::wstring& name,
                     const std::function<std::string(std::string)>& edit) {
  // The generated keystore is read whole, passed through `edit` and written under the new name in
  // the temporary folder, so the source file is never changed.
  std::wstring path = temp / name;
  WriteBytes(path, edit(ReadBytes(Keystore(source))));
  return path;
}

struct TBadCase {
  const char* What;
  std::wstring Path;
  const wchar_t* Password;
  const wchar_t* Alias;
  TKeystoreProblem Problem;
};

TEST_F(KeystoreTest, ABadKeystoreGivesItsReasonAndNeverADate) {
  // cut(keep) keeps the first `keep` bytes; cutBy(drop) removes the last `drop` bytes. For
  // example, cutBy(300) on a 1,000-byte file keeps 700 bytes.
  auto cut = [](size_t keep) { return [keep](std::string b) { return b.substr(0, keep); }; };
  auto cutBy = [](size_t drop) { return [drop](std::string b) { return b.substr(0, b.size() - drop); }; };
  // A real directory named like a keystore, so that the reader meets a folder at the path rather
  // than a file or nothing.
  CreateDirectoryW((temp / L"folder.jks").c_str(), nullptr);
  // A DER byte inside the first certificate of the JKS chain changed into one no certificate has there.
  auto spoilCertificate = [](std::string b) {
    // Only the first match at or after offset 0x60 is touched: the byte four places past it is
    // overwritten. With no match the copy stays byte for byte the same.
    size_t at = b.find("\x30\x82", 0x60);
    if (at != std::string::npos) b[at + 4] = '\x05';
    return b;
  };
  // Paths made with Changed() are written while the array is initialised, before the loop reads
  // any of them. JKS rows pass an empty password because the JKS cases above show it makes no
  // difference. The PKCS12, JCEKS and DER rows pass the password the case needs.
  const TBadCase cases[] = {
      {"missing file", temp / L"none.jks", L"changeit", L"", TKeystoreProblem::Missing},
      {"missing folder", temp / L"no\\such\\folder.jks", L"changeit", L"", TKeystoreProblem::Missing},
      {"a folder", temp / L"folder.jks", L"changeit", L"", TKeystoreProblem::Folder},
      {"empty file", Changed(temp, L"soon.jks", L"empty.jks", cut(0)), L"", L"", TKeystoreProblem::Truncated},
      {"JKS magic only, in part", Changed(temp, L"soon.jks", L"magic.jks", cut(3)), L"", L"", TKeystoreProblem::Truncated},
      {"JKS header only", Changed(temp, L"soon.jks", L"header.jks", cut(10)), L"", L"", TKeystoreProblem::Truncated},
      {"JKS cut in the key", Changed(temp, L"soon.jks", L"key.jks", cut(200)), L"", L"", TKeystoreProblem::Truncated},
      {"JKS cut in the certificate", Changed(temp, L"soon.jks", L"cert.jks", cutBy(300)), L"", L"",
       TKeystoreProblem::Truncated},
      {"JKS without its digest", Changed(temp, L"soon.jks", L"digest.jks", cutBy(20)), L"", L"",
       TKeystoreProblem::Truncated},
      {"JKS with bytes after its digest", Changed(temp, L"soon.jks", L"longer.jks", [](std::string b) { return b + "x"; }),
       L"", L"", TKeystoreProblem::Damaged},
      {"JKS of an unknown version", Changed(temp, L"soon.jks", L"version.jks", [](std::string b) { b[7] = 9; return b; }),
       L"", L"", TKeystoreProblem::Damaged},
      {"JKS whose certificate does not decode", Changed(temp, L"soon.jks", L"spoilt.jks", spoilCertificate), L"", L"",
       TKeystoreProblem::Damaged},
      {"JKS with no key entry", Keystore(L"trusted-only.jks"), L"", L"", TKeystoreProblem::NoCertificate},
      {"JKS without the connector's alias", Keystore(L"soon.jks"), L"", L"elsewhere", TKeystoreProblem::NoCertificate},
      {"PKCS12 cut in half", Changed(temp, L"soon.p12", L"half.p12", [](std::string b) { return b.substr(0, b.size() / 2); }),
       L"p12-secret", L"", TKeystoreProblem::Truncated},
      {"PKCS12 with a wrong password", Keystore(L"soon.p12"), L"wrong-password", L"", TKeystoreProblem::WrongPassword},
      {"PKCS12 with Tomcat's default password", Keystore(L"soon.p12"), L"changeit", L"", TKeystoreProblem::WrongPassword},
      {"PKCS12 without the connector's alias", Keystore(L"soon.p12"), L"p12-secret", L"elsewhere",
       TKeystoreProblem::NoCertificate},
      {"JCEKS keystore", Keystore(L"other-type.jceks"), L"jks-secret", L"", TKeystoreProblem::OtherType},
      {"PEM text", Changed(temp, L"soon.jks", L"cert.pem", [](std::string) {
         // PEM text instead of a binary keystore must be recognised as another type, not as a
         // damaged one.
         return std::string("-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
       }), L"", L"", TKeystoreProblem::OtherType},
      {"a DER sequence that is no PKCS12", Changed(temp, L"soon.jks", L"seq.p12", [](std::string) {
         return std::string("\x30\x06\x02\x01\x01\x02\x01\x02", 8);
       }), L"changeit", L"", TKeystoreProblem::OtherType},
      {"a DER sequence of indefinite length", Changed(temp, L"soon.jks", L"indefinite.p12", [](std::string) {
         // The explicit length keeps the two trailing zero bytes, which a plain C-string
         // constructor would stop at.
         return std::string("\x30\x80\x02\x01\x01\x00\x00", 7);
       }), L"changeit", L"", TKeystoreProblem::OtherType},
      {"a DER sequence cut in its length", Changed(temp, L"soon.p12", L"length.p12", cut(3)), L"p12-secret", L"",
       TKeystoreProblem::Truncated},
  };
  // Besides its reason, every bad case must leave Read() false and ValidUntil 0, and must keep
  // HttpsEnabled as the At() record set it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TCertificateExpiry expiry = ReadKeystoreExpiry(At(c.Path, c.Password, c.Alias));
    EXPECT_EQ(expiry.Problem, c.Problem) << "error " << expiry.Error;
    EXPECT_FALSE(expiry.Read());
    EXPECT_EQ(expiry.ValidUntil, 0u);
    EXPECT_TRUE(expiry.HttpsEnabled);
  }
}

// server.xml in the layout of an installation: the manager's folder "manager\", the server's "tomcat\".
class ServerCertificateTest : public KeystoreTest {
protected:
  // Both folders end in a backslash, so that appending a relative name, as ServerFolder() +
  // L".keystore" does below, lands inside the folder.
  std::wstring ManagerFolder() const { return temp / L"manager\\"; }
  std::wstring ServerFolder() const { return temp / L"tomcat\\"; }
  // Each call writes an empty readme.txt into the manager folder and replaces server.xml. The
  // given connectors are wrapped in a Server and a Service element.
  void WriteServerXml(const std::string& connectors) {
    WriteBytes(temp / L"manager\\readme.txt", "");
    WriteBytes(temp / L"tomcat\\conf\\server.xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Server port=\"8005\">\n  <Service name=\"Catalina\">\n" +
                   connectors + "\n  </Service>\n</Server>\n");
  }
  // The server folder is passed as the base for relative keystore names, which the expected paths
  // below are built on.
  TConnectorKeystore Connector() const {
    return ReadConnectorKeystore(temp / L"tomcat\\conf\\server.xml", ServerFolder());
  }
};

TEST_F(ServerCertificateTest, FindsTheSecureConnectorsKeystoreAsTomcatWouldName) {
  struct TCase {
    const char* What;
    std::string Connectors;
    bool Https;
    std::wstring Path, Password, Alias;
  };
  const std::string plain = "<Connector port=\"8081\" protocol=\"HTTP/1.1\"/>";
  // The expected values show the resolution rules. Relative names are joined to the server folder
  // with "/" turned into "\" and a leading "./" kept as ".\". Absolute names stay as written.
  // ${catalina.base} becomes the server folder. certificate* attributes win over the older names,
  // and the last secure connector counts. The password defaults to "changeit" and AJP connectors
  // are ignored. Among SSLHostConfig elements, the one without a hostName supplies the
  // certificate.
  const TCase cases[] = {
      {"no secure connector", plain, false, L"", L"", L""},
      {"a secure AJP connector only", "<Connector port=\"8009\" protocol=\"AJP/1.3\" secure=\"true\" keystoreFile=\"a\"/>",
       false, L"", L"", L""},
      {"the manager's own connector, Tomcat's default password",
       plain + "<Connector port=\"8443\" secure=\"true\" keystoreFile=\"./.keystore\"/>", true,
       ServerFolder() + L".\\.keystore", L"changeit", L""},
      {"the newer attribute names",
       "<Connector port=\"8443\" secure=\"true\" certificateKeystoreFile=\"conf/k.p12\" keystoreFile=\"old\""
       " certificateKeystorePassword=\"s3cret\" keystorePass=\"old\" certificateKeyAlias=\"web\" keyAlias=\"old\"/>",
       true, ServerFolder() + L"conf\\k.p12", L"s3cret", L"web"},
      {"the older attribute names",
       "<Connector port=\"8443\" secure=\"true\" keystoreFile=\"C:/certs/k.jks\" keystorePass=\"pw\" keyAlias=\"a\"/>",
       true, L"C:\\certs\\k.jks", L"pw", L"a"},
      {"Tomcat's base folder property",
       "<Connector port=\"8443\" secure=\"true\" keystoreFile=\"${catalina.base}/conf/k.jks\"/>", true,
       ServerFolder() + L"conf\\k.jks", L"changeit", L""},
      {"the last secure connector",
       "<Connector port=\"8443\" secure=\"true\" keystoreFile=\"first\"/>\n"
       "<Connector port=\"8444\" secure=\"true\" keystoreFile=\"second\"/>",
       true, ServerFolder() + L"second", L"changeit", L""},
      {"a secure connector naming no keystore", "<Connector port=\"8443\" secure=\"true\"/>", true, L"", L"changeit", L""},
      {"the default host's certificate",
       "<Connector port=\"8443\" secure=\"true\" SSLEnabled=\"true\">"
       "<SSLHostConfig hostName=\"other.example\"><Certificate certificateKeystoreFile=\"conf/other.jks\"/></SSLHostConfig>"
       "<SSLHostConfig><Certificate certificateKeystoreFile=\"conf/localhost-rsa.jks\" certificateKeystorePassword=\"x\""
       " type=\"RSA\"/></SSLHostConfig></Connector>",
       true, ServerFolder() + L"conf\\localhost-rsa.jks", L"x", L""},
  };
  // Each case overwrites the same server.xml. Password and alias are compared only when HTTPS is
  // expected, since without it they carry nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    WriteServerXml(c.Connectors);
    TConnectorKeystore keystore = Connector();
    EXPECT_EQ(keystore.HttpsEnabled, c.Https);
    EXPECT_EQ(keystore.Path, c.Path);
    if (c.Https) {
      EXPECT_EQ(keystore.Password, c.Password);
      EXPECT_EQ(keystore.KeyAlias, c.Alias);
    }
  }
}

TEST_F(ServerCertificateTest, ReadsTheDateThroughServerXmlFromTheManagersFolder) {
  // This read goes the whole way. ReadServerCertificate is given the manager folder and reaches
  // server.xml in the sibling server folder. It resolves "./.keystore" against that folder and
  // opens the PKCS12 copy placed there with the connector's password.
  WriteServerXml("<Connector port=\"8443\" secure=\"true\" keystoreFile=\"./.keystore\" keystorePass=\"p12-secret\"/>");
  WriteBytes(ServerFolder() + L".keystore", ReadBytes(Keystore(L"soon.p12")));
  TCertificateExpiry expiry = ReadServerCertificate(ManagerFolder());
  ASSERT_EQ(expiry.Problem, TKeystoreProblem::None);
  EXPECT_EQ(UtcText(expiry.ValidUntil), Expected().at("soon.p12"));
  // File keeps the attribute text exactly as server.xml writes it, not the resolved path.
  EXPECT_EQ(expiry.File, L"./.keystore");

  // No secure connector: nothing to read, and no problem to show.
  WriteServerXml("<Connector port=\"8081\"/>");
  // Without a secure connector the result is simply not HTTPS, rather than a problem to report.
  EXPECT_FALSE(ReadServerCertificate(ManagerFolder()).HttpsEnabled);
  // No server.xml at all reads the same way.
  DeleteFileW((temp / L"tomcat\\conf\\server.xml").c_str());
  // The same holds when server.xml is missing altogether.
  EXPECT_FALSE(ReadServerCertificate(ManagerFolder()).HttpsEnabled);
}

}  // namespace
