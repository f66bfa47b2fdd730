#include "CodePages.h"

#include <algorithm>

namespace {

// Converted in slices so a very large buffer never overflows the int length the system's conversion takes.
std::wstring Decode(std::string_view bytes, UINT codePage, size_t sliceBytes = 1u << 28) {
  if (bytes.empty()) return {};
  std::wstring result;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t take = std::min(bytes.size() - pos, sliceBytes);
    auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (codePage == CP_UTF8 && pos + take < bytes.size() && (at(pos + take) & 0xC0) == 0x80) {
      // Never cut inside a character: a cut that splits one moves back to its lead byte. A character is at most
      // four bytes, so the lead is among the three bytes before the cut; continuation bytes with no lead there
      // are no character, and the cut stays (the slice must never become empty).
      for (size_t back = 1; back <= 3 && back < take; ++back) {
        unsigned char b = at(pos + take - back);
        if ((b & 0xC0) == 0x80) continue;
        size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        if (length > back) take -= back;
        break;
      }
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
std::wstring Utf8ToWideInSlices(std::string_view bytes, size_t sliceBytes) {
  return Decode(bytes, CP_UTF8, std::max<size_t>(sliceBytes, 1));
}
std::string WideToCodePage(std::wstring_view text, UINT codePage) { return Encode(text, codePage); }
std::wstring CodePageToWide(std::string_view bytes, UINT codePage) { return Decode(bytes, codePage); }
