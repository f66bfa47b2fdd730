// The server certificate's expiry as the manager shows it: the decisions (lines, tooltip, daily balloon) for
// every level and every keystore problem, and the main window's tray fed by the status monitor from a keystore
// that keytool made expiring in 10 days.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include <windows.h>

#include "Application.h"
#include "ServiceFixture.h"
#include "TestSupport.h"
#include "TextEncoding.h"
#include "WorkerThread.h"
#include "app/AppDataModule.h"
#include "app/MainForm.h"
#include "app/ServiceWatcherThread.h"
#include "localisation/Language.h"
#include "localisation/ResourceStrings.h"
#include "model/CertificateNotice.h"

namespace {

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

// A day in the 100-nanosecond units used for kNow and ValidUntil: ten million units a second,
// times 86,400 seconds, gives 864,000,000,000.
constexpr uint64_t kDay = 24ULL * 60 * 60 * 10'000'000;
constexpr uint64_t kNow = 134'000'000'000'000'000ULL;  // some moment in 2025

// An expiry that was read without trouble from a JKS keystore, so the notice depends only on how
// validUntil compares with kNow. The file name plays no part because the date text is passed to
// the decision separately.
TCertificateExpiry ReadUntil(uint64_t validUntil) {
  TCertificateExpiry expiry;
  expiry.HttpsEnabled = true;
  expiry.Problem = TKeystoreProblem::None;
  expiry.Type = TKeystoreType::Jks;
  expiry.ValidUntil = validUntil;
  expiry.File = L"./.keystore";
  return expiry;
}

// A keystore whose date could not be read. Type and ValidUntil stay default, and the file name is
// the one the expected lines quote.
TCertificateExpiry Failed(TKeystoreProblem problem) {
  TCertificateExpiry expiry;
  expiry.HttpsEnabled = true;
  expiry.Problem = problem;
  expiry.File = L"conf/server.p12";
  return expiry;
}

// The application and the built-in strings are set up once for the suite. TearDown loads the
// strings again so that a string a test replaces does not leak into the next test.
class Certificate : public testing::Test {
protected:
  static void SetUpTestSuite() {
    Application().Initialize();
    LoadBuiltInStrings();
  }
  void TearDown() override { LoadBuiltInStrings(); }
};

// Walks the levels across their boundaries. 31 days left is still Valid, while 30 days is
// Expiring. ValidUntil equal to kNow is still Expiring, and kNow - 1 is already Expired. Valid
// gives a line only, with no tray line and no balloon.
TEST_F(Certificate, LevelsAndTextsFromTheEndOfValidity) {
  struct TCase {
    const char* What;
    uint64_t ValidUntil;
    TCertificateLevel Level;
    std::wstring Line, TrayLine, Balloon;
  };
  const TCase cases[] = {
      {"a year left", kNow + 365 * kDay, TCertificateLevel::Valid, L"Certificate valid until 7.5.2026", L"", L""},
      {"31 days left", kNow + 31 * kDay, TCertificateLevel::Valid, L"Certificate valid until 7.5.2026", L"", L""},
      {"30 days left", kNow + 30 * kDay, TCertificateLevel::Expiring, L"Certificate expires on 7.5.2026",
       L"certificate expires on 7.5.2026", L"The server certificate expires on 7.5.2026."},
      {"10 days left", kNow + 10 * kDay, TCertificateLevel::Expiring, L"Certificate expires on 7.5.2026",
       L"certificate expires on 7.5.2026", L"The server certificate expires on 7.5.2026."},
      {"its last moment", kNow, TCertificateLevel::Expiring, L"Certificate expires on 7.5.2026",
       L"certificate expires on 7.5.2026", L"The server certificate expires on 7.5.2026."},
      {"just past", kNow - 1, TCertificateLevel::Expired, L"Certificate expired on 7.5.2026",
       L"certificate expired on 7.5.2026", L"The server certificate expired on 7.5.2026."},
      {"10 days past", kNow - 10 * kDay, TCertificateLevel::Expired, L"Certificate expired on 7.5.2026",
       L"certificate expired on 7.5.2026", L"The server certificate expired on 7.5.2026."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // The date text "7.5.2026" is used verbatim in every text, so the expected strings hold
    // whatever ValidUntil is. Only the level comes from comparing ValidUntil with kNow.
    TCertificateNotice notice = DecideCertificateNotice(ReadUntil(c.ValidUntil), kNow, L"7.5.2026");
    EXPECT_EQ(notice.Level, c.Level);
    EXPECT_EQ(notice.Line, c.Line);
    EXPECT_EQ(notice.TrayLine, c.TrayLine);
    EXPECT_EQ(notice.BalloonText, c.Balloon);
  }
  // No secure connector: nothing at all.
  TCertificateNotice none = DecideCertificateNotice(TCertificateExpiry{}, kNow, L"7.5.2026");
  EXPECT_EQ(none.Level, TCertificateLevel::None);
  EXPECT_TRUE(none.Line.empty() && none.TrayLine.empty() && none.BalloonText.empty());
}

// Each keystore problem gives the Problem level and a line naming the cause and the file. It gives
// no tray line and no balloon.
TEST_F(Certificate, AKeystoreWithoutADateSaysWhyAndNeverWarnsOfADate) {
  struct TCase {
    TKeystoreProblem Problem;
    std::wstring Line;
  };
  const TCase cases[] = {
      {TKeystoreProblem::NoKeystore, L"Certificate date unknown: the secure connector names no keystore"},
      {TKeystoreProblem::Missing, L"Certificate date unknown: keystore conf/server.p12 not found"},
      {TKeystoreProblem::Folder, L"Certificate date unknown: keystore conf/server.p12 is a folder"},
      {TKeystoreProblem::Unreadable, L"Certificate date unknown: keystore conf/server.p12 cannot be read"},
      {TKeystoreProblem::Truncated, L"Certificate date unknown: keystore conf/server.p12 is cut short"},
      {TKeystoreProblem::OtherType, L"Certificate date unknown: keystore conf/server.p12 is neither JKS nor PKCS12"},
      {TKeystoreProblem::WrongPassword,
       L"Certificate date unknown: the connector's password does not open keystore conf/server.p12"},
      {TKeystoreProblem::NoCertificate, L"Certificate date unknown: keystore conf/server.p12 holds no server certificate"},
      {TKeystoreProblem::Damaged, L"Certificate date unknown: keystore conf/server.p12 is damaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Line));
    // The date text is empty because there is no date to show.
    TCertificateNotice notice = DecideCertificateNotice(Failed(c.Problem), kNow, L"");
    EXPECT_EQ(notice.Level, TCertificateLevel::Problem);
    EXPECT_EQ(notice.Line, c.Line);
    EXPECT_TRUE(notice.TrayLine.empty());
    EXPECT_TRUE(notice.BalloonText.empty());
    // Even with lastDay at 0 and any day given, a Problem notice never makes a balloon due.
    int lastDay = 0;
    EXPECT_FALSE(CertificateBalloonDue(notice, 20260101, lastDay));
  }
}

// lastDay is carried through every step by reference, so each result depends on the steps before
// it. A balloon is due only for a warning notice whose day differs from the last one shown. Step 2
// (day 20261213) is due, and steps 3 and 4 on the same day are not. Step 6 turns from expiring to
// expired on 20261214, already used by step 5, so it is not due. Step 9's earlier day, 20261223,
// differs from 20261224 and is due.
TEST_F(Certificate, OneBalloonADayWhileItWarns) {
  const TCertificateNotice expiring = DecideCertificateNotice(ReadUntil(kNow + 10 * kDay), kNow, L"d");
  const TCertificateNotice expired = DecideCertificateNotice(ReadUntil(kNow - kDay), kNow, L"d");
  const TCertificateNotice valid = DecideCertificateNotice(ReadUntil(kNow + 100 * kDay), kNow, L"d");
  struct TStep {
    const TCertificateNotice* Notice;
    int Today;
    bool Due;
  };
  const TStep steps[] = {
      {&valid, 20261201, false},    {&expiring, 20261213, true}, {&expiring, 20261213, false},
      {&expiring, 20261213, false}, {&expiring, 20261214, true}, {&expired, 20261214, false},
      {&expired, 20261224, true},   {&expired, 20261224, false},
      // The clock set back a day: one more balloon, then one a day again.
      {&expired, 20261223, true},   {&expired, 20261223, false}, {&valid, 20261225, false},
  };
  int lastDay = 0;
  for (size_t i = 0; i < std::size(steps); ++i)
    EXPECT_EQ(CertificateBalloonDue(*steps[i].Notice, steps[i].Today, lastDay), steps[i].Due) << "step " << i;
}

// The tray line is added under the state text after a newline. A valid certificate's empty tray
// line adds nothing, not even the newline.
TEST_F(Certificate, TheTooltipCarriesTheLineBelowTheStateText) {
  const TCertificateNotice expiring = DecideCertificateNotice(ReadUntil(kNow + 10 * kDay), kNow, L"7.5.2026");
  EXPECT_EQ(TrayHintWithCertificate(L"Ostrel Web Service is not running", expiring),
            L"Ostrel Web Service is not running\ncertificate expires on 7.5.2026");
  const TCertificateNotice valid = DecideCertificateNotice(ReadUntil(kNow + 100 * kDay), kNow, L"7.5.2026");
  EXPECT_EQ(TrayHintWithCertificate(L"Ostrel Web Service is not running", valid), L"Ostrel Web Service is not running");
}

// ---- the main window, its model filled by the status monitor from keystores that keytool made

// keytool's "not after" of a made keystore (make-keystores.sh), as the user's short date.
std::wstring ExpectedDate(const std::string& name) {
  // Each line of expected.txt holds a keystore name, a space, then its UTC end of validity as
  // "YYYY-MM-DD hh:mm:ss".
  std::string text = ReadBytes(TestExeDir() + L"\\keystores\\expected.txt");
  size_t at = text.find(name + " ");
  // A missing name gives a text that no real date matches, so the comparison fails and shows which
  // keystore was missing.
  if (at == std::string::npos) return L"(no keystore " + Utf8ToWide(name) + L")";
  SYSTEMTIME utc{}, local{};
  unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // Fewer than six parsed fields return "?", which again fails visibly.
  if (std::sscanf(text.c_str() + at + name.size() + 1, "%u-%u-%u %u:%u:%u", &y, &mo, &d, &h, &mi, &s) != 6) return L"?";
  utc.wYear = static_cast<WORD>(y);
  utc.wMonth = static_cast<WORD>(mo);
  utc.wDay = static_cast<WORD>(d);
  utc.wHour = static_cast<WORD>(h);
  utc.wMinute = static_cast<WORD>(mi);
  utc.wSecond = static_cast<WORD>(s);
  // A null time zone means the current one, so the UTC moment becomes the local day the manager
  // would show. Near midnight this can differ from the UTC day.
  SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
  wchar_t date[80] = {};
  GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &local, nullptr, date, 80);
  return date;
}

// Pumps the message queue every 20 ms so that the form's handlers run on this thread between
// checks. The last check after the timeout lets a condition met at the very end still count.
// Called with a condition that is never true, it simply pumps messages for the timeout.
bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs = 20000) {
  for (DWORD waited = 0; waited < timeoutMs; waited += 20) {
    Application().ProcessMessages();
    if (condition()) return true;
    Sleep(20);
  }
  return condition();
}

// An installation whose secure connector names `keystore` (copied from the made ones as tomcat\.keystore), and
// its main window with the connector record read.
struct TInstalled {
  // Writes server.xml with a plain connector on 8081 and a secure one on 8443 naming ./.keystore
  // with the given password. It then copies the made keystore to tomcat\.keystore.
  TInstalled(const std::wstring& keystore, const std::string& password) : Data(Instance()) {
    WriteBytes(Dir / L"manager\\readme.txt", "");
    WriteBytes(Dir / L"tomcat\\conf\\server.xml",
               "<Server port=\"8005\"><Service name=\"Catalina\">\n"
               "<Connector port=\"8081\" protocol=\"HTTP/1.1\"/>\n"
               "<Connector port=\"8443\" secure=\"true\" scheme=\"https\" keystoreFile=\"./.keystore\" keystorePass=\"" +
                   password + "\"/>\n</Service></Server>\n");
    WriteBytes(Dir / L"tomcat\\.keystore", ReadBytes(TestExeDir() + L"\\keystores\\" + keystore));
    // The global data module is set only while the form is built and cleared right after.
    AppDataModule = &Data;
    Form = std::make_unique<TMainForm>(Instance(), TMainFormOptions{false, Dir / L"manager\\"});
    AppDataModule = nullptr;
    ResourceStrings().TranslateForm(*Form);
    // Reads the connector record so that the model knows HTTPS is on and where the keystore is
    // before the first poll.
    Form->Model().ReloadJavaPort();
  }
  // The destructor body runs before the members are destroyed, so every worker has stopped before
  // Form, Data and Dir go.
  ~TInstalled() {
    TWorkerThread::StopAll();
    EXPECT_TRUE(TWorkerThread::WaitForAll(20000));
  }
  // Declared first, so it is destroyed last, after the form that uses its files.
  TTempDir Dir;
  TAppDataModule Data;
  std::unique_ptr<TMainForm> Form;
};

TEST_F(Certificate, AKeystoreExpiringIn10DaysWarnsInTheTooltipAndOnceByBalloon) {
  TInstalled installed(L"soon.jks", "changeit");
  TMainForm& form = *installed.Form;
  // A 50 ms interval lets many polls happen within the waits below.
  form.Model().SetCheckInterval(50);
  const std::wstring date = ExpectedDate("soon.jks");
  // Neither service name exists, so the state text is "not installed" while the certificate line
  // follows it.
  const std::wstring tooltip = L"Ostrel Web Service is not installed\ncertificate expires on " + date;

  TServiceWatcherThread::Create(form.Model(), {TStandinService::UnusedName(), TStandinService::UnusedName()});
  ASSERT_TRUE(WaitFor([&] { return form.TrayIcon.Hint() == tooltip; })) << WideToUtf8(form.TrayIcon.Hint());
  EXPECT_TRUE(WaitFor([&] { return form.TrayIcon.BalloonCount() == 1; }));
  EXPECT_EQ(form.TrayIcon.BalloonText(), L"The server certificate expires on " + date + L".");
  // The balloon's day is stored as the local day number, which is what CertificateBalloonDue
  // compares against.
  EXPECT_EQ(form.Model().LastCertificateBalloonDay, LocalDayNumber());
  // Many more polls the same day (one every 50 ms): no second balloon, the tooltip stays.
  WaitFor([] { return false; }, 1500);
  EXPECT_EQ(form.TrayIcon.BalloonCount(), 1);
  EXPECT_EQ(form.TrayIcon.Hint(), tooltip);
  // The next day (as the model remembers the last one): the balloon again.
  form.Model().LastCertificateBalloonDay = 19991231;
  EXPECT_TRUE(WaitFor([&] { return form.TrayIcon.BalloonCount() == 2; }));
}

// The inner block destroys the first installation, stopping its watcher, before the second one is
// made.
TEST_F(Certificate, AnExpiredPkcs12KeystoreSaysSoAndAWrongPasswordNeitherWarnsNorShowsThePassword) {
  {
    TInstalled installed(L"expired.p12", "p12-secret");
    TMainForm& form = *installed.Form;
    form.Model().SetCheckInterval(50);
    TServiceWatcherThread::Create(form.Model(), {TStandinService::UnusedName(), TStandinService::UnusedName()});
    const std::wstring tooltip = L"Ostrel Web Service is not installed\ncertificate expired on " + ExpectedDate("expired.p12");
    EXPECT_TRUE(WaitFor([&] { return form.TrayIcon.Hint() == tooltip; })) << WideToUtf8(form.TrayIcon.Hint());
    EXPECT_TRUE(WaitFor([&] { return form.TrayIcon.BalloonCount() == 1; }));
    EXPECT_EQ(form.TrayIcon.BalloonText(), L"The server certificate expired on " + ExpectedDate("expired.p12") + L".");
  }
  TInstalled installed(L"soon.p12", "Wr0ng-Pa55word");
  TMainForm& form = *installed.Form;
  form.Model().SetCheckInterval(50);
  TServiceWatcherThread::Create(form.Model(), {TStandinService::UnusedName(), TStandinService::UnusedName()});
  // Waiting for HttpsEnabled shows the keystore was examined, so the plain tooltip checked next is
  // the settled result and not a first poll.
  ASSERT_TRUE(WaitFor([&] { return form.Model().Certificate().HttpsEnabled; }));
  ASSERT_TRUE(WaitFor([&] { return form.TrayIcon.Hint() == L"Ostrel Web Service is not installed"; }));
  const TCertificateNotice notice = CurrentCertificateNotice(form.Model().Certificate());
  // The file is quoted as server.xml names it, not as the copied path.
  EXPECT_EQ(notice.Line, L"Certificate date unknown: the connector's password does not open keystore ./.keystore");
  EXPECT_EQ(form.TrayIcon.BalloonCount(), 0);
  // The wrong password is never echoed in the line.
  EXPECT_EQ(notice.Line.find(L"Wr0ng"), std::wstring::npos);
}

}  // namespace
