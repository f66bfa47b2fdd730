#pragma once
// The message boxes the maintenance workers show from their own threads.
#include <windows.h>

#include <string>

// A worker's box (failure or success), owned by the application's window, shown from the worker's thread. None
// once the manager is ending (IDCANCEL then): the end shows nothing new.
int ShowWorkerMessage(const std::wstring& text, const std::wstring& caption, UINT type);
// A failure box of a worker: the string table's "Error" caption, warning icon, OK.
void ShowWorkerError(const std::wstring& text);
