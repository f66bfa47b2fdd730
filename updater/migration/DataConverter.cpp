#include "migration/DataConverter.h"

#include <windows.h>

#include <algorithm>

#include "Handles.h"
#include "TextEncoding.h"
#include "upgrade/Logger.h"

namespace {

constexpr int kRowsPerStatement = 50;

// Appends UTF-16 text as UTF-8; with doubleQuotes every single quote is written twice. A lone surrogate becomes
// U+FFFD.
void AppendUtf8(std::string& out, std::wstring_view text, bool doubleQuotes) {
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
      if (doubleQuotes && c == '\'') out += '\'';
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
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
    std::wstring name = aAttributes.Value(L"name");
    if (!FFieldListCreated) {
      FFieldsList.push_back(std::move(name));
    } else if (_fieldIndex >= FFieldsList.size() || FFieldsList[_fieldIndex] != name) {
      Fail(L"a row of table " + FTableName + L" has the field '" + name + L"' where its first row has " +
           (_fieldIndex < FFieldsList.size() ? L"'" + FFieldsList[_fieldIndex] + L"'" : std::wstring(L"no more")));
    }
    if (aAttributes.Has(L"xsi:nil") && aAttributes.Value(L"xsi:nil") == L"true") {
      FCurrentFieldValue = "NULL";
    } else {
      FCurrentFieldValue.clear();
      FSaveText = true;
      if (aAttributes.Has(L"xsi:type") && aAttributes.Value(L"xsi:type") == L"xs:hexBinary") FHexBinary = true;
    }
  }
}

void TDataConverter::SAXCharacters(std::wstring_view aText) {
  // Only the first piece of text after a field's start tag counts.
  if (!FSaveText || !FCurrentFieldValue.empty()) return;
  FCurrentFieldValue += '\'';
  AppendUtf8(FCurrentFieldValue, aText, true);
  FCurrentFieldValue += '\'';
}

void TDataConverter::SAXEndElement(std::wstring_view aName) {
  if (aName == L"table_data") {
    FlushRows();
    FFieldsList.clear();
    FWorkFlag = false;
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
    if (_fieldIndex++ > 0) row += ',';
    std::string_view value = FCurrentFieldValue.empty() ? std::string_view("''") : FCurrentFieldValue;
    if (FHexBinary) {
      row += "decode(";
      row += value;
      row += ", 'hex')";
    } else {
      row += value;
    }
    FHexBinary = false;
  }
}

void TDataConverter::FlushRows() {
  if (_rowCount == 0) return;
  _statement = "INSERT INTO ";
  AppendUtf8(_statement, FTableName, false);
  _statement += " (";
  for (size_t i = 0; i < FFieldsList.size(); ++i) {
    if (i > 0) _statement += ',';
    AppendUtf8(_statement, SqlColumnName(FFieldsList[i]), false);
  }
  _statement += ") VALUES \n";
  for (size_t i = 0; i < _rowCount; ++i) {
    _statement += '(';
    _statement += FData[i];
    _statement += i + 1 == _rowCount ? ");" : "),\n";
  }
  _statement += "\r\n\r\n";
  FOutputFile->Write(_statement);
  _statistics.rows += _rowCount;
  ++_statistics.statements;
  _rowCount = 0;
}
