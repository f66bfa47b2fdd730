#include "upgrade/UpdaterMain.h"

#include "CmdLineSwitch.h"
#include "ProgramKind.h"
#include "upgrade/FaultHandler.h"
#include "upgrade/MainForm.h"

int UpdaterMain(HINSTANCE instance) {
  SetProgramKind(TProgramKind::Updater);
  InstallFaultHandler();
  return RunUpdater(instance, CommandLineArguments());
}
