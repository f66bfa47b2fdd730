#pragma once
// The check interval, the pause between two polls of the status monitor, in the one place that knows where it is
// stored and in which unit: a REG_DWORD of seconds in the registry value that the string table's
// res_manager_refresh_regkey names (HKEY_LOCAL_MACHINE, 32-bit view); the manager holds it in milliseconds in a
// signed 32-bit integer.
#include <windows.h>

#include <string>

inline constexpr int kDefaultCheckIntervalSeconds = 5;
inline constexpr int kDefaultCheckInterval = kDefaultCheckIntervalSeconds * 1000;
// The most seconds whose milliseconds fit in a signed 32-bit integer.
inline constexpr int kMaxCheckIntervalSeconds = 2147483;

// The registry value path of the interval: res_manager_refresh_regkey, with its fallback.
std::wstring RefreshTimeValuePath();

// Whether a number of seconds is an interval the settings may store: 1 to kMaxCheckIntervalSeconds.
bool IsValidCheckIntervalSeconds(int seconds);
// Seconds to milliseconds; the default for a value that is not a valid interval (0 would poll without pause).
int CheckIntervalFromSeconds(DWORD seconds);

// The stored value in seconds, as it is; raises the registry helpers' errors when it is missing or not a number.
DWORD ReadCheckIntervalSeconds();
// The stored value in milliseconds (CheckIntervalFromSeconds); the default when it cannot be read.
int ReadCheckInterval();
// Stores the interval; raises the registry helpers' error when the value cannot be written.
void WriteCheckIntervalSeconds(int seconds);
