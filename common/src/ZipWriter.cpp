/*
 * Writes zip archives on Windows, streaming each source file into the archive either stored or
 * deflated through DeflateInParallel. Each local header is written before its data and its CRC and
 * sizes are patched in afterwards; Close then writes the central directory and end records.
 * TSession holds all the state: the archive handle, a fixed output buffer with the file offset of
 * its first byte, the entries added so far, and, when adding to an existing archive, an in-memory
 * copy of everything from the old central directory to the end of the file. TZipWriter forwards
 * each call to the session and abandons it on any exception, which deletes a new archive or writes
 * the old tail and write time back. Calls go Create or OpenToAdd, then AddFile and AddEmptyEntry,
 * then Close; once Close has run or anything has failed, every further call raises.
 */
#include "ZipWriter.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Errors.h"
#include "FileSecurity.h"
#include "Handles.h"
#include "LongPath.h"
#include "ParallelDeflate.h"

namespace {

// The output buffer is 1 MiB; a single Write of at least this size bypasses it.
constexpr size_t kBufferSize = size_t{1} << 20;
// The least room worth a read into the output buffer; with less, the buffer is written out first.
constexpr uint64_t kMinRead = 64 * 1024;
// The largest values the 16- and 32-bit fields hold; a value equal to one of these also counts as
// not fitting, because all ones is the format's marker for "see the zip64 record".
constexpr uint64_t kMax16 = 0xFFFF;
constexpr uint64_t kMax32 = 0xFFFFFFFF;

constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
// Sizes of the fixed parts of each record, before the variable-length name, extra field and
// comment.
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kEndSize = 22;
constexpr size_t kZip64EndSize = 56;
constexpr size_t kZip64LocatorSize = 20;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint16_t kUtf8NameFlag = 0x0800;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
// Version-needed values in the format's tens encoding: 10 for plain stored entries, 20 for deflate
// and folders, 45 for zip64.
constexpr uint16_t kVersionStored = 10;
constexpr uint16_t kVersionDeflatedOrFolder = 20;
constexpr uint16_t kVersionZip64 = 45;
// "Made by" Windows NTFS: the external attributes are DOS attributes, and readers take the names as they are
// rather than converting them from an OEM code page (which some do for FAT, despite flag bit 11).
constexpr uint16_t kMadeByNtfs = 11 << 8;
// Read-only, hidden, system, folder and archive: the DOS attributes the external attribute field carries.
constexpr DWORD kDosAttributes = 0x37;

// Fields of a record, little-endian, appended in order.
class TFields {
public:
  // Each value is cut to its low bytes with no check, so callers clamp with std::min before a
  // value reaches a narrower field; U32(0x01020304) appends 04 03 02 01.
  TFields& U16(uint64_t value) { return Put(value, 2); }
  TFields& U32(uint64_t value) { return Put(value, 4); }
  TFields& U64(uint64_t value) { return Put(value, 8); }
  TFields& Bytes(const std::string& bytes) {
    _bytes += bytes;
    return *this;
  }
  const std::string& Data() const { return _bytes; }

private:
  TFields& Put(uint64_t value, int count) {
    for (int i = 0; i < count; ++i) _bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return *this;
  }
  std::string _bytes;
};

// Reads count bytes little-endian, starting from the last one; bytes 34 12 give 0x1234. The caller
// makes sure all count bytes exist.
uint64_t Get(const char* p, int count) {
  uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(p[i]);
  return value;
}
uint64_t Get16(const std::string& s, size_t at) { return Get(s.data() + at, 2); }
uint64_t Get32(const std::string& s, size_t at) { return Get(s.data() + at, 4); }
uint64_t Get64(const std::string& s, size_t at) { return Get(s.data() + at, 8); }

// What Close needs to write one central directory record. name is already UTF-8, and offset is the
// file position of the entry's local header.
struct TEntry {
  std::string name;
  uint16_t versionNeeded = kVersionStored;
  uint16_t method = kMethodStored;
  uint16_t dosTime = 0;
  uint16_t dosDate = 0;
  uint32_t crc = 0;
  uint32_t attributes = 0;
  uint64_t compressedSize = 0;
  uint64_t size = 0;
  uint64_t offset = 0;
};

// The entry name in UTF-8; names that have no UTF-8 form (unpaired surrogates) or do not fit the name field fail.
std::string EntryNameUtf8(const std::wstring& name, const std::wstring& source) {
  std::wstring subject = L"the zip entry name \"" + name + L"\"";
  if (!source.empty()) subject += L" of " + source;
  // An empty name is refused here, before the conversion. AddEmptyEntry depends on this check
  // running before it reads the name's last character.
  if (name.empty()) throw TError(L"Empty zip entry name" + (source.empty() ? std::wstring() : L" for " + source));
  // The first call, given a null buffer, returns the byte count needed; WC_ERR_INVALID_CHARS makes
  // an unpaired surrogate fail instead of becoming a replacement character.
  int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, name.data(), static_cast<int>(name.size()), nullptr,
                                   0, nullptr, nullptr);
  if (length <= 0) ThrowLastError(L"WideCharToMultiByte", subject);
  // The name-length field has 16 bits, so a 65535-byte name fits and a 65536-byte name fails.
  if (static_cast<uint64_t>(length) > kMax16) throw TError(L"Too long for a zip entry: " + subject);
  std::string utf8(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, name.data(), static_cast<int>(name.size()), utf8.data(), length,
                      nullptr, nullptr);
  return utf8;
}

// DOS date and time fields of a local time; times the format cannot hold become 1980-01-01 00:00:00.
void ToDos(const SYSTEMTIME& local, uint16_t& date, uint16_t& time) {
  // The DOS year is 7 bits counted from 1980, so only 1980 to 2107 can be stored.
  if (local.wYear < 1980 || local.wYear > 2107) {
    // Year offset 0, month 1, day 1.
    date = (1 << 5) | 1;
    time = 0;
    return;
  }
  date = static_cast<uint16_t>(((local.wYear - 1980) << 9) | (local.wMonth << 5) | local.wDay);
  // Seconds are stored halved, so an odd second is dropped; 13:45:31 gives (13<<11)|(45<<5)|15 =
  // 28079.
  time = static_cast<uint16_t>((local.wHour << 11) | (local.wMinute << 5) | (local.wSecond / 2));
}

void FileTimeToDos(const FILETIME& utc, uint16_t& date, uint16_t& time) {
  SYSTEMTIME system{}, local{};
  if (!FileTimeToSystemTime(&utc, &system) || !SystemTimeToTzSpecificLocalTime(nullptr, &system, &local))
    local = SYSTEMTIME{};
  ToDos(local, date, time);
}

[[noreturn]] void ThrowChanged(const std::wstring& source) {
  throw TError(L"The file " + source + L" changed while it was being read into the zip archive");
}

// Returns 0 at end of file. Callers treat a 0 that comes before the expected size as the file
// having changed.
DWORD ReadSome(HANDLE file, char* buffer, DWORD size, const std::wstring& source) {
  DWORD read = 0;
  if (!ReadFile(file, buffer, size, &read, nullptr)) ThrowLastError(L"ReadFile", source);
  return read;
}

// After the expected number of bytes, the file must be at its end.
void ExpectEnd(HANDLE file, const std::wstring& source) {
  // A one-byte probe; reading any byte means the file grew after its size was taken.
  char probe = 0;
  if (ReadSome(file, &probe, 1, source) != 0) ThrowChanged(source);
}

}  // namespace

// Invariant: the OS file pointer sits at outStart whenever control leaves a member; Patch and
// ReadExisting seek it back there.
struct TZipWriter::TSession {
  std::wstring path;     // as the caller named it, for messages
  std::wstring apiPath;  // as the file APIs get it
  TUniqueFile file;
  bool isNew = true;
  // Abandon leaves an existing archive alone when this is still false, since nothing on disk has
  // changed.
  bool touched = false;  // something was written to the file

  // What an archive being added to had: its central directory, where it began, and every byte from there to the
  // end of the file, which is what a failed session writes back.
  uint64_t oldCentralOffset = 0;
  uint64_t oldCentralSize = 0;
  uint64_t oldCount = 0;
  // The first oldCentralSize bytes are the old central directory, which Close copies back after
  // the new entries; the rest holds the old end records and comment.
  std::string oldTail;
  FILETIME oldWriteTime{};
  // The archive comment taken from the old end record and repeated in the new one; it stays empty
  // for a new archive.
  std::string comment;

  std::vector<TEntry> entries;
  std::function<void(uint64_t)> onRead;
  std::vector<char> out = std::vector<char>(kBufferSize);
  size_t outUsed = 0;
  // The archive offset that out[0] will be written to, which also makes Position() the offset of
  // the next byte.
  uint64_t outStart = 0;  // file offset of out[0]

  uint64_t Position() const { return outStart + outUsed; }

  // Writes in chunks of at most 1 GiB because the count is a DWORD, and reports a short write as a
  // full disk. It does not move outStart; its callers do.
  void WriteRaw(const char* data, size_t size) {
    touched = true;
    while (size > 0) {
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, size_t{1} << 30));
      DWORD written = 0;
      if (!WriteFile(file.get(), data, chunk, &written, nullptr)) ThrowLastError(L"WriteFile", path);
      if (written != chunk) ThrowLastError(L"WriteFile", path, ERROR_DISK_FULL);
      data += chunk;
      size -= chunk;
    }
  }

  void Seek(uint64_t offset) {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(file.get(), to, nullptr, FILE_BEGIN)) ThrowLastError(L"SetFilePointerEx", path);
  }

  void Flush() {
    if (outUsed == 0) return;
    WriteRaw(out.data(), outUsed);
    outStart += outUsed;
    outUsed = 0;
  }

  void Write(const char* data, size_t size) {
    // Example: with 900 KiB buffered, a 200 KiB write first flushes the buffer. A write of 1 MiB
    // or more flushes and then goes straight to the file, so the bytes keep their order.
    if (outUsed + size > out.size()) Flush();
    if (size >= out.size()) {
      WriteRaw(data, size);
      outStart += size;
      return;
    }
    std::memcpy(out.data() + outUsed, data, size);
    outUsed += size;
  }
  void Write(const std::string& bytes) { Write(bytes.data(), bytes.size()); }

  // Overwrites bytes written earlier, in the buffer when they are still there.
  void Patch(uint64_t offset, const std::string& bytes) {
    // Bytes at or after outStart must lie wholly within the filled part of the buffer. Bytes that
    // begin earlier are written to the file after a flush, and the pointer then returns to the
    // end.
    if (offset >= outStart) {
      std::memcpy(out.data() + (offset - outStart), bytes.data(), bytes.size());
      return;
    }
    Flush();
    Seek(offset);
    WriteRaw(bytes.data(), bytes.size());
    Seek(outStart);
  }

  std::string ReadAt(uint64_t offset, uint64_t size) {
    // The read is capped at 2 GiB. A zero-byte read means the file is shorter than its records
    // claim.
    if (size > (uint64_t{1} << 31)) throw TError(L"The central directory of " + path + L" is too large to read");
    Seek(offset);
    std::string bytes(static_cast<size_t>(size), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
      DWORD read = 0;
      DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, size_t{1} << 30));
      if (!ReadFile(file.get(), bytes.data() + done, want, &read, nullptr)) ThrowLastError(L"ReadFile", path);
      if (read == 0) throw TError(L"Unexpected end of the zip archive " + path);
      done += read;
    }
    return bytes;
  }

  [[noreturn]] void ThrowNotZip(const std::wstring& reason) const {
    throw TError(L"Cannot add to " + path + L": it is not a readable zip archive (" + reason + L")");
  }

  // Finds the central directory of the existing archive and keeps what a rollback needs.
  void ReadExisting() {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info)) ThrowLastError(L"GetFileInformationByHandle", path);
    oldWriteTime = info.ftLastWriteTime;
    uint64_t length = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (length < kEndSize) ThrowNotZip(L"too short");

    // The end record may be followed by a comment of up to 65535 bytes and may be preceded by a
    // 20-byte zip64 locator, so this many bytes from the end covers both. A 100-byte file is read
    // whole.
    uint64_t tailSize = std::min<uint64_t>(length, kEndSize + kMax16 + kZip64LocatorSize);
    std::string tail = ReadAt(length - tailSize, tailSize);
    size_t end = std::string::npos;
    // The scan runs backwards from the last position a 22-byte record fits. It keeps only a
    // candidate whose comment-length field reaches exactly to the end of the file; a bare record
    // with no comment sits at size - 22.
    for (size_t at = tail.size() - kEndSize + 1; at-- > 0;) {
      if (Get32(tail, at) == kEndSignature && at + kEndSize + Get16(tail, at + 20) == tail.size()) {
        end = at;
        break;
      }
    }
    if (end == std::string::npos) ThrowNotZip(L"no end of central directory record");
    if (Get16(tail, end + 4) != 0 || Get16(tail, end + 6) != 0) ThrowNotZip(L"it spans several disks");
    // In the end record, the total entry count is at offset 10, the directory size at 12 and the
    // directory offset at 16.
    oldCount = Get16(tail, end + 10);
    oldCentralSize = Get32(tail, end + 12);
    oldCentralOffset = Get32(tail, end + 16);
    comment = tail.substr(end + kEndSize);
    uint64_t endOffset = length - tailSize + end;
    uint64_t limit = endOffset;

    // A zip64 locator sits directly before the end record and holds the zip64 end record's offset
    // at +8. That record's 64-bit count, size and offset replace the classic fields, which may
    // hold only all-ones markers.
    if (end >= kZip64LocatorSize && Get32(tail, end - kZip64LocatorSize) == kZip64LocatorSignature) {
      uint64_t zip64EndOffset = Get64(tail, end - kZip64LocatorSize + 8);
      // The zip64 end record must end no later than the start of the locator.
      if (zip64EndOffset + kZip64EndSize > endOffset - kZip64LocatorSize) ThrowNotZip(L"bad zip64 locator");
      std::string zip64End = ReadAt(zip64EndOffset, kZip64EndSize);
      if (Get32(zip64End, 0) != kZip64EndSignature) ThrowNotZip(L"bad zip64 end record");
      oldCount = Get64(zip64End, 32);
      oldCentralSize = Get64(zip64End, 40);
      oldCentralOffset = Get64(zip64End, 48);
      limit = zip64EndOffset;
    }
    // Written as a subtraction so that a huge offset plus a huge size cannot wrap past the check.
    if (oldCentralOffset > limit || oldCentralSize > limit - oldCentralOffset)
      ThrowNotZip(L"central directory outside the file");

    // Everything from the central directory to the end of the file: the bytes that new entries
    // will overwrite and that Abandon restores.
    oldTail = ReadAt(oldCentralOffset, length - oldCentralOffset);
    // Walk the central directory: every record in place, as many as the end record says.
    uint64_t count = 0;
    size_t at = 0;
    while (at < oldCentralSize) {
      if (oldCentralSize - at < kCentralHeaderSize || Get32(oldTail, at) != kCentralHeaderSignature)
        ThrowNotZip(L"damaged central directory");
      // Each record is 46 bytes plus its name, extra and comment lengths, read at +28, +30 and
      // +32.
      at += kCentralHeaderSize + Get16(oldTail, at + 28) + Get16(oldTail, at + 30) + Get16(oldTail, at + 32);
      ++count;
    }
    if (at != oldCentralSize || count != oldCount) ThrowNotZip(L"damaged central directory");

    // New entries begin where the old central directory began, which leaves every old entry's data
    // and offset as they were.
    Seek(oldCentralOffset);
    outStart = oldCentralOffset;
  }

  // The fields the local header and the central directory record share, from "version needed" to the CRC.
  static TFields& EntryFields(TFields& fields, const TEntry& entry) {
    // The flags field always has bit 11 set, marking the name as UTF-8.
    return fields.U16(entry.versionNeeded)
        .U16(kUtf8NameFlag)
        .U16(entry.method)
        .U16(entry.dosTime)
        .U16(entry.dosDate)
        .U32(entry.crc);
  }

  // The sizes sit at offsets 18 (compressed) and 22, and the CRC at 14. With zip64, both sizes
  // become all ones and a 20-byte extra follows the name: its id, its length, then size and
  // compressed size as 8 bytes each.
  std::string LocalHeader(const TEntry& entry, bool zip64) const {
    TFields header;
    EntryFields(header.U32(kLocalHeaderSignature), entry)
        .U32(zip64 ? kMax32 : entry.compressedSize)
        .U32(zip64 ? kMax32 : entry.size)
        .U16(entry.name.size())
        .U16(zip64 ? 20 : 0)
        .Bytes(entry.name);
    if (zip64) header.U16(kZip64ExtraId).U16(16).U64(entry.size).U64(entry.compressedSize);
    return header.Data();
  }

  void AddFile(TZipSourceFile& sourceFile, const std::wstring& entryName, TZipMethod method) {
    const std::wstring& source = sourceFile.path;
    HANDLE input = sourceFile.file.get();
    TEntry entry;
    entry.name = EntryNameUtf8(entryName, source);
    entry.size = sourceFile.size;
    entry.method = method == TZipMethod::Deflated ? kMethodDeflated : kMethodStored;
    entry.attributes = sourceFile.attributes & kDosAttributes;
    FileTimeToDos(sourceFile.lastWrite, entry.dosDate, entry.dosTime);
    entry.offset = Position();
    // The local header is written before the data, so whether it needs the zip64 sizes is decided from the most
    // the data can become.
    bool zip64Local = (method == TZipMethod::Deflated ? ParallelDeflateBound(entry.size) : entry.size) >= kMax32;
    entry.versionNeeded = zip64Local || entry.offset >= kMax32 ? kVersionZip64
                          : method == TZipMethod::Deflated     ? kVersionDeflatedOrFolder
                                                               : kVersionStored;
    // For a deflated entry the compressed size stays 0 in the header and is patched in after the
    // data.
    if (method == TZipMethod::Stored) entry.compressedSize = entry.size;
    Write(LocalHeader(entry, zip64Local));

    uint32_t crc = crc32(0, nullptr, 0);
    uint64_t remaining = entry.size;
    if (method == TZipMethod::Stored) {
      // Read straight into the output buffer: no copy between reading and writing.
      while (remaining > 0) {
        // Flushes when the free room is less than the smaller of the remaining bytes and 64 KiB.
        // With 10 KiB left to read and 20 KiB free there is no flush.
        if (out.size() - outUsed < std::min<uint64_t>(remaining, kMinRead)) Flush();
        char* at = out.data() + outUsed;
        // The free room is at most 1 MiB, so the DWORD cast cannot truncate.
        DWORD got = ReadSome(input, at, static_cast<DWORD>(std::min<uint64_t>(remaining, out.size() - outUsed)), source);
        if (got == 0) ThrowChanged(source);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(at), got);
        outUsed += got;
        remaining -= got;
        if (onRead) onRead(got);
      }
      ExpectEnd(input, source);
    } else {
      // DeflateInParallel asks for exact counts, so this loop fills count completely or raises.
      auto read = [&](char* buffer, size_t count) {
        while (count > 0) {
          DWORD got = ReadSome(input, buffer, static_cast<DWORD>(std::min<size_t>(count, size_t{1} << 30)), source);
          if (got == 0) ThrowChanged(source);
          buffer += got;
          count -= got;
          remaining -= got;
          if (onRead) onRead(got);
        }
      };
      TDeflateResult packed =
          DeflateInParallel(entry.size, read, [&](const char* data, size_t count) { Write(data, count); }, source);
      ExpectEnd(input, source);
      crc = packed.crc;
      entry.compressedSize = packed.packedSize;
    }
    entry.crc = crc;
    // A header written without zip64 has only 32-bit sizes, so deflated output that reached the
    // marker value cannot be recorded.
    if (!zip64Local && entry.compressedSize >= kMax32) throw TError(L"Deflated data outgrew its bound: " + source);

    // Fill in what was unknown when the header was written.
    TFields crcField;
    crcField.U32(entry.crc);
    Patch(entry.offset + 14, crcField.Data());
    TFields sizes;
    if (zip64Local) {
      sizes.U64(entry.size).U64(entry.compressedSize);
      // The 64-bit sizes start 4 bytes into the extra field, after its id and length.
      Patch(entry.offset + kLocalHeaderSize + entry.name.size() + 4, sizes.Data());
    } else {
      sizes.U32(entry.compressedSize);
      // Only the compressed size at 18 is patched; the size at 22 was already right when the
      // header was written.
      Patch(entry.offset + 18, sizes.Data());
    }
    entries.push_back(std::move(entry));
  }

  // No data follows the header, and the CRC and sizes are 0, so the local header never needs
  // zip64; only the offset can, and it goes into the central record. The name is stored as given,
  // backslash included.
  void AddEmptyEntry(const std::wstring& entryName) {
    TEntry entry;
    entry.name = EntryNameUtf8(entryName, {});
    bool folder = entryName.back() == L'\\' || entryName.back() == L'/';
    entry.attributes = folder ? FILE_ATTRIBUTE_DIRECTORY : 0;
    SYSTEMTIME now{};
    GetLocalTime(&now);
    ToDos(now, entry.dosDate, entry.dosTime);
    entry.offset = Position();
    entry.versionNeeded = entry.offset >= kMax32 ? kVersionZip64 : folder ? kVersionDeflatedOrFolder : kVersionStored;
    Write(LocalHeader(entry, false));
    entries.push_back(std::move(entry));
  }

  void Close() {
    uint64_t centralOffset = Position();
    // The old records come first, copied unchanged from oldTail, so the central directory keeps
    // the old entries before the new ones.
    if (!isNew) Write(oldTail.data(), static_cast<size_t>(oldCentralSize));
    for (const TEntry& entry : entries) {
      TFields zip64;
      // Zip64 values go in the format's order (size, compressed size, offset), each only when its
      // classic field below is clamped to all ones.
      if (entry.size >= kMax32) zip64.U64(entry.size);
      if (entry.compressedSize >= kMax32) zip64.U64(entry.compressedSize);
      if (entry.offset >= kMax32) zip64.U64(entry.offset);
      TFields extra;
      if (!zip64.Data().empty()) extra.U16(kZip64ExtraId).U16(zip64.Data().size()).Bytes(zip64.Data());
      TFields record;
      // Windows NTFS goes in the high byte, and the version in the low byte is never below 2.0.
      EntryFields(record.U32(kCentralHeaderSignature)
                      .U16(kMadeByNtfs | std::max(entry.versionNeeded, kVersionDeflatedOrFolder)),
                  entry)
          .U32(std::min(entry.compressedSize, kMax32))
          .U32(std::min(entry.size, kMax32))
          .U16(entry.name.size())
          .U16(extra.Data().size())
          .U16(0)  // comment
          .U16(0)  // disk
          .U16(0)  // internal attributes
          .U32(entry.attributes)
          .U32(std::min(entry.offset, kMax32))
          .Bytes(entry.name)
          .Bytes(extra.Data());
      Write(record.Data());
    }
    uint64_t centralSize = Position() - centralOffset;
    uint64_t count = oldCount + entries.size();
    if (count >= kMax16 || centralSize >= kMax32 || centralOffset >= kMax32) {
      uint64_t zip64EndOffset = Position();
      TFields zip64End;
      // The record-size field leaves out the first 12 bytes (the signature and the field itself).
      // The locator that follows gives disk 0, the record's offset and a total of 1 disk.
      zip64End.U32(kZip64EndSignature)
          .U64(kZip64EndSize - 12)
          .U16(kVersionZip64)
          .U16(kVersionZip64)
          .U32(0)
          .U32(0)
          .U64(count)
          .U64(count)
          .U64(centralSize)
          .U64(centralOffset);
      zip64End.U32(kZip64LocatorSignature).U32(0).U64(zip64EndOffset).U32(1);
      Write(zip64End.Data());
    }
    TFields end;
    // Classic fields that overflow carry all-ones markers, which send readers to the zip64
    // records.
    end.U32(kEndSignature)
        .U16(0)
        .U16(0)
        .U16(std::min(count, kMax16))
        .U16(std::min(count, kMax16))
        .U32(std::min(centralSize, kMax32))
        .U32(std::min(centralOffset, kMax32))
        .U16(comment.size())
        .Bytes(comment);
    Write(end.Data());
    Flush();
    // Cuts off any old bytes that lie past the new end.
    if (!SetEndOfFile(file.get())) ThrowLastError(L"SetEndOfFile", path);
    // The handle is released before CloseHandle so that it is never closed twice. If the close
    // fails, Abandon finds no handle and reopens the file.
    if (!CloseHandle(file.release())) ThrowLastError(L"CloseHandle", path);
  }

  // Undoes the session: removes a new archive, writes back the old end of an existing one. Never raises.
  void Abandon() noexcept {
    if (isNew) {
      file.reset();
      DeleteFileW(apiPath.c_str());
      return;
    }
    if (!touched) return;
    if (!file) file.reset(CreateFileW(apiPath.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return;
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(oldCentralOffset);
    DWORD written = 0;
    if (SetFilePointerEx(file.get(), to, nullptr, FILE_BEGIN) &&
        WriteFile(file.get(), oldTail.data(), static_cast<DWORD>(oldTail.size()), &written, nullptr) &&
        written == oldTail.size() && SetEndOfFile(file.get()))
      SetFileTime(file.get(), nullptr, nullptr, &oldWriteTime);
    file.reset();
  }
};

TZipSourceFile TZipSourceFile::Open(const std::wstring& path) {
  // Shared for reading only, so opening fails while another handle has the file open for writing.
  TUniqueFile file(CreateFileW(LongPathForApi(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) ThrowLastError(L"CreateFileW", path);
  return FromOpenFile(path, std::move(file));
}

TZipSourceFile TZipSourceFile::FromOpenFile(const std::wstring& path, TUniqueFile file) {
  TZipSourceFile source;
  source.path = path;
  source.file = std::move(file);
  // Not GetFileInformationByHandle: it also asks for the volume serial number, which costs Wine a round trip to
  // its mount manager per file.
  FILE_BASIC_INFO basic{};
  LARGE_INTEGER size{};
  if (!GetFileInformationByHandleEx(source.file.get(), FileBasicInfo, &basic, sizeof basic))
    ThrowLastError(L"GetFileInformationByHandleEx", path);
  if (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) throw TError(L"Not a file: " + path);
  if (!GetFileSizeEx(source.file.get(), &size)) ThrowLastError(L"GetFileSizeEx", path);
  source.size = static_cast<uint64_t>(size.QuadPart);
  source.attributes = basic.FileAttributes;
  // The 64-bit write time is split into the two FILETIME halves, low part first.
  source.lastWrite = {static_cast<DWORD>(basic.LastWriteTime.LowPart), static_cast<DWORD>(basic.LastWriteTime.HighPart)};
  return source;
}

TZipWriter::TZipWriter(std::unique_ptr<TSession> session) : _session(std::move(session)) {}
TZipWriter::TZipWriter(TZipWriter&&) noexcept = default;

// The current session is abandoned before the other one is taken over, so an unclosed archive is
// undone rather than dropped.
TZipWriter& TZipWriter::operator=(TZipWriter&& other) noexcept {
  if (this != &other) {
    if (_session) _session->Abandon();
    _session = std::move(other._session);
  }
  return *this;
}

TZipWriter::~TZipWriter() {
  if (_session) _session->Abandon();
}

TZipWriter TZipWriter::Create(const std::wstring& archivePath, TZipAccess access) {
  auto session = std::make_unique<TSession>();
  session->path = archivePath;
  session->apiPath = LongPathForApi(archivePath);
  SECURITY_ATTRIBUTES* security = access == TZipAccess::Protected ? ProtectedFileAttributes() : nullptr;
  // CREATE_NEW fails when the file exists. Sharing mode 0 keeps others out until the session ends,
  // and the security attributes apply the protection from creation on.
  session->file.reset(CreateFileW(session->apiPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, security, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!session->file) ThrowLastError(L"CreateFileW", archivePath);
  return TZipWriter(std::move(session));
}

TZipWriter TZipWriter::OpenToAdd(const std::wstring& archivePath, TZipAccess access) {
  auto session = std::make_unique<TSession>();
  session->path = archivePath;
  session->apiPath = LongPathForApi(archivePath);
  session->isNew = false;
  // WRITE_DAC lets ProtectOpenFile change the DACL through this same handle.
  DWORD rights = GENERIC_READ | GENERIC_WRITE | (access == TZipAccess::Protected ? WRITE_DAC : 0);
  session->file.reset(
      CreateFileW(session->apiPath.c_str(), rights, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!session->file) ThrowLastError(L"CreateFileW", archivePath);
  // Before a byte is added: whatever DACL the archive had, what is added now is not readable under it.
  if (access == TZipAccess::Protected && !ProtectOpenFile(session->file.get()))
    ThrowLastError(L"SetSecurityInfo", archivePath);
  // If this throws, the session is freed without Abandon; by then only DACL changes and reads have
  // touched the file.
  session->ReadExisting();
  return TZipWriter(std::move(session));
}

// Every public call goes through here, so a closed or abandoned writer raises instead of touching
// a null session.
TZipWriter::TSession& TZipWriter::Session(const wchar_t* operation) {
  if (!_session) throw TError(std::wstring(L"Zip writer: ") + operation + L" after the archive was closed or abandoned");
  return *_session;
}

void TZipWriter::AddFile(const std::wstring& sourcePath, const std::wstring& entryName, TZipMethod method) {
  TSession& session = Session(L"AddFile");
  try {
    TZipSourceFile source = TZipSourceFile::Open(sourcePath);
    session.AddFile(source, entryName, method);
  } catch (...) {
    // _session is set to null before Abandon runs, so the destructor does not abandon a second
    // time and later calls raise.
    std::exchange(_session, nullptr)->Abandon();
    throw;
  }
}

void TZipWriter::AddFile(TZipSourceFile& source, const std::wstring& entryName, TZipMethod method) {
  TSession& session = Session(L"AddFile");
  try {
    session.AddFile(source, entryName, method);
  } catch (...) {
    std::exchange(_session, nullptr)->Abandon();
    throw;
  }
}

void TZipWriter::SetOnRead(std::function<void(uint64_t bytes)> onRead) {
  Session(L"SetOnRead").onRead = std::move(onRead);
}

void TZipWriter::AddEmptyEntry(const std::wstring& entryName) {
  TSession& session = Session(L"AddEmptyEntry");
  try {
    session.AddEmptyEntry(entryName);
  } catch (...) {
    std::exchange(_session, nullptr)->Abandon();
    throw;
  }
}

void TZipWriter::Close() {
  TSession& session = Session(L"Close");
  try {
    session.Close();
    // The session is dropped only after Close succeeds; a failure inside Close still reaches the
    // catch and abandons it.
    _session.reset();
  } catch (...) {
    std::exchange(_session, nullptr)->Abandon();
    throw;
  }
}
