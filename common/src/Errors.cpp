/*
 * Turns Windows error codes into the system's message text and composes the message that
 * ThrowLastError raises as a TError.
 */
#include "Errors.h"

#include "CodePages.h"
#include "Handles.h"

TError::TError(std::wstring message, std::wstring api, DWORD code)
    : _message(std::move(message)), _api(std::move(api)), _code(code), _utf8(WideToUtf8(_message)) {}

std::wstring SystemErrorText(DWORD code) {
  // FormatMessageW allocates the text itself; the holder keeps it until the function returns.
  TUniqueLocal<wchar_t> buffer;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(buffer.put()), 0, nullptr);
  std::wstring text = length ? std::wstring(buffer.get(), length) : std::wstring();
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  return text;
}

void ThrowLastError(const std::wstring& api, const std::wstring& subject, DWORD code) {
  std::wstring message = api + L" failed";
  if (!subject.empty()) message += L" for " + subject;
  // Some codes have no system text (under Wine, for instance): the code alone still says what happened.
  std::wstring text = SystemErrorText(code);
  // Example: api CreateFileW, subject a.txt and code 2 give "CreateFileW failed for a.txt: <system
  // text> (2)".
  message += L": " + (text.empty() ? L"Windows error" : text) + L" (" + std::to_wstring(code) + L")";
  throw TError(message, api, code);
}
