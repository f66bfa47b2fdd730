#include "upgrade/InstallationArchive.h"

#include <cwchar>
#include <deque>
#include <exception>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "CrewStart.h"
#include "Errors.h"
#include "FileUtils.h"
#include "Handles.h"
#include "LongPath.h"
#include "ZipWriter.h"
#include "upgrade/Logger.h"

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

// Walks `folder` depth first in the file system's order, passing each file and folder found to `found` with its
// size (which returns false to end the walk), and does not enter a folder whose path begins with `exclude`
// (compared without regard to letter case): such a folder is passed itself but nothing below it. So SourceDir\backup and
// SourceDir\backup2 become empty folder entries, while a file directly in SourceDir is kept whatever its name.
// Reparse points (junctions, symbolic links) are neither passed nor entered: they lead outside the tree or round in
// a loop. Gives false when `found` ended the walk.
template <typename TFound>
bool Walk(const std::wstring& folder, const std::wstring& exclude, TFound& found) {
  WIN32_FIND_DATAW data;
  TUniqueFind find(FindFirstFileExW(LongPathForApi(folder + L"\\*").c_str(), FindExInfoBasic, &data,
                                    FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
  if (!find) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) return true;
    ThrowLastError(L"FindFirstFileExW", folder, error);
  }
  do {
    std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
    std::wstring path = folder + L"\\" + name;
    bool isFolder = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    if (!found(path, isFolder, size)) return false;
    if (isFolder && !StartsWithNoCase(path, exclude) && !Walk(path, exclude, found)) return false;
  } while (FindNextFileW(find.get(), &data));
  DWORD error = GetLastError();
  if (error != ERROR_NO_MORE_FILES) ThrowLastError(L"FindNextFileW", folder, error);
  return true;
}

// Lists the tree on a thread of its own and opens the files listed, in listing order, on threads of their own, at
// most kAhead ahead of the one being written; it closes the ones written. Under Wine each open, first use and
// close of a handle waits for a round trip to the server: for a tree of many small files those round trips, not
// the bytes, take the time, so the listing, several openers and the writing all overlap. A file that cannot be
// opened gives its error when its turn comes, and an error of the listing when the files listed before it are
// done. The hand-over uses a slim reader/writer lock and condition variables, which Wine keeps inside the process:
// the C++ library's mutex and condition variable would add server round trips of their own to every file.
class TTreeReader {
public:
  // Files are read only as themselves and below `sourceFinal`, the final path of the source folder; the others are
  // left out and logged.
  // When one of its threads cannot be started, those already running are stopped and joined before the error
  // (std::system_error, as std::thread raises it) reaches the caller.
  TTreeReader(const std::wstring& source, const std::wstring& exclude, const std::wstring& sourceFinal)
      : _sourceFinal(sourceFinal) {
    _openers.reserve(kOpeners);  // so that a started thread always finds its place
    try {
      _walker = Start(1, [this, source, exclude] { RunWalk(source, exclude); });
      for (unsigned i = 0; i < kOpeners; ++i) _openers.push_back(Start(i + 2, [this] { RunOpener(); }));
    } catch (...) {
      StopAndJoin();
      throw;
    }
  }
  ~TTreeReader() { StopAndJoin(); }
  TTreeReader(const TTreeReader&) = delete;
  TTreeReader& operator=(const TTreeReader&) = delete;

  // The next file in listing order, or false once every file listed has been given. Raises the error its opening
  // met, or, at the end, the error that ended the listing.
  bool Next(TZipSourceFile& file) {
    for (;;) {
      AcquireSRWLockExclusive(&_lock);
      for (;;) {
        if (_nextToTake < Listed() && _slots[_nextToTake % kAhead].ready) break;
        if (_nextToTake == Listed() && _walked) {
          std::exception_ptr error = _walkError;
          ReleaseSRWLockExclusive(&_lock);
          if (error) std::rethrow_exception(error);
          return false;
        }
        SleepConditionVariableSRW(&_opened, &_lock, INFINITE, 0);
      }
      TSlot& slot = _slots[_nextToTake % kAhead];
      TSlot taken = std::move(slot);
      slot = TSlot();
      ++_nextToTake;
      bool wake = _openersWaiting > 0;
      ReleaseSRWLockExclusive(&_lock);
      if (wake) WakeAllConditionVariable(&_room);
      if (taken.error) std::rethrow_exception(taken.error);
      if (taken.skipped) continue;
      file = std::move(taken.source);
      return true;
    }
  }

  // Hands a written file back for closing; the openers close them in batches.
  void Done(TZipSourceFile file) {
    AcquireSRWLockExclusive(&_lock);
    _done.push_back(std::move(file.file));
    bool wake = _done.size() >= kAhead && _openersWaiting > 0;
    ReleaseSRWLockExclusive(&_lock);
    if (wake) WakeAllConditionVariable(&_room);
  }

  // The folders in listing order, once Next() has given false.
  std::vector<std::wstring> TakeFolders() { return std::move(_folders); }

private:
  static constexpr size_t kAhead = 32;
  static constexpr size_t kOpeners = 2;
  // The most files listed and not yet being opened: the listing waits beyond it, so memory does not grow with the
  // number of files.
  static constexpr size_t kListedAhead = 1024;
  struct TSlot {
    bool ready = false;
    bool skipped = false;  // a link, or a file that resolves outside the source folder
    TZipSourceFile source;
    std::exception_ptr error;
  };

  template <typename TRun>
  static std::thread Start(unsigned k, TRun run) {
    if (CrewThreadStartFails(k))
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                              "Cannot start a thread of the installation archive's reader");
    return std::thread(std::move(run));
  }

  void StopAndJoin() noexcept {
    AcquireSRWLockExclusive(&_lock);
    _stop = true;
    ReleaseSRWLockExclusive(&_lock);
    WakeAllConditionVariable(&_room);
    WakeConditionVariable(&_listRoom);
    if (_walker.joinable()) _walker.join();
    for (std::thread& opener : _openers) opener.join();
  }

  size_t Listed() const { return _nextToOpen + _pending.size(); }
  bool MayOpen() const { return !_pending.empty() && _nextToOpen < _nextToTake + kAhead; }

  void RunWalk(const std::wstring& source, const std::wstring& exclude) noexcept {
    std::exception_ptr error;
    try {
      auto found = [this](const std::wstring& path, bool isFolder, uint64_t) {
        if (isFolder) {
          _folders.push_back(path);  // read by others only once the walk is over
          return true;
        }
        AcquireSRWLockExclusive(&_lock);
        while (!_stop && _pending.size() >= kListedAhead) SleepConditionVariableSRW(&_listRoom, &_lock, INFINITE, 0);
        _pending.push_back(path);
        bool wake = _openersWaiting > 0;
        bool stop = _stop;
        ReleaseSRWLockExclusive(&_lock);
        if (wake) WakeAllConditionVariable(&_room);
        return !stop;
      };
      Walk(source, exclude, found);
    } catch (...) {
      error = std::current_exception();
    }
    AcquireSRWLockExclusive(&_lock);
    _walked = true;
    _walkError = error;
    ReleaseSRWLockExclusive(&_lock);
    WakeAllConditionVariable(&_opened);
  }

  void RunOpener() noexcept {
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
      size_t index = 0;
      std::wstring path;
      bool open = !stop && MayOpen();
      bool wakeWalker = false;
      if (open) {
        index = _nextToOpen++;
        path = std::move(_pending.front());
        _pending.pop_front();
        wakeWalker = _pending.size() + 1 == kListedAhead;
      }
      ReleaseSRWLockExclusive(&_lock);
      if (wakeWalker) WakeConditionVariable(&_listRoom);
      toClose.clear();
      if (stop) return;
      if (!open) continue;

      TSlot opened;
      opened.ready = true;
      try {
        TOpenBelow result = TOpenBelow::Failed;
        TUniqueFile file = OpenFileBelow(path, _sourceFinal, result);
        if (result == TOpenBelow::Failed) ThrowLastError(L"CreateFileW", path);
        if (file) {
          opened.source = TZipSourceFile::FromOpenFile(path, std::move(file));
        } else {
          opened.skipped = true;
          TLogger::Fine((result == TOpenBelow::Link ? L"Not archived, a link: " : L"Not archived, it leads outside "
                                                                                  L"the installation folder: ") +
                        path);
        }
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

  const std::wstring _sourceFinal;
  SRWLOCK _lock = SRWLOCK_INIT;
  CONDITION_VARIABLE _opened = CONDITION_VARIABLE_INIT;  // a slot became ready, or the listing ended
  CONDITION_VARIABLE _room = CONDITION_VARIABLE_INIT;    // files listed, a slot taken, files handed back, or stop
  CONDITION_VARIABLE _listRoom = CONDITION_VARIABLE_INIT;  // listed files were taken for opening, or stop
  std::deque<std::wstring> _pending;                       // files listed and not yet being opened
  std::vector<std::wstring> _folders;
  bool _walked = false;
  std::exception_ptr _walkError;
  TSlot _slots[kAhead];
  size_t _nextToOpen = 0;
  size_t _nextToTake = 0;
  size_t _openersWaiting = 0;
  std::vector<TUniqueFile> _done;
  bool _stop = false;
  // Last: they start once everything above exists.
  std::thread _walker;
  std::vector<std::thread> _openers;
};

// The listing that comes first when progress is shown: the bytes of every file the archive will read, so that
// the share is taken of a total that does not move.
void ListForProgress(const std::wstring& source, const std::wstring& exclude, const TArchiveProgress& progress) {
  uint64_t total = 0;
  auto found = [&total](const std::wstring&, bool isFolder, uint64_t size) {
    if (!isFolder) total += size;
    return true;
  };
  Walk(source, exclude, found);
  if (progress.OnListed) progress.OnListed(total);
}

}  // namespace

std::wstring InstallationArchivePath(const std::wstring& DestDir, const SYSTEMTIME& localTime) {
  wchar_t name[32];
  swprintf(name, std::size(name), L"%04u-%02u-%02u %02u.%02u.%02u.zip", localTime.wYear, localTime.wMonth,
           localTime.wDay, localTime.wHour, localTime.wMinute, localTime.wSecond);
  return DestDir + L"\\backup\\" + name;
}

void WriteInstallationArchive(const std::wstring& SourceDir, const std::wstring& DestDir,
                              const TArchiveProgress* progress) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  WriteInstallationArchive(SourceDir, DestDir, now, progress);
}

void WriteInstallationArchive(const std::wstring& SourceDir, const std::wstring& DestDir, const SYSTEMTIME& localTime,
                              const TArchiveProgress* progress) {
  std::wstring archivePath = InstallationArchivePath(DestDir, localTime);
  if (!IsFolder(SourceDir)) return;

  // Entry names are the paths without SourceDir, so they begin with the separator that followed it.
  std::wstring source = SourceDir;
  while (source.size() > 1 && (source.back() == L'\\' || source.back() == L'/')) source.pop_back();
  std::wstring backupExclude = source + L"\\backup";

  std::wstring sourceFinal = FinalPathOf(source);
  if (sourceFinal.empty()) ThrowLastError(L"GetFinalPathNameByHandleW", source);

  if (progress) ListForProgress(source, backupExclude, *progress);
  // It holds the configuration with its passwords and the database's files: readable by administrators only.
  TZipWriter zip = IsFile(archivePath) ? TZipWriter::OpenToAdd(archivePath, TZipAccess::Protected)
                                       : TZipWriter::Create(archivePath, TZipAccess::Protected);
  if (progress && progress->OnRead) zip.SetOnRead(progress->OnRead);
  std::vector<std::wstring> folders;
  {
    TTreeReader tree(source, backupExclude, sourceFinal);
    TZipSourceFile file;
    while (tree.Next(file)) {
      zip.AddFile(file, file.path.substr(source.size()), TZipMethod::Stored);
      tree.Done(std::move(file));
    }
    folders = tree.TakeFolders();
  }
  for (std::wstring& folder : folders) {
    folder += L'\\';
    zip.AddEmptyEntry(folder.substr(source.size()));
  }
  zip.Close();
}
