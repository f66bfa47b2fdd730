#pragma once
#include <windows.h>

// The Updater's program body: window, worker, exit code 0.
int UpdaterMain(HINSTANCE instance);
