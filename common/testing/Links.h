#pragma once
// Links for the tests of what must never follow them. On Windows: a junction (a mount-point reparse point) for a
// folder, a symbolic link for a file. Wine 8 creates neither (it refuses FSCTL_SET_REPARSE_POINT and its
// CreateSymbolicLinkW does nothing); the links it does show are the Linux file system's own symbolic links, a
// folder's as a reparse point, a file's as a plain file. There these helpers make such a link with /bin/ln.
#include <string>

// Makes `link` a link to the existing folder or file `target` (both Windows paths); false when it is not there
// afterwards.
bool MakeFolderLink(const std::wstring& link, const std::wstring& target);
bool MakeFileLink(const std::wstring& link, const std::wstring& target);

// Removes a link made above, never what it leads to; false when it is still there.
bool RemoveLink(const std::wstring& link);
