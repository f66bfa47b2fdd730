#pragma once
#include <windows.h>

// The Updater's program body: window, worker, exit code 0.
int UpdaterMain(HINSTANCE instance);

// What the Updater chooses for the shared helpers that leave a choice to the program (the version code of a
// Windows version they do not know: 0). Made first thing in its entry, and by its test programs.
void ApplyUpdaterChoices();
