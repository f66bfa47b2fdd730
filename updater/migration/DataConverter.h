#pragma once
// Converts a MySQL XML dump (the layout of its dump tool's XML option, binary values as hexadecimal) into a
// PostgreSQL script of multi-row INSERT statements inside one transaction, keeping only the tables of a table
// list. One streaming pass: at most 50 rows of one table are held at a time, and a statement ends early once its
// text passes 64 MiB.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Errors.h"
#include "migration/TableList.h"
#include "migration/XmlStreamReader.h"

// A dump the converter cannot carry over exactly: not well-formed, cut short, bytes not in its encoding (an
// unpaired UTF-16 surrogate included), a document type declaration; in a selected table, a row whose fields differ
// in number, names or order from the table's first row, a row without fields, a row inside a row, an element
// inside a field, an empty column name or one that PostgreSQL would read as a column named before; and a
// table_data inside a table_data anywhere.
class EDumpError : public TError {
public:
  using TError::TError;
  const wchar_t* ClassName() const noexcept override { return L"EDumpError"; }
};

// A column name as the script writes it: bare when it is letters, digits and underscores not starting with a
// digit (PostgreSQL then folds it to lower case), but a PostgreSQL reserved key word quoted in lower case (what it
// would have meant bare); anything else in double quotes with inner double quotes doubled.
std::wstring SqlColumnName(std::wstring_view name);

class TDataConverter : private TSaxHandler {
public:
  struct TStatistics {
    uint64_t tablesConverted = 0;  // selected tables met in the dump
    uint64_t tablesSkipped = 0;
    uint64_t rows = 0;  // rows written
    uint64_t statements = 0;
    uint64_t bytesRead = 0;
    uint64_t bytesWritten = 0;
    double writingCpuSeconds = 0;  // processor time of the thread that made and wrote the statements
  };

  // ATables is the caller's and must outlive the converter; log receives "Skipping table - %s".
  TDataConverter(const std::wstring& AnInputFileName, const std::wstring& AnOutputFileName, const TTableList& ATables,
                 TMigrationLog log);
  ~TDataConverter() override;
  TDataConverter(const TDataConverter&) = delete;
  TDataConverter& operator=(const TDataConverter&) = delete;

  // Writes the whole script: "START TRANSACTION;", "SET client_encoding = 'UTF8';",
  // "SET standard_conforming_strings = on;" and "SET CONSTRAINTS ALL DEFERRED;", the statements, then
  // "SET CONSTRAINTS ALL IMMEDIATE;" and "COMMIT;". Two threads share the work: this one reads and checks the dump,
  // a second one makes the statements and writes them (see ConversionPipeline.h). The script is written under the
  // output's name with ".part" appended and takes the output's name (replacing a file of that name) only once it is
  // complete. Stops at the first fault on either thread, which ends both, and raises (TError for an input that
  // cannot be opened or an output that cannot be written, EDumpError with the line and column of the fault for a
  // bad dump); the partial script is then deleted and nothing is written under the output's name, so no loader can
  // take part of the rows for the whole. Log and progress calls come on the calling thread.
  void Process();

  // Called after each block of input with the number of bytes read so far (for a progress display).
  std::function<void(uint64_t bytesRead)> OnProgress;

  const TStatistics& Statistics() const noexcept { return _statistics; }

private:
  void SAXStartElement(std::string_view aName, const TXmlAttributes& aAttributes) override;
  void SAXEndElement(std::string_view aName) override;
  void SAXCharacters(std::string_view aText) override;
  bool SAXWantsCharacters() const override { return FSaveText && !_textTaken; }
  std::string* SAXTextSink() override { return _block; }
  // Appends a name of the first row to the column list; an empty one or one PostgreSQL reads as an earlier
  // column is refused.
  void AddColumn(std::string_view name);
  // Hands the filled block to the writing thread and takes an empty one.
  void HandOver();
  [[noreturn]] void Fail(const std::wstring& what) const;

  // Names as the dump gives them, in UTF-8: the script is UTF-8 too.
  std::string FTableName;
  std::vector<std::string> FFieldsList;
  bool FFieldListCreated = false;
  bool FWorkFlag = false;
  bool FSaveText = false;  // character data belongs to the current field's value
  bool _textTaken = false;  // the current field's text is in its record
  bool FHexBinary = false;
  std::wstring InputFileName;
  std::wstring OutputFileName;
  const TTableList* FTables;
  TMigrationLog _log;

  // Position of the current field within its row, to hold later rows to the first row's columns.
  size_t _fieldIndex = 0;
  bool _inRow = false;
  bool _inField = false;  // between a selected field's start and end tags
  bool _inTable = false;  // inside any table_data
  // The first row's columns as PostgreSQL identifies them (quoted, bare names folded), to refuse one twice.
  std::unordered_set<std::wstring> _columnIdentities;
  // The records being gathered for the writing thread, the pipe they go through and the length of the open text
  // record.
  std::string* _block = nullptr;
  class TBlockPipe* _pipe = nullptr;
  class TStatementWriter* _writer = nullptr;
  size_t _lengthAt = 0;
  TSaxReader* _reader = nullptr;
  TStatistics _statistics;
};
