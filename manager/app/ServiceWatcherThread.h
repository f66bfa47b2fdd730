#pragma once
// The status monitor: a background thread that polls the two managed services, blinks the tray icon to its
// checking image for 150 ms on every poll and runs the main window's status refresh on the interface thread.
#include <windows.h>

#include <array>
#include <atomic>
#include <string>

#include "WorkerThread.h"
#include "app/OperationMark.h"
#include "app/ServiceDisplay.h"

class TMainForm;

// The Windows names of the services a monitor watches, in row order.
using TServiceNames = std::array<std::wstring, kManagedServiceCount>;
inline const TServiceNames kWatchedServices = {kManagedServiceNames[0], kManagedServiceNames[1]};

// One poll: copies `states` into `previous` (on the first poll `previous` keeps SERVICE_NOT_POLLED instead, so the
// first poll counts as a change), then asks the service manager for each service in row order: its state when it
// is installed, SERVICE_NOT_INSTALLED otherwise. Opens the service manager four times in all.
void PollServices(std::atomic<int> (&states)[kManagedServiceCount], std::atomic<int> (&previous)[kManagedServiceCount],
                  bool firstPoll, const TServiceNames& names = kWatchedServices);

class TServiceWatcherThread : public TWorkerThread {
public:
  // Starts the monitor of `form` at once; it polls until the process ends (or a test stops every worker) and
  // frees itself. Tests may watch services of other names.
  static void Create(TMainForm& form, const TServiceNames& names = kWatchedServices);

protected:
  // Until stopped: PollServices, the checking image for 150 ms, the state image, the refresh and the notice of a
  // server that stopped by itself on the interface thread, then a pause of the form's CheckInterval as it is at that moment.
  void Execute() override;

private:
  TServiceWatcherThread(TMainForm& form, const TServiceNames& names) : _form(form), _names(names) {}
  TMainForm& _form;
  TServiceNames _names;
  TPollQuietness _quietness;
};
