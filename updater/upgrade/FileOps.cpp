/*
 * Reads a file's bytes into one string, 16 KiB per ReadFile, sharing read and write access so that
 * a file still open for writing elsewhere can be opened.
 */
#include "upgrade/FileOps.h"

#include <windows.h>

#include "Errors.h"
#include "Handles.h"

std::string ReadWholeFile(const std::wstring& path) {
  TUniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) ThrowLastError(L"CreateFileW", path);
  std::string bytes;
  char buffer[16384];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr)) ThrowLastError(L"ReadFile", path);
    // A successful read of zero bytes marks the end of the file, so an empty file gives an empty
    // string.
    if (read == 0) return bytes;
    bytes.append(buffer, read);
  }
}
