#pragma once
// The web connectors of the server's Tomcat configuration (tomcat\conf\server.xml): reading the HTTP and HTTPS
// ports into a record, writing changed ports back, and the checks the settings dialog runs on the port fields.
#include <string>
#include <string_view>

struct TJavaPortInfo {
  bool HttpEnabled = true;
  int HttpPort = 8081;
  bool HttpsEnabled = false;
  int HttpsPort = 8443;

  bool operator==(const TJavaPortInfo&) const = default;
};

// The manager's own folder with "..\tomcat\conf\server.xml" appended, as built (not normalised).
std::wstring ServerXmlPath();

// Reads the connector record from server.xml. Never raises: whatever cannot be read keeps its default, and a
// failure part way through keeps the values read before it.
TJavaPortInfo ReadJavaPort() noexcept;
TJavaPortInfo ReadJavaPort(const std::wstring& serverXmlPath) noexcept;

// Writes the port texts (already checked, written as given) into server.xml: the first connector that is neither
// AJP nor secure gets the web port; with HTTPS on, the first secure connector that is not AJP (whatever its
// "protocol") gets the secure port, or a new one is inserted (as the Service's second child node); with HTTPS
// off, that connector and no other is deleted. A save after which two connectors of the Service would listen on
// one port that they did not share before (the web port of one connector read from another, a port of the AJP
// connector) is refused, since the server would then not start.
// Only the bytes of what changed change, in the file's own encoding. Raises TError on any failure (among them a
// file in an encoding that cannot be written back, or a value its encoding cannot hold), and then leaves the file
// as it was.
void WriteJavaPort(const std::wstring& webServerPort, bool httpsEnabled, const std::wstring& httpsPort);
void WriteJavaPort(const std::wstring& serverXmlPath, const std::wstring& webServerPort, bool httpsEnabled,
                   const std::wstring& httpsPort);

// The field a failed connector check points at.
enum class TConnectorField { None, EditWebServerPort, EditHttpsPort };

struct TConnectorCheck {
  TConnectorField Field = TConnectorField::None;  // None when every check passed
  const wchar_t* MessageKey = nullptr;            // string-table key of the message
  const wchar_t* DefaultMessage = nullptr;        // its built-in English text

  bool Passed() const { return Field == TConnectorField::None; }
};

// The dialog's connector checks, in order: the web port, then (only while HTTPS is checked) the secure port and
// that the two differ. A port is an integer from 1 to 65535. Gives the first failure.
TConnectorCheck CheckConnectorPorts(const std::wstring& webServerPort, bool httpsEnabled, const std::wstring& httpsPort);
