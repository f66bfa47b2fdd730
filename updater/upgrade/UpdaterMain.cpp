#include "upgrade/UpdaterMain.h"

#include "CmdLineSwitch.h"
#include "upgrade/FaultHandler.h"
#include "upgrade/MainForm.h"

int UpdaterMain(HINSTANCE instance) {
  InstallFaultHandler();
  return RunUpdater(instance, CommandLineArguments());
}
