#pragma once
// The two halves of a dump conversion and what passes between them. The reading half (the reader and
// TDataConverter's events, on the thread that runs the conversion) checks the dump and turns the values of the
// selected tables' rows into records; the writing half (TStatementWriter, on a thread of its own) makes statements
// of the records and writes the script. Records go over in blocks of about a megabyte, never one at a time, and
// only a few filled blocks wait at once, so memory stays flat whatever the dump's size.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Handles.h"

// What a block holds: records one after the other, each a kind byte and, for the kinds with text, the text's
// length (a size_t in the machine's byte order) and its bytes.
namespace NRecord {
constexpr char Null = 'N';      // a field marked nil
constexpr char Text = 'T';      // a field's text, as the reader gives it (line breaks not yet written as CR LF)
constexpr char Hex = 'H';       // a hexadecimal binary field's text
constexpr char RowEnd = 'R';
constexpr char Head = 'S';      // the table's statement head: "INSERT INTO t (columns) VALUES " and LF
constexpr char TableEnd = 'E';  // the rows collected so far end their statement

// Appends a record with text: its kind, the length and the bytes.
inline void Put(std::string& block, char kind, std::string_view text) {
  size_t length = text.size();
  block += kind;
  block.append(reinterpret_cast<const char*>(&length), sizeof length);
  block.append(text);
}
// Starts a record whose text is appended afterwards; SetLength completes it.
inline size_t Open(std::string& block, char kind) {
  block += kind;
  size_t at = block.size();
  block.append(sizeof(size_t), '\0');
  return at;
}
inline void SetLength(std::string& block, size_t at, size_t length) {
  std::memcpy(block.data() + at, &length, sizeof length);
}
}  // namespace NRecord

// Blocks going round between the filling threads and one emptying thread: handed over in order, emptied and
// given back for filling again. A filling side waits while `queued` filled blocks wait for the emptying one. Either
// side can stop it (a failure): from then on neither side waits, and both see that the other will not go on.
class TBlockPipe {
public:
  explicit TBlockPipe(size_t queued);
  TBlockPipe(const TBlockPipe&) = delete;
  TBlockPipe& operator=(const TBlockPipe&) = delete;

  // Filling side: an empty block (one given back, or a new one), or nullptr once the pipe is stopped.
  std::string* Empty();
  // Hands a filled block over, in order; waits while `queued` blocks wait already.
  void Hand(std::string* block);
  // No more blocks will come.
  void Finish();

  // Emptying side: the next filled block (waits for it), or nullptr after the last one or once stopped.
  std::string* Filled();
  // Gives an emptied block back for filling.
  void Recycle(std::string* block);

  void Stop();
  bool Stopped() const;

private:
  size_t _queued;
  std::deque<std::string> _blocks;  // every block made
  std::vector<std::string*> _empty;  // a stack
  std::vector<std::string*> _filled;  // a queue: taken from _nextFilled on
  size_t _nextFilled = 0;
  bool _finished = false;
  bool _stopped = false;
  mutable SRWLOCK _lock = SRWLOCK_INIT;
  CONDITION_VARIABLE _changed = CONDITION_VARIABLE_INIT;
};

// Where a conversion's script goes, in order; written by the writing thread only.
class TScriptSink {
public:
  virtual ~TScriptSink() = default;
  virtual void Write(std::string_view bytes) = 0;
};

// The writing half, on a thread of its own from the constructor to Finish or the destructor: takes the blocks of
// a pipe, writes the script's opening lines, one statement per 50 rows of a table (or fewer: a statement also
// ends at its table's end and once its text passes 64 MiB), and the closing lines after the last block.
class TStatementWriter {
public:
  // Raises TError when no thread can be made.
  TStatementWriter(TBlockPipe& pipe, TScriptSink& script);
  // Abandons the thread, if Finish has not waited for it.
  ~TStatementWriter();
  TStatementWriter(const TStatementWriter&) = delete;
  TStatementWriter& operator=(const TStatementWriter&) = delete;

  // Waits for the thread to write everything handed over (the pipe must be finished) and raises what it failed
  // with, if anything.
  void Finish();
  // Stops the pipe and waits for the thread to end, unless it has ended already.
  void Abandon();
  // The writing side's failure, raised on the calling thread; does nothing when there is none.
  void RaiseFailure() const;

  // Processor time the thread took, once it has ended (Finish or Abandon).
  double CpuSeconds() const { return _cpuSeconds; }
  uint64_t Rows() const { return _rows; }
  uint64_t Statements() const { return _statements; }

private:
  static DWORD WINAPI ThreadProc(void* self);
  void Join();
  void Run() noexcept;
  void Take(std::string_view block);
  // Writes one statement from the collected rows, if any, and empties the row list.
  void FlushRows();

  TBlockPipe& _pipe;
  TScriptSink& FOutputFile;
  TUniqueHandleNull _thread;
  std::exception_ptr _failure;

  std::string _head;
  // Rows collected since the last statement, each as its values' SQL texts joined by ","; rows beyond _rowCount
  // are kept only to reuse their storage.
  std::vector<std::string> FData;
  size_t _rowCount = 0;
  bool _rowOpen = false;  // the row at _rowCount has a value
  int FCounter = 0;  // rows since the last statement
  size_t _statementBytes = 0;
  uint64_t _rows = 0;
  uint64_t _statements = 0;
  double _cpuSeconds = 0;
};
