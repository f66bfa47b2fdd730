#pragma once
// A zip archive writer on zlib.
//
// One writer is one session on one archive file: Create() starts a new archive, OpenToAdd() adds entries after the
// last entry of an existing one, Close() writes the central directory and ends the session. Entry names are stored
// in UTF-8 with general-purpose flag bit 11; file times are the last-write time in local DOS format. The zip64
// records are written exactly where a size, an offset or the entry count does not fit the classic fields.
//
// Failures raise TError naming the file concerned (source or archive). Any failure inside the writer, and
// destroying a writer that was not closed, abandons the session: a new archive is removed, and an archive that was
// being added to gets back its bytes and last-write time from before OpenToAdd(). An abandoned writer refuses
// further calls. Memory does not grow with the size of the files added: data passes through fixed buffers.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Handles.h"

enum class TZipMethod { Stored, Deflated };

// Who may read the archive: whoever its folder lets in (Inherited), or SYSTEM and the Administrators only
// (Protected, see FileSecurity.h), from its first byte on.
enum class TZipAccess { Inherited, Protected };

// A file opened for reading into an archive (shared for reading only, so a file that another program is writing
// is refused), with what its entry records of it. Open() reads them; a failure raises TError naming the file.
struct TZipSourceFile {
  std::wstring path;
  TUniqueFile file;
  uint64_t size = 0;
  DWORD attributes = 0;
  FILETIME lastWrite{};

  static TZipSourceFile Open(const std::wstring& path);
  // The same for a file the caller opened for reading.
  static TZipSourceFile FromOpenFile(const std::wstring& path, TUniqueFile file);
};

class TZipWriter {
public:
  // A new archive; fails when a file of that name exists.
  static TZipWriter Create(const std::wstring& archivePath, TZipAccess access = TZipAccess::Inherited);
  // An existing archive, opened for reading and writing; its entries stay as they are.
  static TZipWriter OpenToAdd(const std::wstring& archivePath, TZipAccess access = TZipAccess::Inherited);

  TZipWriter(TZipWriter&&) noexcept;
  TZipWriter& operator=(TZipWriter&&) noexcept;
  ~TZipWriter();

  // Adds the contents of sourcePath under entryName. The file must not change while it is read: a size that
  // differs from the one found at opening is an error.
  void AddFile(const std::wstring& sourcePath, const std::wstring& entryName, TZipMethod method);
  // The same for a file the caller opened (so opening can run ahead on another thread); the caller closes it.
  void AddFile(TZipSourceFile& source, const std::wstring& entryName, TZipMethod method);
  // Adds an entry with no data (a folder entry when the name ends with a separator), stamped with the current time.
  void AddEmptyEntry(const std::wstring& entryName);
  // Writes the central directory and closes the file.
  void Close();
  // Called on the writing thread as the data of added files is read, with the number of bytes just read: several
  // times for a large file, at least once for any other that is not empty. For a progress display, which decides
  // itself how often to show anything.
  void SetOnRead(std::function<void(uint64_t bytes)> onRead);

private:
  struct TSession;
  explicit TZipWriter(std::unique_ptr<TSession> session);
  TSession& Session(const wchar_t* operation);
  std::unique_ptr<TSession> _session;
};
