/*
 * Opens a process with the limited query right and reads its creation time, processor time and
 * memory; each value has its own Has flag, because each call can fail on its own. ProcessorShare
 * turns two such readings into the share of all processors used between them.
 */
#include "health/ProcessReading.h"

#include <psapi.h>

#include "Handles.h"

TProcessReading ReadProcess(DWORD processId) {
  TProcessReading reading;
  if (!processId) return reading;
  TUniqueHandleNull process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  if (!process) {
    // Only ERROR_ACCESS_DENIED sets Denied. Any other failure, such as a process id that no longer
    // exists, leaves every flag false.
    reading.Denied = GetLastError() == ERROR_ACCESS_DENIED;
    return reading;
  }
  // A process that has ended stays readable while anyone holds a handle to it: it counts as gone.
  DWORD exitCode = 0;
  if (GetExitCodeProcess(process.get(), &exitCode) && exitCode != STILL_ACTIVE) return reading;
  reading.Opened = true;
  FILETIME creation{}, exit{}, kernel{}, user{};
  if (GetProcessTimes(process.get(), &creation, &exit, &kernel, &user)) {
    // A zero creation time is treated as unknown, not as a start date.
    reading.HasStart = FileTimeUnits(creation) != 0;
    reading.Start = creation;
    reading.HasTimes = true;
    reading.ProcessorUnits = FileTimeUnits(kernel) + FileTimeUnits(user);
  }
  PROCESS_MEMORY_COUNTERS_EX memory{};
  memory.cb = sizeof memory;
  // The EX structure is passed through the base pointer with its own size in cb and as the size
  // argument, so PrivateUsage is filled as well.
  if (GetProcessMemoryInfo(process.get(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof memory)) {
    // Windows always fills PrivateUsage; Wine leaves it 0 for other processes, whose working set it does read.
    const SIZE_T bytes = memory.PrivateUsage ? memory.PrivateUsage
                         : memory.PagefileUsage ? memory.PagefileUsage
                                                : memory.WorkingSetSize;
    reading.HasMemory = bytes != 0;
    reading.PrivateBytes = bytes;
  }
  return reading;
}

double ProcessorShare(const TProcessReading& before, const TProcessReading& after, ULONGLONG elapsedMs,
                      DWORD processors) {
  if (!before.HasTimes || !after.HasTimes || elapsedMs == 0 || after.ProcessorUnits < before.ProcessorUnits) return 0;
  const double used = static_cast<double>(after.ProcessorUnits - before.ProcessorUnits);
  // Milliseconds times 10,000 gives 100-ns units, which are then multiplied by the processor
  // count; a count of 0 is taken as 1. For example, 5,000,000 units over 1,000 ms on 2 processors
  // gives 5,000,000 / 20,000,000 = 0.25.
  const double available = static_cast<double>(elapsedMs) * 10000.0 * (processors ? processors : 1);
  const double share = used / available;
  // Readings that claim more time than the interval held are capped at 1. For example, 90,000,000
  // units over 1,000 ms on 2 processors would give 4.5.
  return share > 1 ? 1 : share;
}
