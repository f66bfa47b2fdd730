/*
 * Tests how configured server ports and the system's TCP listener rows become a single line naming
 * the first port that is in use, and its owner where one can be named. The table cases call
 * PortInUseLine with fixed rows, a name lookup and two templates. The later tests open a real
 * loopback listener, or start a child process that listens, and compare ServerPortInUseLine's
 * result while the port is held and after it is released.
 */
#include <gtest/gtest.h>
#include <winsock2.h>

#include "app/PortHolder.h"
#include "TestSupport.h"
#include "TextEncoding.h"

namespace {

const std::wstring kHeldBy = L"Port %d is in use by %s (process %d).";
const std::wstring kHeldByOther = L"Port %d is in use by another program.";

// Name lookup passed to PortInUseLine: any pid other than 4242 or 77 gives an empty name, which
// the cases expect to produce the "another program" template.
std::wstring NameOf(DWORD pid) {
  if (pid == 4242) return L"httpd.exe";
  if (pid == 77) return L"java.exe";
  return {};  // 0, or a process that has ended
}

}  // namespace

// Rows for ports that are not asked for, such as 135, are ignored. A row with an owner beats a
// pid-0 row for the same port. The order of the port list, not of the rows, picks which held port
// is reported.
TEST(PortHolder, LineFromListenerRows) {
  struct Case {
    const char* what;
    std::vector<TTcpListener> listeners;
    std::vector<int> ports;
    std::wstring line;
  } cases[] = {
      {"free ports", {{80, 4242}, {8090, 77}}, {8089, 8453}, L""},
      {"no listeners", {}, {8089}, L""},
      {"named owner", {{135, 900}, {8089, 4242}}, {8089, 8453}, L"Port 8089 is in use by httpd.exe (process 4242)."},
      {"owner not named (pid 0)", {{8089, 0}}, {8089}, L"Port 8089 is in use by another program."},
      {"owner ended before its name was read", {{8453, 5151}}, {8089, 8453},
       L"Port 8453 is in use by another program."},
      {"IPv4 row without owner, IPv6 row with one", {{8089, 0}, {8089, 77}}, {8089},
       L"Port 8089 is in use by java.exe (process 77)."},
      {"first held port in order", {{8453, 77}, {8089, 4242}}, {8089, 8453},
       L"Port 8089 is in use by httpd.exe (process 4242)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PortInUseLine(c.listeners, c.ports, NameOf, kHeldBy, kHeldByOther), c.line);
  }
}

// Only the template's first %d, %s and %d are filled, with port, name and pid. Later specifiers
// stay literal and %% becomes %, so 8089 and 4242 give "8089: httpd.exe/4242 %s %x 100%".
TEST(PortHolder, TranslatedTemplateIsNotAFormat) {
  std::vector<TTcpListener> rows{{8089, 4242}};
  EXPECT_EQ(PortInUseLine(rows, {8089}, NameOf, L"%d: %s/%d %s %x 100%%", kHeldByOther),
            L"8089: httpd.exe/4242 %s %x 100%");
}

TEST(PortHolder, ServerPortsFollowTheConnectors) {
  // Each flag enables the port after it, and only enabled ports are returned, in connector order.
  EXPECT_EQ(ServerPorts({true, 8089, false, 8453}), (std::vector<int>{8089}));
  EXPECT_EQ(ServerPorts({true, 8089, true, 8453}), (std::vector<int>{8089, 8453}));
  EXPECT_EQ(ServerPorts({false, 8089, true, 8453}), (std::vector<int>{8453}));
}

// A socket of this process listening on a loopback port: the system's tables list it, and the server's line
// names the port (with the owner when the system gives its process id).
TEST(PortHolder, SystemTablesShowAListeningSocket) {
  WSADATA wsa;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(s, INVALID_SOCKET);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The zeroed port asks the system for a free one, which getsockname reads back.
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(s, 1), 0);
  int length = sizeof address;
  ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&address), &length), 0);
  int port = ntohs(address.sin_port);

  std::vector<TTcpListener> listeners;
  ASSERT_TRUE(ReadTcpListeners(listeners));
  auto row = std::find_if(listeners.begin(), listeners.end(), [&](const auto& l) { return l.Port == port; });
  ASSERT_NE(row, listeners.end());

  // The second connector is disabled, so only the bound port is checked.
  std::wstring line = ServerPortInUseLine({true, port, false, 8443});
  const std::wstring prefix = L"Port " + std::to_wstring(port) + L" is in use by ";
  EXPECT_EQ(line.substr(0, prefix.size()), prefix) << WideToUtf8(line);
  // The image name is checked only when the table reports this process as the owner.
  if (row->ProcessId == GetCurrentProcessId()) {
    EXPECT_NE(line.find(L"portholder_tests.exe (process "), std::wstring::npos) << WideToUtf8(line);
  }

  closesocket(s);
  listeners.clear();
  ASSERT_TRUE(ReadTcpListeners(listeners));
  // Once the socket is closed, no enabled port is held, so the line is empty.
  EXPECT_EQ(ServerPortInUseLine({true, port, false, 8443}), L"");
  WSACleanup();
}

TEST(PortHolder, ImageNameOfThisProcessAndOfNone) {
  EXPECT_EQ(ProcessImageName(GetCurrentProcessId()), L"portholder_tests.exe");
  EXPECT_EQ(ProcessImageName(0), L"");
}

// Another program holding the server's HTTPS port: the line names that port, and the program when the system
// gives the owner's process id (Wine gives 0, so there the line reads "another program").
TEST(PortHolder, AnotherProgramHoldingTheSecurePort) {
  const int port = 38453;
  std::wstring command = L"\"" + TestBinPath(L"StandinConsole.exe") + L"\" --listen " + std::to_wstring(port) +
                         L" --hold OtPortHolderTestListening --sleep 60000";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                             &si, &pi));
  // The event exists once the socket listens (the actions run in order).
  HANDLE ready = nullptr;
  // Polls up to 200 times at 25 ms for the event the child creates once it listens.
  for (int i = 0; i < 200 && !ready; ++i, Sleep(25)) ready = OpenEventW(SYNCHRONIZE, FALSE, L"OtPortHolderTestListening");
  ASSERT_NE(ready, nullptr);
  CloseHandle(ready);

  // The line is taken while the child holds the port; the child is ended before anything is
  // compared.
  std::wstring line = ServerPortInUseLine({true, 38089, true, port});
  TerminateProcess(pi.hProcess, 0);
  WaitForSingleObject(pi.hProcess, 10000);
  std::vector<TTcpListener> listeners;
  ReadTcpListeners(listeners);
  // Whether the system reports owner ids at all is judged from the rows read after the child has
  // ended.
  bool named = std::any_of(listeners.begin(), listeners.end(), [](const auto& l) { return l.ProcessId != 0; });
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);

  if (named) {
    EXPECT_EQ(line, L"Port 38453 is in use by StandinConsole.exe (process " + std::to_wstring(pi.dwProcessId) + L").");
  } else {
    EXPECT_EQ(line, L"Port 38453 is in use by another program.");
  }
  // With the child gone, neither port is held.
  EXPECT_EQ(ServerPortInUseLine({true, 38089, true, port}), L"");
}
