#include "upgrade/UpdaterMain.h"

int UpdaterMain(HINSTANCE) { return 0; }
