#include "upgrade/Discovery.h"

#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>

#include "Errors.h"
#include "FileUtils.h"
#include "FileVersionInfo.h"
#include "Handles.h"
#include "InstallContract.h"
#include "LongPath.h"
#include "TextEncoding.h"
#include "CmdLineSwitch.h"
#include "upgrade/FileOps.h"
#include "upgrade/Logger.h"

std::wstring GetWebAppName() { return GetWebAppName(CommandLineArguments()); }

std::wstring GetWebAppName(const std::vector<std::wstring>& args) { return WebAppNameOf(FindCmdLineSwitch(L"ot", args)); }

std::wstring WebAppNameOf(bool ostrel) { return ostrel ? InstallContract::kOstrelWebApp : InstallContract::kQuorbinWebApp; }

namespace {

std::wstring Trim(const std::wstring& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && text[begin] <= L' ') ++begin;
  while (end > begin && text[end - 1] <= L' ') --end;
  return text.substr(begin, end - begin);
}

}  // namespace

bool IsPostgresDatabase(const std::wstring& SourceDir) { return IsPostgresDatabase(SourceDir, GetWebAppName()); }

bool IsPostgresDatabase(const std::wstring& SourceDir, const std::wstring& webAppName) {
  static const std::wstring key = L"torque.database.maindb.adapter";
  bool result = true;
  try {
    std::wstring path = SourceDir + L"\\tomcat\\webapps\\" + webAppName + L"\\WEB-INF\\db.properties";
    for (const auto& rawLine : SplitLines(AnsiToWide(ReadWholeFile(path)))) {
      std::wstring line = Trim(rawLine);
      if (ToLower(line).compare(0, key.size(), key) != 0) continue;
      // The value runs from the first "=" to the end of the line, untrimmed.
      size_t equals = line.find(L'=');
      std::wstring value = equals == std::wstring::npos ? line : line.substr(equals + 1);
      result = ToLower(value) != L"mysql";
    }
  } catch (const TError& e) {
    TLogger::Fine(L"get db.properties error - " + e.Message());
  }
  return result;
}

std::wstring GetFileVersionMajor(const std::wstring& FileName) {
  if (Trim(FileName).empty()) return {};
  DWORD_PTR exeType = 0;
  if (!PathIsNetworkPathW(FileName.c_str())) {
    TWow64RedirectionOff redirectionOff;
    SHFILEINFOW info{};
    exeType = SHGetFileInfoW(FileName.c_str(), 0, &info, sizeof info, SHGFI_EXETYPE);
  }
  if (exeType == 0) return {};

  std::vector<BYTE> data = ReadFileVersionResource(FileName);
  if (data.empty()) return {};

  void* translation = nullptr;
  UINT length = 0;
  if (!QueryFileVersionValue(data, L"\\VarFileInfo\\Translation", translation, length) || length < sizeof(DWORD))
    return {};
  const DWORD first = *static_cast<const DWORD*>(translation);
  wchar_t query[64];
  wsprintfW(query, L"\\StringFileInfo\\%04x%04x\\FileVersion", LOWORD(first), HIWORD(first));
  void* value = nullptr;
  if (!QueryFileVersionValue(data, query, value, length)) return {};
  const auto* text = static_cast<const wchar_t*>(value);

  std::wstring version(text, wcsnlen(text, length));
  size_t dot = version.find(L'.');
  return dot == std::wstring::npos ? version : version.substr(0, dot);
}

bool SetWow64FsRedirection(bool Disable) {
  using TDisable = BOOL(WINAPI*)(PVOID*);
  using TEnable = BOOLEAN(WINAPI*)(BOOLEAN);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (!kernel) return false;
  if (Disable) {
    auto disable = reinterpret_cast<TDisable>(reinterpret_cast<void*>(GetProcAddress(kernel, "Wow64DisableWow64FsRedirection")));
    if (!disable) return false;
    PVOID oldValue = nullptr;
    disable(&oldValue);
    return true;
  }
  auto enable = reinterpret_cast<TEnable>(reinterpret_cast<void*>(GetProcAddress(kernel, "Wow64EnableWow64FsRedirection")));
  if (!enable) return false;
  enable(TRUE);
  return true;
}

bool DeleteFolder(const std::wstring& Path) {
  // The shell would show an error box for a missing folder, which nobody is there to answer.
  if (Path.empty() || GetFileAttributesW(Path.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  std::wstring from = Path + L'\0';  // the string's own terminator makes the second nul
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
  return SHFileOperationW(&op) == 0 && !op.fAnyOperationsAborted;
}

bool CopyFolder(const std::wstring& Source, const std::wstring& Target) {
  constexpr size_t sourceCapacity = 4096;
  if (Source.empty() || Source.size() > sourceCapacity) return false;
  std::vector<wchar_t> from(sourceCapacity + 2, L'\0');  // always two terminating nuls
  Source.copy(from.data(), Source.size());
  std::wstring to = Target + L'\0';
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_COPY;
  op.pFrom = from.data();
  op.pTo = to.c_str();
  op.fFlags = FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI;
  return SHFileOperationW(&op) == 0 && !op.fAnyOperationsAborted;
}
