/*
 * Looks up string-table texts with a fallback, and joins lines for boxes: {"a","b"} gives
 * "a\r\nb\r\n", and none gives "".
 */
#include "maintenance/MaintenanceTexts.h"

#include "localisation/ResourceStrings.h"

std::wstring Text(const wchar_t* key, const wchar_t* fallback) { return ResourceStrings().GetString(key, fallback); }

std::wstring JoinLines(const std::vector<std::wstring>& lines) {
  std::wstring text;
  for (const std::wstring& line : lines) text += line + L"\r\n";
  return text;
}
