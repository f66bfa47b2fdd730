#include "WindowsVersion.h"

#include <atomic>
#include <mutex>

#include "Errors.h"
#include "ProgramKind.h"

namespace {

struct TVersion {
  DWORD major = 0;
  DWORD minor = 0;
  DWORD platformId = 0;
};

std::atomic<bool> versionRead{false};
TVersion version;

void ReadVersion() {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExW(&info)) ThrowLastError(L"GetVersionExW");
  version = {info.dwMajorVersion, info.dwMinorVersion, info.dwPlatformId};
  versionRead = true;
}

const TVersion& Version() {
  if (!versionRead) {
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    if (!versionRead) ReadVersion();
  }
  return version;
}

}  // namespace

void InitWindowsVersion() { ReadVersion(); }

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
      return IsUpdaterProgram() ? 0 : 5;
  }
}

bool IsWinNT() { return Version().platformId == VER_PLATFORM_WIN32_NT; }

bool CheckWinVersion51() {
  const TVersion& v = Version();
  return IsWinNT() && (v.major > 5 || (v.major == 5 && v.minor >= 1));
}
