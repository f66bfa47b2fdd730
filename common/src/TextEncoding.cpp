/*
 * Converts between bytes and UTF-16 text. DecodeWithBomOrAnsi picks the encoding from a byte-order
 * mark, while DecodeText and EncodeText take an explicit TFileEncoding and throw TError on
 * anything that encoding does not define. Decoding walks the bytes one character at a time and can
 * record the source offset of each unit. Encoding first joins each surrogate pair into one code
 * point, then writes that code point in the target encoding or refuses it. Helpers for splitting
 * lines, lowercasing, comparing and trimming sit alongside.
 */
#include "TextEncoding.h"

#include <algorithm>
#include <cstdio>

#include "Errors.h"

std::wstring DecodeWithBomOrAnsi(std::string_view bytes) {
  auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
  if (starts("\xEF\xBB\xBF")) return Utf8ToWide(bytes.substr(3));
  if (starts("\xFF\xFE") || starts("\xFE\xFF")) {
    // Only the two UTF-16 marks reach here, so the first byte alone tells the byte order; the loop
    // bound leaves out a last odd byte.
    bool bigEndian = bytes[0] == '\xFE';
    std::wstring result;
    result.reserve((bytes.size() - 2) / 2);
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
      result.push_back(static_cast<wchar_t>(bigEndian ? (a << 8 | b) : (b << 8 | a)));
    }
    return result;
  }
  return AnsiToWide(bytes);
}

std::vector<std::wstring> SplitLines(std::wstring_view text) {
  std::vector<std::wstring> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\r' || text[i] == L'\n') {
      lines.emplace_back(text.substr(start, i - start));
      // CR LF counts as one break, so "a\r\nb" gives {"a", "b"}, while "a\n\r" gives {"a", ""}
      // because LF and then CR are two breaks.
      if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
      start = i + 1;
    }
  }
  // Text after the last break becomes a line; a trailing break leaves start at the end and adds
  // nothing.
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

namespace {

// windows-1252 where it differs from ISO-8859-1: the bytes 0x80 to 0x9F (0 where the byte is undefined).
const char16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Uppercase hex zero-padded to at least `digits` digits: Hex(0xE9, 4) gives "00E9".
std::wstring Hex(unsigned value, int digits) {
  wchar_t buffer[16];
  swprintf(buffer, 16, L"%0*X", digits, value);
  return buffer;
}

[[noreturn]] void ThrowUndecodable(size_t offset, TFileEncoding encoding) {
  throw TError(L"The bytes at offset " + std::to_wstring(offset) + L" are not valid " + FileEncodingName(encoding));
}

// A code point above U+FFFF becomes a pair: U+1F600 less 0x10000 is 0xF600, which gives 0xD83D
// (0xD800 + 0x3D) and 0xDE00 (0xDC00 + 0x200).
void AppendCodePoint(std::wstring& text, char32_t c) {
  if (c >= 0x10000) {
    c -= 0x10000;
    text.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
    text.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
  } else {
    text.push_back(static_cast<wchar_t>(c));
  }
}

// One character of UTF-8 at bytes[pos]: its code point and length, or false for anything but the shortest form
// of a scalar value.
bool DecodeUtf8Char(std::string_view bytes, size_t pos, char32_t& c, size_t& length) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char lead = byte(pos);
  char32_t minimum;
  if (lead < 0x80) {
    c = lead;
    length = 1;
    return true;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    c = lead & 0x1F, length = 2, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    c = lead & 0x0F, length = 3, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    c = lead & 0x07, length = 4, minimum = 0x10000;
  } else {
    return false;
  }
  // A sequence cut off by the end of the input fails here, before any continuation byte is read.
  if (bytes.size() - pos < length) return false;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return false;
    c = c << 6 | (byte(pos + i) & 0x3F);
  }
  // The minimum rejects overlong forms (E0 80 80 builds 0, below 0x800); the upper bound rejects
  // F4 90 80 80 (0x110000); the last test rejects encoded surrogates.
  return c >= minimum && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

}  // namespace

const wchar_t* FileEncodingName(TFileEncoding encoding) {
  switch (encoding) {
    case TFileEncoding::Utf8: return L"UTF-8";
    case TFileEncoding::Latin1: return L"ISO-8859-1";
    case TFileEncoding::Windows1252: return L"windows-1252";
    case TFileEncoding::Utf16Le: return L"UTF-16";
    case TFileEncoding::Ascii: return L"US-ASCII";
  }
  return L"?";
}

int Windows1252CodePoint(unsigned char byte) {
  // Outside 0x80 to 0x9F the byte is its own code point, as in ISO-8859-1: 0xE9 gives 233.
  if (byte < 0x80 || byte >= 0xA0) return byte;
  char16_t c = kWindows1252High[byte - 0x80];
  return c ? c : -1;
}

std::wstring DecodeText(std::string_view bytes, TFileEncoding encoding, std::vector<size_t>* offsets) {
  std::wstring text;
  // The reserve is an estimate: one unit per byte, or one per two bytes for UTF-16.
  text.reserve(encoding == TFileEncoding::Utf16Le ? bytes.size() / 2 : bytes.size());
  if (offsets) offsets->clear();
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t before = text.size();
    // Each case leaves `length` at the number of bytes it consumed: 1 by default, 2 to 4 for
    // UTF-8, 2 or 4 for UTF-16.
    size_t length = 1;
    auto byte = static_cast<unsigned char>(bytes[pos]);
    switch (encoding) {
      case TFileEncoding::Utf8: {
        char32_t c = 0;
        if (!DecodeUtf8Char(bytes, pos, c, length)) ThrowUndecodable(pos, encoding);
        AppendCodePoint(text, c);
        break;
      }
      case TFileEncoding::Latin1:
        text.push_back(static_cast<wchar_t>(byte));
        break;
      case TFileEncoding::Ascii:
        if (byte >= 0x80) ThrowUndecodable(pos, encoding);
        text.push_back(static_cast<wchar_t>(byte));
        break;
      case TFileEncoding::Windows1252: {
        int c = Windows1252CodePoint(byte);
        if (c < 0) ThrowUndecodable(pos, encoding);
        text.push_back(static_cast<wchar_t>(c));
        break;
      }
      case TFileEncoding::Utf16Le: {
        auto unit = [&](size_t i) -> char16_t {
          return static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
        };
        // A single leftover byte cannot form a unit.
        if (bytes.size() - pos < 2) ThrowUndecodable(pos, encoding);
        char16_t first = unit(pos);
        length = 2;
        // A low surrogate with no high one before it is a broken pair.
        if (first >= 0xDC00 && first <= 0xDFFF) ThrowUndecodable(pos, encoding);
        if (first >= 0xD800 && first <= 0xDBFF) {
          if (bytes.size() - pos < 4) ThrowUndecodable(pos, encoding);
          char16_t second = unit(pos + 2);
          if (second < 0xDC00 || second > 0xDFFF) ThrowUndecodable(pos, encoding);
          text.push_back(static_cast<wchar_t>(first));
          text.push_back(static_cast<wchar_t>(second));
          length = 4;
        } else {
          text.push_back(static_cast<wchar_t>(first));
        }
        break;
      }
    }
    // Adds one entry per appended unit, each holding the character's start: a four-byte UTF-8
    // character at pos 5 adds two entries of 5, and the next character starts at 9.
    if (offsets) offsets->insert(offsets->end(), text.size() - before, pos);
    pos += length;
  }
  // The closing entry lets offsets[i + 1] bound the last unit as well.
  if (offsets) offsets->push_back(bytes.size());
  return text;
}

std::string EncodeText(std::wstring_view text, TFileEncoding encoding) {
  std::string bytes;
  bytes.reserve(encoding == TFileEncoding::Utf16Le ? text.size() * 2 : text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The value is confined to 16 bits, then widened so that a joined pair fits.
    char32_t c = static_cast<char16_t>(text[i]);
    if (c >= 0xD800 && c <= 0xDFFF) {
      bool paired = c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
      if (!paired) throw TError(L"The text holds a lone surrogate U+" + Hex(c, 4));
      // Joins the pair and steps past its low half: 0xD83D then 0xDE00 gives 0x10000 + (0x3D <<
      // 10) + 0x200 = U+1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(text[++i]) - 0xDC00);
    }
    // Built after the join, so the error message names the whole character rather than one half.
    auto refuse = [&] {
      throw TError(L"The character U+" + Hex(c, 4) + L" cannot be written in " + FileEncodingName(encoding));
    };
    switch (encoding) {
      case TFileEncoding::Utf8:
        if (c < 0x80) {
          bytes.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
          bytes.push_back(static_cast<char>(0xC0 | c >> 6));
          bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
          bytes.push_back(static_cast<char>(0xE0 | c >> 12));
          bytes.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
          bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
          bytes.push_back(static_cast<char>(0xF0 | c >> 18));
          bytes.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
          bytes.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
          bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
        break;
      case TFileEncoding::Latin1:
        if (c > 0xFF) refuse();
        bytes.push_back(static_cast<char>(c));
        break;
      case TFileEncoding::Ascii:
        if (c >= 0x80) refuse();
        bytes.push_back(static_cast<char>(c));
        break;
      case TFileEncoding::Windows1252: {
        // Below 0x80, and from 0xA0 to 0xFF, windows-1252 matches the code point byte for byte.
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
          bytes.push_back(static_cast<char>(c));
          break;
        }
        auto found = std::find(std::begin(kWindows1252High), std::end(kWindows1252High), static_cast<char16_t>(c));
        // The find compared only the low 16 bits, so a code point above 0xFFFF is refused even
        // when those bits match; the table's zero entries never match, because 0 took the branch
        // above.
        if (c > 0xFFFF || found == std::end(kWindows1252High)) refuse();
        // The entry's index is the byte's distance from 0x80.
        bytes.push_back(static_cast<char>(0x80 + (found - std::begin(kWindows1252High))));
        break;
      }
      case TFileEncoding::Utf16Le: {
        auto put = [&](char32_t unit) {
          bytes.push_back(static_cast<char>(unit & 0xFF));
          bytes.push_back(static_cast<char>(unit >> 8));
        };
        // Splits again what the top of the loop joined, so valid pairs come out as they went in.
        if (c >= 0x10000) {
          put(0xD800 + ((c - 0x10000) >> 10));
          put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
          put(c);
        }
        break;
      }
    }
  }
  return bytes;
}

std::wstring ToLower(std::wstring_view text) {
  std::wstring result(text);
  // Lowercases in place by the system's rules; empty text skips the call.
  if (!result.empty()) CharLowerBuffW(result.data(), static_cast<DWORD>(result.size()));
  return result;
}

bool EqualsNoCase(std::wstring_view a, std::wstring_view b) {
  // The comparison is ordinal with case ignored, so the result does not depend on the user's
  // locale.
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

std::wstring Trimmed(std::wstring_view text) {
  size_t first = text.find_first_not_of(L" \t");
  // Empty text, or text made only of blanks and tabs, gives an empty string.
  if (first == std::wstring_view::npos) return {};
  size_t last = text.find_last_not_of(L" \t");
  return std::wstring(text.substr(first, last - first + 1));
}
