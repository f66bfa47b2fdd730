/*
 * Turns a keystore reading and the current time into the certificate's notice.
 * DecideCertificateNotice picks the level and fills its texts from the string table.
 * CurrentCertificateNotice supplies the UTC clock and the user's short date. CertificateBalloonDue
 * and LocalDayNumber limit the balloon to one per local day, and TrayHintWithCertificate appends
 * the tray line to the tooltip. A reading without a date yields a Problem notice whose line names
 * the keystore's problem.
 */
#include "model/CertificateNotice.h"

#include "localisation/MessageTexts.h"
#include "localisation/TextFormat.h"

namespace {

std::wstring Text(const TMessageText& message, std::initializer_list<std::wstring> values) {
  return FormatText(MessageText(message), values);
}

// Why the keystore gave no date, naming the file as server.xml writes it (never its password).
std::wstring ProblemText(const TCertificateExpiry& certificate) {
  const std::wstring file = certificate.File;
  switch (certificate.Problem) {
    case TKeystoreProblem::NoKeystore:
      return MessageText(kKeystoreNone);
    case TKeystoreProblem::Missing:
      return Text(kKeystoreMissing, {file});
    case TKeystoreProblem::Folder:
      return Text(kKeystoreFolder, {file});
    case TKeystoreProblem::Unreadable:
      return Text(kKeystoreUnreadable, {file});
    case TKeystoreProblem::Truncated:
      return Text(kKeystoreTruncated, {file});
    case TKeystoreProblem::OtherType:
      return Text(kKeystoreOtherType, {file});
    case TKeystoreProblem::WrongPassword:
      return Text(kKeystoreWrongPassword, {file});
    case TKeystoreProblem::NoCertificate:
      return Text(kKeystoreNoCertificate, {file});
    case TKeystoreProblem::Damaged:
    case TKeystoreProblem::None:
      // Damaged and None end the switch, as does any value not listed, so every path reaches the
      // damaged text below.
      break;
  }
  return Text(kKeystoreDamaged, {file});
}

uint64_t NowUtc() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  // FILETIME splits a 64-bit count of 100 ns units into halves; the high half shifted up 32 and
  // joined with the low half rebuilds the number ValidUntil is compared with.
  return static_cast<uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime;
}

}  // namespace

TCertificateNotice DecideCertificateNotice(const TCertificateExpiry& certificate, uint64_t now,
                                           const std::wstring& dateText) {
  TCertificateNotice notice;
  // Without a secure connector the notice stays at level None with every text empty.
  if (!certificate.HttpsEnabled) return notice;
  if (!certificate.Read()) {
    notice.Level = TCertificateLevel::Problem;
    notice.Line = Text(kCertificateUnknown, {ProblemText(certificate)});
    return notice;
  }
  // A certificate is valid up to and including its "not after" moment.
  if (now > certificate.ValidUntil) {
    notice.Level = TCertificateLevel::Expired;
    notice.Line = Text(kCertificateExpiredOn, {dateText});
    notice.TrayLine = Text(kTrayCertificateExpired, {dateText});
    notice.BalloonText = Text(kCertificateExpiredNotice, {dateText});
  } else if (certificate.ValidUntil - now <= kCertificateWarningSpan) {
    notice.Level = TCertificateLevel::Expiring;
    notice.Line = Text(kCertificateExpiresOn, {dateText});
    notice.TrayLine = Text(kTrayCertificateExpires, {dateText});
    notice.BalloonText = Text(kCertificateExpiresNotice, {dateText});
  } else {
    // Only Line is set, so Warning() is false and the tooltip gets no certificate line.
    notice.Level = TCertificateLevel::Valid;
    notice.Line = Text(kCertificateValidUntil, {dateText});
  }
  return notice;
}

TCertificateNotice CurrentCertificateNotice(const TCertificateExpiry& certificate) {
  return DecideCertificateNotice(certificate, NowUtc(),
                                 certificate.Read() ? CertificateDateText(certificate.ValidUntil) : std::wstring());
}

std::wstring CertificateDateText(uint64_t validUntil) {
  FILETIME utc{static_cast<DWORD>(validUntil), static_cast<DWORD>(validUntil >> 32)};
  SYSTEMTIME universal{}, local{};
  if (!FileTimeToSystemTime(&utc, &universal)) return {};
  // If the conversion to local time fails, the UTC date is shown instead of nothing.
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local)) local = universal;
  wchar_t text[80] = {};
  if (!GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &local, nullptr, text, 80)) return {};
  return text;
}

bool CertificateBalloonDue(const TCertificateNotice& notice, int today, int& lastBalloonDay) {
  // LastCertificateBalloonDay starts at 0, which no real day number equals, so the first warning
  // always shows.
  if (!notice.Warning() || today == lastBalloonDay) return false;
  lastBalloonDay = today;
  return true;
}

int LocalDayNumber() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  // Month and day take two digits each, so every calendar day gets its own number.
  return now.wYear * 10000 + now.wMonth * 100 + now.wDay;
}

std::wstring TrayHintWithCertificate(const std::wstring& stateText, const TCertificateNotice& notice) {
  // Levels None, Valid and Problem have no tray line, so the state text is returned unchanged.
  if (notice.TrayLine.empty()) return stateText;
  return stateText + L"\n" + notice.TrayLine;
}
