#pragma once
// The one error type of our own layers: a message, and where it came from a Windows call, the API name and
// the Windows error code. what() gives the message in UTF-8 for logs and test output.
#include <windows.h>

#include <stdexcept>
#include <string>

class TError : public std::exception {
public:
  explicit TError(std::wstring message, std::wstring api = {}, DWORD code = 0);
  const std::wstring& Message() const noexcept { return _message; }
  const std::wstring& Api() const noexcept { return _api; }
  DWORD Code() const noexcept { return _code; }
  // The class name a log line shows for this error.
  virtual const wchar_t* ClassName() const noexcept { return L"TError"; }
  const char* what() const noexcept override { return _utf8.c_str(); }

private:
  std::wstring _message;
  std::wstring _api;
  DWORD _code;
  std::string _utf8;
};

// Raises TError for a failed Windows call: "<api> failed for <subject>: <system text> (<code>)".
[[noreturn]] void ThrowLastError(const std::wstring& api, const std::wstring& subject = {}, DWORD code = GetLastError());

// The system's text for a Windows error code, without the trailing line break.
std::wstring SystemErrorText(DWORD code);
