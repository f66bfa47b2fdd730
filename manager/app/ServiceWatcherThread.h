#pragma once
// The status monitor: a background thread that polls the two managed services into the model, blinks the tray icon
// to its checking image for 150 ms on every poll and runs the main window's status refresh on the interface thread,
// reaching the window only through the model's host link.
#include <windows.h>

#include <string>

#include "WorkerThread.h"
#include "app/ServiceDisplay.h"
#include "model/ManagerModel.h"
#include "model/OperationMark.h"

class TServiceWatcherThread : public TWorkerThread {
public:
  // Starts the monitor of `model` at once; it polls until the process ends (or a test stops every worker) and
  // frees itself. Tests may watch services of other names.
  static void Create(TManagerModel& model, const TServiceNames& names = kWatchedServices);

protected:
  // Until stopped: PollServices, the checking image for 150 ms, the state image, the refresh and the notice of a
  // server that stopped by itself on the interface thread, then a pause of the model's check interval as it is at
  // that moment.
  void Execute() override;

private:
  TServiceWatcherThread(TManagerModel& model, const TServiceNames& names) : _model(model), _names(names) {}
  TManagerModel& _model;
  TServiceNames _names;
  TPollQuietness _quietness;
};
