#include "upgrade/UpdaterMain.h"

#include "upgrade/CommandLine.h"
#include "upgrade/MainForm.h"

int UpdaterMain(HINSTANCE instance) { return RunUpdater(instance, ProgramArguments()); }
