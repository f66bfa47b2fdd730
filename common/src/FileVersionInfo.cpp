/*
 * Reads a file's whole version resource into a byte vector and looks values up in it through
 * version.dll functions resolved once per process; a missing function or failed call gives an
 * empty vector or false instead of raising.
 */
#include "FileVersionInfo.h"

#include "SystemLibrary.h"

std::vector<BYTE> ReadFileVersionResource(const std::wstring& fileName) {
  static auto* sizeOf = SystemFunction<decltype(GetFileVersionInfoSizeW)>(L"version.dll", "GetFileVersionInfoSizeW");
  static auto* read = SystemFunction<decltype(GetFileVersionInfoW)>(L"version.dll", "GetFileVersionInfoW");
  if (!sizeOf || !read) return {};
  DWORD handle = 0;
  DWORD size = sizeOf(fileName.c_str(), &handle);
  if (size == 0) return {};
  std::vector<BYTE> resource(size);
  if (!read(fileName.c_str(), 0, size, resource.data())) return {};
  return resource;
}

bool QueryFileVersionValue(const std::vector<BYTE>& resource, const wchar_t* subBlock, void*& value, UINT& length) {
  static auto* query = SystemFunction<decltype(VerQueryValueW)>(L"version.dll", "VerQueryValueW");
  if (!query || resource.empty()) return false;
  // Cleared first, so a failed lookup leaves them null and zero.
  value = nullptr;
  length = 0;
  return query(resource.data(), subBlock, &value, &length) && value;
}
