/*
 * Inspects a previous installation and moves folders. The ot switch picks the web application
 * name, which forms the db.properties path that tells PostgreSQL from MySQL. The version lookup
 * reads the first translation of an executable's version resource. Copying resolves the root once
 * to its final path and checks every subfolder, opened without following links, against it before
 * descending.
 */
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

// Every character up to and including space counts as blank, so tabs, CR and other control
// characters are stripped too.
std::wstring Trim(const std::wstring& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && text[begin] <= L' ') ++begin;
  while (end > begin && text[end - 1] <= L' ') --end;
  return text.substr(begin, end - begin);
}

}  // namespace

bool IsPostgresDatabase(const std::wstring& SourceDir) { return IsPostgresDatabase(SourceDir, GetWebAppName()); }

bool IsPostgresDatabase(const std::wstring& SourceDir, const std::wstring& webAppName) {
  static const std::wstring key = InstallContract::kDatabaseAdapterKey;
  // A file without an adapter line, or one that throws TError while being read, leaves the answer
  // at PostgreSQL; other exceptions reach the caller.
  bool result = true;
  try {
    std::wstring path = JoinPath(JoinPath(JoinPath(SourceDir, InstallContract::kWebAppsFolder), webAppName),
                                 InstallContract::kDbPropertiesFile);
    for (const auto& rawLine : SplitLines(AnsiToWide(ReadWholeFile(path)))) {
      std::wstring line = Trim(rawLine);
      // Matching is by prefix on the lower-cased line, and each later match overwrites result.
      if (ToLower(line).compare(0, key.size(), key) != 0) continue;
      // The value runs from the first "=" to the end of the line, untrimmed.
      size_t equals = line.find(L'=');
      // A line without "=" is compared whole; "...=MySQL" gives false.
      std::wstring value = equals == std::wstring::npos ? line : line.substr(equals + 1);
      result = ToLower(value) != L"mysql";
    }
  } catch (const TError& e) {
    TLogger::Fine(L"get db.properties error - " + e.Message());
  }
  return result;
}

std::wstring GetFileVersionMajor(const std::wstring& FileName) {
  // A blank or whitespace-only name returns empty before any system call.
  if (Trim(FileName).empty()) return {};
  DWORD_PTR exeType = 0;
  if (!PathIsNetworkPathW(FileName.c_str())) {
    // Redirection is off only around SHGetFileInfoW, so a 32-bit process checks the real System32
    // rather than SysWOW64.
    TWow64RedirectionOff redirectionOff;
    SHFILEINFOW info{};
    exeType = SHGetFileInfoW(FileName.c_str(), 0, &info, sizeof info, SHGFI_EXETYPE);
  }
  // SHGFI_EXETYPE yields zero for a file that is not an executable or cannot be read; a network
  // path skips the call and ends here too.
  if (exeType == 0) return {};

  std::vector<BYTE> data = ReadFileVersionResource(FileName);
  if (data.empty()) return {};

  void* translation = nullptr;
  UINT length = 0;
  // Translation holds language and code page WORD pairs; only the first pair is used, and less
  // than one pair means no entry.
  if (!QueryFileVersionValue(data, L"\\VarFileInfo\\Translation", translation, length) || length < sizeof(DWORD))
    return {};
  const DWORD first = *static_cast<const DWORD*>(translation);
  wchar_t query[64];
  // The key is language then code page, four hex digits each: 0409 and 04b0 give "040904b0".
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
    // The previous state is discarded, so turning redirection back on goes through
    // Wow64EnableWow64FsRedirection(TRUE).
    disable(&oldValue);
    return true;
  }
  auto enable = reinterpret_cast<TEnable>(reinterpret_cast<void*>(GetProcAddress(kernel, "Wow64EnableWow64FsRedirection")));
  if (!enable) return false;
  enable(TRUE);
  return true;
}

bool DeleteFolder(const std::wstring& Path) {
  // A missing path returns false without touching anything.
  if (!PathExists(Path)) return false;
  return RemoveFolderTree(Path);
}

namespace {

// The final path of a folder opened as itself (not through a link), when it lies below the root; else empty.
std::wstring FolderFinalPathBelow(const std::wstring& folder, const std::wstring& rootFinal) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of its target, and
  // FILE_FLAG_BACKUP_SEMANTICS is needed for a folder handle.
  TUniqueFile handle(CreateFileW(LongPathForApi(folder).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!handle || !GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &tag, sizeof tag) ||
      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return {};
  // The path comes from the open handle, so the root test uses the location the system resolved.
  std::wstring final = FinalPathOfHandle(handle.get());
  return IsSameOrBelow(final, rootFinal) ? final : std::wstring();
}

bool CopyFolderContents(const std::wstring& source, const std::wstring& target, const std::wstring& rootFinal) {
  // Only the last level is created; an existing target is reused and its files overwritten.
  if (!CreateDirectoryW(LongPathForApi(target).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
  bool copiedAll = true;
  WIN32_FIND_DATAW data;
  TUniqueFind find(FindFirstFileW(LongPathForApi(source + L"\\*").c_str(), &data));
  // A search finding no entries counts as copied; any other failure to list fails.
  if (!find) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;  // links are not followed, nor copied
    std::wstring from = source + L"\\" + name, to = target + L"\\" + name;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // A subfolder failing the check is skipped without counting as a failure; failures inside a
      // copied subfolder do count.
      if (!FolderFinalPathBelow(from, rootFinal).empty() && !CopyFolderContents(from, to, rootFinal))
        copiedAll = false;
    } else if (CopyFileBelow(from, rootFinal, to, false) == TOpenBelow::Failed) {
      copiedAll = false;
    }
  } while (FindNextFileW(find.get(), &data));
  // A failed entry does not stop the loop; the remaining entries are still copied.
  return copiedAll;
}

}  // namespace

bool CopyFolder(const std::wstring& Source, const std::wstring& Target, const std::wstring& Root) {
  std::wstring source = Source;
  while (source.size() > 1 && (source.back() == L'\\' || source.back() == L'/')) source.pop_back();
  size_t slash = source.find_last_of(L"\\/");
  // The name after the last separator names the new folder: "C:\a\b" into "D:\t" copies to
  // "D:\t\b"; a source such as "C:" with no separator copies nothing.
  if (source.empty() || slash == std::wstring::npos || slash + 1 == source.size()) return false;
  std::wstring rootFinal = FinalPathOf(Root.empty() ? source : Root);
  // A source that is a link or lies outside the root returns false before anything is created.
  if (rootFinal.empty() || FolderFinalPathBelow(source, rootFinal).empty()) return false;
  std::wstring target = Target;
  while (target.size() > 1 && (target.back() == L'\\' || target.back() == L'/')) target.pop_back();
  return CopyFolderContents(source, target + L"\\" + source.substr(slash + 1), rootFinal);
}
