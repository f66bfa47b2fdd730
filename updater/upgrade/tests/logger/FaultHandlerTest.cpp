// The Updater's fault handler, in a child process (a death test): a fault ends the process with exit code 0 and one
// log line, even while another thread holds the logger's lock.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "TestSupport.h"
#include "upgrade/FaultHandler.h"
#include "upgrade/Logger.h"

namespace {

// The child of a death test runs the test again from its start, so the log's name must not depend on the run.
std::wstring FaultLog(const wchar_t* name) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  return std::wstring(temp) + name;
}

[[noreturn]] void Fault(int kind) {
  if (kind == 0) {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  }
  throw std::runtime_error("nobody catches this");
}

}  // namespace

TEST(FaultHandler, FaultsAreLoggedAndEndTheProcessWithExitCodeZero) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  struct Case {
    const wchar_t* log;
    int kind;
    const char* logged;
  } cases[] = {
      {L"ot-fault-access-violation.log", 0, "Fatal error: access violation (exception 0xC0000005 at "},
      {L"ot-fault-uncaught.log", 1, "Fatal error: an exception no handler caught (nobody catches this)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    const std::wstring log = FaultLog(c.log);
    DeleteFileW(log.c_str());
    EXPECT_EXIT(
        {
          InstallFaultHandler();
          SetFaultLogFile(log);
          TLoggerLock held;  // the logger is busy on this thread while another thread faults
          std::thread([&] { Fault(c.kind); }).join();
        },
        testing::ExitedWithCode(0), "");
    std::string text = ReadBytes(log);
    EXPECT_THAT(text, testing::HasSubstr(c.logged));
    EXPECT_THAT(text, testing::MatchesRegex(R"(\[\d\d\.\d\d\.\d\d\d\d \d\d:\d\d:\d\d\.\d\d\d\] Fatal error: .*\r\n)"));
    DeleteFileW(log.c_str());
  }
}
