// The server's recovery: the actions the check box sets, when a stop leads to a restart, and the actions written
// to and read back from the service manager for a stand-in service.
#include <gtest/gtest.h>

#include <vector>

#include "Handles.h"
#include "ServiceFixture.h"
#include "settings/ServiceRecovery.h"

// For comparing action lists (found by the standard algorithms only at global scope, where SC_ACTION lives).
bool operator==(const SC_ACTION& a, const SC_ACTION& b) { return a.Type == b.Type && a.Delay == b.Delay; }

namespace {

// The raw failure actions of a service, or nothing when the service manager does not answer (the error stays in
// GetLastError).
struct TRawRecovery {
  bool Answered = false;
  DWORD ResetPeriod = 0;
  std::vector<SC_ACTION> Actions;
};

TRawRecovery QueryRaw(const std::wstring& name) {
  TRawRecovery raw;
  TUniqueService manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  TUniqueService service(OpenServiceW(manager.get(), name.c_str(), SERVICE_QUERY_CONFIG));
  std::vector<ULONGLONG> buffer(1024);
  DWORD needed = 0;
  SetLastError(0xdeadbeef);
  if (!QueryServiceConfig2W(service.get(), SERVICE_CONFIG_FAILURE_ACTIONS, reinterpret_cast<BYTE*>(buffer.data()),
                            static_cast<DWORD>(buffer.size() * sizeof(ULONGLONG)), &needed))
    return raw;
  auto* actions = reinterpret_cast<SERVICE_FAILURE_ACTIONSW*>(buffer.data());
  raw.Answered = true;
  raw.ResetPeriod = actions->dwResetPeriod;
  raw.Actions.assign(actions->lpsaActions, actions->lpsaActions + actions->cActions);
  return raw;
}

}  // namespace

TEST(ServiceRecovery, RestartTwiceAfterAMinuteThenNothingAndWhichStopsLeadToARestart) {
  EXPECT_EQ(RecoveryRestartActions(), (std::vector<SC_ACTION>{{SC_ACTION_RESTART, 60000},
                                                              {SC_ACTION_RESTART, 60000},
                                                              {SC_ACTION_NONE, 0}}));
  EXPECT_EQ(kRecoveryResetSeconds, 86400u);

  // What the service console calls the first failure decides whether the box shows checked.
  SC_ACTION restartFirst[] = {{SC_ACTION_RESTART, 1000}, {SC_ACTION_NONE, 0}};
  SC_ACTION restartSecond[] = {{SC_ACTION_NONE, 0}, {SC_ACTION_RESTART, 1000}};
  SC_ACTION reboot[] = {{SC_ACTION_REBOOT, 1000}};
  EXPECT_TRUE(ActionsRestart({0, nullptr, nullptr, 2, restartFirst}));
  EXPECT_FALSE(ActionsRestart({0, nullptr, nullptr, 2, restartSecond}));
  EXPECT_FALSE(ActionsRestart({0, nullptr, nullptr, 1, reboot}));
  EXPECT_FALSE(ActionsRestart({0, nullptr, nullptr, 0, restartFirst}));

  struct {
    bool restarts, onNonCrash;
    DWORD exitCode;
    bool restart;
  } stops[] = {
      {true, true, ERROR_PROCESS_ABORTED, true},          // the process died: the actions run
      {true, false, ERROR_PROCESS_ABORTED, true},
      {true, true, ERROR_SERVICE_SPECIFIC_ERROR, true},   // stopped with an error: only with the flag
      {true, false, ERROR_SERVICE_SPECIFIC_ERROR, false},
      {true, true, NO_ERROR, false},                      // stopped by someone: never
      {false, true, ERROR_PROCESS_ABORTED, false},        // no recovery
  };
  for (const auto& s : stops) {
    TServiceRecovery recovery{true, s.restarts, s.onNonCrash};
    EXPECT_EQ(StopLeadsToRestart(recovery, s.exitCode), s.restart)
        << s.restarts << s.onNonCrash << " exit " << s.exitCode;
  }
}

TEST(ServiceRecovery, AMissingServiceIsNeitherReadNorWritten) {
  const std::wstring name = TStandinService::UnusedName();
  EXPECT_FALSE(ReadServiceRecovery(name).Known);
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(WriteServiceRecovery(name, true));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
}

TEST(ServiceRecovery, RoundTripsThroughTheServiceManager) {
  TStandinService service;
  TRawRecovery before = QueryRaw(service.Name());
  if (!before.Answered && GetLastError() == ERROR_INVALID_LEVEL)
    GTEST_SKIP() << "Wine's service manager keeps no failure actions: QueryServiceConfig2W answers ERROR_INVALID_LEVEL";
  ASSERT_TRUE(before.Answered) << GetLastError();
  EXPECT_TRUE(before.Actions.empty()) << "a new service has no recovery";
  EXPECT_FALSE(ReadServiceRecovery(service.Name()).Restarts);

  ASSERT_TRUE(WriteServiceRecovery(service.Name(), true)) << GetLastError();
  TServiceRecovery on = ReadServiceRecovery(service.Name());
  EXPECT_TRUE(on.Known);
  EXPECT_TRUE(on.Restarts);
  EXPECT_TRUE(on.OnNonCrashFailures);
  TRawRecovery raw = QueryRaw(service.Name());
  EXPECT_EQ(raw.ResetPeriod, 86400u);
  EXPECT_EQ(raw.Actions, RecoveryRestartActions());

  ASSERT_TRUE(WriteServiceRecovery(service.Name(), false)) << GetLastError();
  TServiceRecovery off = ReadServiceRecovery(service.Name());
  EXPECT_TRUE(off.Known);
  EXPECT_FALSE(off.Restarts);
  EXPECT_FALSE(off.OnNonCrashFailures);
  EXPECT_TRUE(QueryRaw(service.Name()).Actions.empty());
}
