#include "migration/DataConverter.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>

#include "FileSecurity.h"
#include "Handles.h"
#include "TextEncoding.h"
#include "migration/ConversionPipeline.h"

namespace {

// Records gathered before a block goes to the writing thread, and filled blocks waiting for it at most.
constexpr size_t kBlockBytes = 1u << 20;
constexpr size_t kQueuedBlocks = 8;
// Pieces taken and not yet handed to the writing thread at most, when two threads parse: the one being parsed
// by each thread and a few parsed ahead. Memory stays flat: pieces are of a fixed size.
constexpr size_t kPiecesAhead = 4;

// PostgreSQL's reserved key words ("reserved" and "reserved (can be function or type)"), which cannot name a
// column bare; system_user became one in PostgreSQL 16. Sorted for the binary search.
constexpr std::string_view kReservedKeyWords[] = {
    "all", "analyse", "analyze", "and", "any", "array", "as", "asc", "asymmetric", "authorization", "binary", "both",
    "case", "cast", "check", "collate", "collation", "column", "concurrently", "constraint", "create", "cross",
    "current_catalog", "current_date", "current_role", "current_schema", "current_time", "current_timestamp",
    "current_user", "default", "deferrable", "desc", "distinct", "do", "else", "end", "except", "false", "fetch",
    "for", "foreign", "freeze", "from", "full", "grant", "group", "having", "ilike", "in", "initially", "inner",
    "intersect", "into", "is", "isnull", "join", "lateral", "leading", "left", "like", "limit", "localtime",
    "localtimestamp", "natural", "not", "notnull", "null", "offset", "on", "only", "or", "order", "outer",
    "overlaps", "placing", "primary", "references", "returning", "right", "select", "session_user", "similar",
    "some", "symmetric", "system_user", "table", "tablesample", "then", "to", "trailing", "true", "union", "unique",
    "user", "using", "variadic", "verbose", "when", "where", "window", "with",
};
static_assert(std::is_sorted(std::begin(kReservedKeyWords), std::end(kReservedKeyWords)));

// Letter case folded as PostgreSQL folds a bare name: A to Z only.
std::wstring AsciiLower(std::wstring_view name) {
  std::wstring lower(name);
  for (wchar_t& c : lower) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return lower;
}

bool IsReservedKeyWord(const std::wstring& lowerName) {
  if (lowerName.size() > 32) return false;
  std::string ascii;
  for (wchar_t c : lowerName) {
    if (c >= 0x80) return false;
    ascii += static_cast<char>(c);
  }
  return std::binary_search(std::begin(kReservedKeyWords), std::end(kReservedKeyWords), ascii);
}

bool IsAsciiDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool IsLetter(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= 0x80 && IsCharAlphaW(c));
}

}  // namespace

std::wstring SqlColumnName(std::wstring_view name) {
  bool bare = !name.empty() && !IsAsciiDigit(name[0]);
  for (wchar_t c : name) {
    if (!(IsLetter(c) || IsAsciiDigit(c) || c == L'_')) bare = false;
  }
  if (bare) {
    // A reserved key word means, written bare, the column of its lower-case name; quoted, it can only mean that.
    std::wstring lower = AsciiLower(name);
    if (!IsReservedKeyWord(lower)) return std::wstring(name);
    return L"\"" + lower + L"\"";
  }
  std::wstring quoted = L"\"";
  for (wchar_t c : name) {
    if (c == L'"') quoted += L'"';
    quoted += c;
  }
  quoted += L'"';
  return quoted;
}

// A new file for the script, readable by administrators only (it holds the whole database) from its creation on;
// a part file left by an earlier run is deleted first, so nobody holds a handle to what is written now.
HANDLE CreateNewPart(const std::wstring& partPath) {
  DeleteFileW(partPath.c_str());
  return CreateFileW(partPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, ProtectedFileAttributes(), CREATE_NEW,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The output script: UTF-8 bytes gathered in a large buffer and written in big pieces to a temporary file beside
// the target, which takes the target's name only through Commit. Without Commit the temporary file is deleted.
// The writing thread writes; Commit comes once that thread has ended.
class TScriptWriter : public TScriptSink {
public:
  explicit TScriptWriter(const std::wstring& path)
      : _path(path),
        _partPath(path + L".part"),
        _file(CreateNewPart(_partPath)) {
    if (!_file) ThrowLastError(L"CreateFileW", _partPath);
    _buffer.reserve(kFlushAt + 64 * 1024);
  }
  ~TScriptWriter() override {
    if (_committed) return;
    _file.reset();
    DeleteFileW(_partPath.c_str());
  }
  TScriptWriter(const TScriptWriter&) = delete;
  TScriptWriter& operator=(const TScriptWriter&) = delete;

  void Write(std::string_view bytes) override {
    _buffer.append(bytes);
    if (_buffer.size() >= kFlushAt) Flush();
  }
  // Writes what is left, closes the file and moves it over the target.
  void Commit() {
    Flush();
    if (!FlushFileBuffers(_file.get())) ThrowLastError(L"FlushFileBuffers", _partPath);
    HANDLE file = _file.release();
    if (!CloseHandle(file)) ThrowLastError(L"CloseHandle", _partPath);
    if (!MoveFileExW(_partPath.c_str(), _path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      ThrowLastError(L"MoveFileExW", _path);
    _committed = true;
  }
  uint64_t BytesWritten() const { return _bytesWritten + _buffer.size(); }

private:
  void Flush() {
    size_t done = 0;
    while (done < _buffer.size()) {
      DWORD written = 0;
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(_buffer.size() - done, 16u << 20));
      if (!WriteFile(_file.get(), _buffer.data() + done, chunk, &written, nullptr) || written == 0) {
        _buffer.erase(0, done);
        ThrowLastError(L"WriteFile", _partPath);
      }
      done += written;
      _bytesWritten += written;
    }
    _buffer.clear();
  }

  static constexpr size_t kFlushAt = 1 << 20;
  std::wstring _path;
  std::wstring _partPath;
  TUniqueFile _file;
  std::string _buffer;
  uint64_t _bytesWritten = 0;
  bool _committed = false;
};

namespace {

// Where the reading stands just before a row's start tag: what a piece of the dump that begins there takes over
// from the reading before it. Two pieces read from equal states give what one reading through both would.
struct TSplitState {
  bool splittable = true;  // the open elements are known (not deeper than the reader keeps names)
  std::vector<std::string> open;  // the open elements' names, outermost first
  std::string table;
  bool selected = false;
  bool inTable = false;
  bool inRow = false;
  bool inField = false;
  bool fieldListCreated = false;
  std::vector<std::string> fields;  // the table's first row's field names
  bool operator==(const TSplitState&) const = default;
};

// Start tags that open the elements `open` again, for a parser that starts inside them.
std::string PrefixOf(const std::vector<std::string>& open) {
  std::string prefix;
  for (const auto& name : open) prefix += "<" + name + ">";
  return prefix;
}

// A column as PostgreSQL identifies it: a bare name folded to lower case and quoted, a quoted one as it is.
std::wstring ColumnIdentity(std::string_view name) {
  std::wstring written = SqlColumnName(Utf8ToWide(name));
  if (written[0] != L'"') written = L"\"" + AsciiLower(written) + L"\"";
  return written;
}

// The reading half: checks the dump's events and turns the values of the selected tables' rows into records, in
// blocks that go elsewhere once filled (to the writing thread, or kept with a piece until its turn).
class TDumpRecords : public TSaxHandler {
public:
  // Takes a filled block and gives an empty one.
  using TOutlet = std::function<std::string*(std::string* filled)>;

  TDumpRecords(const std::wstring& input, const TTableList& tables) : InputFileName(input), FTables(&tables) {}

  // Starts reading from `state` (a fresh one at the document's start), filling `block`.
  void Begin(const TSplitState& state, std::string* block, TOutlet outlet,
             std::function<void(const std::wstring&)> skipped, TSaxReader& reader) {
    FTableName = state.table;
    FWorkFlag = state.selected;
    _inTable = state.inTable;
    _inRow = state.inRow;
    _inField = state.inField;
    FFieldListCreated = state.fieldListCreated;
    FFieldsList = state.fields;
    _columnIdentities.clear();
    for (const auto& name : FFieldsList) _columnIdentities.insert(ColumnIdentity(name));
    FSaveText = _textTaken = FHexBinary = false;
    _fieldIndex = 0;
    _block = block;
    _outlet = std::move(outlet);
    _skipped = std::move(skipped);
    _reader = &reader;
    _boundary = {};
    TablesConverted = TablesSkipped = 0;
  }
  // The block being filled, given up.
  std::string* Release() { return std::exchange(_block, nullptr); }
  // The state where the next piece begins, once SAXBoundary has come.
  const TSplitState& Boundary() const { return _boundary; }

  uint64_t TablesConverted = 0;
  uint64_t TablesSkipped = 0;

private:
  void SAXStartElement(std::string_view aName, const TXmlAttributes& aAttributes) override;
  void SAXEndElement(std::string_view aName) override;
  void SAXCharacters(std::string_view aText) override;
  bool SAXWantsCharacters() const override { return FSaveText && !_textTaken; }
  std::string* SAXTextSink() override { return _block; }
  void SAXBoundary() override {
    _boundary.splittable = _reader->OpenElements(_boundary.open);
    _boundary.table = FTableName;
    _boundary.selected = FWorkFlag;
    _boundary.inTable = _inTable;
    _boundary.inRow = _inRow;
    _boundary.inField = _inField;
    _boundary.fieldListCreated = FFieldListCreated;
    _boundary.fields = FFieldsList;
  }
  // Appends a name of the first row to the column list; an empty one or one PostgreSQL reads as an earlier
  // column is refused.
  void AddColumn(std::string_view name);
  [[noreturn]] void Fail(const std::wstring& what) const;

  std::wstring InputFileName;
  const TTableList* FTables;
  // Names as the dump gives them, in UTF-8: the script is UTF-8 too.
  std::string FTableName;
  std::vector<std::string> FFieldsList;
  bool FFieldListCreated = false;
  bool FWorkFlag = false;
  bool FSaveText = false;  // character data belongs to the current field's value
  bool _textTaken = false;  // the current field's text is in its record
  bool FHexBinary = false;
  // Position of the current field within its row, to hold later rows to the first row's columns.
  size_t _fieldIndex = 0;
  bool _inRow = false;
  bool _inField = false;  // between a selected field's start and end tags
  bool _inTable = false;  // inside any table_data
  // The first row's columns as PostgreSQL identifies them (quoted, bare names folded), to refuse one twice.
  std::unordered_set<std::wstring> _columnIdentities;
  // The records being gathered, where filled blocks go, and the length of the open text record.
  std::string* _block = nullptr;
  TOutlet _outlet;
  std::function<void(const std::wstring&)> _skipped;
  size_t _lengthAt = 0;
  TSaxReader* _reader = nullptr;
  TSplitState _boundary;
};

void TDumpRecords::Fail(const std::wstring& what) const {
  throw EDumpError(L"The dump " + InputFileName + L" cannot be converted at line " +
                   std::to_wstring(_reader->CurrentLine()) + L", column " + std::to_wstring(_reader->CurrentColumn()) +
                   L": " + what);
}

void TDumpRecords::SAXStartElement(std::string_view aName, const TXmlAttributes& aAttributes) {
  FSaveText = false;
  // Inside a field of a selected table only text belongs: an element there would be dropped from the value.
  if (_inField) Fail(L"an element <" + Utf8ToWide(aName) + L"> inside a field of table " + Utf8ToWide(FTableName));
  if (aName == "table_data") {
    // A table inside a table would take the outer one's place and lose its rows.
    if (_inTable) Fail(L"a table_data inside the table_data of " + Utf8ToWide(FTableName));
    _inTable = true;
    _inRow = false;
    FFieldListCreated = false;
    FTableName = aAttributes.View("name");
    std::wstring name = Utf8ToWide(FTableName);
    FWorkFlag = FTables->Contains(name);
    if (FWorkFlag) {
      ++TablesConverted;
    } else {
      ++TablesSkipped;
      _skipped(name);
    }
  } else if (aName == "row") {
    if (!FWorkFlag) return;
    if (_inRow) Fail(L"a row inside a row of table " + Utf8ToWide(FTableName));
    _fieldIndex = 0;
    _inRow = true;
  } else if (aName == "field") {
    if (!FWorkFlag) return;
    if (!_inRow) Fail(L"a field of table " + Utf8ToWide(FTableName) + L" outside a row");
    // Every field of a dump passes here: its attributes are looked at in one pass.
    std::string_view fieldName;
    bool nil = false;
    bool hex = false;
    aAttributes.ForEach([&](const char* name, const char* value) {
      if (std::strcmp(name, "name") == 0)
        fieldName = value;
      else if (std::strcmp(name, "xsi:nil") == 0)
        nil = std::strcmp(value, "true") == 0;
      else if (std::strcmp(name, "xsi:type") == 0)
        hex = std::strcmp(value, "xs:hexBinary") == 0;
    });
    if (!FFieldListCreated) {
      AddColumn(fieldName);
    } else if (_fieldIndex >= FFieldsList.size()) {
      Fail(L"a row of table " + Utf8ToWide(FTableName) + L" has more fields than its first row (" +
           std::to_wstring(FFieldsList.size()) + L")");
    } else if (fieldName != FFieldsList[_fieldIndex]) {
      // Values go into the columns of the first row's list by position: another name there would put them into
      // the wrong column.
      Fail(L"field " + std::to_wstring(_fieldIndex + 1) + L" of a row of table " + Utf8ToWide(FTableName) +
           L" is \"" + Utf8ToWide(fieldName) + L"\" where the table's first row has \"" +
           Utf8ToWide(FFieldsList[_fieldIndex]) + L"\"");
    }
    _inField = true;
    // The value's record: NULL, or a text (hexadecimal or not) whose bytes the reader appends as they come.
    if (nil) {
      *_block += NRecord::Null;
    } else {
      FHexBinary = hex;
      _lengthAt = NRecord::Open(*_block, FHexBinary ? NRecord::Hex : NRecord::Text);
      FSaveText = true;
      _textTaken = false;
    }
  }
}

void TDumpRecords::AddColumn(std::string_view name) {
  if (name.empty()) Fail(L"a field of table " + Utf8ToWide(FTableName) + L" without a name");
  // Two names that PostgreSQL reads as one column (bare names fold to lower case) are the same column twice.
  if (!_columnIdentities.insert(ColumnIdentity(name)).second)
    Fail(L"the column " + Utf8ToWide(name) + L" appears twice in the first row of table " + Utf8ToWide(FTableName));
  FFieldsList.emplace_back(name);
}

void TDumpRecords::SAXCharacters(std::string_view aText) {
  // The text is in the block already (the reader appended it there): its record gets the length. Only the first
  // piece of text after a field's start tag counts.
  NRecord::SetLength(*_block, _lengthAt, aText.size());
  _textTaken = true;
}

void TDumpRecords::SAXEndElement(std::string_view aName) {
  if (aName == "table_data") {
    if (FWorkFlag) *_block += NRecord::TableEnd;
    FFieldsList.clear();
    _columnIdentities.clear();
    FWorkFlag = false;
    _inRow = false;
    _inTable = false;
  } else if (aName == "row") {
    if (!FWorkFlag) return;
    if (_fieldIndex == 0) Fail(L"a row of table " + Utf8ToWide(FTableName) + L" without fields");
    if (FFieldListCreated && _fieldIndex != FFieldsList.size()) {
      Fail(L"a row of table " + Utf8ToWide(FTableName) + L" has " + std::to_wstring(_fieldIndex) +
           L" fields where its first row has " + std::to_wstring(FFieldsList.size()));
    }
    if (!FFieldListCreated) {
      FFieldListCreated = true;
      std::string head = "INSERT INTO " + FTableName + " (";
      for (size_t i = 0; i < FFieldsList.size(); ++i) {
        if (i > 0) head += ',';
        head += WideToUtf8(SqlColumnName(Utf8ToWide(FFieldsList[i])));
      }
      head += ") VALUES \n";
      NRecord::Put(*_block, NRecord::Head, head);
    }
    _inRow = false;
    *_block += NRecord::RowEnd;
    if (_block->size() >= kBlockBytes) _block = _outlet(_block);
  } else if (aName == "field") {
    if (!FWorkFlag || !_inRow) return;
    ++_fieldIndex;
    FHexBinary = false;
    FSaveText = false;  // text between this field and the next belongs to no value
    _inField = false;
  }
}

// An empty block from the pipe; the writing thread's failure when it has stopped.
std::string* TakeEmpty(TBlockPipe& pipe, TStatementWriter& writer, const std::wstring& output) {
  std::string* block = pipe.Empty();
  if (!block) {
    // Only the writing thread stops the pipe while the dump is read: its failure ends the reading.
    writer.RaiseFailure();
    throw TError(L"The script " + output + L" stopped being written");
  }
  return block;
}

// A piece of the dump between two row start tags (or the document's start or end), and what parsing it gave.
struct TPieceJob {
  uint64_t index = 0;
  uint64_t begin = 0;
  uint64_t end = 0;
  uint64_t tagEnd = 0;
  bool last = false;
  TSplitState start;  // the state it was parsed from: most likely the one where the piece before it ends

  bool done = false;
  bool ok = false;  // parsed without a fault, and its boundary was where it was taken to be
  std::exception_ptr failure;  // anything else: the input unreadable, the writing stopped, memory
  std::vector<std::string*> blocks;
  std::vector<std::wstring> skipped;  // names of the tables skipped in it, in order
  uint64_t tablesConverted = 0;
  uint64_t tablesSkipped = 0;
  TSplitState finish;  // the state at its end

  void Clear(TBlockPipe& pipe) {
    for (std::string* block : blocks) pipe.Recycle(block);
    blocks.clear();
    skipped.clear();
    ok = false;
    failure = nullptr;
    tablesConverted = tablesSkipped = 0;
    finish = {};
  }
};

// Parses a piece from its start state, on whichever thread.
void ParseJob(TPieceJob& job, TDumpRecords& records, TSaxReader& reader, TBlockPipe& pipe, TStatementWriter& writer,
              const std::wstring& input, const std::wstring& output) {
  try {
    if (!job.start.splittable) return;
    records.Begin(job.start, TakeEmpty(pipe, writer, output),
                  [&](std::string* filled) {
                    job.blocks.push_back(filled);
                    return TakeEmpty(pipe, writer, output);
                  },
                  [&](const std::wstring& table) { job.skipped.push_back(table); }, reader);
    TXmlPiece piece;
    piece.begin = job.begin;
    piece.end = job.end;
    piece.tagEnd = job.tagEnd;
    piece.prefix = PrefixOf(job.start.open);
    piece.last = job.last;
    job.ok = reader.ParsePiece(input, piece, records).ok;
    job.finish = records.Boundary();
    job.tablesConverted = records.TablesConverted;
    job.tablesSkipped = records.TablesSkipped;
  } catch (const EDumpError&) {
    job.ok = false;
  } catch (...) {
    job.ok = false;
    job.failure = std::current_exception();
  }
  if (std::string* block = records.Release()) job.blocks.push_back(block);
}

// Finds where the next piece may begin, at or after `from`: the start of a row's start tag ("<row" and a blank,
// "/" or ">"), and the end of that tag. False when the file has none past `from`.
bool FindRowTag(HANDLE file, const std::wstring& name, uint64_t from, uint64_t size, std::string& window,
                uint64_t& at, uint64_t& tagEnd) {
  constexpr size_t kWindow = 64 * 1024;
  window.resize(kWindow);
  while (from < size) {
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(from);
    if (!SetFilePointerEx(file, position, nullptr, FILE_BEGIN)) ThrowLastError(L"SetFilePointerEx", name);
    DWORD got = 0;
    DWORD want = static_cast<DWORD>(std::min<uint64_t>(kWindow, size - from));
    if (!ReadFile(file, window.data(), want, &got, nullptr)) ThrowLastError(L"ReadFile", name);
    if (got == 0) return false;
    std::string_view text(window.data(), got);
    for (size_t i = text.find("<row"); i != std::string_view::npos; i = text.find("<row", i + 1)) {
      if (i + 4 >= text.size()) break;
      char next = text[i + 4];
      if (next != '>' && next != '/' && next != ' ' && next != '\t' && next != '\r' && next != '\n') continue;
      size_t close = text.find('>', i);
      if (close == std::string_view::npos) break;
      at = from + i;
      tagEnd = from + close + 1;
      return true;
    }
    // Read on, again from a little before the window's end, so that a tag across the seam is seen whole; a tag
    // longer than the window is no place to split.
    if (got < 4096) return false;
    from += got - 4096 + 1;
  }
  return false;
}

// The pieces of a dump that two threads parse: taken in order, each with the state it most likely starts from,
// and given back parsed; the converter's thread hands them to the writing thread in order.
class TPieceBoard {
public:
  TPieceBoard(const std::wstring& input, uint64_t size, uint64_t pieceBytes)
      : _input(input),
        _size(size),
        _pieceBytes(pieceBytes),
        _file(CreateFileW(input.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                          nullptr)) {
    if (!_file) ThrowLastError(L"CreateFileW", input);
  }
  TPieceBoard(const TPieceBoard&) = delete;
  TPieceBoard& operator=(const TPieceBoard&) = delete;

  // The next piece to parse; nullptr when none may be taken now and `wait` is false, or none is left, or the
  // board has stopped.
  TPieceJob* Take(bool wait) {
    TLock lock(_lock);
    const TSplitState* guess = nullptr;
    while (!(guess = Takeable())) {
      if (!wait || _stopped || _noMore) return nullptr;
      SleepConditionVariableSRW(&_changed, &_lock, INFINITE, 0);
    }
    auto job = std::make_unique<TPieceJob>();
    job->index = _nextIndex++;
    job->begin = _nextBegin;
    job->start = *guess;
    if (_size - _nextBegin > _pieceBytes &&
        FindRowTag(_file.get(), _input, _nextBegin + _pieceBytes, _size, _window, job->end, job->tagEnd)) {
      _nextBegin = job->end;
    } else {
      job->end = _size;
      job->last = true;
      _noMore = true;
    }
    _jobs.push_back(std::move(job));
    return _jobs.back().get();
  }

  void Done(TPieceJob& job) {
    TLock lock(_lock);
    job.done = true;
    WakeAllConditionVariable(&_changed);
  }

  // The next piece in order, once parsed.
  TPieceJob* NextDone() {
    TLock lock(_lock);
    return !_jobs.empty() && _jobs.front()->done ? _jobs.front().get() : nullptr;
  }

  // The next piece has gone to the writing thread; where it ends is known from now on.
  void Committed() {
    TLock lock(_lock);
    _known = _jobs.front()->finish;
    _haveKnown = true;
    _allCommitted = _jobs.front()->last;
    _jobs.pop_front();
    WakeAllConditionVariable(&_changed);
  }
  bool AllCommitted() const {
    TLock lock(_lock);
    return _allCommitted;
  }

  // Waits until the next piece is parsed or another may be taken.
  void Wait() {
    TLock lock(_lock);
    while (!_stopped && !(!_jobs.empty() && _jobs.front()->done) && !Takeable())
      SleepConditionVariableSRW(&_changed, &_lock, INFINITE, 0);
  }

  void Stop() {
    TLock lock(_lock);
    _stopped = true;
    WakeAllConditionVariable(&_changed);
  }
  // The second thread failed outside a piece (finding where one begins, or memory): the board stops, and the
  // converter's thread raises the failure.
  void Fail(std::exception_ptr failure) {
    TLock lock(_lock);
    _failure = failure;
    _stopped = true;
    WakeAllConditionVariable(&_changed);
  }
  void RaiseFailure() const {
    std::exception_ptr failure;
    {
      TLock lock(_lock);
      failure = _failure;
    }
    if (failure) std::rethrow_exception(failure);
  }

private:
  struct TLock {
    explicit TLock(SRWLOCK& lock) : _held(lock) { AcquireSRWLockExclusive(&_held); }
    ~TLock() { ReleaseSRWLockExclusive(&_held); }
    SRWLOCK& _held;
  };

  // With the lock held: the state the next piece would start from, or nullptr when none may be taken now. The
  // guess is where the latest piece parsed well ends; the first piece starts the document.
  const TSplitState* Takeable() const {
    if (_stopped || _noMore || _jobs.size() >= kPiecesAhead) return nullptr;
    for (auto job = _jobs.rbegin(); job != _jobs.rend(); ++job)
      if ((*job)->done && (*job)->ok) return &(*job)->finish;
    if (_haveKnown) return &_known;
    return _nextIndex == 0 ? &_documentStart : nullptr;
  }

  std::wstring _input;
  uint64_t _size;
  uint64_t _pieceBytes;
  TUniqueFile _file;  // for finding where pieces begin
  std::string _window;
  mutable SRWLOCK _lock = SRWLOCK_INIT;
  CONDITION_VARIABLE _changed = CONDITION_VARIABLE_INIT;
  std::deque<std::unique_ptr<TPieceJob>> _jobs;  // taken and not yet committed, in order
  uint64_t _nextIndex = 0;
  uint64_t _nextBegin = 0;
  bool _noMore = false;
  bool _stopped = false;
  bool _allCommitted = false;
  std::exception_ptr _failure;
  TSplitState _known;  // where the last committed piece ends
  bool _haveKnown = false;
  TSplitState _documentStart;
};

// The second parsing thread: takes pieces until none is left.
class TPieceParser {
public:
  // `cpuSeconds` gets the processor time the thread took, as it ends.
  TPieceParser(TPieceBoard& board, TBlockPipe& pipe, TStatementWriter& writer, const std::wstring& input,
               const std::wstring& output, const TTableList& tables, double& cpuSeconds)
      : _board(board),
        _pipe(pipe),
        _writer(writer),
        _input(input),
        _output(output),
        _records(input, tables),
        _cpuSeconds(cpuSeconds) {
    _thread.reset(CreateThread(nullptr, 0, &TPieceParser::ThreadProc, this, 0, nullptr));
    if (!_thread) ThrowLastError(L"CreateThread", L"the dump's second reader");
  }
  // Stops the board and waits for the thread.
  ~TPieceParser() {
    _board.Stop();
    WaitForSingleObject(_thread.get(), INFINITE);
  }

  TPieceParser(const TPieceParser&) = delete;
  TPieceParser& operator=(const TPieceParser&) = delete;

private:
  static DWORD WINAPI ThreadProc(void* self) {
    auto& parser = *static_cast<TPieceParser*>(self);
    try {
      while (TPieceJob* job = parser._board.Take(true)) {
        ParseJob(*job, parser._records, parser._reader, parser._pipe, parser._writer, parser._input, parser._output);
        parser._board.Done(*job);
      }
    } catch (...) {
      parser._board.Fail(std::current_exception());
    }
    // Taken by the thread itself: once it has ended, the system may no longer tell.
    FILETIME created, exited, kernel, user;
    if (GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) {
      auto seconds = [](const FILETIME& t) {
        return static_cast<double>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
      };
      parser._cpuSeconds = seconds(kernel) + seconds(user);
    }
    return 0;
  }

  TPieceBoard& _board;
  TBlockPipe& _pipe;
  TStatementWriter& _writer;
  const std::wstring& _input;
  const std::wstring& _output;
  TDumpRecords _records;
  TSaxReader _reader;
  double& _cpuSeconds;
  TUniqueHandleNull _thread;
};

// A dump that can be parsed in pieces: larger than two of them, and UTF-8 (what a parser starting inside it reads
// it as) by its first bytes: no byte-order mark but UTF-8's, no zero byte, and a declaration that names no
// encoding or UTF-8.
bool SplittableDump(const std::wstring& input, uint64_t pieceBytes, uint64_t& size) {
  TUniqueFile file(CreateFileW(input.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER length;
  if (!file || !GetFileSizeEx(file.get(), &length)) return false;
  size = static_cast<uint64_t>(length.QuadPart);
  if (pieceBytes == 0 || size / 2 <= pieceBytes) return false;
  std::string first(4096, '\0');
  DWORD got = 0;
  if (!ReadFile(file.get(), first.data(), static_cast<DWORD>(first.size()), &got, nullptr) || got < 4) return false;
  std::string_view text(first.data(), got);
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  if (text.substr(0, 4).find('\0') != std::string_view::npos) return false;
  if (static_cast<unsigned char>(text[0]) >= 0x80) return false;
  if (text.substr(0, 5) != "<?xml") return true;
  size_t close = text.find("?>");
  if (close == std::string_view::npos) return false;
  std::string_view declaration = text.substr(0, close);
  size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return true;
  at = declaration.find_first_of("\"'", at);
  if (at == std::string_view::npos) return false;
  size_t end = declaration.find(declaration[at], at + 1);
  if (end == std::string_view::npos) return false;
  return EqualsNoCase(Utf8ToWide(declaration.substr(at + 1, end - at - 1)), L"UTF-8");
}

bool TwoProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return false;
  return (process & (process - 1)) != 0;
}

}  // namespace

TDataConverter::TDataConverter(const std::wstring& AnInputFileName, const std::wstring& AnOutputFileName,
                               const TTableList& ATables, TMigrationLog log)
    : InputFileName(AnInputFileName), OutputFileName(AnOutputFileName), FTables(&ATables), _log(std::move(log)) {}

TDataConverter::~TDataConverter() = default;

void TDataConverter::Process() {
  _statistics = {};
  _skipsLogged = 0;
  _progressShown = 0;
  uint64_t size = 0;
  if (SplittableDump(InputFileName, PieceBytes, size) && TwoProcessors()) {
    _skipsSeen = 0;
    TScriptWriter script(OutputFileName);
    if (ConvertInPieces(script, size)) {
      script.Commit();
      return;
    }
  }
  // From start to end: also the second pass over a dump whose pieces did not fit, which finds its fault where
  // it lies and reports it, or converts a dump that only looked as if it could be split where it was.
  _statistics = {};
  _skipsSeen = 0;
  TScriptWriter script(OutputFileName);
  ConvertWhole(script);
  script.Commit();
}

void TDataConverter::LogSkipped(const std::wstring& table) {
  if (_skipsSeen++ < _skipsLogged) return;
  ++_skipsLogged;
  if (_log) _log(L"Skipping table - " + table);
}

void TDataConverter::Progress(uint64_t bytesRead) {
  if (bytesRead < _progressShown) return;
  _progressShown = bytesRead;
  if (OnProgress) OnProgress(bytesRead);
}

void TDataConverter::ConvertWhole(TScriptWriter& script) {
  TBlockPipe pipe(kQueuedBlocks);
  TSaxReader reader;
  reader.OnProgress = [this](uint64_t bytesRead) { Progress(bytesRead); };
  TDumpRecords records(InputFileName, *FTables);
  std::string* first = pipe.Empty();
  // Declared after the script and the pipe, so the thread has ended before either goes.
  TStatementWriter writer(pipe, script);
  records.Begin({}, first,
                [&](std::string* filled) {
                  pipe.Hand(filled);
                  return TakeEmpty(pipe, writer, OutputFileName);
                },
                [this](const std::wstring& table) { LogSkipped(table); }, reader);
  struct TAttach {
    TDataConverter& self;
    TSaxReader& reader;
    TScriptWriter& script;
    TStatementWriter& writer;
    TDumpRecords& records;
    ~TAttach() {
      writer.Abandon();  // the figures below are the thread's until it has ended
      self._statistics.tablesConverted = records.TablesConverted;
      self._statistics.tablesSkipped = records.TablesSkipped;
      self._statistics.bytesRead = reader.BytesRead();
      self._statistics.bytesWritten = script.BytesWritten();
      self._statistics.rows = writer.Rows();
      self._statistics.statements = writer.Statements();
      self._statistics.writingCpuSeconds = writer.CpuSeconds();
    }
  } attach{*this, reader, script, writer, records};

  TXmlParseResult result = reader.ParseFile(InputFileName, records);
  if (!result.ok) {
    // A failure of the writing thread may have stopped the reading; then it is the one to report.
    writer.RaiseFailure();
    throw EDumpError(L"The dump " + InputFileName + L" cannot be converted at line " + std::to_wstring(result.line) +
                     L", column " + std::to_wstring(result.column) + L": " + result.reason);
  }
  pipe.Hand(records.Release());
  pipe.Finish();
  writer.Finish();
}

bool TDataConverter::ConvertInPieces(TScriptWriter& script, uint64_t size) {
  TBlockPipe pipe(kQueuedBlocks);
  TStatementWriter writer(pipe, script);
  TPieceBoard board(InputFileName, size, PieceBytes);
  TDumpRecords records(InputFileName, *FTables);
  TSaxReader reader;
  uint64_t pieces = 0;
  struct TAttach {
    TDataConverter& self;
    TScriptWriter& script;
    TStatementWriter& writer;
    uint64_t& pieces;
    ~TAttach() {
      writer.Abandon();
      self._statistics.bytesWritten = script.BytesWritten();
      self._statistics.rows = writer.Rows();
      self._statistics.statements = writer.Statements();
      self._statistics.writingCpuSeconds = writer.CpuSeconds();
      self._statistics.pieces = pieces;
    }
  } attach{*this, script, writer, pieces};
  // Ends (and is waited for) before the board, the pipe and the writer go.
  TPieceParser second(board, pipe, writer, InputFileName, OutputFileName, *FTables,
                      _statistics.secondReadingCpuSeconds);

  TSplitState known;  // where the pieces committed so far end
  for (;;) {
    while (TPieceJob* job = board.NextDone()) {
      // A piece parsed from another state than where the one before it really ends is parsed again from there.
      if (job->index > 0 && !(job->start == known)) {
        job->Clear(pipe);
        job->start = known;
        ParseJob(*job, records, reader, pipe, writer, InputFileName, OutputFileName);
      }
      if (job->failure) {
        writer.RaiseFailure();
        std::rethrow_exception(job->failure);
      }
      if (!job->ok) return false;
      for (std::string* block : job->blocks) pipe.Hand(block);
      job->blocks.clear();
      for (const auto& table : job->skipped) LogSkipped(table);
      _statistics.tablesConverted += job->tablesConverted;
      _statistics.tablesSkipped += job->tablesSkipped;
      _statistics.bytesRead = job->end;
      ++pieces;
      known = job->finish;
      Progress(job->end);
      board.Committed();
    }
    if (board.AllCommitted()) break;
    board.RaiseFailure();
    if (TPieceJob* job = board.Take(false)) {
      ParseJob(*job, records, reader, pipe, writer, InputFileName, OutputFileName);
      board.Done(*job);
      continue;
    }
    board.Wait();
  }
  pipe.Finish();
  writer.Finish();
  return true;
}
