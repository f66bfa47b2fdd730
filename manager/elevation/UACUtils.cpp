/*
 * Decides whether the manager runs elevated, restarts it elevated, and puts the shield on buttons.
 * Elevation is read from the thread's token, or from the process token when the thread has none.
 * The restart goes through the "runas" verb with "/elevate" in front of the caller's parameters,
 * and ends the application only when the launch succeeds. Launch is a replaceable function that
 * starts as ShellExecuteExW, so the request can be observed without starting a process.
 */
#include "elevation/UACUtils.h"

#include <shellapi.h>
#include <commctrl.h>
#include <versionhelpers.h>

#include "Application.h"
#include "Handles.h"
#include "localisation/Language.h"
#include "localisation/TextFormat.h"

namespace {

bool ShellLaunch(SHELLEXECUTEINFOW& info) { return ShellExecuteExW(&info) != FALSE; }

}  // namespace

std::function<bool(SHELLEXECUTEINFOW&)> TUACUtils::Launch = ShellLaunch;

bool TUACUtils::IsElevated() {
  TUniqueHandleNull token;
  // The TRUE argument opens the thread token under the process's own security context.
  // ERROR_NO_TOKEN means the thread is not impersonating, so the process token is used instead;
  // any other failure counts as not elevated.
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, token.put())) {
    if (GetLastError() != ERROR_NO_TOKEN || !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()))
      return false;
  }
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  return GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size) &&
         elevation.TokenIsElevated != 0;
}

std::wstring ElevatedParameters(const std::wstring& parameters) {
  return FormatText(L"/%s %s", {L"elevate", parameters});
}

void TUACUtils::RunElevated(const std::wstring& AParameters, HWND AWnd) {
  std::wstring file = ExecutablePath();
  std::wstring parameters = ElevatedParameters(AParameters);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_UNICODE;
  info.hwnd = AWnd;
  info.lpVerb = L"runas";
  info.lpFile = file.c_str();
  info.lpParameters = parameters.c_str();
  info.lpDirectory = nullptr;
  info.nShow = SW_SHOWNORMAL;
  // An empty executable path, or an empty Launch, skips the call entirely and leaves `launched`
  // false.
  bool launched = !file.empty() && Launch && Launch(info);
  // The new copy's process handle is not needed: it runs on its own.
  TUniqueHandleNull process(info.hProcess);
  if (launched) Application().Terminate();
}

void TUACUtils::SetButtonElevated(HWND AButtonHandle) {
  if (IsWindowsVistaOrGreater() && !IsElevated()) SendMessageW(AButtonHandle, BCM_SETSHIELD, 0, TRUE);
}
