/*
 * Builds the result in one pass: each %s or %d takes the next value while any remain, and "%%"
 * gives one "%". A "%" in the last position is copied unchanged.
 */
#include "localisation/TextFormat.h"

std::wstring FormatText(const std::wstring& pattern, std::initializer_list<std::wstring> values) {
  std::wstring text;
  text.reserve(pattern.size());
  const std::wstring* next = values.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    wchar_t c = pattern[i];
    wchar_t conversion = i + 1 < pattern.size() ? pattern[i + 1] : L'\0';
    if (c == L'%' && conversion == L'%') {
      text += L'%';
      ++i;
    } else if (c == L'%' && (conversion == L's' || conversion == L'd') && next != values.end()) {
      text += *next++;
      ++i;
    } else {
      text += c;
    }
  }
  return text;
}
