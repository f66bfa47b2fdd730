#pragma once
// The one place where bytes on disk or in pipes become text and back. Each function names its encoding.
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

std::string WideToUtf8(std::wstring_view text);
std::wstring Utf8ToWide(std::string_view bytes);
// CP_ACP, CP_OEMCP or any code page number.
std::string WideToCodePage(std::wstring_view text, UINT codePage);
std::wstring CodePageToWide(std::string_view bytes, UINT codePage);
inline std::string WideToAnsi(std::wstring_view text) { return WideToCodePage(text, CP_ACP); }
inline std::wstring AnsiToWide(std::string_view bytes) { return CodePageToWide(bytes, CP_ACP); }

// Decodes bytes that begin with a UTF-8 or UTF-16 (LE or BE) byte-order mark in that encoding (mark dropped),
// anything else in the ANSI code page.
std::wstring DecodeWithBomOrAnsi(std::string_view bytes);

// Splits at CR LF, LF or CR; a line break at the very end adds no empty line.
std::vector<std::wstring> SplitLines(std::wstring_view text);

std::wstring ToLower(std::wstring_view text);
bool EqualsNoCase(std::wstring_view a, std::wstring_view b);
