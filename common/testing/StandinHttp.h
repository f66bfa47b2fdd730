#pragma once
// A stand-in for the server's web connector: a listening socket on 127.0.0.1 whose answers a test (or the demo,
// through tools/standin-http) sets, served by a thread of its own until the object goes.
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "Handles.h"

enum class THttpStandinMode {
  Answer,       // "200 OK" with a small page
  Silent,       // accepts the connection, reads the request and never answers (the connection stays open)
  Unavailable,  // "503 Service Unavailable"
  Garbage,      // bytes that are no HTTP answer, then closes
  Redirect,     // "302 Found" to another path of itself, for ever
};

// "answer", "silent", "503", "garbage", "redirect"; false for any other text.
bool ParseHttpStandinMode(const std::wstring& text, THttpStandinMode& mode);

class TStandinHttpServer {
public:
  // Listens on `port` (0: a free port the system picks). Raises TError when it cannot.
  explicit TStandinHttpServer(THttpStandinMode mode, unsigned short port = 0);
  ~TStandinHttpServer();
  TStandinHttpServer(const TStandinHttpServer&) = delete;
  TStandinHttpServer& operator=(const TStandinHttpServer&) = delete;

  unsigned short Port() const { return _port; }
  void SetMode(THttpStandinMode mode) { _mode = mode; }
  // Requests read so far (whatever the answer).
  int Requests() const { return _requests; }

private:
  static DWORD WINAPI ThreadEntry(void* parameter);
  void Serve();
  void Answer(SOCKET client);

  std::atomic<THttpStandinMode> _mode;
  std::atomic<int> _requests{0};
  std::atomic<bool> _stop{false};
  unsigned short _port = 0;
  SOCKET _listener = INVALID_SOCKET;
  // Connections of the silent mode, closed when the server goes.
  std::vector<SOCKET> _held;
  TUniqueHandleNull _thread;
};
