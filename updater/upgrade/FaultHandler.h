#pragma once
// The Updater's last line of defence. An unattended installer waits on the Updater, so whatever fault escapes
// (an access violation on any thread, a C++ exception nobody caught, an abort) must not end in a system error box
// or a wait for a debugger: the fault is logged, and the process ends with exit code 0, which takes its window
// with it. Writing the line takes no lock of the logger (the fault may have happened while it was held) and
// allocates nothing.
#include <string>

// Installs the handlers for the whole process and turns off the system's fault dialogs (also for what cannot be
// caught, such as a fast-fail). Call once, first thing.
void InstallFaultHandler();

// The log file the handler appends its line to, in the log's own line format; until set, a fault ends the process
// without a line.
void SetFaultLogFile(const std::wstring& fileName);
