#include "upgrade/UpdaterMain.h"

#include "CmdLineSwitch.h"
#include "upgrade/MainForm.h"

int UpdaterMain(HINSTANCE instance) { return RunUpdater(instance, CommandLineArguments()); }
