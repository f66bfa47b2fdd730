#include "migration/DataConverter.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "FileSecurity.h"
#include "Handles.h"
#include "TextEncoding.h"
#include "migration/ConversionPipeline.h"

namespace {

// Records gathered before a block goes to the writing thread, and blocks under way at once.
constexpr size_t kBlockBytes = 1u << 20;
constexpr size_t kBlocks = 8;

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

TDataConverter::TDataConverter(const std::wstring& AnInputFileName, const std::wstring& AnOutputFileName,
                               const TTableList& ATables, TMigrationLog log)
    : InputFileName(AnInputFileName), OutputFileName(AnOutputFileName), FTables(&ATables), _log(std::move(log)) {}

TDataConverter::~TDataConverter() = default;

void TDataConverter::Process() {
  _statistics = {};
  TScriptWriter script(OutputFileName);
  TBlockPipe pipe(kBlocks);
  TSaxReader reader;
  reader.OnProgress = OnProgress;
  FFieldListCreated = FWorkFlag = FSaveText = _textTaken = FHexBinary = false;
  FFieldsList.clear();
  _columnIdentities.clear();
  _fieldIndex = 0;
  _inRow = _inField = _inTable = false;
  _block = pipe.Empty();
  // Declared after the script and the pipe, so the thread has ended before either goes.
  TStatementWriter writer(pipe, script);
  struct TAttach {
    TDataConverter& self;
    TSaxReader& reader;
    TScriptWriter& script;
    TStatementWriter& writer;
    ~TAttach() {
      writer.Abandon();  // the figures below are the thread's until it has ended
      self._statistics.bytesRead = reader.BytesRead();
      self._statistics.bytesWritten = script.BytesWritten();
      self._statistics.rows = writer.Rows();
      self._statistics.statements = writer.Statements();
      self._statistics.writingCpuSeconds = writer.CpuSeconds();
      self._reader = nullptr;
      self._pipe = nullptr;
      self._writer = nullptr;
      self._block = nullptr;
    }
  } attach{*this, reader, script, writer};
  _reader = &reader;
  _pipe = &pipe;
  _writer = &writer;

  TXmlParseResult result = reader.ParseFile(InputFileName, *this);
  if (!result.ok) {
    // A failure of the writing thread may have stopped the reading; then it is the one to report.
    writer.RaiseFailure();
    throw EDumpError(L"The dump " + InputFileName + L" cannot be converted at line " + std::to_wstring(result.line) +
                     L", column " + std::to_wstring(result.column) + L": " + result.reason);
  }
  pipe.Hand(_block);
  _block = nullptr;
  pipe.Finish();
  writer.Finish();
  script.Commit();
}

void TDataConverter::HandOver() {
  _pipe->Hand(_block);
  _block = _pipe->Empty();
  if (!_block) {
    // Only the writing thread stops the pipe while this one reads: its failure ends the reading.
    _writer->RaiseFailure();
    throw TError(L"The script " + OutputFileName + L" stopped being written");
  }
}

void TDataConverter::Fail(const std::wstring& what) const {
  throw EDumpError(L"The dump " + InputFileName + L" cannot be converted at line " +
                   std::to_wstring(_reader->CurrentLine()) + L", column " + std::to_wstring(_reader->CurrentColumn()) +
                   L": " + what);
}

void TDataConverter::SAXStartElement(std::string_view aName, const TXmlAttributes& aAttributes) {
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
      ++_statistics.tablesConverted;
    } else {
      ++_statistics.tablesSkipped;
      if (_log) _log(L"Skipping table - " + name);
    }
  } else if (aName == "row") {
    if (!FWorkFlag) return;
    if (_inRow) Fail(L"a row inside a row of table " + Utf8ToWide(FTableName));
    _fieldIndex = 0;
    _inRow = true;
  } else if (aName == "field") {
    if (!FWorkFlag) return;
    if (!_inRow) Fail(L"a field of table " + Utf8ToWide(FTableName) + L" outside a row");
    std::string_view fieldName = aAttributes.View("name");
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
    if (aAttributes.View("xsi:nil") == "true") {
      *_block += NRecord::Null;
    } else {
      FHexBinary = aAttributes.View("xsi:type") == "xs:hexBinary";
      _lengthAt = NRecord::Open(*_block, FHexBinary ? NRecord::Hex : NRecord::Text);
      FSaveText = true;
      _textTaken = false;
    }
  }
}

void TDataConverter::AddColumn(std::string_view name) {
  if (name.empty()) Fail(L"a field of table " + Utf8ToWide(FTableName) + L" without a name");
  // Two names that PostgreSQL reads as one column (bare names fold to lower case) are the same column twice.
  std::wstring written = SqlColumnName(Utf8ToWide(name));
  if (written[0] != L'"') written = L"\"" + AsciiLower(written) + L"\"";
  if (!_columnIdentities.insert(written).second)
    Fail(L"the column " + Utf8ToWide(name) + L" appears twice in the first row of table " + Utf8ToWide(FTableName));
  FFieldsList.emplace_back(name);
}

void TDataConverter::SAXCharacters(std::string_view aText) {
  // The text is in the block already (the reader appended it there): its record gets the length. Only the first
  // piece of text after a field's start tag counts.
  NRecord::SetLength(*_block, _lengthAt, aText.size());
  _textTaken = true;
}

void TDataConverter::SAXEndElement(std::string_view aName) {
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
    if (_block->size() >= kBlockBytes) HandOver();
  } else if (aName == "field") {
    if (!FWorkFlag || !_inRow) return;
    ++_fieldIndex;
    FHexBinary = false;
    FSaveText = false;  // text between this field and the next belongs to no value
    _inField = false;
  }
}
