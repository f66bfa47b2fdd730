#include "upgrade/InstallationArchive.h"

#include <cwchar>
#include <deque>
#include <exception>
#include <string_view>
#include <vector>

#include "CrewStart.h"
#include "Errors.h"
#include "FileUtils.h"
#include "Handles.h"
#include "InstallContract.h"
#include "LongPath.h"
#include "ZipWriter.h"
#include "upgrade/Logger.h"

namespace {

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
  return text.size() >= prefix.size() &&
         CompareStringOrdinal(text.data(), static_cast<int>(prefix.size()), prefix.data(),
                              static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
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
  // (TError) reaches the caller.
  TTreeReader(const std::wstring& source, const std::wstring& exclude, const std::wstring& sourceFinal)
      : _sourceFinal(sourceFinal) {
    _openers.reserve(kOpeners);  // so that a started thread always finds its place
    try {
      _walker = StartCrewThread(1, [this, source, exclude] { RunWalk(source, exclude); }, kCrew);
      for (unsigned i = 0; i < kOpeners; ++i) _openers.push_back(StartCrewThread(i + 2, [this] { RunOpener(); }, kCrew));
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
      TSlot taken;
      bool wake = false;
      {
        TExclusiveLock held(_lock);
        for (;;) {
          if (_nextToTake < Listed() && _slots[_nextToTake % kAhead].ready) break;
          if (_nextToTake == Listed() && _walked) {
            if (_walkError) std::rethrow_exception(_walkError);
            return false;
          }
          _opened.Wait(held);
        }
        TSlot& slot = _slots[_nextToTake % kAhead];
        taken = std::move(slot);
        slot = TSlot();
        ++_nextToTake;
        wake = _openersWaiting > 0;
      }
      if (wake) _room.WakeAll();
      if (taken.error) std::rethrow_exception(taken.error);
      if (taken.skipped) continue;
      file = std::move(taken.source);
      return true;
    }
  }

  // Hands a written file back for closing; the openers close them in batches.
  void Done(TZipSourceFile file) {
    bool wake = false;
    {
      TExclusiveLock held(_lock);
      _done.push_back(std::move(file.file));
      wake = _done.size() >= kAhead && _openersWaiting > 0;
    }
    if (wake) _room.WakeAll();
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

  static constexpr const wchar_t* kCrew = L"the installation archive's reader";

  void StopAndJoin() noexcept {
    {
      TExclusiveLock held(_lock);
      _stop = true;
    }
    _room.WakeAll();
    _listRoom.WakeOne();
    _walker.Join();
    for (TThread& opener : _openers) opener.Join();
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
        bool wake = false, stop = false;
        {
          TExclusiveLock held(_lock);
          while (!_stop && _pending.size() >= kListedAhead) _listRoom.Wait(held);
          _pending.push_back(path);
          wake = _openersWaiting > 0;
          stop = _stop;
        }
        if (wake) _room.WakeAll();
        return !stop;
      };
      Walk(source, exclude, found);
    } catch (...) {
      error = std::current_exception();
    }
    {
      TExclusiveLock held(_lock);
      _walked = true;
      _walkError = error;
    }
    _opened.WakeAll();
  }

  void RunOpener() noexcept {
    for (;;) {
      std::vector<TUniqueFile> toClose;
      bool stop = false, open = false, wakeWalker = false;
      size_t index = 0;
      std::wstring path;
      {
        TExclusiveLock held(_lock);
        while (!_stop && _done.size() < kAhead && !MayOpen()) {
          ++_openersWaiting;
          _room.Wait(held);
          --_openersWaiting;
        }
        toClose.swap(_done);
        stop = _stop;
        open = !stop && MayOpen();
        if (open) {
          index = _nextToOpen++;
          path = std::move(_pending.front());
          _pending.pop_front();
          wakeWalker = _pending.size() + 1 == kListedAhead;
        }
      }
      if (wakeWalker) _listRoom.WakeOne();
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
      bool wake = false;
      {
        TExclusiveLock held(_lock);
        _slots[index % kAhead] = std::move(opened);
        wake = index == _nextToTake;  // the writer may be waiting for this one
      }
      if (wake) _opened.WakeAll();
    }
  }

  const std::wstring _sourceFinal;
  TLock _lock;
  TCondition _opened;    // a slot became ready, or the listing ended
  TCondition _room;      // files listed, a slot taken, files handed back, or stop
  TCondition _listRoom;  // listed files were taken for opening, or stop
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
  TThread _walker;
  std::vector<TThread> _openers;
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
  return JoinPath(JoinPath(DestDir, InstallContract::kInstallBackupFolder), name);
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
  if (!FolderExists(SourceDir)) return;

  // Entry names are the paths without SourceDir, so they begin with the separator that followed it.
  std::wstring source = SourceDir;
  while (source.size() > 1 && (source.back() == L'\\' || source.back() == L'/')) source.pop_back();
  std::wstring backupExclude = JoinPath(source, InstallContract::kInstallBackupFolder);

  std::wstring sourceFinal = FinalPathOf(source);
  if (sourceFinal.empty()) ThrowLastError(L"GetFinalPathNameByHandleW", source);

  if (progress) ListForProgress(source, backupExclude, *progress);
  // It holds the configuration with its passwords and the database's files: readable by administrators only.
  TZipWriter zip = FileExists(archivePath) ? TZipWriter::OpenToAdd(archivePath, TZipAccess::Protected)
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
