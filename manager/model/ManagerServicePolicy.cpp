/*
 * Builds the manager's one service policy on first use and returns that same object afterwards.
 */
#include "model/ManagerServicePolicy.h"

#include "Errors.h"
#include "MessageBoxes.h"

const TServicePolicy& ManagerServicePolicy() {
  static const TServicePolicy policy{2000, &ShowServiceOpenFailure};
  return policy;
}

void ShowServiceOpenFailure(DWORD error) { ShowMessageBox(nullptr, SystemErrorText(error), MB_OK | MB_ICONWARNING); }
