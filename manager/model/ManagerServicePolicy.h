#pragma once
// How the manager has the service helpers wait and fail: polls at most 2000 ms apart while a service is pending,
// and a message box with the system's text when a service cannot be opened.
#include <windows.h>

#include "ServiceUtils.h"

const TServicePolicy& ManagerServicePolicy();

// The box for a service that cannot be opened: the system's text for `error` and nothing added, no owner and the
// system's caption (the callers are often worker threads), warning icon, OK.
void ShowServiceOpenFailure(DWORD error);
