/*
 * PlantDlls copies the planted DLL under each name, PlantedDllsLoaded lists the markers it left,
 * and RunPreferringPlantedDlls sets Wine's per-program DLL load order for a single run, then
 * removes it.
 */
#include "PlantedDll.h"

#include "Handles.h"
#include "TestSupport.h"

bool PlantDlls(const std::wstring& folder, const std::vector<std::wstring>& names) {
  for (const auto& name : names)
    if (!CopyFileW(TestBinPath(L"planted.dll").c_str(), (folder + L"\\" + name).c_str(), FALSE)) return false;
  return true;
}

std::vector<std::wstring> PlantedDllsLoaded(const std::wstring& folder) {
  std::vector<std::wstring> markers;
  WIN32_FIND_DATAW data;
  TUniqueFind find(FindFirstFileW((folder + L"\\*.loaded").c_str(), &data));
  // When no marker matches, FindFirstFileW fails and the list is empty.
  if (!find) return markers;
  do markers.emplace_back(data.cFileName);
  while (FindNextFileW(find.get(), &data));
  return markers;
}

DWORD RunPreferringPlantedDlls(const std::wstring& exe, const std::wstring& arguments,
                               const std::vector<std::wstring>& names, DWORD timeoutMs) {
  // Keyed by the file name only: "C:\x\app.exe" gives "...\AppDefaults\app.exe".
  const std::wstring key = L"Software\\Wine\\AppDefaults\\" + exe.substr(exe.find_last_of(L'\\') + 1);
  {
    TUniqueKey overrides;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, (key + L"\\DllOverrides").c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        overrides.put(), nullptr) != ERROR_SUCCESS)
      return 0xFFFFFFFF;
    const wchar_t order[] = L"native,builtin";
    for (const auto& name : names) {
      // "version.dll" becomes "version"; a name without a dot is kept whole.
      std::wstring module = name.substr(0, name.rfind(L'.'));
      // sizeof order counts the terminating nul, as REG_SZ data needs.
      RegSetValueExW(overrides.get(), module.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(order), sizeof order);
    }
  }
  DWORD code = RunAndWait(L"\"" + exe + L"\" " + arguments, timeoutMs);
  // The overrides are deleted whatever the run gave, including a failed start.
  RegDeleteTreeW(HKEY_CURRENT_USER, (key + L"\\DllOverrides").c_str());
  RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());  // refused when the program has other settings: they stay
  return code;
}
