#pragma once
// The archive of the old installation: the whole previous installation folder, without what lies below its own
// backup folder, packed stored into DestDir\backup\<local date and time>.zip. Links (reparse points) are left out
// and not entered, and a file is read only when the system resolves it to a place below SourceDir; each file left
// out is logged. The archive's DACL admits SYSTEM and the Administrators only (see FileSecurity.h).
#include <windows.h>

#include <string>

// DestDir + "\backup\" + the time as "yyyy-mm-dd hh.nn.ss" + ".zip".
std::wstring InstallationArchivePath(const std::wstring& DestDir, const SYSTEMTIME& localTime);

// Writes the archive named after the current local time; when an archive of that name exists, its entries stay
// and the new ones are added after them. A missing SourceDir writes nothing. Errors of the listing and of the zip
// writer reach the caller as TError, and leave no new archive behind (an existing one is left as it was).
void WriteInstallationArchive(const std::wstring& SourceDir, const std::wstring& DestDir);
// The same, with the time that names the archive given.
void WriteInstallationArchive(const std::wstring& SourceDir, const std::wstring& DestDir, const SYSTEMTIME& localTime);
