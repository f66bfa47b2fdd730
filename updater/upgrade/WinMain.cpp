/*
 * Windows entry point that hands the instance handle to UpdaterMain.
 */
#include <windows.h>

#include "upgrade/UpdaterMain.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) { return UpdaterMain(instance); }
