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

class TDataConverter {
public:
  struct TStatistics {
    uint64_t tablesConverted = 0;  // selected tables met in the dump
    uint64_t tablesSkipped = 0;
    uint64_t rows = 0;  // rows written
    uint64_t statements = 0;
    uint64_t bytesRead = 0;
    uint64_t bytesWritten = 0;
    double writingCpuSeconds = 0;  // processor time of the thread that made and wrote the statements
    double secondReadingCpuSeconds = 0;  // of the second thread that parsed pieces
    uint64_t pieces = 0;  // pieces the dump was parsed in on two threads (0: on one, from start to end)
  };

  // ATables is the caller's and must outlive the converter; log receives "Skipping table - %s".
  TDataConverter(const std::wstring& AnInputFileName, const std::wstring& AnOutputFileName, const TTableList& ATables,
                 TMigrationLog log);
  ~TDataConverter();
  TDataConverter(const TDataConverter&) = delete;
  TDataConverter& operator=(const TDataConverter&) = delete;

  // Writes the whole script: "START TRANSACTION;", "SET client_encoding = 'UTF8';",
  // "SET standard_conforming_strings = on;" and "SET CONSTRAINTS ALL DEFERRED;", the statements, then
  // "SET CONSTRAINTS ALL IMMEDIATE;" and "COMMIT;". Threads share the work: a UTF-8 dump of more than two pieces
  // (PieceBytes) is parsed and checked in pieces by two threads when the process may use two processors, else
  // from start to end by this one; another thread makes the statements and writes them (see
  // ConversionPipeline.h). The script is the same byte for byte either way. It is written under the output's name
  // with ".part" appended and takes the output's name (replacing a file of that name) only once it is complete.
  // Stops at the first fault on any thread, which ends them all, and raises (TError for an input that cannot be
  // opened or an output that cannot be written, EDumpError with the line and column of the fault for a bad dump);
  // the partial script is then deleted and nothing is written under the output's name, so no loader can take part
  // of the rows for the whole. Log and progress calls come on the calling thread.
  void Process();

  // Called after each block of input with the number of bytes read so far (for a progress display).
  std::function<void(uint64_t bytesRead)> OnProgress;
  // The size of the pieces for two threads; 0 parses every dump on one thread.
  static constexpr uint64_t kPieceBytes = 2u << 20;
  uint64_t PieceBytes = kPieceBytes;

  const TStatistics& Statistics() const noexcept { return _statistics; }

private:
  struct TPieceWork;
  // Converts the dump on one thread from start to end; the script and its pipe are the caller's.
  void ConvertWhole(class TScriptWriter& script);
  // Converts it in pieces; false when a piece could not be read as the dump's part it was taken for, or held a
  // fault: the caller then converts it whole, which finds that fault and reports it where it lies.
  bool ConvertInPieces(class TScriptWriter& script, uint64_t size);
  void LogSkipped(const std::wstring& table);
  void Progress(uint64_t bytesRead);

  std::wstring InputFileName;
  std::wstring OutputFileName;
  const TTableList* FTables;
  TMigrationLog _log;
  uint64_t _skipsLogged = 0;  // tables already logged as skipped, so a second pass does not log them again
  uint64_t _skipsSeen = 0;
  uint64_t _progressShown = 0;
  TStatistics _statistics;
};
