#pragma once
// System DLLs loaded from the system folder only, so that a DLL of the same name planted beside the program, in
// the current folder or on the PATH never runs in our process (the Updater runs elevated from wherever the
// installer unpacked it). What the programs need of the DLLs that are not known to the system (version.dll,
// iphlpapi.dll) they reach through SystemFunction, never through the import table: the loader resolves imports
// before any code of ours runs, with the default search order.
#include <windows.h>

// Limits the search of every later LoadLibrary, and of the DLLs those pull in, to the system folder. The first
// call in each program's entry. On a system without SetDefaultDllDirectories (Windows 7 without its update) it
// takes at least the current folder out of the search. False when neither could be set. (Wine 8 accepts the call
// and searches as before; under Wine only what loads by full path, as below, is safe.)
bool RestrictDllSearchToSystemFolder();

// A DLL of the system folder, loaded by its full path there for the rest of the process; nullptr when it cannot
// be loaded (GetLastError says why).
HMODULE LoadSystemLibrary(const wchar_t* name);

// An export of a DLL of the system folder, typed as the function it is; nullptr when the DLL or the export is
// missing. Callers keep the result in a function-local static: the DLL stays loaded.
template <typename TFunction>
TFunction* SystemFunction(const wchar_t* dll, const char* name) {
  HMODULE module = LoadSystemLibrary(dll);
  if (!module) return nullptr;
  return reinterpret_cast<TFunction*>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}
