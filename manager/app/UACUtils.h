#pragma once
// Elevation of the running manager.
#include <windows.h>

class TUACUtils {
public:
  TUACUtils() = delete;

  // The calling thread's token (or, when the thread has none, the process token) is elevated. A token that
  // cannot be opened or queried counts as not elevated.
  static bool IsElevated();
};
