#include "connector/Keystore.h"

#include <wincrypt.h>

#include <optional>
#include <utility>
#include <vector>

#include "Handles.h"
#include "InstallContract.h"
#include "SystemLibrary.h"
#include "TextEncoding.h"
#include "XmlTree.h"

namespace {

// Keystores hold a few certificates; a file this large is not one, and is not read into memory.
constexpr uint64_t kLargestKeystore = 4 * 1024 * 1024;
constexpr uint32_t kJksMagic = 0xFEEDFEED;
// Tomcat's password when a connector gives none.
const wchar_t kDefaultPassword[] = L"changeit";

// What is needed of crypt32.dll, which is not one of the DLLs the system always takes from its own folder: loaded
// from the system folder by full path, never through the import table. Null members when it cannot be loaded.
struct TCryptApi {
  decltype(&CertCreateCertificateContext) CreateCertificateContext;
  decltype(&CertFreeCertificateContext) FreeCertificateContext;
  decltype(&CertGetCertificateContextProperty) GetCertificateContextProperty;
  decltype(&CertEnumCertificatesInStore) EnumCertificatesInStore;
  decltype(&CertCloseStore) CloseStore;
  decltype(&PFXIsPFXBlob) IsPFXBlob;
  decltype(&PFXImportCertStore) ImportCertStore;

  bool Loaded() const {
    return CreateCertificateContext && FreeCertificateContext && GetCertificateContextProperty &&
           EnumCertificatesInStore && CloseStore && IsPFXBlob && ImportCertStore;
  }
};

template <typename TFunction>
void Bind(TFunction*& slot, const char* name) {
  slot = SystemFunction<TFunction>(L"crypt32.dll", name);
}

const TCryptApi& Crypt() {
  static const TCryptApi api = [] {
    TCryptApi loaded;
    Bind(loaded.CreateCertificateContext, "CertCreateCertificateContext");
    Bind(loaded.FreeCertificateContext, "CertFreeCertificateContext");
    Bind(loaded.GetCertificateContextProperty, "CertGetCertificateContextProperty");
    Bind(loaded.EnumCertificatesInStore, "CertEnumCertificatesInStore");
    Bind(loaded.CloseStore, "CertCloseStore");
    Bind(loaded.IsPFXBlob, "PFXIsPFXBlob");
    Bind(loaded.ImportCertStore, "PFXImportCertStore");
    return loaded;
  }();
  return api;
}

struct TCloseCertStore { void operator()(HCERTSTORE store) const noexcept { Crypt().CloseStore(store, 0); } };
struct TFreeCertContext { void operator()(PCCERT_CONTEXT cert) const noexcept { Crypt().FreeCertificateContext(cert); } };
using TUniqueCertStore = TUniqueHandle<HCERTSTORE, nullptr, TCloseCertStore>;
using TUniqueCertContext = TUniqueHandle<PCCERT_CONTEXT, nullptr, TFreeCertContext>;

void Wipe(std::wstring& secret) {
  if (!secret.empty()) SecureZeroMemory(secret.data(), secret.size() * sizeof(wchar_t));
  secret.clear();
}

bool IsSecure(const TXmlNode& connector) {
  auto secure = connector.Attribute(L"secure");
  return secure && EqualsNoCase(*secure, L"true");
}

bool IsAjp(const TXmlNode& connector) {
  auto protocol = connector.Attribute(L"protocol");
  return protocol && protocol->size() >= 4 && EqualsNoCase(std::wstring_view(*protocol).substr(0, 4), L"ajp/");
}

// The first of the attributes that the element has.
std::optional<std::wstring> FirstAttribute(const TXmlNode& element, std::initializer_list<const wchar_t*> names) {
  for (const wchar_t* name : names)
    if (auto value = element.Attribute(name)) return value;
  return std::nullopt;
}

// The Certificate element that names a keystore, in the connector's default SSLHostConfig (the one whose hostName
// is the connector's defaultSSLHostConfigName, "_default_" unless it says otherwise; a missing hostName is that
// one too), or in its first SSLHostConfig when none is the default.
const TXmlNode* NestedCertificate(const TXmlNode& connector) {
  const std::wstring defaultHost = connector.Attribute(L"defaultSSLHostConfigName").value_or(L"_default_");
  const TXmlNode* chosen = nullptr;
  for (const auto& child : connector.Children) {
    if (!child.IsElement(L"SSLHostConfig")) continue;
    auto host = child.Attribute(L"hostName");
    const bool isDefault = !host || EqualsNoCase(*host, defaultHost);
    if (isDefault || !chosen) chosen = &child;
    if (isDefault) break;
  }
  if (!chosen) return nullptr;
  for (const auto& child : chosen->Children)
    if (child.IsElement(L"Certificate") && child.Attribute(L"certificateKeystoreFile")) return &child;
  return nullptr;
}

bool IsAbsolutePath(const std::wstring& path) {
  return (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') || path.rfind(L"\\\\", 0) == 0;
}

// The keystore's full path: server.xml's slashes as backslashes, the server's base folder in place of Tomcat's
// two folder properties, and a relative path taken from that folder.
std::wstring KeystorePath(std::wstring file, const std::wstring& serverFolder) {
  std::wstring base = serverFolder;
  if (!base.empty() && base.back() == L'\\') base.pop_back();
  for (const wchar_t* property : {L"${catalina.base}", L"${catalina.home}"}) {
    const std::wstring name = property;
    for (size_t at; (at = file.find(name)) != std::wstring::npos;) file.replace(at, name.size(), base);
  }
  for (auto& c : file)
    if (c == L'/') c = L'\\';
  return IsAbsolutePath(file) ? file : serverFolder + file;
}

// Big-endian fields of a JKS keystore, each read only when the bytes are there.
class TJksReader {
public:
  explicit TJksReader(const std::string& bytes) : _bytes(bytes) {}
  bool U2(uint32_t& value) { return Number(2, value); }
  bool U4(uint32_t& value) { return Number(4, value); }
  bool Skip(uint64_t count) {
    if (count > _bytes.size() - _at) return false;
    _at += static_cast<size_t>(count);
    return true;
  }
  bool Take(uint64_t count, std::string& out) {
    if (count > _bytes.size() - _at) return false;
    out.assign(_bytes, _at, static_cast<size_t>(count));
    _at += static_cast<size_t>(count);
    return true;
  }
  // A string in Java's modified UTF-8: a 2-byte length, then the bytes.
  bool Utf(std::string& out) {
    uint32_t length = 0;
    return U2(length) && Take(length, out);
  }
  size_t Left() const { return _bytes.size() - _at; }

private:
  bool Number(int size, uint32_t& value) {
    if (_bytes.size() - _at < static_cast<size_t>(size)) return false;
    value = 0;
    for (int i = 0; i < size; ++i) value = value << 8 | static_cast<unsigned char>(_bytes[_at++]);
    return true;
  }
  const std::string& _bytes;
  size_t _at = 0;
};

bool SameAlias(const std::wstring& a, const std::wstring& b) { return EqualsNoCase(a, b); }

// A JKS keystore, from its published layout: magic 0xFEEDFEED, version 1 or 2, the entry count, then per entry
// a tag (1 key entry, 2 trusted certificate), the alias, an 8-byte date and the entry: a key entry holds the
// encrypted private key (length and bytes) and its certificate chain (count, then per certificate its type name
// in version 2, length and DER bytes), a trusted entry one certificate in the same form; a 20-byte digest ends
// the file. The digest needs the password and is not checked: nothing here trusts the date beyond showing it.
// The server certificate is the first certificate of the chain of the connector's key entry: the one under its
// key alias (JKS keeps aliases in lower case), else the first key entry.
void ReadJks(const std::string& bytes, const std::wstring& keyAlias, TCertificateExpiry& result) {
  TJksReader reader(bytes);
  uint32_t magic = 0, version = 0, count = 0;
  reader.U4(magic);
  if (!reader.U4(version) || !reader.U4(count)) {
    result.Problem = TKeystoreProblem::Truncated;
    return;
  }
  if (version != 1 && version != 2) {
    result.Problem = TKeystoreProblem::Damaged;
    return;
  }
  std::optional<std::string> chosen;
  for (uint32_t entry = 0; entry < count; ++entry) {
    uint32_t tag = 0, length = 0, chain = 0;
    std::string alias, type, der;
    if (!reader.U4(tag) || !reader.Utf(alias) || !reader.Skip(8)) {
      result.Problem = TKeystoreProblem::Truncated;
      return;
    }
    if (tag != 1 && tag != 2) {
      result.Problem = TKeystoreProblem::Damaged;
      return;
    }
    if (tag == 1 && (!reader.U4(length) || !reader.Skip(length) || !reader.U4(chain))) {
      result.Problem = TKeystoreProblem::Truncated;
      return;
    }
    const uint32_t certificates = tag == 1 ? chain : 1;
    for (uint32_t i = 0; i < certificates; ++i) {
      if ((version == 2 && !reader.Utf(type)) || !reader.U4(length) || !reader.Take(length, der)) {
        result.Problem = TKeystoreProblem::Truncated;
        return;
      }
      const bool wanted = tag == 1 && i == 0 && !chosen && (keyAlias.empty() || SameAlias(Utf8ToWide(alias), keyAlias));
      if (wanted) chosen = std::move(der);
    }
  }
  if (reader.Left() < 20) {
    result.Problem = TKeystoreProblem::Truncated;
    return;
  }
  if (reader.Left() > 20) {
    result.Problem = TKeystoreProblem::Damaged;
    return;
  }
  if (!chosen) {
    result.Problem = TKeystoreProblem::NoCertificate;
    return;
  }
  if (!CertificateValidUntil(*chosen, result.ValidUntil)) {
    result.Problem = TKeystoreProblem::Damaged;
    result.Error = GetLastError();
    return;
  }
  result.Problem = TKeystoreProblem::None;
}

// The length of the DER element at the start of `bytes` (tag and length octets included): nothing when its length
// octets are cut off (`cut` set) or are not a length DER allows, as the indefinite form (`cut` clear).
std::optional<uint64_t> DerElementSize(const std::string& bytes, bool& cut) {
  cut = bytes.size() < 2;
  if (cut) return std::nullopt;
  const unsigned first = static_cast<unsigned char>(bytes[1]);
  if (first < 0x80) return 2 + first;
  const unsigned octets = first & 0x7F;
  if (octets == 0 || octets > 4) return std::nullopt;
  cut = bytes.size() < 2 + octets;
  if (cut) return std::nullopt;
  uint64_t length = 0;
  for (unsigned i = 0; i < octets; ++i) length = length << 8 | static_cast<unsigned char>(bytes[2 + i]);
  return 2 + octets + length;
}

bool HasPrivateKey(PCCERT_CONTEXT cert) {
  DWORD size = 0;
  for (DWORD property : {CERT_KEY_PROV_INFO_PROP_ID, CERT_KEY_CONTEXT_PROP_ID, CERT_NCRYPT_KEY_HANDLE_PROP_ID})
    if (Crypt().GetCertificateContextProperty(cert, property, nullptr, &size)) return true;
  return false;
}

std::wstring FriendlyName(PCCERT_CONTEXT cert) {
  DWORD size = 0;
  if (!Crypt().GetCertificateContextProperty(cert, CERT_FRIENDLY_NAME_PROP_ID, nullptr, &size) || size < sizeof(wchar_t))
    return {};
  std::wstring name(size / sizeof(wchar_t), L'\0');
  if (!Crypt().GetCertificateContextProperty(cert, CERT_FRIENDLY_NAME_PROP_ID, name.data(), &size)) return {};
  name.resize(wcsnlen(name.c_str(), name.size()));
  return name;
}

// A PKCS12 keystore, through the system: the certificate that holds the private key (the one named by the key
// alias, PKCS12's friendly name, when the connector gives one). The keys are imported into memory only.
void ReadPkcs12(const std::string& bytes, const std::wstring& password, const std::wstring& keyAlias,
                TCertificateExpiry& result) {
  bool cut = false;
  std::optional<uint64_t> size = DerElementSize(bytes, cut);
  if (!size) {
    result.Problem = cut ? TKeystoreProblem::Truncated : TKeystoreProblem::OtherType;
    return;
  }
  if (*size > bytes.size()) {
    result.Problem = TKeystoreProblem::Truncated;
    return;
  }
  if (!Crypt().Loaded()) {
    result.Problem = TKeystoreProblem::Unreadable;
    result.Error = GetLastError();
    return;
  }
  std::string blobBytes = bytes.substr(0, static_cast<size_t>(*size));
  CRYPT_DATA_BLOB blob{static_cast<DWORD>(blobBytes.size()), reinterpret_cast<BYTE*>(blobBytes.data())};
  if (!Crypt().IsPFXBlob(&blob)) {
    result.Problem = TKeystoreProblem::OtherType;
    return;
  }
  SetLastError(0);
  TUniqueCertStore store(Crypt().ImportCertStore(&blob, password.c_str(), PKCS12_NO_PERSIST_KEY));
  if (!store) {
    const DWORD error = GetLastError();
    result.Error = error;
    // Windows gives ERROR_INVALID_PASSWORD when the password does not check against the keystore's MAC; Wine's
    // crypt32 sets no error at all then. Either way the connector's password does not open the keystore.
    result.Problem = error == ERROR_INVALID_PASSWORD || error == ERROR_SUCCESS ? TKeystoreProblem::WrongPassword
                                                                               : TKeystoreProblem::Damaged;
    return;
  }
  // A certificate whose key entry has no name (Wine's crypt32 names none) does not answer to an alias: with one
  // given, such a keystore shows no certificate rather than maybe another key entry's date.
  PCCERT_CONTEXT chosen = nullptr;
  for (PCCERT_CONTEXT cert = nullptr; (cert = Crypt().EnumCertificatesInStore(store.get(), cert)) != nullptr;) {
    if (!HasPrivateKey(cert)) continue;
    if (!keyAlias.empty() && !SameAlias(FriendlyName(cert), keyAlias)) continue;
    chosen = cert;  // ending the enumeration here leaves this context to the caller
    break;
  }
  TUniqueCertContext owner(chosen);
  if (!chosen) {
    result.Problem = TKeystoreProblem::NoCertificate;
    return;
  }
  const FILETIME notAfter = chosen->pCertInfo->NotAfter;
  result.ValidUntil = static_cast<uint64_t>(notAfter.dwHighDateTime) << 32 | notAfter.dwLowDateTime;
  result.Problem = TKeystoreProblem::None;
}

}  // namespace

TConnectorKeystore::~TConnectorKeystore() { Wipe(Password); }

bool CertificateValidUntil(const std::string& der, uint64_t& validUntil) {
  if (!Crypt().Loaded()) return false;
  TUniqueCertContext cert(Crypt().CreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                                                       reinterpret_cast<const BYTE*>(der.data()),
                                                       static_cast<DWORD>(der.size())));
  if (!cert) return false;
  const FILETIME notAfter = cert.get()->pCertInfo->NotAfter;
  validUntil = static_cast<uint64_t>(notAfter.dwHighDateTime) << 32 | notAfter.dwLowDateTime;
  return true;
}

TConnectorKeystore ReadConnectorKeystore(const std::wstring& serverXmlPath, const std::wstring& serverFolder) noexcept {
  TConnectorKeystore keystore;
  try {
    TXmlDocument document = TXmlDocument::LoadFile(serverXmlPath);
    const TXmlNode* service = document.Root.FirstChildElement(L"Service");
    if (!service) return keystore;
    const TXmlNode* secure = nullptr;
    for (const auto& node : service->Children)
      if (node.IsElement(L"Connector") && !IsAjp(node) && IsSecure(node)) secure = &node;
    if (!secure) return keystore;
    keystore.HttpsEnabled = true;
    std::optional<std::wstring> file, password, alias;
    if (const TXmlNode* certificate = NestedCertificate(*secure)) {
      file = certificate->Attribute(L"certificateKeystoreFile");
      password = certificate->Attribute(L"certificateKeystorePassword");
      alias = certificate->Attribute(L"certificateKeyAlias");
    } else {
      file = FirstAttribute(*secure, {L"certificateKeystoreFile", L"keystoreFile"});
      password = FirstAttribute(*secure, {L"certificateKeystorePassword", L"keystorePass"});
      alias = FirstAttribute(*secure, {L"certificateKeyAlias", L"keyAlias"});
    }
    keystore.File = file.value_or(L"");
    if (!keystore.File.empty()) keystore.Path = KeystorePath(keystore.File, serverFolder);
    keystore.Password = password.value_or(kDefaultPassword);
    if (password) Wipe(*password);
    keystore.KeyAlias = alias.value_or(L"");
  } catch (...) {
  }
  return keystore;
}

TCertificateExpiry ReadKeystoreExpiry(const TConnectorKeystore& keystore) noexcept {
  TCertificateExpiry result;
  result.HttpsEnabled = keystore.HttpsEnabled;
  result.File = keystore.File;
  if (!keystore.HttpsEnabled) return result;
  if (keystore.File.empty()) {
    result.Problem = TKeystoreProblem::NoKeystore;
    return result;
  }
  try {
    const DWORD attributes = GetFileAttributesW(keystore.Path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = GetLastError();
      const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME;
      result.Problem = missing ? TKeystoreProblem::Missing : TKeystoreProblem::Unreadable;
      result.Error = missing ? 0 : error;
      return result;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      result.Problem = TKeystoreProblem::Folder;
      return result;
    }
    TUniqueFile file(CreateFileW(keystore.Path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (!file || !GetFileSizeEx(file.get(), &size)) {
      result.Problem = TKeystoreProblem::Unreadable;
      result.Error = GetLastError();
      return result;
    }
    if (static_cast<uint64_t>(size.QuadPart) > kLargestKeystore) {
      result.Problem = TKeystoreProblem::OtherType;
      return result;
    }
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (!bytes.empty() && (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
                           read != bytes.size())) {
      result.Problem = TKeystoreProblem::Unreadable;
      result.Error = GetLastError();
      return result;
    }
    // The type by the file's own first bytes: Tomcat's keystoreType often disagrees with what the file is.
    TJksReader reader(bytes);
    uint32_t magic = 0;
    if (reader.U4(magic) && magic == kJksMagic) {
      result.Type = TKeystoreType::Jks;
      ReadJks(bytes, keystore.KeyAlias, result);
    } else if (!bytes.empty() && bytes[0] == 0x30) {
      result.Type = TKeystoreType::Pkcs12;
      ReadPkcs12(bytes, keystore.Password, keystore.KeyAlias, result);
      if (result.Problem == TKeystoreProblem::OtherType) result.Type = TKeystoreType::Unknown;
    } else {
      // An empty file, or the first bytes of a JKS keystore and no more, is a keystore cut short.
      const std::string magicBytes = "\xFE\xED\xFE\xED";
      result.Problem = bytes.size() < 4 && magicBytes.compare(0, bytes.size(), bytes) == 0 ? TKeystoreProblem::Truncated
                                                                                           : TKeystoreProblem::OtherType;
    }
  } catch (...) {
    result.Problem = TKeystoreProblem::Damaged;
  }
  if (result.Problem != TKeystoreProblem::None) result.ValidUntil = 0;
  return result;
}

TCertificateExpiry ReadServerCertificate(const std::wstring& managerFolder) noexcept {
  TConnectorKeystore keystore =
      ReadConnectorKeystore(managerFolder + InstallContract::kServerXml, managerFolder + InstallContract::kServerBaseFolder);
  return ReadKeystoreExpiry(keystore);
}
