/*
 * Shows the maintenance workers' boxes, owned by the application's window; once the application is
 * terminated, no box is shown and IDCANCEL is returned.
 */
#include "maintenance/WorkerMessages.h"

#include "Application.h"
#include "MessageBoxes.h"
#include "maintenance/MaintenanceTexts.h"

int ShowWorkerMessage(const std::wstring& text, const std::wstring& caption, UINT type) {
  if (Application().Terminated()) return IDCANCEL;
  return ShowMessageBox(Application().Handle(), text, caption, type);
}

void ShowWorkerError(const std::wstring& text) {
  ShowWorkerMessage(text, Text(L"res_error", L"Error"), MB_OK | MB_ICONWARNING);
}
