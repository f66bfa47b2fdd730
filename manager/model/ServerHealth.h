#pragma once
// How the server is doing beyond its service state: whether it answers over HTTP (the status monitor asks it on
// its own thread), and the samples of its process's memory and processor share. The monitor writes, the windows
// read a copy; one lock guards it all.
#include <windows.h>

#include <deque>
#include <mutex>

enum class TAnswering {
  Unknown,       // the server is not running, or it has not answered yet and is still in its start-up
  Answering,     // its latest probe had an answer
  NotAnswering,  // past its start-up, its latest probe failed or had a 5xx answer
};

// One request to the server's start page.
struct TProbeResult {
  // An HTTP answer came whose status is below 500 (a redirect counts: it is an answer).
  bool Answered = false;
  // The answer's status code; 0 when no HTTP answer came.
  DWORD StatusCode = 0;
  // From the request's start to the answer's headers (or to the failure).
  DWORD LatencyMs = 0;
  // The WinHTTP or system error of a failed request; 0 otherwise.
  DWORD Error = 0;
};

// The timing of the check. The defaults are the product's; tests shorten them.
struct THealthTiming {
  // The most a probe may take (connecting, sending, receiving the answer's headers).
  DWORD ProbeLimitMs = 5000;
  // The longest time between two probes while the server runs: with a longer check interval the monitor probes
  // between its polls as well.
  DWORD ProbeGapMs = 30000;
  // The server's start-up: until it has run this long, a failed probe does not count.
  ULONGLONG StartupGraceMs = 120000;
};

// The answering state from probe to probe, on the monitor's thread. Times are monotonic milliseconds
// (GetTickCount64), so a change of the clock changes nothing here.
class TAnswerWatch {
public:
  // What a poll read of the server: running (with its process id), or anything else. A server that is not running,
  // or that runs in a new process, starts its start-up again and its state is Unknown.
  void SeeServer(bool running, DWORD processId, ULONGLONG now);
  // A probe's result while the server runs. True when the state has just turned to NotAnswering (the notice).
  bool TakeProbe(const TProbeResult& result, ULONGLONG now, ULONGLONG graceMs);
  TAnswering State() const { return _state; }
  bool Running() const { return _running; }

private:
  TAnswering _state = TAnswering::Unknown;
  bool _running = false;
  DWORD _processId = 0;
  ULONGLONG _runningSince = 0;
};

// One sample of the server's process, taken at a poll.
struct TProcessSample {
  ULONGLONG Tick = 0;  // when it was taken, in monotonic milliseconds (GetTickCount64): a clock change moves nothing
  ULONGLONG PrivateBytes = 0;
  double ProcessorShare = 0;  // of all processors, 0 to 1, since the sample before
};

// What the windows show of the server's health.
struct TServerHealthView {
  TAnswering Answering = TAnswering::Unknown;
  // The port probed; 0 when the connector record has no port to probe.
  int Port = 0;
  // The server's process, while it runs (0: none or unknown).
  DWORD ProcessId = 0;
  // The process's creation time, when it could be read.
  bool HasProcessStart = false;
  FILETIME ProcessStart{};
  // The process exists but the manager may not read it (restricted mode): no samples then.
  bool ProcessUnreadable = false;
  // The latest answer of the server: when it came and how long it took.
  bool HasLastAnswer = false;
  FILETIME LastAnswer{};
  DWORD LastLatencyMs = 0;
};

class TServerHealth {
public:
  // The samples of the last hour are kept (older ones are dropped as new ones come).
  static constexpr ULONGLONG kSampleSpanMs = 3600ull * 1000ull;

  TServerHealthView View() const;
  void SetView(const TServerHealthView& view);
  // Marks the change to not answering for the window's notice; TakeNotice gives it once.
  void SetNotice();
  bool TakeNotice();

  // Appends a sample and drops those more than an hour older than it.
  void AddSample(const TProcessSample& sample);
  std::deque<TProcessSample> Samples() const;
  void ClearSamples();

  // Settable before the monitor starts (tests); read by the monitor.
  THealthTiming Timing;

private:
  mutable std::mutex _lock;
  TServerHealthView _view;
  bool _notice = false;
  std::deque<TProcessSample> _samples;
};

// FILETIME as a count of 100-ns units.
ULONGLONG FileTimeUnits(const FILETIME& time);
