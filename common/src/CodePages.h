#pragma once
// Conversions between UTF-16 and the bytes of UTF-8 or a code page, through the system's conversions. They raise
// nothing, so the error type can use them; strict decoding that refuses bad bytes is TextEncoding.h's.
#include <windows.h>

#include <string>
#include <string_view>

std::string WideToUtf8(std::wstring_view text);
std::wstring Utf8ToWide(std::string_view bytes);
// Utf8ToWide converts in slices of 256 MiB (the system's conversion takes an int length), never cutting inside a
// character; this names the slice length, so the slicing can be seen at work on small inputs.
std::wstring Utf8ToWideInSlices(std::string_view bytes, size_t sliceBytes);
// CP_ACP, CP_OEMCP or any code page number.
std::string WideToCodePage(std::wstring_view text, UINT codePage);
std::wstring CodePageToWide(std::string_view bytes, UINT codePage);
inline std::string WideToAnsi(std::wstring_view text) { return WideToCodePage(text, CP_ACP); }
inline std::wstring AnsiToWide(std::string_view bytes) { return CodePageToWide(bytes, CP_ACP); }
