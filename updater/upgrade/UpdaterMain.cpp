/*
 * Sets the program's choices for shared helpers and installs the fault handler, both before the
 * window and its worker run.
 */
#include "upgrade/UpdaterMain.h"

#include "CmdLineSwitch.h"
#include "WindowsVersion.h"
#include "upgrade/FaultHandler.h"
#include "upgrade/MainForm.h"

void ApplyUpdaterChoices() { SetOtherMajorVersionCode(0); }

int UpdaterMain(HINSTANCE instance) {
  ApplyUpdaterChoices();
  InstallFaultHandler();
  return RunUpdater(instance, CommandLineArguments());
}
