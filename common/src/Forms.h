#pragma once
// The form layer in one include: forms, their components and actions, controls, menus, timers, image lists and
// the tray icon. Each lives in a header of its own; include only what a file uses where that is clearer.
#include "Component.h"
#include "Controls.h"
#include "Form.h"
#include "Menus.h"
#include "Timer.h"
#include "TrayIcon.h"
