#include "migration/DataConverter.h"

#include <windows.h>

#include <algorithm>

#include "Handles.h"
#include "TextEncoding.h"
#include "upgrade/Logger.h"

namespace {

constexpr int kRowsPerStatement = 50;

// Appends UTF-16 text as UTF-8; with doubleQuotes every single quote is written twice. A lone surrogate becomes
// U+FFFD. Writes into the string's own storage: at most three bytes come from one UTF-16 unit.
void AppendUtf8(std::string& out, std::wstring_view text, bool doubleQuotes) {
  size_t start = out.size();
  out.resize(start + text.size() * 3);
  char* p = out.data() + start;
  const wchar_t* in = text.data();
  const wchar_t* end = in + text.size();
  while (in < end) {
    uint32_t c = *in++;
    if (c < 0x80) {
      *p++ = static_cast<char>(c);
      if (doubleQuotes && c == '\'') *p++ = '\'';
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && in < end && *in >= 0xDC00 && *in <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (*in++ - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x800) {
      *p++ = static_cast<char>(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
      *p++ = static_cast<char>(0xE0 | (c >> 12));
      *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    } else {
      *p++ = static_cast<char>(0xF0 | (c >> 18));
      *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  out.resize(static_cast<size_t>(p - out.data()));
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
  if (bare) return std::wstring(name);
  std::wstring quoted = L"\"";
  for (wchar_t c : name) {
    if (c == L'"') quoted += L'"';
    quoted += c;
  }
  quoted += L'"';
  return quoted;
}

// The output script: UTF-8 bytes gathered in a large buffer and written in big pieces.
class TScriptWriter {
public:
  explicit TScriptWriter(const std::wstring& path)
      : _path(path),
        _file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (!_file) ThrowLastError(L"CreateFileW", path);
    _buffer.reserve(kFlushAt + 64 * 1024);
  }
  // What was written before a failure stays in the file.
  ~TScriptWriter() {
    try {
      Flush();
    } catch (...) {
    }
  }

  void Write(std::string_view bytes) {
    _buffer.append(bytes);
    if (_buffer.size() >= kFlushAt) Flush();
  }
  void Flush() {
    size_t done = 0;
    while (done < _buffer.size()) {
      DWORD written = 0;
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(_buffer.size() - done, 16u << 20));
      if (!WriteFile(_file.get(), _buffer.data() + done, chunk, &written, nullptr) || written == 0) {
        _buffer.erase(0, done);
        ThrowLastError(L"WriteFile", _path);
      }
      done += written;
      _bytesWritten += written;
    }
    _buffer.clear();
  }
  void Close() {
    Flush();
    HANDLE file = _file.release();
    if (!CloseHandle(file)) ThrowLastError(L"CloseHandle", _path);
  }
  uint64_t BytesWritten() const { return _bytesWritten + _buffer.size(); }

private:
  static constexpr size_t kFlushAt = 1 << 20;
  std::wstring _path;
  TUniqueFile _file;
  std::string _buffer;
  uint64_t _bytesWritten = 0;
};

TDataConverter::TDataConverter(const std::wstring& AnInputFileName, const std::wstring& AnOutputFileName,
                               const TTableList& ATables)
    : InputFileName(AnInputFileName), OutputFileName(AnOutputFileName), FTables(&ATables) {}

TDataConverter::~TDataConverter() = default;

void TDataConverter::Process() {
  _statistics = {};
  TScriptWriter writer(OutputFileName);
  TSaxReader reader;
  struct TAttach {
    TDataConverter& self;
    ~TAttach() {
      self.FOutputFile = nullptr;
      self._reader = nullptr;
    }
  } attach{*this};
  FOutputFile = &writer;
  _reader = &reader;

  writer.Write("START TRANSACTION;\r\nSET CONSTRAINTS ALL DEFERRED;\r\n");
  FFieldListCreated = FWorkFlag = FSaveText = FHexBinary = false;
  FCurrentFieldValue.clear();
  FCounter = 0;
  FFieldsList.clear();
  _rowCount = 0;
  _fieldIndex = 0;
  _inRow = false;

  TXmlParseResult result;
  try {
    result = reader.ParseFile(InputFileName, *this);
  } catch (...) {
    _statistics.bytesRead = reader.BytesRead();
    _statistics.bytesWritten = writer.BytesWritten();
    throw;
  }
  _statistics.bytesRead = reader.BytesRead();
  if (!result.ok) {
    _rowCount = 0;
    _statistics.bytesWritten = writer.BytesWritten();
    throw EDumpError(L"The dump " + InputFileName + L" cannot be converted at line " + std::to_wstring(result.line) +
                         L", column " + std::to_wstring(result.column) + L": " + result.reason +
                         L"; the script is left without its closing lines",
                     L"IXmlReader::Read", static_cast<DWORD>(result.error));
  }
  writer.Write("SET CONSTRAINTS ALL IMMEDIATE;\r\nCOMMIT;\r\n");
  writer.Close();
  _statistics.bytesWritten = writer.BytesWritten();
}

void TDataConverter::Fail(const std::wstring& what) const {
  throw EDumpError(L"The dump " + InputFileName + L" cannot be converted at line " +
                   std::to_wstring(_reader->CurrentLine()) + L", column " + std::to_wstring(_reader->CurrentColumn()) +
                   L": " + what + L"; the script is left without its closing lines");
}

void TDataConverter::SAXStartElement(std::wstring_view aName, const TXmlAttributes& aAttributes) {
  FSaveText = false;
  if (aName == L"table_data") {
    // Rows of a table left open (in a malformed dump) are dropped, and take no fields of this one.
    _inRow = false;
    _rowCount = 0;
    FFieldListCreated = false;
    FTableName = aAttributes.Value(L"name");
    FWorkFlag = FTables->Contains(FTableName);
    if (FWorkFlag) {
      ++_statistics.tablesConverted;
    } else {
      ++_statistics.tablesSkipped;
      TLogger::Fine(L"Skipping table - " + FTableName);
    }
    FCounter = 0;
  } else if (aName == L"row") {
    if (!FWorkFlag) return;
    if (_rowCount == FData.size()) FData.emplace_back();
    FData[_rowCount++].clear();
    _fieldIndex = 0;
    _inRow = true;
  } else if (aName == L"field") {
    if (!FWorkFlag) return;
    if (!_inRow) Fail(L"a field of table " + FTableName + L" outside a row");
    FHexBinary = false;
    if (!FFieldListCreated) {
      FFieldsList.emplace_back(aAttributes.View(L"name"));
    } else if (_fieldIndex >= FFieldsList.size()) {
      Fail(L"a row of table " + FTableName + L" has more fields than its first row (" +
           std::to_wstring(FFieldsList.size()) + L")");
    }
    // The value goes straight into the row: "NULL", or a literal (wrapped in decode for a hexadecimal field)
    // completed by the text and the end tag.
    std::string& row = FData[_rowCount - 1];
    if (_fieldIndex > 0) row += ',';
    FCurrentFieldValue.clear();
    // Most fields carry only their name: then there is no nil or type to look for, and the attribute values,
    // which are costly to fetch from the reader, are left alone.
    bool plain = FFieldListCreated && aAttributes.OnlyAttributeIs(L"name");
    if (!plain && aAttributes.Has(L"xsi:nil") && aAttributes.View(L"xsi:nil") == L"true") {
      FCurrentFieldValue = "NULL";
      row += FCurrentFieldValue;
    } else {
      FSaveText = true;
      if (!plain && aAttributes.Has(L"xsi:type") && aAttributes.View(L"xsi:type") == L"xs:hexBinary") {
        FHexBinary = true;
        row += "decode(";
      }
    }
  }
}

void TDataConverter::SAXCharacters(std::wstring_view aText) {
  // Only the first piece of text after a field's start tag counts.
  if (!FSaveText || !FCurrentFieldValue.empty()) return;
  FCurrentFieldValue.assign(1, '\'');  // marks the value as set; the text itself goes into the row
  std::string& row = FData[_rowCount - 1];
  row += '\'';
  AppendUtf8(row, aText, true);
  row += '\'';
}

void TDataConverter::SAXEndElement(std::wstring_view aName) {
  if (aName == L"table_data") {
    FlushRows();
    FFieldsList.clear();
    FWorkFlag = false;
    _inRow = false;
  } else if (aName == L"row") {
    if (!FWorkFlag) return;
    if (FFieldListCreated && _fieldIndex != FFieldsList.size()) {
      Fail(L"a row of table " + FTableName + L" has " + std::to_wstring(_fieldIndex) + L" fields where its first row has " +
           std::to_wstring(FFieldsList.size()));
    }
    FFieldListCreated = true;
    _inRow = false;
    if (++FCounter == kRowsPerStatement) {
      FlushRows();
      FCounter = 0;
    }
  } else if (aName == L"field") {
    if (!FWorkFlag || !_inRow) return;
    std::string& row = FData[_rowCount - 1];
    if (FCurrentFieldValue.empty()) row += "''";
    if (FHexBinary) row += ", 'hex')";
    ++_fieldIndex;
    FHexBinary = false;
    FSaveText = false;  // text between this field and the next belongs to no value
  }
}

void TDataConverter::FlushRows() {
  if (_rowCount == 0) return;
  // Only whole statements reach the script.
  _statement = "INSERT INTO ";
  AppendUtf8(_statement, FTableName, false);
  _statement += " (";
  for (size_t i = 0; i < FFieldsList.size(); ++i) {
    if (i > 0) _statement += ',';
    AppendUtf8(_statement, SqlColumnName(FFieldsList[i]), false);
  }
  _statement += ") VALUES \n";
  FOutputFile->Write(_statement);
  for (size_t i = 0; i < _rowCount; ++i) {
    FOutputFile->Write("(");
    FOutputFile->Write(FData[i]);
    FOutputFile->Write(i + 1 == _rowCount ? ");\r\n\r\n" : "),\n");
  }
  _statistics.rows += _rowCount;
  ++_statistics.statements;
  _rowCount = 0;
}
