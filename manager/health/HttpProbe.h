#pragma once
// The check whether the server answers: one GET of its start page over loopback with WinHTTP, within a time limit.
// Run on the status monitor's thread only: it blocks for up to its limit.
#include <windows.h>

#include <optional>
#include <string>

#include "connector/JavaPort.h"
#include "model/ServerHealth.h"

// Where the probe goes: always 127.0.0.1, the port and scheme from the connector record, the path from the start
// page's address.
struct TProbeTarget {
  int Port = 0;
  bool Secure = false;
  std::wstring Path = L"/";
  bool operator==(const TProbeTarget&) const = default;
};

// The start page's address template filled (StartPageAddress) with the HTTP port, or, without an HTTP connector,
// the HTTPS one; its path (from the first "/" after the host, "/" when there is none) is kept, its host is not.
// Nothing when the record has no connector to probe.
std::optional<TProbeTarget> ProbeTargetOf(const std::wstring& addressTemplate, const TJavaPortInfo& javaPort);

// Requests the target and waits for the answer's headers, at most `limitMs` for each step (connecting, sending,
// receiving). Redirects are not followed (a redirect is an answer, and its address may lie off this machine);
// over HTTPS whatever certificate the server presents is accepted. Never raises.
TProbeResult ProbeServer(const TProbeTarget& target, DWORD limitMs);
