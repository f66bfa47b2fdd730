// StandinHttp.exe PORT MODE-FILE: listens on 127.0.0.1:PORT and answers as the mode file says, read again every
// 200 ms ("answer", "silent", "503", "garbage" or "redirect"; a missing or unknown text keeps the mode, which is
// "answer" at first). Runs until it is ended. The demo uses it as the server's web connector.
#include <windows.h>

#include <cstdio>
#include <string>

#include "StandinHttp.h"
#include "TestSupport.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 3 || _wtoi(argv[1]) <= 0 || _wtoi(argv[1]) > 65535) {
    std::printf("usage: StandinHttp.exe PORT MODE-FILE\n");
    return 2;
  }
  try {
    TStandinHttpServer server(THttpStandinMode::Answer, static_cast<unsigned short>(_wtoi(argv[1])));
    for (;;) {
      std::string text = ReadBytes(argv[2]);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
      THttpStandinMode mode;
      if (ParseHttpStandinMode(std::wstring(text.begin(), text.end()), mode)) server.SetMode(mode);
      Sleep(200);
    }
  } catch (const std::exception& error) {
    std::printf("StandinHttp: %s\n", error.what());
    return 1;
  }
}
