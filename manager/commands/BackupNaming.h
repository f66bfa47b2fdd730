#pragma once
// The names of the backups the command line makes, shared by the /backup command (and its /keep) and by the
// scheduled backup task that runs it. A dated backup is named "yyyy-mm-dd_hhmmss.sql" (local time, 24-hour
// clock): names of one folder sort as their times do. The task cannot put the time into its fixed command line,
// so the file name of /backup may hold the placeholder "<date>" ('<' and '>' never occur in Windows file names),
// which the command replaces with the time at which it runs: "...\backup\<date>.sql".
#include <windows.h>

#include <string>
#include <vector>

inline constexpr wchar_t kBackupDatePlaceholder[] = L"<date>";
// The most backups /keep may be asked to keep.
inline constexpr int kMaxKeptBackups = 9999;

// "yyyy-mm-dd_hhmmss.sql" for a local time.
std::wstring DatedBackupName(const SYSTEMTIME& local);
// Whether a file name (no folder) is a dated backup's: four, two and two digits joined by '-', '_', six digits,
// ".sql" (letter case ignored), with a month of 1 to 12, a day of 1 to 31, hours below 24, minutes and seconds
// below 60.
bool IsDatedBackupName(const std::wstring& name);
// The path with every "<date>" replaced by the dated name's stem "yyyy-mm-dd_hhmmss" of the time.
std::wstring ExpandBackupDate(const std::wstring& path, const SYSTEMTIME& local);

// "/keep N": a whole number from 1 to kMaxKeptBackups written in decimal digits only; false for anything else.
bool ParseKeepCount(const std::wstring& text, int& count);

// Which dated backups of a folder /keep deletes: of `names` (the file names of the folder), the dated backups
// older than `newName` beyond the newest keep - 1 of them, so that with the new backup `keep` remain. The new
// backup itself, names that are not dated backups, and dated backups newer than the new one are never chosen.
// Empty when `newName` is not a dated backup's name or keep is below 1. Oldest first.
std::vector<std::wstring> BackupsBeyondKeep(const std::vector<std::wstring>& names, const std::wstring& newName,
                                            int keep);

// The arguments of a scheduled backup into `folder` that keeps `keep` backups: /backup "<folder>\<date>.sql"
// /keep N (the folder without a trailing backslash is fine; one is added).
std::wstring ScheduledBackupArguments(const std::wstring& folder, int keep);
