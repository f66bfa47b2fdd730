/*
 * Tells whether the running manager is elevated, from its thread's token or else its process
 * token.
 */
#include "app/UACUtils.h"

#include "Handles.h"

bool TUACUtils::IsElevated() {
  TUniqueHandleNull token;
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, token.put())) {
    // Only ERROR_NO_TOKEN falls back to the process token; any other thread-token failure counts
    // as not elevated.
    if (GetLastError() != ERROR_NO_TOKEN || !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()))
      return false;
  }
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  return GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size) &&
         elevation.TokenIsElevated != 0;
}
