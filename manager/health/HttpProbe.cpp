/*
 * Picks where to probe and sends one GET over loopback with WinHTTP. ProbeTargetOf takes the HTTP
 * port when it is in range, otherwise the HTTPS port, and keeps only the path of the filled
 * start-page address. ProbeServer opens the session, the connection and the request in turn, each
 * closed by TUniqueInternet when the function returns. Any failing step becomes a result that
 * carries its error and the time spent so far.
 */
#include "health/HttpProbe.h"

#include <winhttp.h>

#include "Handles.h"
#include "app/StartPage.h"

namespace {

struct TCloseInternet {
  // WinHTTP handles are released with WinHttpCloseHandle, not CloseHandle.
  void operator()(HINTERNET h) const noexcept { WinHttpCloseHandle(h); }
};
using TUniqueInternet = TUniqueHandle<HINTERNET, nullptr, TCloseInternet>;

}  // namespace

std::optional<TProbeTarget> ProbeTargetOf(const std::wstring& addressTemplate, const TJavaPortInfo& javaPort) {
  TJavaPortInfo probed = javaPort;
  TProbeTarget target;
  // Ports must lie between 1 and 65535. For example, an HTTP port of 70000 falls through to HTTPS,
  // and without a valid HTTPS port there is no target.
  if (javaPort.HttpEnabled && javaPort.HttpPort > 0 && javaPort.HttpPort < 65536) {
    // Only the copy handed to StartPageAddress loses HTTPS; the caller's record is left as it was.
    probed.HttpsEnabled = false;
    target.Port = javaPort.HttpPort;
  } else if (javaPort.HttpsEnabled && javaPort.HttpsPort > 0 && javaPort.HttpsPort < 65536) {
    target.Port = javaPort.HttpsPort;
    target.Secure = true;
  } else {
    return std::nullopt;
  }
  const std::wstring address = StartPageAddress(addressTemplate, probed);
  const size_t scheme = address.find(L"://");
  const size_t hostStart = scheme == std::wstring::npos ? 0 : scheme + 3;
  const size_t path = address.find(L'/', hostStart);
  if (path != std::wstring::npos) target.Path = address.substr(path);
  return target;
}

TProbeResult ProbeServer(const TProbeTarget& target, DWORD limitMs) {
  TProbeResult result;
  const ULONGLONG started = GetTickCount64();
  auto fail = [&](DWORD error) {
    // A step that fails without a last error still reports a non-zero one, so a non-zero Error
    // always marks a failed probe.
    result.Error = error ? error : ERROR_WINHTTP_INTERNAL_ERROR;
    result.LatencyMs = static_cast<DWORD>(GetTickCount64() - started);
    return result;
  };
  const int limit = static_cast<int>(limitMs);
  TUniqueInternet session(
      WinHttpOpen(L"OtManager", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  // The same limit applies to name resolution, connecting, sending and receiving.
  if (!session || !WinHttpSetTimeouts(session.get(), limit, limit, limit, limit)) return fail(GetLastError());
  TUniqueInternet connection(WinHttpConnect(session.get(), L"127.0.0.1", static_cast<INTERNET_PORT>(target.Port), 0));
  if (!connection) return fail(GetLastError());
  TUniqueInternet request(WinHttpOpenRequest(connection.get(), L"GET", target.Path.c_str(), nullptr,
                                             WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                             target.Secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request) return fail(GetLastError());
  // The wait for the answer's headers has a limit of its own, which the session's timeouts leave unbounded.
  DWORD responseLimit = limitMs;
  WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseLimit, sizeof responseLimit);
  // One request per probe: redirects are not followed, no connection is kept for reuse and no
  // cookies are stored.
  DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_KEEP_ALIVE | WINHTTP_DISABLE_COOKIES;
  WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
  if (target.Secure) {
    // On loopback the question is whether the server answers, not who it is.
    DWORD security = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                     SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_SECURITY_FLAGS, &security, sizeof security);
  }
  if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
    return fail(GetLastError());
  if (!WinHttpReceiveResponse(request.get(), nullptr)) return fail(GetLastError());
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    return fail(GetLastError());
  result.LatencyMs = static_cast<DWORD>(GetTickCount64() - started);
  result.StatusCode = status;
  // A status line without a valid code is no answer.
  result.Answered = status >= 100 && status < 500;
  return result;
}
