#include "Registry.h"

#include "Handles.h"
#include "WindowsVersion.h"

namespace {

struct TValuePath {
  std::wstring key;
  std::wstring name;
};

// "A\B\Name" -> key "A\B", value "Name"; without a backslash the whole text is the value name of the root.
TValuePath SplitValuePath(const std::wstring& path) {
  size_t pos = path.find_last_of(L'\\');
  if (pos == std::wstring::npos) return {L"", path};
  return {path.substr(0, pos), path.substr(pos + 1)};
}

REGSAM ViewFlag(bool view64) {
  return view64 && GetWindowsVersion() >= 3 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
}

[[noreturn]] void Raise(const wchar_t* format, const std::wstring& valueName, const wchar_t* api, LONG code) {
  std::wstring message = format;
  message.replace(message.find(L"%s"), 2, valueName);
  throw ERegistryException(message, api, static_cast<DWORD>(code));
}

constexpr const wchar_t* kGetFailed = L"Failed to get data for '%s'";
constexpr const wchar_t* kBadType = L"Invalid data type for '%s'";
constexpr const wchar_t* kSetFailed = L"Failed to set data for '%s'";

struct TRawValue {
  DWORD type = REG_NONE;
  std::wstring data;  // the value's bytes as UTF-16 units; an odd last byte is dropped
};

// Reads a value of the open key. Returns false when the value does not exist or is empty; raises when the
// data cannot be read.
bool ReadRawValue(HKEY key, const std::wstring& name, TRawValue& value) {
  DWORD size = 0;
  LONG rc = RegQueryValueExW(key, name.c_str(), nullptr, &value.type, nullptr, &size);
  if (rc == ERROR_FILE_NOT_FOUND) return false;
  if (rc != ERROR_SUCCESS) Raise(kGetFailed, name, L"RegQueryValueExW", rc);
  if (size == 0) return false;
  // The value may grow between the size query and the read; ask again until it fits.
  for (;;) {
    std::wstring buffer((size + 1) / sizeof(wchar_t), L'\0');
    DWORD read = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    rc = RegQueryValueExW(key, name.c_str(), nullptr, &value.type, reinterpret_cast<BYTE*>(buffer.data()), &read);
    if (rc == ERROR_MORE_DATA) {
      size = read;
      continue;
    }
    if (rc != ERROR_SUCCESS) Raise(kGetFailed, name, L"RegQueryValueExW", rc);
    buffer.resize(read / sizeof(wchar_t));
    value.data = std::move(buffer);
    return true;
  }
}

bool OpenKey(HKEY root, const std::wstring& path, REGSAM access, TUniqueKey& key) {
  return RegOpenKeyExW(root, path.c_str(), 0, access, key.put()) == ERROR_SUCCESS;
}

}  // namespace

void ReadRegString(const std::wstring& path, HKEY root, std::wstring& value, bool view64) {
  TValuePath p = SplitValuePath(path);
  TUniqueKey key;
  if (!OpenKey(root, p.key, KEY_QUERY_VALUE | ViewFlag(view64), key)) return;
  TRawValue raw;
  if (!ReadRawValue(key.get(), p.name, raw)) return;
  if (raw.type != REG_SZ) Raise(kBadType, p.name, L"RegQueryValueExW", ERROR_INVALID_DATATYPE);
  size_t end = raw.data.find(L'\0');
  value = end == std::wstring::npos ? raw.data : raw.data.substr(0, end);
}

std::vector<std::wstring> ReadRegMultiString(const std::wstring& path, HKEY root, bool view64) {
  TValuePath p = SplitValuePath(path);
  std::vector<std::wstring> result;
  TUniqueKey key;
  if (!OpenKey(root, p.key, KEY_QUERY_VALUE | ViewFlag(view64), key)) return result;
  TRawValue raw;
  if (!ReadRawValue(key.get(), p.name, raw)) return result;
  if (raw.type != REG_MULTI_SZ) Raise(kBadType, p.name, L"RegQueryValueExW", ERROR_INVALID_DATATYPE);
  const std::wstring& data = raw.data;
  // A lone terminator, or the double terminator of a list without entries, is the empty list.
  if (data.find_first_not_of(L'\0') == std::wstring::npos && data.size() <= 2) return result;
  // Every NUL ends one entry; the text after the last NUL has no terminator and is dropped.
  size_t start = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    if (data[i] == L'\0') {
      result.emplace_back(data, start, i - start);
      start = i + 1;
    }
  }
  // The final NUL of the double terminator ends the list, not an entry.
  if (data.size() >= 2 && data[data.size() - 1] == L'\0' && data[data.size() - 2] == L'\0') result.pop_back();
  return result;
}

DWORD ReadRegInteger(const std::wstring& path, HKEY root, DWORD /*defaultValue*/) {
  TValuePath p = SplitValuePath(path);
  TUniqueKey key;
  LONG rc = RegOpenKeyExW(root, p.key.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, key.put());
  if (rc != ERROR_SUCCESS) Raise(kGetFailed, p.name, L"RegOpenKeyExW", rc);
  DWORD type = REG_NONE;
  DWORD size = 0;
  rc = RegQueryValueExW(key.get(), p.name.c_str(), nullptr, &type, nullptr, &size);
  if (rc != ERROR_SUCCESS) Raise(kGetFailed, p.name, L"RegQueryValueExW", rc);
  if (type != REG_DWORD) Raise(kBadType, p.name, L"RegQueryValueExW", ERROR_INVALID_DATATYPE);
  DWORD value = 0;
  size = sizeof value;
  rc = RegQueryValueExW(key.get(), p.name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  if (rc != ERROR_SUCCESS || size != sizeof value) Raise(kGetFailed, p.name, L"RegQueryValueExW", rc);
  if (type != REG_DWORD) Raise(kBadType, p.name, L"RegQueryValueExW", ERROR_INVALID_DATATYPE);
  return value;
}

void WriteRegString(const std::wstring& path, const std::wstring& value, HKEY root, bool view64) {
  TValuePath p = SplitValuePath(path);
  TUniqueKey key;
  LONG rc = RegOpenKeyExW(root, p.key.c_str(), 0, KEY_WRITE | ViewFlag(view64), key.put());
  if (rc != ERROR_SUCCESS) Raise(kSetFailed, p.name, L"RegOpenKeyExW", rc);
  // Stored with its terminating NUL, as REG_SZ readers expect.
  rc = RegSetValueExW(key.get(), p.name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                      static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  if (rc != ERROR_SUCCESS) Raise(kSetFailed, p.name, L"RegSetValueExW", rc);
}

void WriteRegInteger(const std::wstring& path, DWORD value, HKEY root) {
  TValuePath p = SplitValuePath(path);
  TUniqueKey key;
  LONG rc = RegCreateKeyExW(root, p.key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE | KEY_WOW64_32KEY,
                            nullptr, key.put(), nullptr);
  if (rc != ERROR_SUCCESS) Raise(kSetFailed, p.name, L"RegCreateKeyExW", rc);
  rc = RegSetValueExW(key.get(), p.name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  if (rc != ERROR_SUCCESS) Raise(kSetFailed, p.name, L"RegSetValueExW", rc);
}

void DeleteRegValue(const std::wstring& path, HKEY root, bool view64) {
  TValuePath p = SplitValuePath(path);
  TUniqueKey key;
  if (RegOpenKeyExW(root, p.key.c_str(), 0, KEY_SET_VALUE | ViewFlag(view64), key.put()) != ERROR_SUCCESS) return;
  RegDeleteValueW(key.get(), p.name.c_str());
}
