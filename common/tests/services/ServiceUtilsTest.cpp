// The service helpers against Wine's service manager, with stand-in services installed for each test.
#include <gtest/gtest.h>

#include <string>

#include "ServiceFixture.h"
#include "ServiceUtils.h"
#include "TestSupport.h"

namespace {

DWORD State(const TStandinService& service) { return service.Status().dwCurrentState; }

ULONGLONG MillisecondsOf(auto call) {
  ULONGLONG started = GetTickCount64();
  call();
  return GetTickCount64() - started;
}

}  // namespace

TEST(ServiceUtils, StartStopStatusAndProcessOfAStandinService) {
  TTempDir dir;
  const std::wstring pidFile = dir / L"pid.txt";
  TStandinService service(L"--start-pending=300 --start-hint=100 --stop-pending=300 --stop-hint=100 \"--pid-file=" +
                          pidFile + L"\"");
  const std::wstring& name = service.Name();
  EXPECT_TRUE(TServiceUtils::IsServiceInstalled(name));
  EXPECT_EQ(TServiceUtils::ServiceGetStatus(name), static_cast<int>(SERVICE_STOPPED));
  EXPECT_EQ(TServiceUtils::ServiceGetPid(name), 0u);

  ASSERT_TRUE(TServiceUtils::ServiceStart(name));
  EXPECT_EQ(TServiceUtils::ServiceGetStatus(name), static_cast<int>(SERVICE_RUNNING));
  const std::string pid = ReadBytes(pidFile);
  ASSERT_FALSE(pid.empty());
  EXPECT_EQ(TServiceUtils::ServiceGetPid(name), std::stoul(pid));
  EXPECT_FALSE(TServiceUtils::ServiceStart(name)) << "starting a running service";
  EXPECT_EQ(State(service), static_cast<DWORD>(SERVICE_RUNNING));

  EXPECT_TRUE(TServiceUtils::ServiceStop(name));
  EXPECT_EQ(TServiceUtils::ServiceGetStatus(name), static_cast<int>(SERVICE_STOPPED));
  EXPECT_EQ(TServiceUtils::ServiceGetPid(name), 0u);
  EXPECT_TRUE(TServiceUtils::ServiceStop(name)) << "stopping a stopped service";
}

TEST(ServiceUtils, StartTypeChangesAndReadsBack) {
  TStandinService service;
  const std::wstring& name = service.Name();
  EXPECT_EQ(TServiceUtils::ServiceGetStartType(name), static_cast<DWORD>(SERVICE_DEMAND_START));
  ASSERT_TRUE(TServiceUtils::ServiceSetStartType(name, SERVICE_AUTO_START));
  EXPECT_EQ(service.StartType(), static_cast<DWORD>(SERVICE_AUTO_START));
  EXPECT_EQ(TServiceUtils::ServiceGetStartType(name), static_cast<DWORD>(SERVICE_AUTO_START));
  ASSERT_TRUE(TServiceUtils::ServiceSetStartType(name, SERVICE_DEMAND_START));
  EXPECT_EQ(service.StartType(), static_cast<DWORD>(SERVICE_DEMAND_START));
  EXPECT_EQ(TServiceUtils::ServiceGetStartType(name), static_cast<DWORD>(SERVICE_DEMAND_START));
  // A service that is not there cannot have its start type changed.
  EXPECT_FALSE(TServiceUtils::ServiceSetStartType(TStandinService::UnusedName(), SERVICE_AUTO_START));
}

TEST(ServiceUtils, StartTypeIsNotChangedWhileTheDatabaseIsLocked) {
  TStandinService service;
  TUniqueService manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_LOCK));
  TUniqueService other(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_LOCK));
  ASSERT_TRUE(manager && other);
  SC_LOCK lock = LockServiceDatabase(manager.get());
  ASSERT_NE(lock, nullptr);
  SC_LOCK second = LockServiceDatabase(other.get());
  if (second) {
    UnlockServiceDatabase(second);
    UnlockServiceDatabase(lock);
    GTEST_SKIP() << "this service manager's database lock is not exclusive (Wine's always succeeds)";
  }
  const bool changed = TServiceUtils::ServiceSetStartType(service.Name(), SERVICE_AUTO_START);
  UnlockServiceDatabase(lock);
  EXPECT_FALSE(changed);
  EXPECT_EQ(service.StartType(), static_cast<DWORD>(SERVICE_DEMAND_START));
}

// Starts that end early or badly. A falling check point ends the wait at once, long before the service would
// be running; an equal one keeps it going.
TEST(ServiceUtils, StartWaitEndsAsTheServiceReports) {
  struct Case {
    const wchar_t* options;
    bool started;
    DWORD stateAfter;
  } cases[] = {
      {L"--start-pending=1500 --start-hint=200 --step=60000", true, SERVICE_RUNNING},
      {L"--start-pending=300 --start-hint=100 --fail-start=1064", false, SERVICE_STOPPED},
      {L"--start-pending=30000 --start-hint=200 --start-drop-after=800", false, SERVICE_START_PENDING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "stand-in " << testing::PrintToString(std::wstring(c.options)));
    TStandinService service(c.options);
    bool started = !c.started;
    ULONGLONG ms = MillisecondsOf([&] { started = TServiceUtils::ServiceStart(service.Name()); });
    EXPECT_EQ(started, c.started);
    EXPECT_TRUE(service.WaitForState(c.stateAfter, 5000)) << State(service);
    EXPECT_LT(ms, 15000u);
  }
}

// Stops that are refused or end early: a service that does not accept the control, and a check point that falls
// while stop pending.
TEST(ServiceUtils, StopWaitEndsAsTheServiceReports) {
  struct Case {
    const wchar_t* options;
    DWORD stateAfter;
  } cases[] = {
      {L"--refuse-stop", SERVICE_RUNNING},
      {L"--stop-pending=30000 --stop-hint=200 --stop-drop-after=800", SERVICE_STOP_PENDING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "stand-in " << testing::PrintToString(std::wstring(c.options)));
    TStandinService service(c.options);
    ASSERT_TRUE(service.StartAndWaitRunning());
    ULONGLONG ms = MillisecondsOf([&] { EXPECT_FALSE(TServiceUtils::ServiceStop(service.Name())); });
    EXPECT_EQ(State(service), c.stateAfter);
    EXPECT_LT(ms, 15000u);
  }
}

// Tests of the programs install stand-ins under the real names. A service that refused to stop must be gone
// with its fixture, so that the next test can install and run one under the same name at once.
TEST(ServiceUtils, FixedNameIsFreeAgainAfterAServiceThatRefusedToStop) {
  const std::wstring name = L"OtTestFixedName";
  for (const wchar_t* options : {L"--refuse-stop", L""}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(options)));
    TStandinService service(options, name);
    ASSERT_TRUE(service.StartAndWaitRunning());
    EXPECT_EQ(TServiceUtils::ServiceGetStatus(name), static_cast<int>(SERVICE_RUNNING));
  }
  EXPECT_FALSE(TServiceUtils::IsServiceInstalled(name));
}
