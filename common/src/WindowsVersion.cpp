/*
 * Reads the running Windows version once, either lazily on first use or at once through
 * InitWindowsVersion, and answers questions about it. GetWindowsVersion turns it into a small
 * code: major 4 gives 1, 5.0/5.1/5.2 give 2–4, 6 gives 5, and any other major gives a settable
 * code (5 by default). Tests can set the version directly.
 */
#include "WindowsVersion.h"

#include <atomic>

#include "Errors.h"
#include "Threads.h"

namespace {

struct TVersion {
  DWORD major = 0;
  DWORD minor = 0;
  DWORD platformId = 0;
};

std::atomic<bool> versionRead{false};
std::atomic<int> otherMajorCode{5};
TVersion version;

void ReadVersion() {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExW(&info)) ThrowLastError(L"GetVersionExW");
  version = {info.dwMajorVersion, info.dwMinorVersion, info.dwPlatformId};
  versionRead = true;
}

// The flag is checked twice: the lock makes only one thread call GetVersionExW. If that call
// throws, the flag stays false and the next call tries again.
const TVersion& Version() {
  if (!versionRead) {
    static TLock lock;
    TExclusiveLock guard(lock);
    if (!versionRead) ReadVersion();
  }
  return version;
}

}  // namespace

void InitWindowsVersion() { ReadVersion(); }

void SetOtherMajorVersionCode(int code) { otherMajorCode = code; }

void SetWindowsVersionForTesting(DWORD major, DWORD minor, DWORD platformId) {
  version = {major, minor, platformId};
  versionRead = true;
}

int GetWindowsVersion() {
  const TVersion& v = Version();
  switch (v.major) {
    case 4:
      return 1;
    case 5:
      switch (v.minor) {
        case 0: return 2;
        case 1: return 3;
        case 2: return 4;
        default: return 0;
      }
    case 6:
      return 5;
    default:
      return otherMajorCode;
  }
}

bool IsWinNT() { return Version().platformId == VER_PLATFORM_WIN32_NT; }

// For example, NT 5.1 or 6.0 gives true, and 5.0 gives false.
bool CheckWinVersion51() {
  const TVersion& v = Version();
  return IsWinNT() && (v.major > 5 || (v.major == 5 && v.minor >= 1));
}
