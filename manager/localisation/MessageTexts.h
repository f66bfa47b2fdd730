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

// Every message above, in the template's order.
inline constexpr TMessageText kTemplateMessageTexts[] = {
    kCertificateValidUntil, kCertificateExpiresOn,  kCertificateExpiredOn,  kTrayCertificateExpires,
    kTrayCertificateExpired, kCertificateExpiresNotice, kCertificateExpiredNotice, kCertificateUnknown,
    kKeystoreNone,          kKeystoreMissing,       kKeystoreFolder,        kKeystoreUnreadable,
    kKeystoreTruncated,     kKeystoreOtherType,     kKeystoreWrongPassword, kKeystoreNoCertificate,
    kKeystoreDamaged,
};

// The message's text from the string table, its own text when the table has none.
std::wstring MessageText(const TMessageText& message);
