#pragma once
// Messages of the string table whose built-in text (resources/BuiltInStrings.lng) and default text (the one the
// lookup passes) are the same: one constant holds both, and the language template ("/lang_dumpx") lists each
// after the forms' texts, so that a translator sees them.
#include <string>

struct TMessageText {
  const wchar_t* Key;
  const wchar_t* Text;
};

// The server certificate (model/CertificateNotice.cpp).
inline constexpr TMessageText kCertificateValidUntil{L"res_certificate_valid_until", L"Certificate valid until %s"};
inline constexpr TMessageText kCertificateExpiresOn{L"res_certificate_expires_on", L"Certificate expires on %s"};
inline constexpr TMessageText kCertificateExpiredOn{L"res_certificate_expired_on", L"Certificate expired on %s"};
inline constexpr TMessageText kTrayCertificateExpires{L"res_tray_certificate_expires", L"certificate expires on %s"};
inline constexpr TMessageText kTrayCertificateExpired{L"res_tray_certificate_expired", L"certificate expired on %s"};
inline constexpr TMessageText kCertificateExpiresNotice{L"res_certificate_expires_notice",
                                                         L"The server certificate expires on %s."};
inline constexpr TMessageText kCertificateExpiredNotice{L"res_certificate_expired_notice",
                                                         L"The server certificate expired on %s."};
inline constexpr TMessageText kCertificateUnknown{L"res_certificate_unknown", L"Certificate date unknown: %s"};
inline constexpr TMessageText kKeystoreNone{L"res_keystore_none", L"the secure connector names no keystore"};
inline constexpr TMessageText kKeystoreMissing{L"res_keystore_missing", L"keystore %s not found"};
inline constexpr TMessageText kKeystoreFolder{L"res_keystore_folder", L"keystore %s is a folder"};
inline constexpr TMessageText kKeystoreUnreadable{L"res_keystore_unreadable", L"keystore %s cannot be read"};
inline constexpr TMessageText kKeystoreTruncated{L"res_keystore_truncated", L"keystore %s is cut short"};
inline constexpr TMessageText kKeystoreOtherType{L"res_keystore_other_type", L"keystore %s is neither JKS nor PKCS12"};
inline constexpr TMessageText kKeystoreWrongPassword{L"res_keystore_wrong_password",
                                                      L"the connector's password does not open keystore %s"};
inline constexpr TMessageText kKeystoreNoCertificate{L"res_keystore_no_certificate",
                                                      L"keystore %s holds no server certificate"};
inline constexpr TMessageText kKeystoreDamaged{L"res_keystore_damaged", L"keystore %s is damaged"};

// Whether the server answers (app/ServiceDisplay.cpp) and Server Details (app/ServerDetailsForm.cpp).
inline constexpr TMessageText kServerNoAnswer{L"res_server_no_answer", L"%s is running but does not answer on port %d"};
inline constexpr TMessageText kServerNotAnswering{L"res_server_not_answering", L"%s is not answering."};
inline constexpr TMessageText kDetailsNone{L"res_details_none", L"-"};
inline constexpr TMessageText kDetailsNotRunning{L"res_details_not_running", L"not running"};
inline constexpr TMessageText kDetailsAnswer{L"res_details_answer", L"%s, %d ms"};
inline constexpr TMessageText kDetailsNoAnswer{L"res_details_no_answer", L"no answer yet"};
inline constexpr TMessageText kDetailsHourAgo{L"res_details_hour_ago", L"-60 min"};
inline constexpr TMessageText kDetailsNow{L"res_details_now", L"now"};
inline constexpr TMessageText kDetailsNoSamples{L"res_details_no_samples", L"no samples yet"};
inline constexpr TMessageText kDetailsCurrent{L"res_details_current", L"now: %s"};
inline constexpr TMessageText kDetailsRestricted{
    L"res_details_restricted",
    L"Without administrator rights the manager cannot read the server's process, so its memory and processor use "
    L"are not shown. Use Admin Mode to see them."};

// Every message above, in the template's order.
inline constexpr TMessageText kTemplateMessageTexts[] = {
    kCertificateValidUntil, kCertificateExpiresOn,  kCertificateExpiredOn,  kTrayCertificateExpires,
    kTrayCertificateExpired, kCertificateExpiresNotice, kCertificateExpiredNotice, kCertificateUnknown,
    kKeystoreNone,          kKeystoreMissing,       kKeystoreFolder,        kKeystoreUnreadable,
    kKeystoreTruncated,     kKeystoreOtherType,     kKeystoreWrongPassword, kKeystoreNoCertificate,
    kKeystoreDamaged,       kServerNoAnswer,        kServerNotAnswering,    kDetailsNone,
    kDetailsNotRunning,     kDetailsAnswer,         kDetailsNoAnswer,       kDetailsHourAgo,
    kDetailsNow,            kDetailsNoSamples,      kDetailsCurrent,        kDetailsRestricted,
};

// The message's text from the string table, its own text when the table has none.
std::wstring MessageText(const TMessageText& message);
