/*
 * Checks the worker-thread base class through a probe whose Execute runs a lambda from each test.
 * Start hands over ownership, the work runs off the interface thread, Synchronize brings a call
 * back to it, and the worker deletes itself when Execute ends. Anything thrown out of Execute must
 * come back as exactly one application error report on the interface thread, which TRecordedErrors
 * captures. WaitForAll and LiveCount let each test wait for its workers before its locals go out
 * of scope. StopAll must wake only workers sleeping in Pause that were started before it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Application.h"
#include "Errors.h"
#include "Handles.h"
#include "WorkerThread.h"

namespace {

// A worker whose Execute is the test's; it records in the test's variables where it ran and that it was deleted.
class TProbe : public TWorkerThread {
public:
  // The flag is held by reference, so the test's bool must outlive the worker; this is why each
  // test waits with WaitForAll before its locals go.
  TProbe(std::function<void(TProbe&)> body, bool& deleted) : _body(std::move(body)), _deleted(deleted) {}
  ~TProbe() override { _deleted = true; }
  using TWorkerThread::Pause;
  using TWorkerThread::StopRequested;
  using TWorkerThread::Synchronize;

protected:
  void Execute() override { _body(*this); }

private:
  std::function<void(TProbe&)> _body;
  bool& _deleted;
};

// Records the application's error reports for the length of a test.
struct TRecordedErrors {
  TRecordedErrors() {
    Application().Initialize();
    // Records the text and the id of the thread that delivered it, so tests can check where
    // reports arrive; texts and threads grow in step, index for index.
    Application().OnException = [this](const std::wstring& text) {
      texts.push_back(text);
      threads.push_back(GetCurrentThreadId());
    };
  }
  // Cleared so that reports after the test do not write into this destroyed object.
  ~TRecordedErrors() { Application().OnException = nullptr; }
  std::vector<std::wstring> texts;
  std::vector<DWORD> threads;
};

}  // namespace

TEST(WorkerThread, RunsOnItsOwnThreadReachesTheInterfaceThreadAndDeletesItself) {
  TRecordedErrors errors;
  DWORD ranOn = 0, syncedOn = 0;
  bool deleted = false;
  TWorkerThread::Start(std::make_unique<TProbe>(
      [&](TProbe& self) {
        ranOn = GetCurrentThreadId();
        // The test thread spends this time inside WaitForAll, so the synchronized call must be
        // served from there for syncedOn to match its id.
        self.Synchronize([&] { syncedOn = GetCurrentThreadId(); });
      },
      deleted));
  ASSERT_TRUE(TWorkerThread::WaitForAll(10000));
  EXPECT_TRUE(deleted);
  EXPECT_EQ(TWorkerThread::LiveCount(), 0);
  // Zero is the starting value, so a nonzero id shows Execute ran.
  EXPECT_NE(ranOn, 0u);
  EXPECT_NE(ranOn, GetCurrentThreadId());
  EXPECT_EQ(syncedOn, GetCurrentThreadId());
  EXPECT_TRUE(errors.texts.empty());
}

TEST(WorkerThread, WhatEscapesExecuteIsReportedOnTheInterfaceThread) {
  struct TCase {
    std::function<void()> raise;
    std::wstring report;
  };
  // One case per kind of thrown value: a TError, a standard exception whose narrow what() text is
  // reported as wide text, and any other value, which gets a fixed message.
  const std::vector<TCase> cases{
      {[] { throw TError(L"The service could not be stopped."); }, L"The service could not be stopped."},
      {[] { throw std::runtime_error("disk full"); }, L"disk full"},
      {[] { throw 42; }, L"An unknown error ended a worker thread."},
  };
  for (const TCase& c : cases) {
    // Made inside the loop so each case counts only its own report.
    TRecordedErrors errors;
    bool deleted = false;
    TWorkerThread::Start(std::make_unique<TProbe>([&](TProbe&) { c.raise(); }, deleted));
    ASSERT_TRUE(TWorkerThread::WaitForAll(10000));
    EXPECT_TRUE(deleted);
    ASSERT_EQ(errors.texts.size(), 1u) << c.report;
    EXPECT_EQ(errors.texts[0], c.report);
    EXPECT_EQ(errors.threads[0], GetCurrentThreadId());
  }
}

TEST(WorkerThread, WaitForAllTimesOutWhileOneLivesAndStopAllEndsItsPause) {
  TRecordedErrors errors;
  // Manual-reset event, initially unset; the first worker blocks on it for up to 20 seconds until
  // the test sets it.
  TUniqueHandleNull release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  bool blockedDeleted = false, pausedDeleted = false;
  bool pauseResult = true, stopSeen = false;
  TWorkerThread::Start(std::make_unique<TProbe>(
      [&](TProbe&) { WaitForSingleObject(release.get(), 20000); }, blockedDeleted));
  TWorkerThread::Start(std::make_unique<TProbe>(
      [&](TProbe& self) {
        pauseResult = self.Pause(60000);
        stopSeen = self.StopRequested();
      },
      pausedDeleted));
  EXPECT_EQ(TWorkerThread::LiveCount(), 2);
  // A 100 ms wait must return false while any worker still lives.
  EXPECT_FALSE(TWorkerThread::WaitForAll(100));

  // The pausing worker wakes at once; the one that waits on something else is not interrupted.
  TWorkerThread::StopAll();
  // StopAll does not wait for the workers, so the test polls every 10 ms for up to 10 seconds
  // until only the blocked worker remains.
  for (ULONGLONG deadline = GetTickCount64() + 10000; TWorkerThread::LiveCount() > 1 && GetTickCount64() < deadline;)
    Sleep(10);
  EXPECT_EQ(TWorkerThread::LiveCount(), 1);
  EXPECT_TRUE(pausedDeleted);
  // Pause returns false when a stop cuts it short and true when its full time passes, as the later
  // 10 ms pause shows.
  EXPECT_FALSE(pauseResult);
  EXPECT_TRUE(stopSeen);
  EXPECT_FALSE(blockedDeleted);

  SetEvent(release.get());
  ASSERT_TRUE(TWorkerThread::WaitForAll(10000));
  EXPECT_TRUE(blockedDeleted);

  // A worker started after the stop is not stopped.
  bool laterDeleted = false;
  bool laterPause = false;
  TWorkerThread::Start(std::make_unique<TProbe>([&](TProbe& self) { laterPause = self.Pause(10); }, laterDeleted));
  ASSERT_TRUE(TWorkerThread::WaitForAll(10000));
  EXPECT_TRUE(laterPause);
}
