#pragma once
// Reading the server's process for its details: creation time, private bytes and processor time.
#include <windows.h>

#include "model/ServerHealth.h"

struct TProcessReading {
  // The process could be opened for reading; false with Denied when the rights are missing (restricted mode),
  // false without it when there is no such process or it has ended.
  bool Opened = false;
  bool Denied = false;
  bool HasStart = false;
  FILETIME Start{};
  bool HasMemory = false;
  // Private bytes (under Wine, which reads no private bytes of other processes, the working set).
  ULONGLONG PrivateBytes = 0;
  bool HasTimes = false;
  ULONGLONG ProcessorUnits = 0;  // kernel and user time together, in 100-ns units
};

TProcessReading ReadProcess(DWORD processId);

// The share of all processors a process used between two readings `elapsedMs` apart (0 to 1); 0 when either
// reading lacks its times, no time passed, or the count went down (another process under the same id).
double ProcessorShare(const TProcessReading& before, const TProcessReading& after, ULONGLONG elapsedMs,
                      DWORD processors);
