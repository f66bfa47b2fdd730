// The server's health: the HTTP probe against stand-in web servers that answer, fail and misbehave; where the
// probe goes; the answering state through start-up, failures and a new process; the readings of a real process
// and the hour of samples the model keeps.
#include <gtest/gtest.h>

#include <windows.h>
#include <winhttp.h>

#include <optional>
#include <string>
#include <vector>

#include "ServiceFixture.h"
#include "StandinHttp.h"
#include "health/HttpProbe.h"
#include "health/ProcessReading.h"
#include "model/ServerHealth.h"

namespace {

// The per-step limit every probe here uses. The silent server must take about this long, and no
// probe may take three times as long.
constexpr DWORD kLimitMs = 1500;

TProbeTarget LoopbackTarget(unsigned short port, const std::wstring& path = L"/quorbin") {
  TProbeTarget target;
  target.Port = port;
  target.Path = path;
  return target;
}

// A port nobody listens on: one the system gave a socket that is closed again.
unsigned short ClosedPort() {
  std::optional<TStandinHttpServer> server(std::in_place, THttpStandinMode::Answer);
  const unsigned short port = server->Port();
  server.reset();
  return port;
}

}  // namespace

// Whatever the server does, the probe must send exactly one request. A status of 0 must come with
// an error, and a real status without one.
TEST(Health, ProbeAnswersOfStandInServers) {
  struct Case {
    const char* what;
    THttpStandinMode mode;
    bool answered;
    DWORD status;
  } cases[] = {
      {"a page", THttpStandinMode::Answer, true, 200},
      {"503", THttpStandinMode::Unavailable, false, 503},
      {"garbage", THttpStandinMode::Garbage, false, 0},
      // Not followed: one request, and the redirect itself is the answer.
      {"an endless redirect", THttpStandinMode::Redirect, true, 302},
      {"accepted, never answered", THttpStandinMode::Silent, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TStandinHttpServer server(c.mode);
    const ULONGLONG started = GetTickCount64();
    const TProbeResult result = ProbeServer(LoopbackTarget(server.Port()), kLimitMs);
    const ULONGLONG took = GetTickCount64() - started;
    EXPECT_EQ(result.Answered, c.answered);
    EXPECT_EQ(result.StatusCode, c.status);
    EXPECT_EQ(result.Error != 0, c.status == 0);
    EXPECT_EQ(server.Requests(), 1);
    // Latency is measured inside the probe, so it cannot exceed the time measured around the call.
    EXPECT_LE(result.LatencyMs, took);
    // Within the limit for each step; the silent server takes the whole limit, and no more than a few.
    // (Windows reports ERROR_WINHTTP_TIMEOUT then, Wine the socket's WSAETIMEDOUT.)
    if (c.mode == THttpStandinMode::Silent) {
      // 50 ms of slack allows for the coarse resolution of GetTickCount64.
      EXPECT_GE(took + 50, kLimitMs);
    }
    EXPECT_LT(took, 3 * kLimitMs);
  }
}

// A refused connection must come back well before the limit, with WinHTTP's cannot-connect error.
TEST(Health, ProbeOfAPortNobodyListensOnFailsAtOnce) {
  const ULONGLONG started = GetTickCount64();
  const TProbeResult result = ProbeServer(LoopbackTarget(ClosedPort()), kLimitMs);
  EXPECT_FALSE(result.Answered);
  EXPECT_EQ(result.StatusCode, 0u);
  EXPECT_EQ(result.Error, static_cast<DWORD>(ERROR_WINHTTP_CANNOT_CONNECT));
  EXPECT_LT(GetTickCount64() - started, static_cast<ULONGLONG>(kLimitMs));
}

// The port records read, as the case names show: HTTP on, HTTP port, HTTPS on, HTTPS port.
TEST(Health, ProbeGoesToLoopbackAtTheHttpPortElseTheHttpsOneWithTheTemplatesPath) {
  struct Case {
    const char* what;
    std::wstring addressTemplate;
    TJavaPortInfo javaPort;
    std::optional<TProbeTarget> target;
  } cases[] = {
      {"HTTP only", L"http%s://127.0.0.1:%d/server", {true, 8081, false, 8443}, TProbeTarget{8081, false, L"/server"}},
      {"HTTP before HTTPS", L"http%s://127.0.0.1:%d/server", {true, 8089, true, 8453}, TProbeTarget{8089, false, L"/server"}},
      {"HTTPS only", L"http%s://127.0.0.1:%d/server", {false, 8081, true, 8453}, TProbeTarget{8453, true, L"/server"}},
      {"no connector", L"http%s://127.0.0.1:%d/server", {false, 8081, false, 8453}, std::nullopt},
      {"a port out of range", L"http%s://127.0.0.1:%d/server", {true, 70000, false, 8453}, std::nullopt},
      // Another host in the template is not asked: only the path is taken.
      {"another host", L"http%s://intranet.example:%d/app/start?x=1", {true, 8081, false, 0},
       TProbeTarget{8081, false, L"/app/start?x=1"}},
      {"no path", L"http%s://127.0.0.1:%d", {true, 8081, false, 0}, TProbeTarget{8081, false, L"/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ProbeTargetOf(c.addressTemplate, c.javaPort), c.target);
  }
}

// With a grace of 120,000 ms, failures before the grace ends count for nothing, and the first
// failure at kGrace turns the state and gives one notice. A further failure gives no second
// notice, while an answer followed by a failure gives a new one. A new process id restarts the
// grace from its SeeServer at kGrace + 1, so a failure at kGrace + 2 is ignored while one at 2 *
// kGrace + 1 counts. Seeing the same id again does not restart the grace.
TEST(Health, AnsweringStateThroughStartUpFailuresAndANewProcess) {
  constexpr ULONGLONG kGrace = 120000;
  const TProbeResult answered{true, 200, 5, 0};
  const TProbeResult unavailable{false, 503, 5, 0};
  const TProbeResult timedOut{false, 0, 5000, ERROR_WINHTTP_TIMEOUT};
  struct TStep {
    enum { See, Probe } kind;
    bool running = true;
    DWORD processId = 100;
    TProbeResult result{};
    ULONGLONG at = 0;
    TAnswering state;
    bool notice = false;
  };
  struct Case {
    const char* what;
    std::vector<TStep> steps;
  } cases[] = {
      {"failures during the start-up count for nothing, the first after it turns the state with one notice",
       {{TStep::See, true, 100, {}, 0, TAnswering::Unknown},
        {TStep::Probe, true, 100, timedOut, 1000, TAnswering::Unknown},
        {TStep::Probe, true, 100, unavailable, kGrace - 1, TAnswering::Unknown},
        {TStep::Probe, true, 100, unavailable, kGrace, TAnswering::NotAnswering, true},
        {TStep::Probe, true, 100, timedOut, kGrace + 5000, TAnswering::NotAnswering, false},
        {TStep::Probe, true, 100, answered, kGrace + 10000, TAnswering::Answering},
        {TStep::Probe, true, 100, timedOut, kGrace + 15000, TAnswering::NotAnswering, true}}},
      {"an answer in the start-up counts at once",
       {{TStep::See, true, 100, {}, 0, TAnswering::Unknown},
        {TStep::Probe, true, 100, answered, 10, TAnswering::Answering},
        {TStep::Probe, true, 100, timedOut, 20, TAnswering::Answering}}},
      {"a new process starts its start-up again",
       {{TStep::See, true, 100, {}, 0, TAnswering::Unknown},
        {TStep::Probe, true, 100, timedOut, kGrace, TAnswering::NotAnswering, true},
        {TStep::See, true, 200, {}, kGrace + 1, TAnswering::Unknown},
        {TStep::Probe, true, 200, timedOut, kGrace + 2, TAnswering::Unknown},
        {TStep::See, true, 200, {}, kGrace + 3, TAnswering::Unknown},
        {TStep::Probe, true, 200, timedOut, 2 * kGrace + 1, TAnswering::NotAnswering, true}}},
      {"a stop forgets the state, and a probe of a stopped server changes nothing",
       {{TStep::See, true, 100, {}, 0, TAnswering::Unknown},
        {TStep::Probe, true, 100, timedOut, kGrace, TAnswering::NotAnswering, true},
        {TStep::See, false, 0, {}, kGrace + 1, TAnswering::Unknown},
        {TStep::Probe, false, 0, timedOut, 3 * kGrace, TAnswering::Unknown},
        {TStep::See, true, 100, {}, 3 * kGrace, TAnswering::Unknown},
        {TStep::Probe, true, 100, timedOut, 3 * kGrace + 1, TAnswering::Unknown}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh watch for each case, so no state carries over from the previous case.
    TAnswerWatch watch;
    int index = 0;
    for (const TStep& step : c.steps) {
      SCOPED_TRACE(index++);
      bool notice = false;
      // See steps never give a notice; only TakeProbe can.
      if (step.kind == TStep::See)
        watch.SeeServer(step.running, step.processId, step.at);
      else
        notice = watch.TakeProbe(step.result, step.at, kGrace);
      EXPECT_EQ(watch.State(), step.state);
      EXPECT_EQ(notice, step.notice);
    }
  }
}

TEST(Health, ReadingsOfARunningServerProcessAndOfOneThatEnded) {
  // A real service process, so that the reading meets rights and values as the manager does.
  TStandinService service;
  ASSERT_TRUE(service.StartAndWaitRunning());
  const DWORD processId = service.Status().dwProcessId;
  ASSERT_NE(processId, 0u);

  const TProcessReading reading = ReadProcess(processId);
  EXPECT_TRUE(reading.Opened);
  EXPECT_FALSE(reading.Denied);
  EXPECT_TRUE(reading.HasMemory);
  EXPECT_GT(reading.PrivateBytes, 0u);
  EXPECT_TRUE(reading.HasTimes);
  ASSERT_TRUE(reading.HasStart);
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  EXPECT_LE(FileTimeUnits(reading.Start), FileTimeUnits(now));
  // 600 seconds times 10,000,000 units per second: the process must have started within the last
  // ten minutes.
  EXPECT_GT(FileTimeUnits(reading.Start) + 600ull * 10000000ull, FileTimeUnits(now)) << "started minutes ago";

  ASSERT_TRUE(service.StopAndWaitStopped());
  // Gone between two samples: no reading, and not for want of rights.
  TProcessReading gone;
  // The process may outlive the service's stopped state for a while. The test waits up to 200 × 50
  // ms = 10 s for it to end.
  for (int i = 0; i < 200; ++i) {
    gone = ReadProcess(processId);
    if (!gone.Opened) break;
    Sleep(50);
  }
  EXPECT_FALSE(gone.Opened);
  EXPECT_FALSE(gone.Denied);
  // Id 0 is rejected before any call to the system.
  EXPECT_FALSE(ReadProcess(0).Opened);
}

TEST(Health, ProcessorShareOfTwoReadings) {
  // Builds readings that carry only processor time, since that is all ProcessorShare looks at.
  auto times = [](ULONGLONG units) {
    TProcessReading reading;
    reading.Opened = reading.HasTimes = true;
    reading.ProcessorUnits = units;
    return reading;
  };
  TProcessReading noTimes;
  struct Case {
    TProcessReading before, after;
    ULONGLONG elapsedMs;
    DWORD processors;
    double share;
  } cases[] = {
      {times(0), times(5000000), 1000, 1, 0.5},      // half a second of one processor's second
      {times(0), times(5000000), 1000, 2, 0.25},     // of two processors
      {times(100), times(100), 1000, 2, 0.0},        // idle
      {times(0), times(90000000), 1000, 2, 1.0},     // more than there was: capped
      {times(500), times(100), 1000, 2, 0.0},        // the count went down: another process
      {times(0), times(5000000), 0, 2, 0.0},         // no time passed
      {noTimes, times(5000000), 1000, 2, 0.0},       // a reading without times
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(ProcessorShare(c.before, c.after, c.elapsedMs, c.processors), c.share);
}

TEST(Health, TheModelKeepsTheSamplesOfTheLastHour) {
  TServerHealth health;
  const ULONGLONG start = 1000000;
  // One sample every 5 s for two hours.
  for (ULONGLONG tick = start; tick <= start + 2 * 3600 * 1000; tick += 5000) {
    TProcessSample sample;
    sample.Tick = tick;
    sample.PrivateBytes = tick;
    health.AddSample(sample);
  }
  const auto samples = health.Samples();
  // 721 is the number of ticks from start + 3,600,000 to start + 7,200,000 in steps of 5,000, both
  // ends included. The model therefore keeps the samples within one hour of the newest.
  ASSERT_EQ(samples.size(), 721u);
  EXPECT_EQ(samples.front().Tick, start + 3600 * 1000);
  EXPECT_EQ(samples.back().Tick, start + 2 * 3600 * 1000);
  health.ClearSamples();
  EXPECT_TRUE(health.Samples().empty());

  // A notice is false until set, and true exactly once after SetNotice.
  EXPECT_FALSE(health.TakeNotice());
  health.SetNotice();
  EXPECT_TRUE(health.TakeNotice());
  EXPECT_FALSE(health.TakeNotice()) << "given once";
}
