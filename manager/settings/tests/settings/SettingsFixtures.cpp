#include "SettingsFixtures.h"

#include "ServiceFixture.h"

#include <gtest/gtest.h>

#include "Handles.h"
#include "WindowsVersion.h"
#include "localisation/Language.h"
#include "localisation/ResourceStrings.h"

namespace {

constexpr REGSAM k32 = KEY_WOW64_32KEY;

// Creates the key when missing; a failed call is not reported here and leaves the returned key
// empty.
TUniqueKey OpenKey(const std::wstring& path, REGSAM access, REGSAM view = k32) {
  TUniqueKey key;
  RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, access | view, nullptr, key.put(), nullptr);
  return key;
}

}  // namespace

// Process id, tick count and an atomic counter keep keys distinct across parallel test processes
// and across keys made in one process, e.g. "SOFTWARE\OstrelTest\settings-1234-567890-1".
std::wstring TProcrunKey::NewBase() {
  static LONG counter = 0;
  return L"SOFTWARE\\OstrelTest\\settings-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(InterlockedIncrement(&counter));
}

TProcrunKey::TProcrunKey() : TTestKey(NewBase() + L"\\Parameters\\Java", k32) {
  // Strips the "\Parameters\Java" suffix, so the base above gives back
  // "SOFTWARE\OstrelTest\settings-1234-567890-1".
  _base = Path().substr(0, Path().size() - std::wstring(L"\\Parameters\\Java").size());
  EXPECT_TRUE(OpenKey(Path(), KEY_ALL_ACCESS));
}

TProcrunKey::~TProcrunKey() {
  // Both views are cleared because keys under the same base, such as the sandbox's Run key, are
  // written in the 64-bit view; a view without the parent is skipped.
  for (REGSAM view : {k32, static_cast<REGSAM>(KEY_WOW64_64KEY)}) {
    TUniqueKey parent;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\OstrelTest", 0, KEY_ALL_ACCESS | view, parent.put()) != 0)
      continue;
    std::wstring leaf = _base.substr(_base.find_last_of(L'\\') + 1);
    RegDeleteTreeW(parent.get(), leaf.c_str());
    RegDeleteKeyExW(parent.get(), leaf.c_str(), view, 0);
  }
}

void TTestKey::SetString(const std::wstring& name, const std::wstring& value, DWORD type) const {
  TUniqueKey key = OpenKey(_key, KEY_SET_VALUE, _view);
  // The size counts the terminating null: "512" takes (3 + 1) * 2 = 8 bytes.
  ASSERT_EQ(RegSetValueExW(key.get(), name.c_str(), 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

void TTestKey::SetMultiString(const std::wstring& name, const std::vector<std::wstring>& entries) const {
  std::wstring data;
  // Each entry ends in a null and the list ends in one more: {"a", "bc"} becomes "a\0bc\0\0", 6
  // characters or 12 bytes.
  for (const std::wstring& entry : entries) data += entry + L'\0';
  data += L'\0';
  TUniqueKey key = OpenKey(_key, KEY_SET_VALUE, _view);
  ASSERT_EQ(RegSetValueExW(key.get(), name.c_str(), 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                           static_cast<DWORD>(data.size() * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

void TTestKey::SetDword(const std::wstring& name, DWORD value) const {
  TUniqueKey key = OpenKey(_key, KEY_SET_VALUE, _view);
  ASSERT_EQ(RegSetValueExW(key.get(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
            ERROR_SUCCESS);
}

DWORD TTestKey::Type(const std::wstring& name) const {
  TUniqueKey key = OpenKey(_key, KEY_QUERY_VALUE, _view);
  DWORD type = REG_NONE;
  // A missing value reads as REG_NONE.
  if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS) return REG_NONE;
  return type;
}

std::wstring TTestKey::String(const std::wstring& name) const {
  TUniqueKey key = OpenKey(_key, KEY_QUERY_VALUE, _view);
  wchar_t buffer[1024] = {};
  // One character is held back so the zeroed buffer stays terminated when the stored data lacks a
  // null; values too large for it read as empty.
  DWORD size = sizeof buffer - sizeof(wchar_t);
  if (RegQueryValueExW(key.get(), name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) != 0)
    return {};
  return buffer;
}

DWORD TTestKey::Dword(const std::wstring& name) const {
  TUniqueKey key = OpenKey(_key, KEY_QUERY_VALUE, _view);
  DWORD value = 0, size = sizeof value;
  // The result is not checked, so a missing value reads as 0.
  RegQueryValueExW(key.get(), name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
  return value;
}

void TTestKey::Create() const { OpenKey(_key, KEY_ALL_ACCESS, _view); }

void TTestKey::Delete(const std::wstring& name) const {
  TUniqueKey key = OpenKey(_key, KEY_SET_VALUE, _view);
  RegDeleteValueW(key.get(), name.c_str());
}

void CopyProgram(const std::wstring& program, const std::wstring& to) {
  // Writing an empty file first creates the folders; CopyFileW then overwrites it.
  WriteBytes(to, "");  // makes the folders
  ASSERT_TRUE(CopyFileW(TestBinPath(program).c_str(), to.c_str(), FALSE)) << GetLastError();
}

std::wstring TRuntimes::Make(const TRuntimeLayout& layout) const {
  std::wstring root = _dir / layout.Root;
  CopyProgram(L"StandinJava.exe", root + L"\\bin\\java.exe");
  if (layout.Jdk) WriteBytes(root + L"\\bin\\javac.exe", "MZ");
  std::wstring vmBin = root + L"\\bin";
  if (layout.Jre) {
    vmBin = root + L"\\jre\\bin";
    CopyProgram(L"StandinJava.exe", vmBin + L"\\java.exe");
  }
  for (std::wstring folder : layout.VmFolders) {
    // A trailing '!' marks a VM folder without jvm.dll: "dtplugin!" makes dtplugin holding only
    // readme.txt.
    bool withDll = folder.empty() || folder.back() != L'!';
    if (!withDll) folder.pop_back();
    if (withDll)
      WriteBytes(vmBin + L"\\" + folder + L"\\jvm.dll", "MZ");
    else
      WriteBytes(vmBin + L"\\" + folder + L"\\readme.txt", "no virtual machine here");
  }
  return root;
}

std::wstring TRuntimes::ManagerFolder() const {
  std::wstring folder = _dir / L"manager\\";
  // Written only when absent, so later calls keep the file already there.
  if (!FileExists(folder + L"vmtest.jar")) WriteBytes(folder + L"vmtest.jar", "PK\x05\x06");
  return folder;
}

const std::string kServerXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Server port=\"8005\" shutdown=\"SHUTDOWN\">\n"
    "  <Service name=\"Catalina\">\n"
    "    <Connector port=\"8080\" protocol=\"HTTP/1.1\" connectionTimeout=\"20000\" redirectPort=\"8443\"/>\n"
    "    <Connector port=\"8009\" protocol=\"AJP/1.3\" redirectPort=\"8443\"/>\n"
    "    <Engine name=\"Catalina\" defaultHost=\"localhost\"/>\n"
    "  </Service>\n"
    "</Server>\n";

TSettingsSandbox::TSettingsSandbox()
    : Manager(Procrun.Base() + L"\\ServiceManager", KEY_WOW64_32KEY),
      Run(Procrun.Base() + L"\\Run", KEY_WOW64_64KEY) {
  InitWindowsVersion();
  LoadBuiltInStrings();
  // Set after LoadBuiltInStrings, which would otherwise replace them, so the refresh time and
  // language values go to this test's ServiceManager key.
  ResourceStrings().SetString(L"res_manager_refresh_regkey", Manager.Value(L"RefreshTime"));
  ResourceStrings().SetString(L"res_manager_language_regkey", Manager.Value(L"Language"));
  Manager.Create();
  Run.Create();
  Places.ManagerFolder = Files.ManagerFolder();
  Places.ExecutablePath = Places.ManagerFolder + L"OtManager.exe";
  Places.ProcrunJavaKey = Procrun.Path();
  Places.RunEntry = Run.Value(L"ServiceManager");
  // Unused names, so no existing service is read or changed.
  Places.ServerService = TStandinService::UnusedName();
  Places.DatabaseService = TStandinService::UnusedName();
  // A task folder of its own, named after the test's keys.
  Places.BackupTaskFolder = L"\\OstrelTest-" + Procrun.Base().substr(Procrun.Base().rfind(L'\\') + 1);
  WriteServerXml(kServerXml);
  WriteBytes(Files.Dir() / L"tomcat\\webapps\\server\\WEB-INF\\classes\\placeholder", "");
}

TSettingsSandbox::~TSettingsSandbox() {
  // Exceptions are swallowed so that cleanup never throws out of the destructor.
  try {
    RemoveBackupSchedule(Places.BackupTaskFolder);
  } catch (const std::exception&) {
  }
  LoadBuiltInStrings();
}
