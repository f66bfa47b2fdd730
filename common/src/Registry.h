#pragma once
// Registry values named by one path text: the key path and the value name joined by a backslash, split at the
// last backslash. The root key is a separate argument (HKEY_LOCAL_MACHINE for every caller). Where a function takes
// a 64-bit flag, the 64-bit view is used when the flag is set and GetWindowsVersion() >= 3, else the 32-bit view;
// the others always use the 32-bit view.
//
// These are the only helpers that raise: ERegistryException with "Failed to get data for '%s'",
// "Invalid data type for '%s'" or "Failed to set data for '%s'", %s being the value name.
#include <windows.h>

#include <string>
#include <vector>

#include "Errors.h"

class ERegistryException : public TError {
public:
  using TError::TError;
  const wchar_t* ClassName() const noexcept override { return L"ERegistryException"; }
};

// A missing key or value, or an empty value, leaves `value` unchanged.
void ReadRegString(const std::wstring& path, HKEY root, std::wstring& value, bool view64 = false);
// A missing key or value gives an empty list.
std::vector<std::wstring> ReadRegMultiString(const std::wstring& path, HKEY root, bool view64 = false);
// The default is accepted and ignored: a missing value raises, callers catch and use their own default.
DWORD ReadRegInteger(const std::wstring& path, HKEY root, DWORD defaultValue = 0);
// The key must exist; it is not created.
void WriteRegString(const std::wstring& path, const std::wstring& value, HKEY root, bool view64 = false);
// The key is created if needed.
void WriteRegInteger(const std::wstring& path, DWORD value, HKEY root);
// Failures are ignored.
void DeleteRegValue(const std::wstring& path, HKEY root, bool view64 = false);
