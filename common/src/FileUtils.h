#pragma once
// File helpers shared by both programs.
#include <string>
#include <string_view>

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

// Removes a folder and everything below it. Linked folders are removed as links, never entered. Failures are not
// reported: whatever could not be removed stays, for the caller's next step to notice.
void RemoveFolderTree(const std::wstring& path);
