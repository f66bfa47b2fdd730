#include "TextEncoding.h"

#include <algorithm>

namespace {

std::wstring Decode(std::string_view bytes, UINT codePage) {
  if (bytes.empty()) return {};
  std::wstring result;
  // Converted in slices so a very large buffer never overflows an int length.
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t take = std::min<size_t>(bytes.size() - pos, 1u << 28);
    if (codePage == CP_UTF8) {
      // Never cut inside a UTF-8 sequence.
      while (pos + take < bytes.size() && take > 0 && (static_cast<unsigned char>(bytes[pos + take]) & 0xC0) == 0x80) --take;
    }
    int n = MultiByteToWideChar(codePage, 0, bytes.data() + pos, static_cast<int>(take), nullptr, 0);
    size_t old = result.size();
    result.resize(old + static_cast<size_t>(n));
    if (n) MultiByteToWideChar(codePage, 0, bytes.data() + pos, static_cast<int>(take), result.data() + old, n);
    pos += take;
  }
  return result;
}

std::string Encode(std::wstring_view text, UINT codePage) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<size_t>(n), '\0');
  if (n) WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), result.data(), n, nullptr, nullptr);
  return result;
}

}  // namespace

std::string WideToUtf8(std::wstring_view text) { return Encode(text, CP_UTF8); }
std::wstring Utf8ToWide(std::string_view bytes) { return Decode(bytes, CP_UTF8); }
std::string WideToCodePage(std::wstring_view text, UINT codePage) { return Encode(text, codePage); }
std::wstring CodePageToWide(std::string_view bytes, UINT codePage) { return Decode(bytes, codePage); }

std::wstring DecodeWithBomOrAnsi(std::string_view bytes) {
  auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
  if (starts("\xEF\xBB\xBF")) return Utf8ToWide(bytes.substr(3));
  if (starts("\xFF\xFE") || starts("\xFE\xFF")) {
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
      if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
      start = i + 1;
    }
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::wstring ToLower(std::wstring_view text) {
  std::wstring result(text);
  if (!result.empty()) CharLowerBuffW(result.data(), static_cast<DWORD>(result.size()));
  return result;
}

bool EqualsNoCase(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}
