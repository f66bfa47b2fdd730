/*
 * Reads the system's TCP listener tables into rows of port and process id, and turns them into a
 * line naming what holds one of the server's ports. ReadTcpListeners appends the IPv4 and IPv6
 * rows to one list. ServerPortInUseLine passes that list, the server's ports, ProcessImageName and
 * the two string-table templates to PortInUseLine, which makes the choice without touching the
 * system.
 */
#include "app/PortHolder.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <tcpmib.h>

#include <algorithm>

#include "Handles.h"
#include "SystemLibrary.h"
#include "localisation/ResourceStrings.h"
#include "localisation/TextFormat.h"

namespace {

// One listener table of an address family; false when the system refuses it.
template <typename Table>
bool ReadListenerTable(ULONG family, std::vector<TTcpListener>& listeners) {
  // iphlpapi.dll is not one of the DLLs the system always takes from its own folder: loaded from there by hand.
  static auto* getTable = SystemFunction<decltype(GetExtendedTcpTable)>(L"iphlpapi.dll", "GetExtendedTcpTable");
  // The function is looked up once, in the static; when the library or export is missing, every
  // call gives false.
  if (!getTable) return false;
  std::vector<unsigned char> buffer(16 * 1024);
  // Up to four tries: each size refusal resizes to the size the system reported plus 1024 bytes,
  // and a table still outgrowing the buffer after four tries gives false.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD size = static_cast<DWORD>(buffer.size());
    DWORD error = getTable(buffer.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0);
    if (error == ERROR_INSUFFICIENT_BUFFER) {
      buffer.resize(size + 1024);  // the table may grow between the two calls
      continue;
    }
    if (error != NO_ERROR) return false;
    // The Table type gives the family's row layout, since IPv4 and IPv6 rows differ.
    const auto* table = reinterpret_cast<const Table*>(buffer.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      const auto& row = table->table[i];
      // dwLocalPort holds the port in network byte order in its low 16 bits; ntohs gives the plain
      // port number.
      listeners.push_back({ntohs(static_cast<u_short>(row.dwLocalPort)), row.dwOwningPid});
    }
    return true;
  }
  return false;
}

}  // namespace

bool ReadTcpListeners(std::vector<TTcpListener>& listeners) {
  // The IPv6 table is read even when the IPv4 one fails; rows of both are appended to `listeners`,
  // which is not cleared first.
  bool v4 = ReadListenerTable<MIB_TCPTABLE_OWNER_PID>(AF_INET, listeners);
  bool v6 = ReadListenerTable<MIB_TCP6TABLE_OWNER_PID>(AF_INET6, listeners);
  return v4 || v6;
}

std::wstring ProcessImageName(DWORD processId) {
  // Id 0 is the "owner not named" mark of TTcpListener, so it gets no name.
  if (processId == 0) return {};
  TUniqueHandleNull process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  if (!process) return {};
  wchar_t path[MAX_PATH * 2];
  DWORD size = static_cast<DWORD>(std::size(path));
  if (!QueryFullProcessImageNameW(process.get(), 0, path, &size)) return {};
  std::wstring image(path, size);
  // With no separator, npos + 1 wraps to 0 and the whole string stays; "C:\srv\httpd.exe" gives
  // "httpd.exe".
  return image.substr(image.find_last_of(L"\\/") + 1);
}

std::wstring PortInUseLine(const std::vector<TTcpListener>& listeners, const std::vector<int>& ports,
                           const std::function<std::wstring(DWORD)>& imageName, const std::wstring& heldBy,
                           const std::wstring& heldByOther) {
  for (int port : ports) {
    // The count only decides whether the port is held, and the order of `ports` decides which port
    // wins: with {8080, 8443} and only 8443 held, the line is about 8443.
    auto holders = std::count_if(listeners.begin(), listeners.end(), [&](const auto& l) { return l.Port == port; });
    if (holders == 0) continue;
    // Any listener whose owner can be named names the port's holder.
    for (const auto& listener : listeners) {
      if (listener.Port != port) continue;
      std::wstring image = imageName(listener.ProcessId);
      if (!image.empty())
        return FormatText(heldBy, {std::to_wstring(port), image, std::to_wstring(listener.ProcessId)});
    }
    // Reached when no holder of the port can be named (id 0, ended or not openable).
    return FormatText(heldByOther, {std::to_wstring(port)});
  }
  return {};
}

std::vector<int> ServerPorts(const TJavaPortInfo& javaPort) {
  std::vector<int> ports;
  if (javaPort.HttpEnabled) ports.push_back(javaPort.HttpPort);
  // An HTTPS port equal to the HTTP port is listed once.
  if (javaPort.HttpsEnabled && javaPort.HttpsPort != javaPort.HttpPort) ports.push_back(javaPort.HttpsPort);
  return ports;
}

std::wstring ServerPortInUseLine(const TJavaPortInfo& javaPort) {
  std::vector<TTcpListener> listeners;
  // Unreadable tables give the same empty line as free ports.
  if (!ReadTcpListeners(listeners)) return {};
  auto& strings = ResourceStrings();
  return PortInUseLine(listeners, ServerPorts(javaPort), ProcessImageName,
                       strings.GetString(L"res_port_in_use_by", L"Port %d is in use by %s (process %d)."),
                       strings.GetString(L"res_port_in_use", L"Port %d is in use by another program."));
}
