#include "connector/JavaPort.h"

#include <windows.h>

#include <climits>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "ByteSplice.h"
#include "Errors.h"
#include "FileUtils.h"
#include "InstallContract.h"
#include "ParseInteger.h"
#include "TextEncoding.h"
#include "XmlTree.h"

namespace {

const wchar_t kConnector[] = L"Connector";

// Tomcat's AJP connectors ("AJP/1.3") are never touched.
bool IsAjp(const TXmlNode& connector) {
  auto protocol = connector.Attribute(L"protocol");
  return protocol && protocol->size() >= 4 && EqualsNoCase(std::wstring_view(*protocol).substr(0, 4), L"ajp/");
}

bool IsSecure(const TXmlNode& connector) {
  auto secure = connector.Attribute(L"secure");
  return secure && EqualsNoCase(*secure, L"true");
}

int PortOf(const TXmlNode& connector) {
  auto port = connector.Attribute(L"port");
  int value = 0;
  if (!port || !TryParseInteger(*port, value)) throw TError(L"A connector has no numeric port");
  return value;
}

const TXmlNode& FindService(const TXmlDocument& document, const std::wstring& path) {
  const TXmlNode* service = document.Root.FirstChildElement(L"Service");
  if (!service) throw TError(L"'" + path + L"' has no Service element");
  return *service;
}

// The first connector of the kind the reading tells apart: not AJP, and secure or not. The save looks for
// connectors as the reading does, so that saving what was read finds the connectors it came from: the secure
// connector whatever its protocol (Tomcat's own SSL connectors name one), and the web port never in a secure
// connector. Otherwise an unchanged save would add a second secure connector on the same port, or put the web
// port into the secure connector, and the server would not start.
const TXmlNode* FindConnector(const TXmlNode& service, bool secure) {
  for (const auto& child : service.Children)
    if (child.IsElement(kConnector) && !IsAjp(child) && IsSecure(child) == secure) return &child;
  return nullptr;
}

// The secure connector the manager adds, its attributes in this order.
std::wstring NewSecureConnector(const std::wstring& httpsPort) {
  return L"<Connector port=\"" + EscapeAttributeValue(httpsPort) +
         L"\" maxHttpHeaderSize=\"8192\" maxThreads=\"150\" scheme=\"https\" secure=\"true\" clientAuth=\"false\""
         L" keystoreFile=\"./.keystore\" sslProtocol=\"TLS\" SSLEnabled=\"true\" sslEnabledProtocols=\"TLSv1.2,TLSv1.3\""
         L" URIEncoding=\"ISO-8859-1\"/>";
}

// Inserts the connector as the Service's child node 1, counting every node but the whitespace that indents
// them: right after child node 0, behind a copy of the indentation in front of that child.
void InsertAfterFirstChild(TByteSplice& splice, const TXmlDocument& document, const TXmlNode& service,
                           const std::wstring& connector, const std::wstring& path) {
  std::vector<const TXmlNode*> counted = service.CountedChildren();
  if (counted.empty()) throw TError(L"The Service element of '" + path + L"' has no child nodes to place a connector after");
  const TXmlNode& first = *counted.front();
  size_t indentBegin = splice.WhitespaceBefore(first.Range.Begin);
  std::string indent = document.Bytes.substr(indentBegin, first.Range.Begin - indentBegin);
  splice.Insert(first.Range.End, indent + EncodeText(connector, splice.Encoding()));
}

// The numeric ports of the Service's connectors, each connector's port replaced by the one it gets (`ports`: a
// connector missing there keeps its own, a null one is deleted), and `added` when it is not null.
std::multiset<int> PortsOf(const TXmlNode& service, const std::map<const TXmlNode*, const std::wstring*>& ports,
                           const std::wstring* added) {
  std::multiset<int> result;
  auto add = [&result](const std::wstring& text) {
    int value = 0;
    if (TryParseInteger(text, value)) result.insert(value);
  };
  for (const auto& child : service.Children) {
    if (!child.IsElement(kConnector)) continue;
    auto given = ports.find(&child);
    if (given == ports.end()) {
      if (auto port = child.Attribute(L"port")) add(*port);
    } else if (given->second) {
      add(*given->second);
    }
  }
  if (added) add(*added);
  return result;
}

// A port that more connectors of the Service would listen on after the edit than before, when that is more than
// one (a web port read from one plain connector and written into another, the AJP connector's port): the server
// would not start. 0 when there is none.
int NewlySharedPort(const TXmlNode& service, const std::map<const TXmlNode*, const std::wstring*>& ports,
                    const std::wstring* added) {
  std::multiset<int> before = PortsOf(service, {}, nullptr), after = PortsOf(service, ports, added);
  for (int port : after)
    if (after.count(port) > 1 && after.count(port) > before.count(port)) return port;
  return 0;
}

// The edited bytes of the file: only the changed port values, the inserted connector or the removed one (with
// the whitespace in front of it) differ from the file's bytes.
std::string EditedServerXml(const TXmlDocument& document, const std::wstring& path, const std::wstring& webServerPort,
                            bool httpsEnabled, const std::wstring& httpsPort) {
  const TXmlNode& service = FindService(document, path);
  TByteSplice splice(document.Bytes, document.WritableEncoding(path));
  const TXmlNode* web = FindConnector(service, false);
  const TXmlNode* secure = FindConnector(service, true);

  std::map<const TXmlNode*, const std::wstring*> ports;
  if (web) ports[web] = &webServerPort;
  if (secure) ports[secure] = httpsEnabled ? &httpsPort : nullptr;
  if (int shared = NewlySharedPort(service, ports, httpsEnabled && !secure ? &httpsPort : nullptr))
    throw TError(L"'" + path + L"' was left as it was: two connectors would listen on port " + std::to_wstring(shared));

  if (web) splice.SetAttribute(web->StartTag, L"port", webServerPort);
  if (httpsEnabled) {
    if (secure)
      splice.SetAttribute(secure->StartTag, L"port", httpsPort);
    else
      InsertAfterFirstChild(splice, document, service, NewSecureConnector(httpsPort), path);
  } else if (secure) {
    splice.RemoveWithLeadingWhitespace(secure->Range);
  }
  return splice.Result();
}

}  // namespace

std::wstring ServerXmlPath() { return JoinPath(ExecutableFolder(), InstallContract::kServerXml); }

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
    // The whole file is parsed first: a file that is not well-formed anywhere gives the defaults.
    TXmlDocument document = TXmlDocument::LoadFile(serverXmlPath);
    for (const auto& node : FindService(document, serverXmlPath).Children) {
      if (!node.IsElement(kConnector) || IsAjp(node)) continue;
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
  TXmlDocument document = TXmlDocument::LoadFile(serverXmlPath);
  std::string edited;
  try {
    edited = EditedServerXml(document, serverXmlPath, webServerPort, httpsEnabled, httpsPort);
  } catch (const TError& e) {
    // A value the file's encoding cannot hold names no file of its own.
    if (e.Message().find(serverXmlPath) != std::wstring::npos) throw;
    throw TError(L"'" + serverXmlPath + L"' was left as it was: " + e.Message());
  }
  ReplaceFileContents(serverXmlPath, edited);
}

TConnectorCheck CheckConnectorPorts(const std::wstring& webServerPort, bool httpsEnabled, const std::wstring& httpsPort) {
  auto isPort = [](const std::wstring& text, int& port) { return TryParseInteger(text, port) && port >= 1 && port <= 65535; };
  int web = 0, secure = 0;
  if (!isPort(webServerPort, web))
    return {TConnectorField::EditWebServerPort, L"res_error_web_server_port_error",
            L"Web server port must be an integer between 1 and 65536"};
  if (!httpsEnabled) return {};
  if (!isPort(httpsPort, secure))
    return {TConnectorField::EditHttpsPort, L"res_error_https_port_error",
            L"Secure HTTP port must be an integer between 1 and 65536"};
  if (web == secure)
    return {TConnectorField::EditHttpsPort, L"res_error_equal_port", L"HTTP and Secure HTTP ports must be different"};
  return {};
}
