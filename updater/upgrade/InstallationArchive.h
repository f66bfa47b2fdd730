#pragma once
// The archive of the old installation: the whole previous installation folder, without what lies below its own
// backup folder, packed stored into DestDir\backup\<local date and time>.zip. Links (reparse points) are left out
// and not entered, and a file is read only when the system resolves it to a place below SourceDir; each file left
// out is logged. The archive's DACL admits SYSTEM and the Administrators only (see FileSecurity.h).
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

// What the archive tells while it is written, on the calling thread: first the bytes of all the files it will read
// (the tree is listed once more before anything is written), then, as the files are read, the bytes just read.
struct TArchiveProgress {
  std::function<void(uint64_t totalBytes)> OnListed;
  std::function<void(uint64_t bytes)> OnRead;
};

// DestDir + "\backup\" + the time as "yyyy-mm-dd hh.nn.ss" + ".zip".
std::wstring InstallationArchivePath(const std::wstring& DestDir, const SYSTEMTIME& localTime);

// Writes the archive named after the current local time; when an archive of that name exists, its entries stay
// and the new ones are added after them. A missing SourceDir writes nothing. Errors of the listing and of the zip
// writer reach the caller as TError, and leave no new archive behind (an existing one is left as it was).
// With progress, the tree is listed first for the total (see TArchiveProgress).
void WriteInstallationArchive(const std::wstring& SourceDir, const std::wstring& DestDir,
                              const TArchiveProgress* progress = nullptr);
// The same, with the time that names the archive given.
void WriteInstallationArchive(const std::wstring& SourceDir, const std::wstring& DestDir, const SYSTEMTIME& localTime,
                              const TArchiveProgress* progress = nullptr);
