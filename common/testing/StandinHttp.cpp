/*
 * Serves fixed HTTP answers on a loopback port for tests. The constructor binds and listens, then
 * starts a thread running Serve, which accepts one connection at a time and hands it to Answer.
 * Answer reads the request, counts it and replies according to the mode, which SetMode may change
 * from another thread. Silent-mode connections stay open and unanswered in _held until the
 * destructor closes them. The destructor sets _stop, then connects to its own port so the blocked
 * accept returns and the thread ends before any socket is closed.
 */
#include "StandinHttp.h"

#include <ws2tcpip.h>

#include <string>

#include "Errors.h"

namespace {

// Loops because send may take fewer bytes than asked; stops quietly at the first error or closed
// connection, so a client that went away gets a partial answer.
void SendAll(SOCKET client, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    int n = send(client, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

// Each header in `headers` must end in CRLF. Content-Length is the body's byte count (0 for an
// empty body), and Connection: close tells the client the connection ends after this answer.
std::string Response(const char* status, const std::string& headers, const std::string& body) {
  return std::string("HTTP/1.1 ") + status + "\r\n" + headers + "Content-Type: text/html\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

// On an unknown text it returns false and leaves `mode` as it was.
bool ParseHttpStandinMode(const std::wstring& text, THttpStandinMode& mode) {
  if (text == L"answer") mode = THttpStandinMode::Answer;
  else if (text == L"silent") mode = THttpStandinMode::Silent;
  else if (text == L"503") mode = THttpStandinMode::Unavailable;
  else if (text == L"garbage") mode = THttpStandinMode::Garbage;
  else if (text == L"redirect") mode = THttpStandinMode::Redirect;
  else return false;
  return true;
}

TStandinHttpServer::TStandinHttpServer(THttpStandinMode mode, unsigned short port) : _mode(mode) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw TError(L"WSAStartup failed", L"WSAStartup", 0);
  _listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  int length = sizeof address;
  // Stops at the first failing step; with `port` 0, getsockname reads back the port the system
  // picked.
  if (_listener == INVALID_SOCKET || bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(_listener, 16) != 0 || getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // The error code is taken first, since closesocket and WSACleanup below may change it.
    const DWORD error = static_cast<DWORD>(WSAGetLastError());
    if (_listener != INVALID_SOCKET) closesocket(_listener);
    WSACleanup();
    throw TError(L"The stand-in web server cannot listen on port " + std::to_wstring(port), L"bind", error);
  }
  _port = ntohs(address.sin_port);
  // The thread gets `this`, so the object must outlive it; the destructor waits for it.
  _thread.reset(CreateThread(nullptr, 0, ThreadEntry, this, 0, nullptr));
}

TStandinHttpServer::~TStandinHttpServer() {
  // Set before the wake-up connection, so Serve sees it as soon as accept returns.
  _stop = true;
  if (_thread) {
    // A connection of its own wakes the thread from its accept, and it sees the stop.
    SOCKET wake = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(_port);
    connect(wake, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // After this wait the thread no longer touches _held or _listener, so they can be closed
    // below.
    WaitForSingleObject(_thread.get(), INFINITE);
    closesocket(wake);
  }
  for (SOCKET held : _held) closesocket(held);
  closesocket(_listener);
  WSACleanup();
}

DWORD WINAPI TStandinHttpServer::ThreadEntry(void* parameter) {
  static_cast<TStandinHttpServer*>(parameter)->Serve();
  return 0;
}

void TStandinHttpServer::Serve() {
  for (;;) {
    // The stop flag is checked after accept returns, so the destructor's own connection is closed
    // here and never answered.
    SOCKET client = accept(_listener, nullptr, nullptr);
    if (_stop) {
      if (client != INVALID_SOCKET) closesocket(client);
      return;
    }
    // Connections are answered one after another on this thread; a failed accept just loops.
    if (client != INVALID_SOCKET) Answer(client);
  }
}

void TStandinHttpServer::Answer(SOCKET client) {
  // The request, up to its blank line (or 1 s, or 16 KB).
  std::string request;
  char buffer[2048];
  DWORD timeout = 1000;
  // Each recv waits at most 1 s, so a client that never finishes its request holds the thread only
  // briefly.
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  // A 20 KB request without a blank line stops after the read that passes 16384 bytes.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
    int n = recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.append(buffer, static_cast<size_t>(n));
  }
  // Counted even when the read timed out or got nothing.
  ++_requests;
  // The mode is read once per connection, so a SetMode during this answer applies from the next
  // connection.
  switch (_mode.load()) {
    case THttpStandinMode::Answer:
      SendAll(client, Response("200 OK", "", "<html><body>Ostrel</body></html>"));
      break;
    case THttpStandinMode::Silent:
      // The socket stays open until the destructor; returning here skips the shutdown below.
      _held.push_back(client);
      return;
    case THttpStandinMode::Unavailable:
      SendAll(client, Response("503 Service Unavailable", "", "<html><body>Unavailable</body></html>"));
      break;
    case THttpStandinMode::Garbage:
      // 28 is the literal's full length, so every byte is sent.
      SendAll(client, std::string("\x01\x02\x03 this is no answer \xff\xfe\r\n\r\n", 28));
      break;
    case THttpStandinMode::Redirect: {
      // Each answer sends the client one step further along a path that never ends.
      const size_t space = request.find(' ');
      const size_t end = space == std::string::npos ? std::string::npos : request.find(' ', space + 1);
      std::string path = end == std::string::npos ? "/" : request.substr(space + 1, end - space - 1);
      SendAll(client, Response("302 Found", "Location: " + path + (path.ends_with("/") ? "" : "/") + "again\r\n", ""));
      break;
    }
  }
  // Shutting down the sending side first lets the client read the whole answer and then the end of
  // the stream before the socket closes.
  shutdown(client, SD_SEND);
  closesocket(client);
}
