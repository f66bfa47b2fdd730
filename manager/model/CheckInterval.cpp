/*
 * Converts between the registry's seconds and the manager's milliseconds. A missing, unreadable or
 * out-of-range value reads as the 5-second default, and writes store the seconds as given.
 */
#include "model/CheckInterval.h"

#include "Registry.h"
#include "localisation/ResourceStrings.h"

std::wstring RefreshTimeValuePath() {
  return ResourceStrings().GetString(L"res_manager_refresh_regkey",
                                     L"SOFTWARE\\Dravik software\\ServiceManager\\RefreshTime");
}

bool IsValidCheckIntervalSeconds(int seconds) { return seconds > 0 && seconds <= kMaxCheckIntervalSeconds; }

int CheckIntervalFromSeconds(DWORD seconds) {
  // For example, 0 and 2147484 (whose milliseconds pass INT_MAX) both give 5000, while 2147483
  // gives 2147483000.
  if (seconds == 0 || seconds > static_cast<DWORD>(kMaxCheckIntervalSeconds)) return kDefaultCheckInterval;
  return static_cast<int>(seconds) * 1000;
}

DWORD ReadCheckIntervalSeconds() { return ReadRegInteger(RefreshTimeValuePath(), HKEY_LOCAL_MACHINE); }

int ReadCheckInterval() {
  try {
    return CheckIntervalFromSeconds(ReadCheckIntervalSeconds());
  } catch (const std::exception&) {
    return kDefaultCheckInterval;
  }
}

void WriteCheckIntervalSeconds(int seconds) {
  WriteRegInteger(RefreshTimeValuePath(), static_cast<DWORD>(seconds), HKEY_LOCAL_MACHINE);
}
