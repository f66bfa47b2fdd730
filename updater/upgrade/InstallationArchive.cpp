#include "upgrade/InstallationArchive.h"

#include <cwchar>
#include <exception>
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

// Opens the listed files ahead of the one being written, on threads of their own and at most kAhead ahead, and
// closes the ones written. Under Wine each open, first use and close of a handle waits for a round trip to the
// server; for a tree of many small files those round trips, not the bytes, take the time, so several openers keep
// them overlapping with each other and with the writing. A file that cannot be opened gives its error when its
// turn comes. The hand-over uses a slim reader/writer lock and condition variables, which Wine keeps inside the
// process: the C++ library's mutex and condition variable would add server round trips of their own to every file.
class TFilePrefetcher {
public:
  explicit TFilePrefetcher(const std::vector<std::wstring>& paths) : _paths(paths) {
    for (size_t i = 0; i < kOpeners; ++i) _openers.emplace_back([this] { Run(); });
  }
  ~TFilePrefetcher() {
    AcquireSRWLockExclusive(&_lock);
    _stop = true;
    ReleaseSRWLockExclusive(&_lock);
    WakeAllConditionVariable(&_room);
    for (std::thread& opener : _openers) opener.join();
  }
  TFilePrefetcher(const TFilePrefetcher&) = delete;
  TFilePrefetcher& operator=(const TFilePrefetcher&) = delete;

  // The next file in listing order; raises the error its opening met.
  TZipSourceFile Next() {
    AcquireSRWLockExclusive(&_lock);
    TSlot& slot = _slots[_nextToTake % kAhead];
    while (!slot.ready) SleepConditionVariableSRW(&_opened, &_lock, INFINITE, 0);
    TSlot taken = std::move(slot);
    slot = TSlot();
    ++_nextToTake;
    bool wake = _openersWaiting > 0;
    ReleaseSRWLockExclusive(&_lock);
    if (wake) WakeAllConditionVariable(&_room);
    if (taken.error) std::rethrow_exception(taken.error);
    return std::move(taken.source);
  }

  // Hands a written file back for closing; the openers close them in batches.
  void Done(TZipSourceFile source) {
    AcquireSRWLockExclusive(&_lock);
    _done.push_back(std::move(source.file));
    bool wake = _done.size() >= kAhead && _openersWaiting > 0;
    ReleaseSRWLockExclusive(&_lock);
    if (wake) WakeAllConditionVariable(&_room);
  }

private:
  static constexpr size_t kAhead = 32;
  static constexpr size_t kOpeners = 2;
  struct TSlot {
    bool ready = false;
    TZipSourceFile source;
    std::exception_ptr error;
  };

  bool MayOpen() const { return _nextToOpen < _paths.size() && _nextToOpen < _nextToTake + kAhead; }

  void Run() noexcept {
    for (;;) {
      std::vector<TUniqueFile> toClose;
      AcquireSRWLockExclusive(&_lock);
      while (!_stop && _done.size() < kAhead && !MayOpen()) {
        ++_openersWaiting;
        SleepConditionVariableSRW(&_room, &_lock, INFINITE, 0);
        --_openersWaiting;
      }
      toClose.swap(_done);
      bool stop = _stop;
      size_t index = _paths.size();
      if (!stop && MayOpen()) index = _nextToOpen++;
      ReleaseSRWLockExclusive(&_lock);
      toClose.clear();
      if (stop) return;
      if (index == _paths.size()) continue;

      TSlot opened;
      opened.ready = true;
      try {
        opened.source = TZipSourceFile::Open(_paths[index]);
      } catch (...) {
        opened.error = std::current_exception();
      }
      AcquireSRWLockExclusive(&_lock);
      _slots[index % kAhead] = std::move(opened);
      bool wake = index == _nextToTake;  // the writer may be waiting for this one
      ReleaseSRWLockExclusive(&_lock);
      if (wake) WakeAllConditionVariable(&_opened);
    }
  }

  const std::vector<std::wstring>& _paths;
  SRWLOCK _lock = SRWLOCK_INIT;
  CONDITION_VARIABLE _opened = CONDITION_VARIABLE_INIT;  // a slot became ready
  CONDITION_VARIABLE _room = CONDITION_VARIABLE_INIT;    // a slot was taken, files were handed back, or stop
  TSlot _slots[kAhead];
  size_t _nextToOpen = 0;
  size_t _nextToTake = 0;
  size_t _openersWaiting = 0;
  std::vector<TUniqueFile> _done;
  bool _stop = false;
  std::vector<std::thread> _openers;  // last: they start once everything above exists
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
