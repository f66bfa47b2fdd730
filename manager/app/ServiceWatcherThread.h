#pragma once
// The status monitor: a background thread that polls the two managed services into the model, follows the server's
// health (THealthCheck: its process's samples, and whether it answers over HTTP), blinks the tray icon to its
// checking image for 150 ms (or while the server is asked) on every poll and runs the main window's status refresh
// on the interface thread, reaching the window only through the model's host link.
#include <windows.h>

#include <string>

#include "WorkerThread.h"
#include "app/ServiceDisplay.h"
#include "health/HealthCheck.h"
#include "model/ManagerModel.h"
#include "model/OperationMark.h"

class TServiceWatcherThread : public TWorkerThread {
public:
  // Starts the monitor of `model` at once; it polls until the process ends (or a test stops every worker) and
  // frees itself. Tests may watch services of other names.
  static void Create(TManagerModel& model, const TServiceNames& names = kWatchedServices);

protected:
  // Until stopped: PollServices, the health step with its probe while the checking image shows (at least 150 ms),
  // the state image, the refresh and the notices on the interface thread, then a pause of the model's check
  // interval as it is at that moment, with probes inside it when it is longer than the health timing's gap.
  void Execute() override;

private:
  TServiceWatcherThread(TManagerModel& model, const TServiceNames& names)
      : _model(model), _names(names), _health(model) {}
  // The state image, the refresh and the notices, on the interface thread.
  void ShowState(bool quiet);
  // Pauses `pause` ms, probing the server whenever the longest gap between probes has passed; false when a stop
  // was requested.
  bool PauseProbing(DWORD pause);

  TManagerModel& _model;
  TServiceNames _names;
  TPollQuietness _quietness;
  THealthCheck _health;
};
