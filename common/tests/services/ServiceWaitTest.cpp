// The parts of the service helpers that the caller chooses (TServicePolicy): the pause per poll while a service
// is pending, and who is told of a service that cannot be opened. Each test runs for the manager's choice and the
// Updater's.
#include <gtest/gtest.h>

#include <vector>

#include "ServiceFixture.h"
#include "ServiceUtils.h"

namespace {

// The errors told to the recording policy's OnOpenFailure.
std::vector<DWORD> toldErrors;
void RecordOpenFailure(DWORD error) { toldErrors.push_back(error); }

struct TNamedPolicy {
  const char* name;
  TServicePolicy policy;
  bool updater;
};
// The two choices the programs make: the manager's short pauses and a report of each failure to open, the
// Updater's long pauses and nobody told.
const TNamedPolicy kBothPolicies[] = {{"manager", {2000, &RecordOpenFailure}, false}, {"Updater", {10000, nullptr}, true}};

ULONGLONG MillisecondsOf(auto call) {
  ULONGLONG started = GetTickCount64();
  call();
  return GetTickCount64() - started;
}

}  // namespace

TEST(ServiceWait, PollPauseIsTheWaitHintWithinTheProgramsLimits) {
  struct Case {
    DWORD hint, startPause, stopPause;
  };
  for (const TNamedPolicy& p : kBothPolicies) {
    const bool updater = p.updater;
    const std::vector<Case> cases = updater ? std::vector<Case>{{0, 0, 200},
                                                                 {50, 50, 200},
                                                                 {200, 200, 200},
                                                                 {2000, 2000, 2000},
                                                                 {5000, 5000, 5000},
                                                                 {10000, 10000, 10000},
                                                                 {10001, 10000, 10000},
                                                                 {0xFFFFFFFF, 10000, 10000}}
                                             : std::vector<Case>{{0, 0, 200},
                                                                 {50, 50, 200},
                                                                 {199, 199, 200},
                                                                 {200, 200, 200},
                                                                 {1500, 1500, 1500},
                                                                 {2000, 2000, 2000},
                                                                 {2001, 2000, 2000},
                                                                 {5000, 2000, 2000},
                                                                 {0xFFFFFFFF, 2000, 2000}};
    for (const Case& c : cases) {
      EXPECT_EQ(TServiceUtils::StartPollPause(c.hint, p.policy), c.startPause) << "hint " << c.hint;
      EXPECT_EQ(TServiceUtils::StopPollPause(c.hint, p.policy), c.stopPause) << "hint " << c.hint << " " << p.name;
    }
  }
}

// A service pending for half a second with a long wait hint is seen running at the first poll after one pause:
// 2000 ms in the manager (the hint is cut), the whole hint of 3000 ms in the Updater.
TEST(ServiceWait, StartAndStopWaitOnePauseTakenFromTheWaitHint) {
  for (const TNamedPolicy& p : kBothPolicies) {
    const bool updater = p.updater;
    SCOPED_TRACE(p.name);
    const std::wstring hint = updater ? L"3000" : L"8000";
    TStandinService service(L"--start-pending=500 --start-hint=" + hint + L" --stop-pending=500 --stop-hint=" + hint);
    bool started = false, stopped = false;
    ULONGLONG startMs = MillisecondsOf([&] { started = TServiceUtils::ServiceStart(service.Name(), {}, p.policy); });
    ASSERT_TRUE(started);
    EXPECT_EQ(service.Status().dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
    ULONGLONG stopMs = MillisecondsOf([&] { stopped = TServiceUtils::ServiceStop(service.Name(), {}, p.policy); });
    EXPECT_TRUE(stopped);
    EXPECT_EQ(service.Status().dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
    for (ULONGLONG ms : {startMs, stopMs}) {
      if (updater) {
        EXPECT_GE(ms, 2950u);
        EXPECT_LT(ms, 7900u);
      } else {
        EXPECT_GE(ms, 1950u);
        EXPECT_LT(ms, 7900u);  // far below the hint of 8000 ms
      }
    }
  }
}

TEST(ServiceWait, UnknownServiceGivesNotInstalledStoppedAndFalse) {
  const std::wstring name = TStandinService::UnusedName();
  for (const TNamedPolicy& p : kBothPolicies) {
    SCOPED_TRACE(p.name);
    toldErrors.clear();
    EXPECT_FALSE(TServiceUtils::IsServiceInstalled(name));
    EXPECT_EQ(TServiceUtils::ServiceGetStatus(name), static_cast<int>(SERVICE_STOPPED));
    EXPECT_EQ(TServiceUtils::ServiceGetPid(name), 0u);
    EXPECT_FALSE(TServiceUtils::ServiceStop(name, {}, p.policy));

    // A start and a start-type query tell the policy once each, with the system's error; a stop tells no one.
    EXPECT_FALSE(TServiceUtils::ServiceStart(name, {}, p.policy));
    EXPECT_NE(TServiceUtils::ServiceGetStartType(name, {}, p.policy), static_cast<DWORD>(SERVICE_AUTO_START));
    if (p.updater) {
      EXPECT_TRUE(toldErrors.empty());
    } else {
      EXPECT_EQ(toldErrors, (std::vector<DWORD>{ERROR_SERVICE_DOES_NOT_EXIST, ERROR_SERVICE_DOES_NOT_EXIST}));
    }
  }
}
