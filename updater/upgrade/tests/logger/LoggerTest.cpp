/*
 * Tests the logger through sinks that are only constructed and activated, never handed to the
 * logger, so building a handler is enough for it to receive lines. The cases cover the level
 * rules, the facade calls, the time-stamp prefix, a sink that throws, the file sink's encoding,
 * rotation by size and failures to open or write, and whole lines from two threads at once. The
 * fixture resets the main level after each test, and MessageOf strips the stamp so that checks
 * compare only the message text.
 */
#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Errors.h"
#include "Handles.h"
#include "TestSupport.h"
#include "TextEncoding.h"
#include "upgrade/Logger.h"

namespace {

// A sink that keeps what it is given.
class TRecordingHandler : public TLoggerHandler {
public:
  // Keeps each delivered line whole, stamp included, so checks pass it through MessageOf;
  // SetActive only sets the base's FActive flag, which decides whether the logger delivers to this
  // sink.
  explicit TRecordingHandler(TLogLevel level) : TLoggerHandler(level) {}
  void SetActive(bool value) override { FActive = value; }
  void Notify(const std::wstring& message) override { lines.push_back(message); }
  std::vector<std::wstring> lines;
};

// Active from construction at the finest level, so the first Fine call reaches it and Notify
// throws; it shows the logger absorbing a sink's exception.
class TFailingHandler : public TLoggerHandler {
public:
  TFailingHandler() : TLoggerHandler(logFinest) { FActive = true; }
  void SetActive(bool value) override { FActive = value; }
  void Notify(const std::wstring&) override { throw std::runtime_error("sink failed"); }
};

// Restores the main level a test changes.
class Logger : public ::testing::Test {
protected:
  // Puts the main level one past logFinest again, so a test that lowers it, as the level table
  // does with 5, cannot silence finest lines in later tests.
  void TearDown() override { TLogger::SetMainLevel(logFinest + 1); }
};

// Matches "[dd.mm.yyyy hh:mm:ss.mmm] " and captures the rest; '.' does not cross a line break, so
// a stamped line holding a newline fails to match.
const std::regex kStampedLine(R"(^\[\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\.\d{3}\] (.*)$)");

// On no match it returns the raw line in a marker rather than an empty string, so a failed check
// shows what was actually written.
std::string MessageOf(const std::string& line) {
  std::smatch m;
  return std::regex_match(line, m, kStampedLine) ? m[1].str() : "<unstamped: " + line + ">";
}

}  // namespace

// A line is delivered only when its level is within the main level, the sink's level admits it and
// the sink is active; for example, with main level 5, a logFinest message reaches no sink but a
// logFiner one does.
TEST_F(Logger, LevelRulesDecideWhichSinkGetsALine) {
  struct Case {
    int mainLevel;
    TLogLevel sinkLevel;
    bool active;
    TLogLevel messageLevel;
    bool delivered;
  } cases[] = {
      {7, logFinest, true, logFinest, true},
      {5, logFinest, true, logFinest, false},  // above the main level: no sink is asked
      {5, logFinest, true, logFiner, true},
      {7, logWarning, true, logThrowing, true},
      {7, logWarning, true, logWarning, true},
      {7, logWarning, true, logSevere, false},  // severe ranks after warning
      {7, logFine, true, logFine, true},
      {7, logFine, true, logFiner, false},
      {7, logFinest, false, logThrowing, false},  // inactive sink
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "main " << c.mainLevel << " sink " << c.sinkLevel << " active " << c.active
                                    << " message " << c.messageLevel);
    TLogger::SetMainLevel(c.mainLevel);
    EXPECT_EQ(TLogger::GetMainLevel(), c.mainLevel);
    TRecordingHandler sink(c.sinkLevel);
    sink.SetActive(c.active);
    TLogger::LogMessage(c.messageLevel, L"hello");
    // ASSERT ends the case before lines[0] is read from an empty vector.
    ASSERT_EQ(sink.lines.size(), c.delivered ? 1u : 0u);
    if (c.delivered) {
      EXPECT_EQ(MessageOf(WideToUtf8(sink.lines[0])), "hello");
    }
  }
}

// The first sink, at logFinest, gets all seven lines in call order; the second, at logInfo, gets
// only the first four, which fixes the rank order throwing, warning, severe, info, fine, finer,
// finest.
TEST_F(Logger, FacadeCallsLogAtTheirLevelsToSinksInRegistrationOrder) {
  TRecordingHandler first(logFinest), second(logInfo);
  first.SetActive(true);
  second.SetActive(true);
  TLogger::Throwing(L"t");
  TLogger::Warning(L"w");
  TLogger::Severe(L"s");
  TLogger::Info(L"i");
  TLogger::Fine(L"f");
  TLogger::Finer(L"fr");
  TLogger::Finest(L"fs");
  std::vector<std::string> firstGot, secondGot;
  for (auto& l : first.lines) firstGot.push_back(MessageOf(WideToUtf8(l)));
  for (auto& l : second.lines) secondGot.push_back(MessageOf(WideToUtf8(l)));
  EXPECT_EQ(firstGot, (std::vector<std::string>{"t", "w", "s", "i", "f", "fr", "fs"}));
  EXPECT_EQ(secondGot, (std::vector<std::string>{"t", "w", "s", "i"}));
}

// Every field is zero-padded (day 5 gives "05", 42 ms gives "042"), and the separator replaces
// only the colons of the time; the date's dots and the dot before the milliseconds stay.
TEST_F(Logger, PrefixPadsEveryPartAndUsesTheGivenTimeSeparator) {
  SYSTEMTIME t = {};
  t.wYear = 2024;
  t.wMonth = 3;
  t.wDay = 5;
  t.wHour = 7;
  t.wMinute = 4;
  t.wSecond = 9;
  t.wMilliseconds = 42;
  EXPECT_EQ(TLogger::FormatPrefix(t, L":"), L"[05.03.2024 07:04:09.042] ");
  EXPECT_EQ(TLogger::FormatPrefix(t, L"-"), L"[05.03.2024 07-04-09.042] ");
  t.wHour = 23;
  t.wMonth = 12;
  t.wDay = 31;
  t.wMilliseconds = 999;
  EXPECT_EQ(TLogger::FormatPrefix(t, L":"), L"[31.12.2024 23:04:09.999] ");
}

// The failing sink must not let the exception out of Fine; it is then deactivated so that only the
// recording sink gets the next line.
TEST_F(Logger, AFailingSinkNeitherRaisesNorKeepsTheLock) {
  TFailingHandler failing;
  EXPECT_NO_THROW(TLogger::Fine(L"first"));
  failing.SetActive(false);
  // Another thread can still take the lock afterwards.
  TRecordingHandler sink(logFinest);
  sink.SetActive(true);
  // If the throw had left the logger's lock held, this thread would block and join would never
  // return.
  std::thread other([] { TLogger::Fine(L"from another thread"); });
  other.join();
  ASSERT_EQ(sink.lines.size(), 1u);
  EXPECT_EQ(MessageOf(WideToUtf8(sink.lines[0])), "from another thread");
}

// The file sink creates nothing until it is activated, and it writes nothing after it is
// deactivated.
TEST_F(Logger, FileSinkWritesAnsiLinesWithCrLfOnlyWhileActive) {
  TTempDir dir;
  std::wstring log = dir / L"Updater.log";
  TFileLoggerHandler sink(logFinest, log, 0);
  TLogger::Fine(L"before activation");
  EXPECT_FALSE(FileExists(log));  // not touched before activation
  sink.SetActive(true);
  EXPECT_TRUE(sink.Active());
  TLogger::Fine(L"caf\u00E9 \u4E2D");
  TLogger::Fine(L"script output\nsecond line");
  sink.SetActive(false);
  TLogger::Fine(L"after deactivation");

  std::string text = ReadBytes(log);
  std::vector<std::string> lines;
  // Splits only on CR LF, so the bare "\n" inside the second message stays within its record;
  // trailing text without CR LF fails the test.
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "last line without CR LF";
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  // Only the two messages logged while the sink was active are present.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(MessageOf(lines[0]), "caf\xE9 ?");  // code page 1252, unrepresentable as '?'
  // A message with a line break goes on the next line without a prefix.
  EXPECT_EQ(lines[1].substr(lines[1].size() - 25), "script output\nsecond line");
}

// From the table: a limit of 0 always starts anew; otherwise the log is appended to while it is
// under the limit in megabytes. The 10 MB case holds 10 MB plus the ten-byte first line, so it
// starts anew. Starting anew moves the old log over the stale backup, and with no old log the
// backup is deleted.
TEST_F(Logger, FileSinkActivationAppendsOrStartsAnewBySize) {
  const std::string mb(1024 * 1024, 'x');
  struct Case {
    const char* name;
    int limit;
    int existingMegabytes;  // -1: no log file
    bool appended;
  } cases[] = {
      {"limit 0, small log", 0, 0, false},
      {"limit 0, no log", 0, -1, false},
      {"limit 10, 3 MB log", 10, 3, true},
      {"limit 10, 12 MB log", 10, 12, false},
      {"limit 10, exactly 10 MB", 10, 10, false},
      {"limit 10, no log", 10, -1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TTempDir dir;
    std::wstring log = dir / L"Updater.log", bak = dir / L"Updater.bak";
    std::string old;
    if (c.existingMegabytes >= 0) {
      old = "old line\r\n";
      for (int i = 0; i < c.existingMegabytes; ++i) old += mb;
      WriteBytes(log, old);
    }
    WriteBytes(bak, "stale backup");
    {
      TFileLoggerHandler sink(logFinest, log, c.limit);
      sink.SetActive(true);
      TLogger::Fine(L"new line");
    }
    std::string now = ReadBytes(log);
    if (c.appended) {
      ASSERT_EQ(now.substr(0, old.size()), old);
      // The text after the old content, less its closing CR LF, must be exactly the new message.
      EXPECT_EQ(MessageOf(now.substr(old.size(), now.size() - old.size() - 2)), "new line");
      EXPECT_EQ(ReadBytes(bak), "stale backup");
    } else {
      EXPECT_EQ(MessageOf(now.substr(0, now.size() - 2)), "new line");
      // The stale backup is gone; the old log (if any) took its place.
      if (c.existingMegabytes >= 0) {
        EXPECT_EQ(ReadBytes(bak).size(), old.size());
      } else {
        EXPECT_FALSE(FileExists(bak));
      }
    }
  }
}

// A log path in a folder that does not exist makes SetActive throw TError, and it leaves the sink
// inactive and logging harmless.
TEST_F(Logger, FileSinkThatCannotOpenRaisesAndStaysInactive) {
  TTempDir dir;
  TFileLoggerHandler sink(logFinest, dir / L"missing\\Updater.log", 0);
  EXPECT_THROW(sink.SetActive(true), TError);
  EXPECT_FALSE(sink.Active());
  EXPECT_NO_THROW(TLogger::Fine(L"goes nowhere"));
}

TEST_F(Logger, DiskFullWhileWritingIsSwallowed) {
  // The host's /dev/full fails every write with "no space left on the device".
  const std::wstring full = L"Z:\\dev\\full";
  {
    TUniqueFile probe(CreateFileW(full.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    // Without a device that fails on write, the test cannot exercise a failed write, so it is
    // skipped instead of failing.
    if (!probe) GTEST_SKIP() << "the host's /dev/full cannot be opened here (error " << GetLastError() << ")";
    DWORD written = 0;
    // A known value set before the write proves that ERROR_DISK_FULL came from WriteFile itself.
    SetLastError(0xdeadbeef);
    ASSERT_FALSE(WriteFile(probe.get(), "x", 1, &written, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  }
  TFileLoggerHandler sink(logFinest, full, 10);  // a limit above its size: opened for append, never moved
  sink.SetActive(true);
  TRecordingHandler after(logFinest);
  after.SetActive(true);
  EXPECT_NO_THROW(TLogger::Fine(L"does not fit"));
  EXPECT_EQ(after.lines.size(), 1u);  // the call went on to the next sink
}

// Two threads log 300 numbered lines each to one file. Every line must be whole, the stamps must
// never go back, and each thread's numbers must follow on from one another.
TEST_F(Logger, ConcurrentCallsGiveWholeLinesInStampOrder) {
  TTempDir dir;
  std::wstring log = dir / L"Updater.log";
  {
    TFileLoggerHandler sink(logFinest, log, 0);
    sink.SetActive(true);
    auto work = [](const wchar_t* who) {
      for (int i = 0; i < 300; ++i) TLogger::Fine(std::wstring(who) + L" line " + std::to_wstring(i));
    };
    std::thread a(work, L"worker"), b(work, L"window");
    a.join();
    b.join();
  }
  std::string text = ReadBytes(log);
  std::regex line(R"(\[(\d\d)\.(\d\d)\.(\d{4}) (\d\d):(\d\d):(\d\d)\.(\d{3})\] (worker|window) line (\d+)\r\n)");
  int count = 0, nextWorker = 0, nextWindow = 0;
  std::string lastStamp;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    // Rebuilds the stamp as year, month, day, hours, minutes, seconds and milliseconds, so plain
    // string comparison follows time order.
    std::string stamp = m[3].str() + m[2].str() + m[1].str() + m[4].str() + m[5].str() + m[6].str() + m[7].str();
    EXPECT_GE(stamp, lastStamp);
    lastStamp = stamp;
    int n = std::stoi(m[9].str());
    EXPECT_EQ(n, m[8].str() == "worker" ? nextWorker++ : nextWindow++);
    ++count;
  }
  EXPECT_EQ(count, 600);
  // Nothing but whole lines: the matched lines make up the whole file.
  EXPECT_EQ(std::regex_replace(text, line, ""), "");
}
