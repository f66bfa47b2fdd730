#pragma once
// Texts of the maintenance operations: string-table lookups and the filling of their patterns.
#include <windows.h>

#include <string>
#include <vector>

// The string-table entry `key`, or `fallback`.
std::wstring Text(const wchar_t* key, const wchar_t* fallback);
// Lines joined, each followed by CR LF.
std::wstring JoinLines(const std::vector<std::wstring>& lines);
// The folder part of a path, with its trailing backslash ("" when it has none).
std::wstring FolderOf(const std::wstring& path);
// A file that exists and is not a folder.
bool IsExistingFile(const std::wstring& path);
// A worker's box (failure or success), owned by the application's window, shown from the worker's thread. None
// once the manager is ending (IDCANCEL then): the end shows nothing new.
int ShowWorkerMessage(const std::wstring& text, const std::wstring& caption, UINT type);
// A failure box of a worker: the string table's "Error" caption, warning icon, OK.
void ShowWorkerError(const std::wstring& text);
