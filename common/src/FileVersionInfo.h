#pragma once
// A file's version resource, read through version.dll of the system folder (see SystemLibrary.h).
#include <windows.h>

#include <string>
#include <vector>

// The whole version resource of a file; empty when it has none, cannot be read, or version.dll is missing.
std::vector<BYTE> ReadFileVersionResource(const std::wstring& fileName);

// VerQueryValueW on a resource read by ReadFileVersionResource; false when the value is missing.
bool QueryFileVersionValue(const std::vector<BYTE>& resource, const wchar_t* subBlock, void*& value, UINT& length);
