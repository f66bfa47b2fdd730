#pragma once
// The operating-system version, read once at start-up and only read afterwards. The version checks answer
// from that copy, not from a fresh system call.
#include <windows.h>

// Reads the version with GetVersionExW. Each program calls it once at start-up, before other threads run; it
// raises TError when the version cannot be read. The checks below read it themselves if no one has.
void InitWindowsVersion();

// Windows version code: 1 for major 4; 2, 3, 4 for 5.0, 5.1, 5.2; 0 for later minor versions of 5; 5 for major 6.
// Any other major gives the code the program chose with SetOtherMajorVersionCode (5 unless it chose another).
int GetWindowsVersion();
// The code GetWindowsVersion gives for a major version it does not know. A program chooses it first thing in its
// entry, before any other thread runs.
void SetOtherMajorVersionCode(int code);
// The platform is VER_PLATFORM_WIN32_NT.
bool IsWinNT();
// NT 5.1 or later (XP, and every later version: 6.0, 10.0).
bool CheckWinVersion51();

// For tests: replaces the version that the checks answer from (InitWindowsVersion reads the real one again).
void SetWindowsVersionForTesting(DWORD major, DWORD minor, DWORD platformId = VER_PLATFORM_WIN32_NT);
