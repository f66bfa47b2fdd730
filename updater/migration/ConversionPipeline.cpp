#include "migration/ConversionPipeline.h"

#include "Errors.h"

namespace {

constexpr int kRowsPerStatement = 50;
// A statement ends early once its text passes this size, so none comes near PostgreSQL's 1 GB message limit.
constexpr size_t kStatementBytes = 64u << 20;
// A block that grew past this for one large value is given back its memory once emptied.
constexpr size_t kKeptBlockBytes = 4u << 20;

// Appends a field's text as a string literal: in single quotes, a single quote written twice, and every line
// break (CR, LF or CR LF: the reader gives a line break of the document as LF, a character reference &#13; as
// CR) written as CR LF.
void AppendLiteral(std::string& out, std::string_view text) {
  out += '\'';
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* run = p;
    while (p < end && *p != '\'' && *p != '\r' && *p != '\n') ++p;
    out.append(run, static_cast<size_t>(p - run));
    if (p == end) break;
    if (*p == '\'') {
      out += "''";
    } else {
      out += "\r\n";
      if (*p == '\r' && p + 1 < end && p[1] == '\n') ++p;
    }
    ++p;
  }
  out += '\'';
}

}  // namespace

TBlockPipe::TBlockPipe(size_t queued) : _queued(queued) {}

std::string* TBlockPipe::Empty() {
  AcquireSRWLockExclusive(&_lock);
  std::string* block = nullptr;
  if (!_stopped) {
    if (_empty.empty()) {
      _blocks.emplace_back();
      _empty.push_back(&_blocks.back());
    }
    block = _empty.back();
    _empty.pop_back();
  }
  ReleaseSRWLockExclusive(&_lock);
  return block;
}

void TBlockPipe::Hand(std::string* block) {
  AcquireSRWLockExclusive(&_lock);
  while (!_stopped && _filled.size() - _nextFilled >= _queued)
    SleepConditionVariableSRW(&_changed, &_lock, INFINITE, 0);
  _filled.push_back(block);
  WakeAllConditionVariable(&_changed);
  ReleaseSRWLockExclusive(&_lock);
}

void TBlockPipe::Finish() {
  AcquireSRWLockExclusive(&_lock);
  _finished = true;
  WakeAllConditionVariable(&_changed);
  ReleaseSRWLockExclusive(&_lock);
}

std::string* TBlockPipe::Filled() {
  AcquireSRWLockExclusive(&_lock);
  while (!_stopped && _nextFilled == _filled.size() && !_finished)
    SleepConditionVariableSRW(&_changed, &_lock, INFINITE, 0);
  std::string* block = nullptr;
  if (!_stopped && _nextFilled < _filled.size()) {
    block = _filled[_nextFilled++];
    if (_nextFilled == _filled.size()) {
      _filled.clear();
      _nextFilled = 0;
    }
  }
  ReleaseSRWLockExclusive(&_lock);
  return block;
}

void TBlockPipe::Recycle(std::string* block) {
  block->clear();
  if (block->capacity() > kKeptBlockBytes) block->shrink_to_fit();
  AcquireSRWLockExclusive(&_lock);
  _empty.push_back(block);
  WakeAllConditionVariable(&_changed);
  ReleaseSRWLockExclusive(&_lock);
}

void TBlockPipe::Stop() {
  AcquireSRWLockExclusive(&_lock);
  _stopped = true;
  WakeAllConditionVariable(&_changed);
  ReleaseSRWLockExclusive(&_lock);
}

bool TBlockPipe::Stopped() const {
  AcquireSRWLockShared(&_lock);
  bool stopped = _stopped;
  ReleaseSRWLockShared(&_lock);
  return stopped;
}

TStatementWriter::TStatementWriter(TBlockPipe& pipe, TScriptSink& script) : _pipe(pipe), FOutputFile(script) {
  _thread.reset(CreateThread(nullptr, 0, &TStatementWriter::ThreadProc, this, 0, nullptr));
  if (!_thread) ThrowLastError(L"CreateThread", L"the script's writer");
}

TStatementWriter::~TStatementWriter() { Abandon(); }

void TStatementWriter::Abandon() {
  if (!_thread) return;
  _pipe.Stop();
  Join();
}

void TStatementWriter::Finish() {
  if (_thread) Join();
  RaiseFailure();
}

void TStatementWriter::Join() {
  WaitForSingleObject(_thread.get(), INFINITE);
  _thread.reset();
}

void TStatementWriter::RaiseFailure() const {
  if (_failure) std::rethrow_exception(_failure);
}

DWORD WINAPI TStatementWriter::ThreadProc(void* self) {
  auto& writer = *static_cast<TStatementWriter*>(self);
  writer.Run();
  // Taken by the thread itself: once it has ended, the system may no longer tell.
  FILETIME created, exited, kernel, user;
  if (GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) {
    auto seconds = [](const FILETIME& t) {
      return static_cast<double>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    writer._cpuSeconds = seconds(kernel) + seconds(user);
  }
  return 0;
}

void TStatementWriter::Run() noexcept {
  try {
    // What the script assumes, stated as a loader needs it: UTF-8 text, and backslashes that are plain characters.
    FOutputFile.Write(
        "START TRANSACTION;\r\nSET client_encoding = 'UTF8';\r\nSET standard_conforming_strings = on;\r\n"
        "SET CONSTRAINTS ALL DEFERRED;\r\n");
    while (std::string* block = _pipe.Filled()) {
      Take(*block);
      _pipe.Recycle(block);
    }
    // Stopped by the reading side: what it failed with is its own to report, and the script is not completed.
    if (_pipe.Stopped()) return;
    FOutputFile.Write("SET CONSTRAINTS ALL IMMEDIATE;\r\nCOMMIT;\r\n");
  } catch (...) {
    _failure = std::current_exception();
    _pipe.Stop();
  }
}

void TStatementWriter::Take(std::string_view block) {
  const char* p = block.data();
  const char* end = p + block.size();
  auto text = [&] {
    size_t length;
    std::memcpy(&length, p, sizeof length);
    std::string_view bytes(p + sizeof length, length);
    p += sizeof length + length;
    return bytes;
  };
  while (p < end) {
    char kind = *p++;
    if (kind == NRecord::RowEnd) {
      _statementBytes += FData[_rowCount].size() + 4;  // "(values)," and LF
      ++_rowCount;
      _rowOpen = false;
      if (++FCounter == kRowsPerStatement || _statementBytes > kStatementBytes) FlushRows();
      continue;
    }
    if (kind == NRecord::TableEnd) {
      FlushRows();
      continue;
    }
    if (kind == NRecord::Head) {
      _head = text();
      continue;
    }
    // A field's value.
    if (!_rowOpen) {
      if (_rowCount == FData.size()) FData.emplace_back();
      FData[_rowCount].clear();
      _rowOpen = true;
    } else {
      FData[_rowCount] += ',';
    }
    std::string& row = FData[_rowCount];
    if (kind == NRecord::Null) {
      row += "NULL";
    } else if (kind == NRecord::Text) {
      AppendLiteral(row, text());
    } else {
      row += "decode(";
      AppendLiteral(row, text());
      row += ", 'hex')";
    }
  }
}

void TStatementWriter::FlushRows() {
  FCounter = 0;
  if (_rowCount == 0) return;
  FOutputFile.Write(_head);
  for (size_t i = 0; i < _rowCount; ++i) {
    FOutputFile.Write("(");
    FOutputFile.Write(FData[i]);
    FOutputFile.Write(i + 1 == _rowCount ? ");\r\n\r\n" : "),\n");
  }
  _rows += _rowCount;
  ++_statements;
  _rowCount = 0;
  _statementBytes = _head.size();
}
