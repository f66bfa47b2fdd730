#pragma once
// The status monitor's health step, on the monitor's thread: after each poll it follows the server's process
// (its id, a sample of its memory and processor share into the model) and asks the server over HTTP whether it
// answers, turning the model's answering state and its notice. Probes are discarded while the manager's own
// operations run (the caller says so), as the stop notice is.
#include <windows.h>

#include <optional>

#include "health/HttpProbe.h"
#include "health/ProcessReading.h"
#include "model/ManagerModel.h"

class THealthCheck {
public:
  explicit THealthCheck(TManagerModel& model) : _model(model) {}

  // After a poll: the server's state and, while it runs, its process id. Samples the process.
  void SeeServer(int serverState, DWORD processId);
  // Whether a probe is due now: the server runs and (between polls) the longest gap has passed since the last.
  bool Running() const { return _watch.Running(); }
  bool ProbeDueBetweenPolls() const;
  // Asks the server; the result is taken with TakeProbe once the caller knows whether it counts.
  std::optional<TProbeResult> Probe();
  // A probe that counts (no operation of the manager ran meanwhile) changes the state; one that does not only
  // shows as the last answer when it had one.
  void TakeProbe(const TProbeResult& result, bool counts);

private:
  void Publish();

  TManagerModel& _model;
  TAnswerWatch _watch;
  TServerHealthView _view;
  std::optional<TProcessReading> _lastReading;
  ULONGLONG _lastReadingTick = 0;
  ULONGLONG _lastProbeTick = 0;
};
