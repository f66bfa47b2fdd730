/*
 * Keeps track of whether the running server answers from probe to probe, and holds what the
 * windows read of its health. TAnswerWatch runs on the monitor's thread: SeeServer starts the
 * start-up over when the server stops or comes back in another process, and TakeProbe turns a
 * failed probe past the grace into a single notice. TServerHealth guards the view, the notice flag
 * and the sample window with one mutex and hands out copies.
 */
#include "model/ServerHealth.h"

void TAnswerWatch::SeeServer(bool running, DWORD processId, ULONGLONG now) {
  if (!running) {
    _running = false;
    _state = TAnswering::Unknown;
    return;
  }
  // A new process id starts the grace again even without a stop in between, so a restart made
  // between two polls still gets its start-up.
  if (!_running || processId != _processId) {
    _running = true;
    _processId = processId;
    _runningSince = now;
    _state = TAnswering::Unknown;
  }
}

bool TAnswerWatch::TakeProbe(const TProbeResult& result, ULONGLONG now, ULONGLONG graceMs) {
  if (!_running) return false;
  if (result.Answered) {
    _state = TAnswering::Answering;
    return false;
  }
  // During the start-up a failure is expected: the state stays as it is.
  if (now - _runningSince < graceMs) return false;
  // Only the turn to NotAnswering returns true. Later failures stay silent until an answer, a stop
  // or a new process resets the state.
  if (_state == TAnswering::NotAnswering) return false;
  _state = TAnswering::NotAnswering;
  return true;
}

ULONGLONG FileTimeUnits(const FILETIME& time) {
  return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

TServerHealthView TServerHealth::View() const {
  std::lock_guard<std::mutex> guard(_lock);
  return _view;
}

void TServerHealth::SetView(const TServerHealthView& view) {
  std::lock_guard<std::mutex> guard(_lock);
  _view = view;
}

void TServerHealth::SetNotice() {
  std::lock_guard<std::mutex> guard(_lock);
  _notice = true;
}

bool TServerHealth::TakeNotice() {
  std::lock_guard<std::mutex> guard(_lock);
  const bool notice = _notice;
  _notice = false;
  return notice;
}

void TServerHealth::AddSample(const TProcessSample& sample) {
  std::lock_guard<std::mutex> guard(_lock);
  while (!_samples.empty() && sample.Tick - _samples.front().Tick > kSampleSpanMs) _samples.pop_front();
  _samples.push_back(sample);
}

std::deque<TProcessSample> TServerHealth::Samples() const {
  std::lock_guard<std::mutex> guard(_lock);
  return _samples;
}

void TServerHealth::ClearSamples() {
  std::lock_guard<std::mutex> guard(_lock);
  _samples.clear();
}
