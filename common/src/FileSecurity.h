#pragma once
// Files that hold secrets (the configuration with its passwords and keys, the database, a server's memory) get a
// DACL of their own instead of the one their folder passes on: full control for SYSTEM and the Administrators
// group, nothing for anyone else, protected so that nothing is inherited.
#include <windows.h>

#include <string>

// The security attributes to create such a file with. Give them to CreateFileW with CREATE_NEW (or to a new
// temporary file that then takes the target's name): for a file that exists already the system ignores them.
// Built once for the process; raises TError when it cannot be built.
SECURITY_ATTRIBUTES* ProtectedFileAttributes();

// Gives an open file (its handle opened with WRITE_DAC) that DACL. False on failure, with GetLastError set.
bool ProtectOpenFile(HANDLE file);

// Gives a file that exists already, by its name, that DACL: for a file another program wrote. False on failure,
// with GetLastError set.
bool ProtectExistingFile(const std::wstring& path);
