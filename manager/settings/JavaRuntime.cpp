/*
 * Handles the server's Java runtime: reads and writes the Procrun "Jvm" and "JvmMx" values,
 * derives a runtime root and VM type from a jvm.dll path, builds and runs the vmtest.jar probe,
 * lists a root's VM types and shows the folder browser. Data flows one way: a Jvm value gives a
 * root via JDKRootOfJvm. A root gives program paths only when it is absolute, and those paths give
 * the probe command lines that GetConsoleOutput runs. ListVmTypes and JvmFolderKey both produce
 * lower-cased folders, so a stored Jvm can be matched against the listed types.
 */
#include "settings/JavaRuntime.h"

#include <shlobj.h>

#include <memory>

#include "Application.h"
#include "FileUtils.h"
#include "Forms.h"
#include "Handles.h"
#include "Registry.h"
#include "TextEncoding.h"
#include "WinUtils.h"

namespace {

std::wstring ValuePath(const std::wstring& key, const wchar_t* value) { return key + L"\\" + value; }

// A drive path ("C:\...") or a UNC path ("\\server\share\...").
bool IsAbsolutePath(const std::wstring& path) {
  // "C:\x" and "C:/x" pass, while "C:x" and "\x" fail. Only the prefix is checked, so "\\"
  // followed by any one character also passes.
  if (path.size() >= 3 && iswalpha(path[0]) && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) return true;
  return path.size() >= 3 && path[0] == L'\\' && path[1] == L'\\';
}

std::wstring LastElement(const std::wstring& path) {
  size_t cut = path.find_last_of(L'\\');
  return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

std::wstring VmTestArgument(const std::wstring& managerFolder) {
  // The leading blank separates the argument from what precedes it. The jar path is quoted as a
  // whole, so a manager folder containing blanks stays one argument.
  return L" -jar \"" + managerFolder + InstallContract::kVmTestJar + L"\"";
}

// COM on this thread while the object lives (when it was not there already).
struct TComScope {
  // S_FALSE (COM already initialised on this thread) also counts as success and is balanced by
  // CoUninitialize. A failure, such as a different apartment model, is not balanced.
  HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ~TComScope() {
    if (SUCCEEDED(result)) CoUninitialize();
  }
};

struct TFreeIdList {
  void operator()(ITEMIDLIST* list) const noexcept { CoTaskMemFree(list); }
};

int CALLBACK BrowseCallback(HWND window, UINT message, LPARAM, LPARAM data) {
  // The initial selection can only be set once the browser is ready.
  if (message == BFFM_INITIALIZED && data) SendMessageW(window, BFFM_SETSELECTIONW, TRUE, data);
  return 0;
}

}  // namespace

std::wstring ReadJvm(const std::wstring& javaKey) {
  std::wstring value;
  ReadRegString(ValuePath(javaKey, InstallContract::kProcrunJvm), HKEY_LOCAL_MACHINE, value, false);
  return value;
}

void WriteJvm(const std::wstring& value, const std::wstring& javaKey) {
  WriteRegString(ValuePath(javaKey, InstallContract::kProcrunJvm), value, HKEY_LOCAL_MACHINE, false);
}

DWORD ReadJvmMx(const std::wstring& javaKey) {
  return ReadRegInteger(ValuePath(javaKey, InstallContract::kProcrunJvmMx), HKEY_LOCAL_MACHINE);
}

void WriteJvmMx(DWORD megabytes, const std::wstring& javaKey) {
  WriteRegInteger(ValuePath(javaKey, InstallContract::kProcrunJvmMx), megabytes, HKEY_LOCAL_MACHINE);
}

std::wstring JDKRootOfJvm(const std::wstring& jvm) {
  if (jvm.empty() || !IsAbsolutePath(jvm)) return {};
  // Two levels above the folder holding jvm.dll: ...\jre\bin\server\jvm.dll gives ...\jre.
  std::wstring root = FullPathName(FolderOf(jvm) + L"\\..\\..");
  if (root.empty()) return {};
  if (root.size() > 3 && root.back() == L'\\') root.pop_back();  // a drive's root keeps it: "C:\"
  // Example: jvm C:\jdk\jre\bin\server\jvm.dll gives root C:\jdk\jre. When C:\jdk holds both
  // programs, C:\jdk is returned instead.
  if (FileExists(root + L"\\.." + InstallContract::kJavaProgram) &&
      FileExists(root + L"\\.." + InstallContract::kJavacProgram))
    return FullPathName(root + L"\\..");
  return root;
}

std::wstring GetJDKRoot(const std::wstring& javaKey) { return JDKRootOfJvm(ReadJvm(javaKey)); }

bool IsAbsoluteRuntimeRoot(const std::wstring& root) { return IsAbsolutePath(root); }

std::wstring RuntimeProgramPath(const std::wstring& root, const wchar_t* program) {
  // A root that is not absolute gives an empty path, which the probe builders pass on as an empty
  // command.
  return IsAbsoluteRuntimeRoot(root) ? root + program : std::wstring();
}

std::wstring VmTypeOfJvm(const std::wstring& jvm) { return LastElement(FolderOf(jvm)); }

bool GetConsoleOutput(const std::wstring& commandLine, std::wstring& output, DWORD limitMs) {
  std::vector<std::wstring> lines, errors;
  output.clear();
  if (commandLine.empty()) return false;
  // Standard error is collected but dropped; only standard output reaches output.
  if (!TWinUtils::ExecConsoleApp(commandLine, lines, errors, L"", limitMs)) return false;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Lines are joined, not terminated, so no CR LF follows the last line.
    if (i) output += L"\r\n";
    output += lines[i];
  }
  return true;
}

std::wstring RuntimeProbeCommand(const std::wstring& root, const std::wstring& vmType, const std::wstring& managerFolder) {
  std::wstring java = RuntimeProgramPath(root, InstallContract::kJavaProgram);
  if (java.empty()) return {};
  // Example: vmType "server" gives the quoted java path, " -server", then the -jar argument.
  return L"\"" + java + L"\" -" + vmType + VmTestArgument(managerFolder);
}

std::wstring FolderProbeCommand(const std::wstring& root, const std::wstring& managerFolder) {
  std::wstring java = RuntimeProgramPath(root, InstallContract::kJavaProgram);
  if (java.empty()) return {};
  return L"\"" + java + L"\"" + VmTestArgument(managerFolder);
}

void ListSubFolders(const std::wstring& folder, std::vector<std::wstring>& list) {
  WIN32_FIND_DATAW data;
  // TUniqueFind closes the search handle on every return path.
  TUniqueFind find(FindFirstFileW((folder + L"\\*").c_str(), &data));
  if (!find) return;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    list.push_back(folder + L"\\" + name);
  } while (FindNextFileW(find.get(), &data));
}

TVmTypes ListVmTypes(const std::wstring& root) {
  std::vector<std::wstring> folders;
  // When root\jre exists, the root counts as a JDK and only its JRE's bin is searched; the root's
  // own bin is ignored.
  ListSubFolders(FolderExists(root + L"\\jre") ? root + L"\\jre\\bin" : root + L"\\bin", folders);
  TVmTypes types;
  for (const std::wstring& folder : folders) {
    if (!FileExists(folder + L"\\jvm.dll")) continue;
    types.Names.push_back(LastElement(folder));
    // Names keep their case for display, while DllPaths are lower-cased to compare with
    // JvmFolderKey.
    types.DllPaths.push_back(ToLower(folder));
  }
  // With exactly one type it is selected whatever its name; with none, Selected stays -1.
  if (types.Names.size() == 1) {
    types.Selected = 0;
  } else {
    for (size_t i = 0; i < types.Names.size(); ++i)
      if (EqualsNoCase(types.Names[i], L"server")) {
        types.Selected = static_cast<int>(i);
        break;
      }
  }
  return types;
}

// Unlike ListVmTypes, this resolves ".." and relative parts through FullPathName before
// lower-casing.
std::wstring JvmFolderKey(const std::wstring& jvm) { return ToLower(FullPathName(FolderOf(jvm))); }

bool BrowseForFolder(HWND owner, const std::wstring& title, std::wstring& path) {
  if (!FolderExists(path)) path.clear();
  BROWSEINFOW info{};
  info.hwndOwner = owner;
  info.lpszTitle = title.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  info.lpfn = BrowseCallback;
  // The pointer must stay valid until the callback runs; path is not changed before
  // SHBrowseForFolderW returns.
  info.lParam = reinterpret_cast<LPARAM>(path.c_str());

  // The other windows of the application are disabled while the browser is open.
  std::vector<HWND> disabled;
  // Windows that were already disabled are left out of the list, so they stay disabled afterwards.
  for (TForm* form : Application().Forms())
    if (HWND window = form->Handle(); window && window != owner && IsWindowEnabled(window)) {
      EnableWindow(window, FALSE);
      disabled.push_back(window);
    }
  TComScope com;  // the browser is a COM client
  // chosen is declared after com, so the item list is freed with CoTaskMemFree before COM is
  // uninitialised.
  std::unique_ptr<ITEMIDLIST, TFreeIdList> chosen(SHBrowseForFolderW(&info));
  for (HWND window : disabled) EnableWindow(window, TRUE);
  if (!chosen) return false;

  wchar_t folder[MAX_PATH] = {};
  // This fails for a chosen item that has no file-system path, and path then keeps its earlier
  // value.
  bool ok = SHGetPathFromIDListW(chosen.get(), folder) != FALSE;
  if (ok) path = folder;
  return ok;
}
