// StandinConsole.exe: a console program that plays the part of a script or tool started by the helpers. Its
// arguments are actions done in order:
//
//   --out N            write N bytes to standard output as numbered lines (below), in writes of 1 MB
//   --err N            the same to standard error
//   --line-out TEXT    write TEXT (in the ANSI code page) and CR LF to standard output
//   --line-err TEXT    the same to standard error
//   --utf8-out TEXT    write a UTF-8 byte-order mark, TEXT in UTF-8 and CR LF to standard output
//   --utf16-out TEXT   write a UTF-16 LE byte-order mark, TEXT in UTF-16 LE and CR LF to standard output
//   --hex-out HEX      write the bytes given in hexadecimal ("8184") to standard output, e.g. OEM code page text
//   --hex-err HEX      the same to standard error
//   --sleep MS         sleep MS milliseconds
//   --hold NAME        create the event NAME and keep it until the program ends, so a test can see whether it
//                      still runs
//   --listen PORT      listen for TCP connections on PORT (all IPv4 addresses) until the program ends, as a
//                      program holding the server's port does
//   --touch FILE       create the empty file FILE (a relative name lands in the current folder)
//   --wait-file FILE   wait until FILE exists (looked at every 20 ms), so a test can hold the program running
//   --service-state S  write "-- service S state N" and CR LF to standard output, N the state code the service
//                      manager gives for service S (0 when it cannot be queried)
//   --describe-out X   write "pipe NAME" and "dacl SDDL" (each with CR LF) to standard output: the name of the pipe
//                      behind standard output and its DACL, so a test sees what the caller made (X is ignored)
//   --exit CODE        end at once with CODE (decimal or 0x...); without it the program ends with 0
//
// Numbered lines are 64 bytes each: the line's index from 0 in ten decimal digits, a blank, 51 letters "x" and
// CR LF. When N is not a multiple of 64 the last line is cut short.
#include <winsock2.h>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

void WriteAll(DWORD which, const void* data, size_t size) {
  HANDLE h = GetStdHandle(which);
  auto p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD written = 0;
    DWORD chunk = size > (1u << 20) ? (1u << 20) : static_cast<DWORD>(size);
    if (!WriteFile(h, p, chunk, &written, nullptr) || written == 0) return;
    p += written;
    size -= written;
  }
}

void WriteNumberedLines(DWORD which, unsigned long long total) {
  constexpr size_t kLine = 64, kLinesPerWrite = (1u << 20) / kLine;
  std::string block(kLinesPerWrite * kLine, 'x');
  unsigned long long index = 0;
  while (total > 0) {
    size_t lines = 0;
    for (; lines < kLinesPerWrite && lines * kLine < total; ++lines, ++index) {
      char* line = block.data() + lines * kLine;
      unsigned long long n = index;
      for (int digit = 9; digit >= 0; --digit, n /= 10) line[digit] = static_cast<char>('0' + n % 10);
      line[10] = ' ';
      line[kLine - 2] = '\r';
      line[kLine - 1] = '\n';
    }
    size_t size = lines * kLine < total ? lines * kLine : static_cast<size_t>(total);
    WriteAll(which, block.data(), size);
    total -= size;
  }
}

std::string Encode(const std::wstring& text, UINT codePage) {
  int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), result.data(), n, nullptr, nullptr);
  return result;
}

std::string FromHex(const std::wstring& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::wcstoul(hex.substr(i, 2).c_str(), nullptr, 16)));
  return bytes;
}

// "pipe NAME\r\ndacl SDDL\r\n" for the pipe behind standard output; an empty field where the system gives nothing.
std::string DescribeStandardOutput() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  std::wstring name;
  alignas(FILE_NAME_INFO) char buffer[4096];
  if (GetFileInformationByHandleEx(out, FileNameInfo, buffer, sizeof buffer)) {
    auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer);
    name.assign(info->FileName, info->FileNameLength / sizeof(wchar_t));
  }
  std::wstring dacl;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(out, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr,
                      &descriptor) == ERROR_SUCCESS) {
    wchar_t* text = nullptr;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                             &text, nullptr)) {
      dacl = text;
      LocalFree(text);
    }
    LocalFree(descriptor);
  }
  return Encode(L"pipe " + name + L"\r\ndacl " + dacl + L"\r\n", CP_ACP);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<HANDLE> held;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::wstring action = argv[i], arg = argv[i + 1];
    if (action == L"--out" || action == L"--err") {
      WriteNumberedLines(action == L"--out" ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE, std::wcstoull(arg.c_str(), nullptr, 10));
    } else if (action == L"--line-out" || action == L"--line-err") {
      std::string bytes = Encode(arg, CP_ACP) + "\r\n";
      WriteAll(action == L"--line-out" ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE, bytes.data(), bytes.size());
    } else if (action == L"--utf8-out") {
      std::string bytes = "\xEF\xBB\xBF" + Encode(arg + L"\r\n", CP_UTF8);
      WriteAll(STD_OUTPUT_HANDLE, bytes.data(), bytes.size());
    } else if (action == L"--utf16-out") {
      std::wstring text = L"\xFEFF" + arg + L"\r\n";
      WriteAll(STD_OUTPUT_HANDLE, text.data(), text.size() * sizeof(wchar_t));
    } else if (action == L"--hex-out" || action == L"--hex-err") {
      std::string bytes = FromHex(arg);
      WriteAll(action == L"--hex-out" ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE, bytes.data(), bytes.size());
    } else if (action == L"--sleep") {
      Sleep(static_cast<DWORD>(std::wcstoul(arg.c_str(), nullptr, 10)));
    } else if (action == L"--hold") {
      held.push_back(CreateEventW(nullptr, TRUE, FALSE, arg.c_str()));
    } else if (action == L"--listen") {
      WSADATA wsa;
      WSAStartup(MAKEWORD(2, 2), &wsa);
      SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<u_short>(std::wcstoul(arg.c_str(), nullptr, 10)));
      if (s == INVALID_SOCKET || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(s, 4) != 0)
        return 3;
    } else if (action == L"--touch") {
      CloseHandle(CreateFileW(arg.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    } else if (action == L"--wait-file") {
      while (GetFileAttributesW(arg.c_str()) == INVALID_FILE_ATTRIBUTES) Sleep(20);
    } else if (action == L"--service-state") {
      DWORD state = 0;
      if (SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT)) {
        if (SC_HANDLE service = OpenServiceW(manager, arg.c_str(), SERVICE_QUERY_STATUS)) {
          SERVICE_STATUS status{};
          if (QueryServiceStatus(service, &status)) state = status.dwCurrentState;
          CloseServiceHandle(service);
        }
        CloseServiceHandle(manager);
      }
      std::string bytes = Encode(L"-- service " + arg + L" state " + std::to_wstring(state), CP_ACP) + "\r\n";
      WriteAll(STD_OUTPUT_HANDLE, bytes.data(), bytes.size());
    } else if (action == L"--describe-out") {
      std::string bytes = DescribeStandardOutput();
      WriteAll(STD_OUTPUT_HANDLE, bytes.data(), bytes.size());
    } else if (action == L"--exit") {
      ExitProcess(static_cast<UINT>(std::wcstoul(arg.c_str(), nullptr, 0)));
    }
  }
  return 0;
}
