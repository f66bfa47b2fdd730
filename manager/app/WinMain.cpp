#include <windows.h>

#include "SystemLibrary.h"
#include "app/ManagerMain.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  // Before anything can load a DLL: system DLLs come from the system folder only.
  RestrictDllSearchToSystemFolder();
  return ManagerMain(instance);
}
