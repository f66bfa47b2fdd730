#pragma once
// The few file operations the upgrade needs beyond single Win32 calls.
#include <string>

// The bytes of a whole file; raises TError when it cannot be opened or read.
std::string ReadWholeFile(const std::wstring& path);

