#pragma once
// Why the server may not start: another program listening on one of its ports. The line that names it is chosen
// by a plain function over a listener table, so it can be tested with any rows; the table itself comes from the
// system's TCP listener tables (IPv4 and IPv6) with their owning process ids.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "connector/JavaPort.h"

struct TTcpListener {
  int Port = 0;
  DWORD ProcessId = 0;  // 0 when the system does not name the owner
};

// The listening sockets of both address families. False when neither table can be read.
bool ReadTcpListeners(std::vector<TTcpListener>& listeners);

// The image name of a process ("httpd.exe"); empty when it has ended or cannot be opened.
std::wstring ProcessImageName(DWORD processId);

// The line for the first of `ports` that a listener holds: `heldBy` ("Port %d is in use by %s (process %d).")
// with the port, the owner's image name and its process id when `imageName` names the owner, else `heldByOther`
// ("Port %d is in use by another program.") with the port. Empty when no port is held. The templates come from
// the string table, so only their conversions in order are filled and nothing else in them is interpreted.
std::wstring PortInUseLine(const std::vector<TTcpListener>& listeners, const std::vector<int>& ports,
                           const std::function<std::wstring(DWORD)>& imageName, const std::wstring& heldBy,
                           const std::wstring& heldByOther);

// The ports the server listens on by its connector record: HTTP when enabled, HTTPS when enabled.
std::vector<int> ServerPorts(const TJavaPortInfo& javaPort);

// The line for the server's ports from the system's tables and the string table; empty when the ports are free
// or cannot be checked. Reads system tables: call it on a worker, not on the interface thread.
std::wstring ServerPortInUseLine(const TJavaPortInfo& javaPort);
