/*
 * Follows the server's process and HTTP answers for the status monitor. SeeServer runs after each
 * poll: it updates the answer watch, clears the per-process view fields when the process stops or
 * changes, and adds a memory and processor sample to the model. Probe picks the target from the
 * start-page template and the connector record, then performs the blocking request. TakeProbe
 * records any answer and lets the watch turn the state and raise the notice. Every step ends by
 * publishing the view into the model.
 */
#include "health/HealthCheck.h"

#include "app/StartPage.h"
#include "localisation/ResourceStrings.h"

namespace {

DWORD ProcessorCount() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors;
}

}  // namespace

void THealthCheck::SeeServer(int serverState, DWORD processId) {
  const bool running = serverState == SERVICE_RUNNING;
  const ULONGLONG now = GetTickCount64();
  _watch.SeeServer(running, processId, now);
  // A stop, or an id different from the one in the view, starts afresh, so a new process never
  // inherits the old one's start time or answers.
  if (!running || processId != _view.ProcessId) {
    // Another process (or none): its times and answers are not the old one's.
    _lastReading.reset();
    _view.HasProcessStart = false;
    _view.ProcessUnreadable = false;
    _view.HasLastAnswer = false;
    _view.LastLatencyMs = 0;
  }
  _view.ProcessId = running ? processId : 0;
  // Samples describe a running process only, so a stop drops the kept history.
  if (!running) _model.Health.ClearSamples();
  if (running && processId) {
    const TProcessReading reading = ReadProcess(processId);
    _view.ProcessUnreadable = reading.Denied;
    _view.HasProcessStart = reading.HasStart;
    if (reading.HasStart) _view.ProcessStart = reading.Start;
    // A share needs two readings. For example, readings 1,000 ms apart in which 5,000,000 units
    // were used on 2 processors give 0.25.
    if (reading.Opened && (reading.HasMemory || reading.HasTimes)) {
      TProcessSample sample;
      sample.Tick = now;
      sample.PrivateBytes = reading.PrivateBytes;
      if (_lastReading) sample.ProcessorShare = ProcessorShare(*_lastReading, reading, now - _lastReadingTick, ProcessorCount());
      // The first reading of a process has no share yet: it is the base of the next one.
      if (_lastReading) _model.Health.AddSample(sample);
      _lastReading = reading;
      _lastReadingTick = now;
    } else {
      // Ended between two samples, or not readable: the next reading starts afresh.
      _lastReading.reset();
    }
  }
  _view.Answering = _watch.State();
  Publish();
}

bool THealthCheck::ProbeDueBetweenPolls() const {
  // With _lastProbeTick still 0, the first probe is due as soon as the server runs.
  return _watch.Running() && GetTickCount64() - _lastProbeTick >= _model.Health.Timing.ProbeGapMs;
}

std::optional<TProbeResult> THealthCheck::Probe() {
  if (!_watch.Running()) return std::nullopt;
  const std::optional<TProbeTarget> target = ProbeTargetOf(
      ResourceStrings().GetString(kStartPageTemplateKey, kStartPageTemplateFallback), _model.JavaPortCopy());
  // Port 0 in the view means no connector could be probed.
  _view.Port = target ? target->Port : 0;
  if (!target) return std::nullopt;
  // Only a probe that is actually sent restarts the gap.
  _lastProbeTick = GetTickCount64();
  return ProbeServer(*target, _model.Health.Timing.ProbeLimitMs);
}

void THealthCheck::TakeProbe(const TProbeResult& result, bool counts) {
  if (result.Answered) {
    _view.HasLastAnswer = true;
    GetSystemTimeAsFileTime(&_view.LastAnswer);
    _view.LastLatencyMs = result.LatencyMs;
  }
  // Only counting probes reach the watch. Its true return asks for a notice, which the model holds
  // until it is taken.
  if (counts && _watch.TakeProbe(result, GetTickCount64(), _model.Health.Timing.StartupGraceMs))
    _model.Health.SetNotice();
  _view.Answering = _watch.State();
  Publish();
}

void THealthCheck::Publish() { _model.Health.SetView(_view); }
