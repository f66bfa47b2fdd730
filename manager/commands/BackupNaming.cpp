/*
 * Builds, checks and prunes the names of dated backups, and builds the scheduled task's arguments.
 * Stem formats a local time as the 17-character stem that DatedBackupName, ExpandBackupDate and
 * ScheduledBackupArguments build on. IsDatedBackupName checks a name's layout with Digits.
 * BackupsBeyondKeep uses it to pick which older backups to delete, ordering them by comparing
 * stems as plain strings.
 */
#include "commands/BackupNaming.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

namespace {

// The stem "yyyy-mm-dd_hhmmss" is 17 characters, ".sql" 4 more.
constexpr size_t kStemLength = 17;
constexpr wchar_t kExtension[] = L".sql";

// The caller must make sure that text holds at + count characters. There is no overflow check, so
// count stays small: at most 4 digits here, and 9999 fits an int.
bool Digits(const std::wstring& text, size_t at, size_t count, int& value) {
  value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < L'0' || text[i] > L'9') return false;
    value = value * 10 + (text[i] - L'0');
  }
  return true;
}

std::wstring Stem(const SYSTEMTIME& local) {
  wchar_t stem[32] = {};
  swprintf(stem, 32, L"%04u-%02u-%02u_%02u%02u%02u", local.wYear, local.wMonth, local.wDay, local.wHour,
           local.wMinute, local.wSecond);
  return stem;
}

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

}  // namespace

std::wstring DatedBackupName(const SYSTEMTIME& local) { return Stem(local) + kExtension; }

bool IsDatedBackupName(const std::wstring& name) {
  // The length check comes first so that the indexes 4 to 20 read below always exist.
  if (name.size() != kStemLength + 4 || Lower(name.substr(kStemLength)) != kExtension) return false;
  if (name[4] != L'-' || name[7] != L'-' || name[10] != L'_') return false;
  int year, month, day, hour, minute, second;
  return Digits(name, 0, 4, year) && Digits(name, 5, 2, month) && Digits(name, 8, 2, day) &&
         Digits(name, 11, 2, hour) && Digits(name, 13, 2, minute) && Digits(name, 15, 2, second) && month >= 1 &&
         month <= 12 && day >= 1 && day <= 31 && hour < 24 && minute < 60 && second < 60;
}

std::wstring ExpandBackupDate(const std::wstring& path, const SYSTEMTIME& local) {
  const std::wstring placeholder = kBackupDatePlaceholder;
  const std::wstring stem = Stem(local);
  std::wstring result = path;
  // The next search starts after the inserted stem, so every "<date>" is replaced and the stem
  // itself is never searched again.
  for (size_t at = result.find(placeholder); at != std::wstring::npos; at = result.find(placeholder, at + stem.size()))
    result.replace(at, placeholder.size(), stem);
  return result;
}

bool ParseKeepCount(const std::wstring& text, int& count) {
  if (text.empty() || text.size() > 4) return false;
  int value = 0;
  if (!Digits(text, 0, text.size(), value) || value < 1 || value > kMaxKeptBackups) return false;
  count = value;
  return true;
}

std::vector<std::wstring> BackupsBeyondKeep(const std::vector<std::wstring>& names, const std::wstring& newName,
                                            int keep) {
  if (keep < 1 || !IsDatedBackupName(newName)) return {};
  // The stems compare as the times do; letter case plays no part in them, only in the extension.
  const std::wstring newStem = newName.substr(0, kStemLength);
  std::vector<std::wstring> older;
  for (const std::wstring& name : names)
    if (IsDatedBackupName(name) && name.substr(0, kStemLength) < newStem) older.push_back(name);
  // Newest first: the stems order as the times do.
  std::sort(older.begin(), older.end(), [](const std::wstring& a, const std::wstring& b) {
    return a.substr(0, kStemLength) > b.substr(0, kStemLength);
  });
  // One less than keep, because the new backup counts as one of those kept. Example: keep 3 and 5
  // older names leave the newest 2, and the other 3 are returned, reversed so the oldest comes
  // first.
  const size_t kept = static_cast<size_t>(keep - 1);
  if (older.size() <= kept) return {};
  std::vector<std::wstring> beyond(older.begin() + static_cast<std::ptrdiff_t>(kept), older.end());
  std::reverse(beyond.begin(), beyond.end());
  return beyond;
}

std::wstring ScheduledBackupArguments(const std::wstring& folder, int keep) {
  std::wstring prefix = folder;
  // An empty folder gets no separator, which yields the relative "<date>.sql".
  if (!prefix.empty() && prefix.back() != L'\\') prefix += L'\\';
  return L"/backup \"" + prefix + kBackupDatePlaceholder + kExtension + L"\" /keep " + std::to_wstring(keep);
}
