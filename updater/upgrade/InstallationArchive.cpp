#include "upgrade/InstallationArchive.h"

#include <cwchar>
#include <string_view>
#include <vector>

#include "Errors.h"
#include "Handles.h"
#include "LongPath.h"
#include "ZipWriter.h"

namespace {

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
  return text.size() >= prefix.size() &&
         CompareStringOrdinal(text.data(), static_cast<int>(prefix.size()), prefix.data(),
                              static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
}

bool IsFolder(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(LongPathForApi(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFile(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(LongPathForApi(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

struct TListing {
  std::vector<std::wstring> files;
  std::vector<std::wstring> folders;
};

// Walks `folder` depth first in the file system's order, collecting the full paths of its files and folders, and
// leaves out everything below a folder whose path begins with `exclude` (compared without regard to letter case):
// such a folder is listed itself but not entered. So SourceDir\backup and SourceDir\backup2 become empty folder
// entries, while a file directly in SourceDir is kept whatever its name. Reparse points (junctions, links) are
// listed but not entered either: they lead outside the tree or round in a loop.
void Walk(const std::wstring& folder, const std::wstring& exclude, TListing& listing) {
  WIN32_FIND_DATAW data;
  TUniqueFind find(FindFirstFileExW(LongPathForApi(folder + L"\\*").c_str(), FindExInfoBasic, &data,
                                    FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
  if (!find) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) return;
    ThrowLastError(L"FindFirstFileExW", folder, error);
  }
  do {
    std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    std::wstring path = folder + L"\\" + name;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      listing.folders.push_back(path);
      if (!StartsWithNoCase(path, exclude) && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        Walk(path, exclude, listing);
    } else {
      listing.files.push_back(path);
    }
  } while (FindNextFileW(find.get(), &data));
  DWORD error = GetLastError();
  if (error != ERROR_NO_MORE_FILES) ThrowLastError(L"FindNextFileW", folder, error);
}

}  // namespace

std::wstring InstallationArchivePath(const std::wstring& DestDir, const SYSTEMTIME& localTime) {
  wchar_t name[32];
  swprintf(name, std::size(name), L"%04u-%02u-%02u %02u.%02u.%02u.zip", localTime.wYear, localTime.wMonth,
           localTime.wDay, localTime.wHour, localTime.wMinute, localTime.wSecond);
  return DestDir + L"\\backup\\" + name;
}

void WriteInstallationArchive(const std::wstring& SourceDir, const std::wstring& DestDir) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  WriteInstallationArchive(SourceDir, DestDir, now);
}

void WriteInstallationArchive(const std::wstring& SourceDir, const std::wstring& DestDir, const SYSTEMTIME& localTime) {
  std::wstring archivePath = InstallationArchivePath(DestDir, localTime);
  if (!IsFolder(SourceDir)) return;

  // Entry names are the paths without SourceDir, so they begin with the separator that followed it.
  std::wstring source = SourceDir;
  while (source.size() > 1 && (source.back() == L'\\' || source.back() == L'/')) source.pop_back();
  std::wstring backupExclude = source + L"\\backup";

  TListing listing;
  Walk(source, backupExclude, listing);

  TZipWriter zip = IsFile(archivePath) ? TZipWriter::OpenToAdd(archivePath) : TZipWriter::Create(archivePath);
  for (const std::wstring& file : listing.files) {
    if (file.empty()) continue;
    zip.AddFile(file, file.substr(source.size()), TZipMethod::Stored);
  }
  for (std::wstring folder : listing.folders) {
    if (folder.empty()) continue;
    if (folder.back() != L'\\') folder += L'\\';
    zip.AddEmptyEntry(folder.substr(source.size()));
  }
  zip.Close();
}
