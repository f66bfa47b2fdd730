#pragma once
// The one place where bytes on disk or in pipes become text and back. Each function names its encoding.
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "CodePages.h"

// Decodes bytes that begin with a UTF-8 or UTF-16 (LE or BE) byte-order mark in that encoding (mark dropped),
// anything else in the ANSI code page.
std::wstring DecodeWithBomOrAnsi(std::string_view bytes);

// Splits at CR LF, LF or CR; a line break at the very end adds no empty line.
std::vector<std::wstring> SplitLines(std::wstring_view text);

// The encodings of a text file that the programs rewrite in place, byte for byte outside what they change.
enum class TFileEncoding { Utf8, Latin1, Windows1252, Utf16Le, Ascii };

// The encoding's name as an XML declaration spells it: "UTF-8", "ISO-8859-1", "windows-1252", "UTF-16",
// "US-ASCII".
const wchar_t* FileEncodingName(TFileEncoding encoding);

// The character windows-1252 gives a byte, or -1 for the five bytes it leaves undefined (0x81, 0x8D, 0x8F, 0x90,
// 0x9D).
int Windows1252CodePoint(unsigned char byte);

// Decodes bytes (without byte-order mark) strictly: a byte sequence the encoding does not define raises TError
// naming its offset. With `offsets`, it receives the byte offset of every UTF-16 unit of the result, and one more
// entry holding bytes.size(): the unit at i came from bytes [offsets[i], offsets[i + 1]) (both units of a
// surrogate pair carry the offset of the character).
std::wstring DecodeText(std::string_view bytes, TFileEncoding encoding, std::vector<size_t>* offsets = nullptr);

// Encodes text; a character the encoding cannot hold (or a lone surrogate) raises TError naming it.
std::string EncodeText(std::wstring_view text, TFileEncoding encoding);

std::wstring ToLower(std::wstring_view text);
bool EqualsNoCase(std::wstring_view a, std::wstring_view b);
// The text without the blanks and tabs at either end.
std::wstring Trimmed(std::wstring_view text);
