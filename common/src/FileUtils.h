#pragma once
// Paths and files, written once for both programs: existence checks, the executable's place, folder parts,
// creating folders, joining installation fragments, raw resources, and whole-file writes.
#include <windows.h>

#include <string>
#include <string_view>

#include "Handles.h"

// Whether something exists at the path: anything, a file (not a folder), a folder. Paths of any length.
bool PathExists(const std::wstring& path);
bool FileExists(const std::wstring& path);
bool FolderExists(const std::wstring& path);

// The full path of the running executable, of any length; empty when the system cannot give it.
std::wstring ExecutablePath();
// The executable's folder, ending with a backslash (empty when the path cannot be read), the form the
// manager-relative fragments of InstallContract.h are appended to.
std::wstring ExecutableFolder();

// The text before the last backslash or slash of a path, without it ("C:\a\b.txt" gives "C:\a", "C:\x" gives
// "C:"); empty when the path has none.
std::wstring FolderOf(const std::wstring& path);

// Creates one folder whose parent exists; true when it is a folder afterwards (made now or already there). On
// false GetLastError is CreateDirectoryW's error.
bool EnsureFolder(const std::wstring& path);
// Creates a folder with all its missing parents; true when it is a folder afterwards.
bool ForceDirectories(const std::wstring& path);

// A folder and a path fragment below it (an InstallContract.h fragment, a file name) joined by exactly one
// backslash, whichever of the two brings one. An empty folder gives the fragment as it is.
std::wstring JoinPath(std::wstring_view folder, std::wstring_view fragment);

// The bytes of a resource of `module` (nullptr: the executable), valid while the module is loaded; raises TError
// naming the resource when it is missing.
std::string_view RawResource(HMODULE module, const wchar_t* name, const wchar_t* type = RT_RCDATA);

// Writes bytes to a file without ever leaving it half written: the bytes go to a new temporary file in the same
// folder, which then replaces the file (ReplaceFileW, so the file keeps its attributes and security) or, when there
// was none, takes its name. A read-only file is refused with ERROR_ACCESS_DENIED. On failure the file is as it was,
// the temporary file is removed, and TError is raised.
void ReplaceFileContents(const std::wstring& path, std::string_view bytes);

// The path made absolute by GetFullPathNameW (".." and "." resolved, as the system spells it), of any length; empty
// when the system refuses it (GetLastError says why).
std::wstring FullPathName(const std::wstring& path);

// FullPathName, or `path` itself when the system refuses it.
inline std::wstring FullPathOrSame(const std::wstring& path) {
  std::wstring full = FullPathName(path);
  return full.empty() ? path : full;
}

// Removes a file or a folder with everything below it, never through a link: a link (junction, symbolic link, at
// the top or anywhere below) is removed as the link itself, by a handle opened on the link, and never entered. An
// entry the system can only open through the link it leads from (so Wine, for its links) is left alone, with
// what lies behind it. True when everything is gone; otherwise whatever could not be removed stays.
bool RemoveFolderTree(const std::wstring& path);

// The path the system resolves an open file or folder to, as GetFinalPathNameByHandleW gives it in the device
// form ("\Device\HarddiskVolume2\..."); empty on failure. Of an existing path, following any links on the way:
// FinalPathOf.
std::wstring FinalPathOfHandle(HANDLE file);
std::wstring FinalPathOf(const std::wstring& path);
// True when finalPath is folderFinalPath or lies below it, letter case ignored; both as FinalPathOf gives them.
bool IsSameOrBelow(const std::wstring& finalPath, const std::wstring& folderFinalPath);

enum class TOpenBelow {
  Opened,   // done
  Link,     // the file is a link (a reparse point): not read
  Outside,  // the file resolves to a place outside the folder: not read
  Failed,   // the system refused (GetLastError says why)
};

// Opens a file for reading only when it is no link and lies, as the system resolves it, below the folder whose
// final path is given; otherwise an empty handle, and `result` says why.
TUniqueFile OpenFileBelow(const std::wstring& path, const std::wstring& folderFinalPath, TOpenBelow& result);

// Copies a file read as OpenFileBelow allows over `target` (through a new file beside it that then takes the
// target's name), with its last-write time. With `protectedCopy` the copy gets the DACL of FileSecurity.h from its
// creation on. On failure the target is as it was.
TOpenBelow CopyFileBelow(const std::wstring& source, const std::wstring& folderFinalPath, const std::wstring& target,
                         bool protectedCopy);
