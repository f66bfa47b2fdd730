#pragma once
#include <windows.h>

// OtManager's program body: start-up, message loop, exit code.
int ManagerMain(HINSTANCE instance);
