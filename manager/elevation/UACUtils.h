#pragma once
// Elevation of the running manager: whether it runs elevated, starting an elevated copy of itself, and the shield
// a button carries when its command needs elevation.
#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <string>

class TUACUtils {
public:
  TUACUtils() = delete;

  // The calling thread's token (or, when the thread has none, the process token) is elevated. A token that
  // cannot be opened or queried counts as not elevated.
  static bool IsElevated();

  // Starts this executable again through the "runas" verb (the system's elevation prompt) with the parameters
  // "/elevate " followed by AParameters, owned by AWnd (0 for none). When the launch succeeds the current
  // application is asked to end; when it fails (the prompt was declined, say) nothing else happens and no message
  // is shown.
  static void RunElevated(const std::wstring& AParameters, HWND AWnd);

  // Shows the shield on a push button when the system knows elevation (6.0 and later) and the process is not
  // elevated.
  static void SetButtonElevated(HWND AButtonHandle);

  // The launch RunElevated performs: ShellExecuteExW unless replaced (tests record the request here). Gives
  // whether the launch succeeded.
  static std::function<bool(SHELLEXECUTEINFOW&)> Launch;
};

// The parameters of the elevated restart: "/%s %s" with "elevate" and the caller's parameters.
std::wstring ElevatedParameters(const std::wstring& parameters);
