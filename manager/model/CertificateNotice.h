#pragma once
// What the manager says about the server certificate: the line of the settings dialog and of the server details,
// the tray tooltip's line from 30 days before the end of validity, and the daily balloon. Plain functions of the
// reading and the time, so that a test can call them without a window; the texts come from the string table.
#include <windows.h>

#include <cstdint>
#include <string>

#include "connector/Keystore.h"

enum class TCertificateLevel {
  None,      // no secure connector: nothing to say
  Valid,     // more than 30 days left
  Expiring,  // 30 days or less left
  Expired,   // past its end of validity
  Problem,   // no date: the keystore's problem instead
};

struct TCertificateNotice {
  TCertificateLevel Level = TCertificateLevel::None;
  // "Certificate valid until <date>", "Certificate expires on <date>", "Certificate expired on <date>", or why there
  // is no date ("Certificate date unknown: keystore ./.keystore not found"); empty at level None.
  std::wstring Line;
  // The tray tooltip's line: "certificate expires on <date>" or "certificate expired on <date>"; else empty.
  std::wstring TrayLine;
  // The balloon's text for the same two levels; else empty.
  std::wstring BalloonText;

  bool Warning() const { return Level == TCertificateLevel::Expiring || Level == TCertificateLevel::Expired; }
};

// How long before its end a certificate is announced, in FILETIME units (100 ns).
inline constexpr uint64_t kCertificateWarningSpan = 30ULL * 24 * 60 * 60 * 10'000'000;

// `now` is the current time as a UTC FILETIME; `dateText` the certificate's end of validity as shown
// (CertificateDateText).
TCertificateNotice DecideCertificateNotice(const TCertificateExpiry& certificate, uint64_t now,
                                           const std::wstring& dateText);
// The same with the current time and the user's short date.
TCertificateNotice CurrentCertificateNotice(const TCertificateExpiry& certificate);

// The end of validity as the user's short date, in local time.
std::wstring CertificateDateText(uint64_t validUntil);

// Whether the balloon is due: a warning, and none shown yet on `today` (a local yyyymmdd); records the day when
// it is. A clock set back to an earlier day counts as another day: at most one more balloon per change.
bool CertificateBalloonDue(const TCertificateNotice& notice, int today, int& lastBalloonDay);
// The local day now as yyyymmdd.
int LocalDayNumber();

// The tooltip with the certificate's line below the state's text (the text alone when there is none).
std::wstring TrayHintWithCertificate(const std::wstring& stateText, const TCertificateNotice& notice);
