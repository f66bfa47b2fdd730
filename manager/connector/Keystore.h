#pragma once
// The server certificate's end of validity, read from the keystore that the secure connector of server.xml names.
// A JKS keystore keeps its certificates unencrypted, so it is read without the password; a PKCS12 keystore is
// opened with the connector's password by the system (PFXImportCertStore). The password is used for that call only:
// it is wiped afterwards and never put into a result, a message or a log.
#include <windows.h>

#include <cstdint>
#include <string>

// Why a keystore gave no date.
enum class TKeystoreProblem {
  None,           // read: ValidUntil holds the date
  NoKeystore,     // the secure connector names no keystore file
  Missing,        // no file at the path
  Folder,         // the path is a folder
  Unreadable,     // the file could not be opened or read (Error holds the system's code)
  Truncated,      // the file ends before its own structure does
  OtherType,      // neither a JKS nor a PKCS12 keystore (a JCEKS keystore, a PEM file, anything else)
  WrongPassword,  // a PKCS12 keystore that the connector's password does not open
  NoCertificate,  // no key entry with a certificate (or none under the connector's key alias)
  Damaged,        // the structure is inconsistent, or the certificate cannot be decoded
};

enum class TKeystoreType { Unknown, Jks, Pkcs12 };

// What the secure connector of server.xml says about its keystore.
struct TConnectorKeystore {
  bool HttpsEnabled = false;  // a secure connector was found
  std::wstring File;          // the keystore file as server.xml writes it (empty: none named)
  std::wstring Path;          // the file's full path: a relative one is taken from the server's folder
  std::wstring Password;      // the connector's keystore password ("changeit" when none is given)
  std::wstring KeyAlias;      // the alias of the key entry the connector uses (empty: the first key entry)

  TConnectorKeystore() = default;
  TConnectorKeystore(const TConnectorKeystore&) = default;
  TConnectorKeystore& operator=(const TConnectorKeystore&) = default;
  ~TConnectorKeystore();  // wipes the password
};

// The certificate's reading: a date, or the reason there is none.
struct TCertificateExpiry {
  bool HttpsEnabled = false;  // false: no secure connector, nothing else is meaningful
  TKeystoreProblem Problem = TKeystoreProblem::NoKeystore;
  TKeystoreType Type = TKeystoreType::Unknown;
  uint64_t ValidUntil = 0;  // FILETIME of the certificate's "not after", UTC (only with Problem None)
  std::wstring File;        // the keystore file as server.xml writes it, for messages
  DWORD Error = 0;          // the system's error code behind Unreadable, WrongPassword and Damaged, when known

  bool Read() const { return HttpsEnabled && Problem == TKeystoreProblem::None; }
  bool operator==(const TCertificateExpiry&) const = default;
};

// The secure connector's keystore in server.xml: the last secure connector that is not AJP (as the port reading
// takes it), its "certificateKeystoreFile" or "keystoreFile" (on the connector or on its SSLHostConfig's
// Certificate), password ("certificateKeystorePassword", "keystorePass") and key alias ("certificateKeyAlias",
// "keyAlias"). `serverFolder` (ending with a backslash) is the folder relative keystore paths start from, as the
// server's own base folder; "${catalina.base}" and "${catalina.home}" stand for it too. Never raises: an unreadable
// server.xml reads as no secure connector.
TConnectorKeystore ReadConnectorKeystore(const std::wstring& serverXmlPath, const std::wstring& serverFolder) noexcept;

// Reads the certificate's end of validity from the keystore. Never raises; never blocks on anything but the file.
TCertificateExpiry ReadKeystoreExpiry(const TConnectorKeystore& keystore) noexcept;

// Both in one: the expiry of the server's certificate, for the manager's folder (ending with a backslash).
TCertificateExpiry ReadServerCertificate(const std::wstring& managerFolder) noexcept;

// The end of validity of a DER certificate (X.509), through the system's decoder; false when it cannot be decoded.
bool CertificateValidUntil(const std::string& der, uint64_t& validUntil);
