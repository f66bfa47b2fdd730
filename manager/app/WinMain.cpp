#include <windows.h>

#include "app/ManagerMain.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) { return ManagerMain(instance); }
