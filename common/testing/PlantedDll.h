#pragma once
// Planting a DLL beside a program, as someone who can write to its folder would: build/bin/planted.dll copied
// under a system DLL's name, and the program started with Wine told to prefer a DLL of that name found on the
// search path over its own (the load order "native,builtin", set for the program's file name under
// HKCU\Software\Wine\AppDefaults while it runs), which is what Windows does for every DLL that is not one of
// its known DLLs. The planted DLL leaves "<name>.loaded" beside itself when it is loaded.
#include <windows.h>

#include <string>
#include <vector>

// Copies planted.dll into `folder` under each of `names` (such as L"version.dll"); false when a copy failed.
bool PlantDlls(const std::wstring& folder, const std::vector<std::wstring>& names);

// The marker files planted DLLs in `folder` left, by name; empty when none of them was loaded.
std::vector<std::wstring> PlantedDllsLoaded(const std::wstring& folder);

// Runs the program `exe` with its arguments, Wine asking for the native copy of each of `names` first, waits up
// to timeoutMs, and gives the exit code (0xFFFFFFFF when it could not start or was ended on time-out). Programs
// of the same file name running meanwhile get that load order too (harmless where nothing is planted).
DWORD RunPreferringPlantedDlls(const std::wstring& exe, const std::wstring& arguments,
                               const std::vector<std::wstring>& names, DWORD timeoutMs = 60000);
