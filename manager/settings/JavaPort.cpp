/*
 * Reads and rewrites the HTTP and HTTPS connector ports of the server's server.xml through a DOM
 * loaded inside a COM scope. Both directions look only at Connector elements that are direct
 * children of the document element's first Service, and both skip AJP connectors. Reading never
 * throws and returns whatever it collected before a failure. Writing throws on failure and saves
 * the whole document: it sets the first non-AJP connector's port, then updates, creates or removes
 * the managed secure connector, copying its neighbours' indentation. CheckConnectorPorts validates
 * the user's text before a write.
 */
#include "JavaPort.h"

#include <windows.h>

#include <climits>
#include <optional>
#include <vector>

#include "Errors.h"
#include "TextEncoding.h"
#include "XmlDom.h"

namespace {

const wchar_t kConnector[] = L"Connector";

// Tomcat's AJP connectors ("AJP/1.3") are never touched.
bool IsAjp(const TXmlNode& connector) {
  auto protocol = connector.Attribute(L"protocol");
  // The length check keeps substr in range: "AJP/1.3" matches, while "AJ" or a missing attribute
  // does not.
  return protocol && protocol->size() >= 4 && EqualsNoCase(std::wstring_view(*protocol).substr(0, 4), L"ajp/");
}

bool IsSecure(const TXmlNode& connector) {
  auto secure = connector.Attribute(L"secure");
  return secure && EqualsNoCase(*secure, L"true");
}

bool IsConnector(const TXmlNode& node) { return node.IsElement() && node.Name() == kConnector; }

int PortOf(const TXmlNode& connector) {
  auto port = connector.Attribute(L"port");
  int value = 0;
  // A missing or non-numeric port throws, and ReadJavaPort turns that into an early end of
  // reading.
  if (!port || !TryParseInteger(*port, value)) throw TError(L"A connector has no numeric port");
  return value;
}

// A snapshot of the children taken before any edit, so indices keep referring to the Service as it
// was loaded.
std::vector<TXmlNode> Children(const TXmlNode& parent) {
  std::vector<TXmlNode> children;
  long count = parent.ChildCount();
  children.reserve(static_cast<size_t>(count));
  for (long i = 0; i < count; ++i) children.push_back(parent.Child(i));
  return children;
}

TXmlNode FindService(const TXmlDocument& document, const std::wstring& path) {
  // Only the first Service is used; any later Service elements are ignored.
  auto service = document.DocumentElement().FirstChildElement(L"Service");
  if (!service) throw TError(L"'" + path + L"' has no Service element");
  return *service;
}

// The secure connector the manager owns: the first one without a "protocol" attribute.
std::optional<TXmlNode> FindManagedSecureConnector(const std::vector<TXmlNode>& children) {
  // A secure connector that names a protocol is never updated or removed here. With HTTPS enabled,
  // a new managed connector is then added beside it.
  for (const auto& child : children)
    if (IsConnector(child) && !child.Attribute(L"protocol") && IsSecure(child)) return child;
  return std::nullopt;
}

// Inserts the connector as the Service's child node 1, counting every node but the whitespace that indents them
// (so a connector, a comment, ... gets it between the two), with the indentation its neighbours have.
void InsertSecondChild(const TXmlDocument& document, TXmlNode& service, const TXmlNode& connector,
                       const std::vector<TXmlNode>& children, const std::wstring& path) {
  // Indices into children of every node that is not whitespace, e.g. elements and comments.
  std::vector<size_t> counted;
  for (size_t i = 0; i < children.size(); ++i)
    if (!children[i].IsWhitespace()) counted.push_back(i);
  // A Service with only whitespace inside aborts the write before anything is saved.
  if (counted.empty()) throw TError(L"The Service element of '" + path + L"' has no child nodes to place a connector after");

  // The whitespace node directly before a child, if there is one, is the indentation copied for
  // the new connector.
  auto whitespaceBefore = [&](size_t index) -> std::optional<std::wstring> {
    if (index > 0 && children[index - 1].IsWhitespace()) return children[index - 1].Value();
    return std::nullopt;
  };

  // Example: with [wsA, Connector, wsB, comment, wsC], counted is {1,3} and second is 3. The
  // result is wsA, Connector, wsB, new, copy of wsB, comment, wsC.
  if (counted.size() >= 2) {
    // first, indent, [connector, indent copy,] second
    size_t second = counted[1];
    service.InsertBefore(connector, children[second]);
    if (auto indent = whitespaceBefore(second)) service.InsertBefore(document.CreateText(*indent), children[second]);
  } else {
    // first, [indent of first, connector,] whatever closes the Service
    size_t first = counted[0];
    std::optional<TXmlNode> after;
    if (first + 1 < children.size()) after = children[first + 1];
    // The connector goes in first: a text node inserted next to another may be merged with it.
    service.InsertBefore(connector, after);
    if (auto indent = whitespaceBefore(first)) service.InsertBefore(document.CreateText(*indent), connector);
  }
}

// Removes the connector with the indentation in front of it, so that its line goes with it.
void RemoveWithIndent(TXmlNode& service, const TXmlNode& connector) {
  auto previous = connector.PreviousSibling();
  // Only the single whitespace node directly before the connector goes; whitespace after it stays.
  if (previous && previous->IsWhitespace()) service.RemoveChild(*previous);
  service.RemoveChild(connector);
}

}  // namespace

// Accepts an optional sign followed by decimal digits only, with no blanks. The running value is
// capped at INT_MAX + 1, so "-2147483648" parses, while "2147483648" fails at the range check and
// longer strings stop before overflowing. value is written only on success.
bool TryParseInteger(std::wstring_view text, int& value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  // An empty string or a lone sign is rejected.
  if (i == text.size()) return false;
  long long result = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < L'0' || text[i] > L'9') return false;
    result = result * 10 + (text[i] - L'0');
    if (result > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (negative) result = -result;
  if (result < INT_MIN || result > INT_MAX) return false;
  value = static_cast<int>(result);
  return true;
}

std::wstring ServerXmlPath() {
  // GetModuleFileNameW returns the full buffer size when it truncates, so the buffer doubles until
  // the length fits below it.
  std::wstring module(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size()));
    // If the module path cannot be read, the relative path resolves against the current folder.
    if (length == 0) return L"..\\tomcat\\conf\\server.xml";
    if (length < module.size()) {
      module.resize(length);
      break;
    }
    module.resize(module.size() * 2);
  }
  // "C:\app\manager.exe" gives "C:\app\..\tomcat\conf\server.xml"; the ".." is left for the file
  // system to resolve.
  return module.substr(0, module.find_last_of(L'\\') + 1) + L"..\\tomcat\\conf\\server.xml";
}

TJavaPortInfo ReadJavaPort() noexcept {
  try {
    return ReadJavaPort(ServerXmlPath());
  } catch (...) {
    return {};
  }
}

TJavaPortInfo ReadJavaPort(const std::wstring& serverXmlPath) noexcept {
  TJavaPortInfo info;
  try {
    TComScope com;
    TXmlDocument document = TXmlDocument::LoadFile(serverXmlPath);
    TXmlNode service = FindService(document, serverXmlPath);
    long count = service.ChildCount();
    for (long i = 0; i < count; ++i) {
      TXmlNode node = service.Child(i);
      // Only direct children are examined, so connectors nested deeper are never read.
      if (!IsConnector(node) || IsAjp(node)) continue;
      // Later connectors overwrite earlier ones; a bad port ends the reading with what was read so far.
      if (IsSecure(node)) {
        info.HttpsEnabled = true;
        info.HttpsPort = PortOf(node);
      } else {
        info.HttpEnabled = true;
        info.HttpPort = PortOf(node);
      }
    }
  } catch (...) {
  }
  return info;
}

void WriteJavaPort(const std::wstring& webServerPort, bool httpsEnabled, const std::wstring& httpsPort) {
  WriteJavaPort(ServerXmlPath(), webServerPort, httpsEnabled, httpsPort);
}

void WriteJavaPort(const std::wstring& serverXmlPath, const std::wstring& webServerPort, bool httpsEnabled,
                   const std::wstring& httpsPort) {
  // com is declared before document, so it is destroyed after it; COM stays initialised for the
  // document's whole life.
  TComScope com;
  TXmlDocument document = TXmlDocument::LoadFile(serverXmlPath);
  TXmlNode service = FindService(document, serverXmlPath);
  std::vector<TXmlNode> children = Children(service);

  // The web port goes to the first connector that is not AJP, secure or not.
  for (auto& child : children) {
    if (IsConnector(child) && !IsAjp(child)) {
      child.SetAttribute(L"port", webServerPort);
      break;
    }
  }

  // Looked up in the snapshot; the port change above does not affect which connector is found.
  auto secure = FindManagedSecureConnector(children);
  if (httpsEnabled) {
    if (secure) {
      secure->SetAttribute(L"port", httpsPort);
    } else {
      TXmlNode connector = document.CreateElement(kConnector);
      const std::pair<const wchar_t*, std::wstring> attributes[] = {
          {L"port", httpsPort},
          {L"maxHttpHeaderSize", L"8192"},
          {L"maxThreads", L"150"},
          {L"scheme", L"https"},
          {L"secure", L"true"},
          {L"clientAuth", L"false"},
          {L"keystoreFile", L"./.keystore"},
          {L"sslProtocol", L"TLS"},
          {L"SSLEnabled", L"true"},
          {L"sslEnabledProtocols", L"TLSv1,TLSv1.1,TLSv1.2"},
          {L"URIEncoding", L"ISO-8859-1"},
      };
      for (const auto& [name, value] : attributes) connector.SetAttribute(name, value);
      // children still describes the Service as loaded, and InsertSecondChild takes its positions
      // from it.
      InsertSecondChild(document, service, connector, children, serverXmlPath);
    }
  } else if (secure) {
    RemoveWithIndent(service, *secure);
  }

  // A throw before this line leaves the file on disk unchanged.
  document.SaveFile(serverXmlPath);
}

TConnectorCheck CheckConnectorPorts(const std::wstring& webServerPort, bool httpsEnabled, const std::wstring& httpsPort) {
  // A port must parse and lie in 1..65535, so "0", "65536" and " 80" all fail.
  auto isPort = [](const std::wstring& text, int& port) { return TryParseInteger(text, port) && port >= 1 && port <= 65535; };
  int web = 0, secure = 0;
  if (!isPort(webServerPort, web))
    return {TConnectorField::EditWebServerPort, L"res_error_web_server_port_error",
            L"Web server port must be an integer between 1 and 65536"};
  // With HTTPS off, the HTTPS text is not checked at all.
  if (!httpsEnabled) return {};
  if (!isPort(httpsPort, secure))
    return {TConnectorField::EditHttpsPort, L"res_error_https_port_error",
            L"Secure HTTP port must be an integer between 1 and 65536"};
  // The comparison uses parsed values, so "080" and "80" count as the same port.
  if (web == secure)
    return {TConnectorField::EditHttpsPort, L"res_error_equal_port", L"HTTP and Secure HTTP ports must be different"};
  return {};
}
