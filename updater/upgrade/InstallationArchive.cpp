#include "upgrade/InstallationArchive.h"

#include <condition_variable>
#include <cwchar>
#include <deque>
#include <exception>
#include <mutex>
#include <string_view>
#include <thread>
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

// Opens the listed files in order on a thread of its own, a bounded number ahead of the one being written, and
// closes the ones written: under Wine each open and close waits for a round trip to the server, which this hides
// behind the writing. A file that cannot be opened gives its error when its turn comes.
class TFilePrefetcher {
public:
  explicit TFilePrefetcher(const std::vector<std::wstring>& paths) : _paths(paths), _thread([this] { Run(); }) {}
  ~TFilePrefetcher() {
    {
      std::lock_guard lock(_mutex);
      _stop = true;
    }
    _changed.notify_all();
    _thread.join();
  }
  TFilePrefetcher(const TFilePrefetcher&) = delete;
  TFilePrefetcher& operator=(const TFilePrefetcher&) = delete;

  // The next file in listing order; raises the error its opening met.
  TZipSourceFile Next() {
    std::unique_lock lock(_mutex);
    _changed.wait(lock, [this] { return !_ready.empty(); });
    TSlot slot = std::move(_ready.front());
    _ready.pop_front();
    lock.unlock();
    _changed.notify_all();
    if (slot.error) std::rethrow_exception(slot.error);
    return std::move(slot.source);
  }

  // Hands a written file back for closing.
  void Done(TZipSourceFile source) {
    {
      std::lock_guard lock(_mutex);
      _done.push_back(std::move(source.file));
    }
    _changed.notify_all();
  }

private:
  static constexpr size_t kAhead = 16;
  struct TSlot {
    TZipSourceFile source;
    std::exception_ptr error;
  };

  void Run() noexcept {
    size_t next = 0;
    for (;;) {
      std::vector<TUniqueFile> toClose;
      {
        std::unique_lock lock(_mutex);
        _changed.wait(lock, [&] { return _stop || !_done.empty() || (next < _paths.size() && _ready.size() < kAhead); });
        toClose.swap(_done);
        if (_stop) return;
      }
      toClose.clear();
      if (next < _paths.size()) {
        TSlot slot;
        try {
          slot.source = TZipSourceFile::Open(_paths[next]);
        } catch (...) {
          slot.error = std::current_exception();
        }
        ++next;
        {
          std::lock_guard lock(_mutex);
          _ready.push_back(std::move(slot));
        }
        _changed.notify_all();
      }
    }
  }

  const std::vector<std::wstring>& _paths;
  std::mutex _mutex;
  std::condition_variable _changed;
  std::deque<TSlot> _ready;
  std::vector<TUniqueFile> _done;
  bool _stop = false;
  std::thread _thread;  // last: starts once everything above exists
};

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

  std::erase(listing.files, std::wstring());
  TZipWriter zip = IsFile(archivePath) ? TZipWriter::OpenToAdd(archivePath) : TZipWriter::Create(archivePath);
  {
    TFilePrefetcher files(listing.files);
    for (const std::wstring& file : listing.files) {
      TZipSourceFile opened = files.Next();
      zip.AddFile(opened, file.substr(source.size()), TZipMethod::Stored);
      files.Done(std::move(opened));
    }
  }
  for (std::wstring folder : listing.folders) {
    if (folder.empty()) continue;
    if (folder.back() != L'\\') folder += L'\\';
    zip.AddEmptyEntry(folder.substr(source.size()));
  }
  zip.Close();
}
