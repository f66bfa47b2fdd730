#include "app/ServiceWatcherThread.h"

#include <memory>

#include "settings/ServiceRecovery.h"

namespace {

constexpr DWORD kCheckingMs = 150;

// A pause of 0 or less (never read from the registry, but the field can be set) would poll without rest.
DWORD PauseBetweenPolls(int checkInterval) {
  return static_cast<DWORD>(checkInterval > 0 ? checkInterval : kDefaultCheckInterval);
}

}  // namespace

void TServiceWatcherThread::Create(TManagerModel& model, const TServiceNames& names) {
  TWorkerThread::Start(std::unique_ptr<TWorkerThread>(new TServiceWatcherThread(model, names)));
}

void TServiceWatcherThread::Execute() {
  bool firstPoll = true;
  bool reported = false;
  do {
    try {
      _quietness.BeforeQuery(_model.Operations);
      PollServices(_model.ServiceStates, _model.PrevServiceStates, firstPoll, _names);
      const bool quiet = _quietness.AfterQuery(_model.Operations);
      // Asked once per stop, on the poll that first reads the server stopped, off the interface thread.
      if (_model.ServiceStates[0] != SERVICE_STOPPED)
        _model.ServerWillRestart = false;
      else if (_model.PrevServiceStates[0] != SERVICE_STOPPED)
        _model.ServerWillRestart =
            StopLeadsToRestart(ReadServiceRecovery(_names[0]), ServiceStopExitCode(_names[0]));
      firstPoll = false;
      // The keystore is read here, off the interface thread, when asked and once an hour.
      _model.RefreshCertificate(GetTickCount64());
      // The tray icon belongs to the interface thread: its image changes there.
      const int checking = TrayCheckingImage(_model.PrevServiceStates[0]);
      _model.Host.Call([checking](TManagerHost& host) { host.ShowTrayImage(checking); });
      if (!Pause(kCheckingMs)) return;
      const int state = TrayStateImage(_model.ServiceStates[0]);
      _model.Host.Call([state, quiet](TManagerHost& host) {
        host.ShowTrayImage(state);
        host.ShowPoll(quiet);
      });
    } catch (const std::exception& error) {
      // The monitor goes on polling; the same failure on every poll is reported once.
      if (!reported) ReportError(error);
      reported = true;
    }
  } while (Pause(PauseBetweenPolls(_model.CheckInterval())));
}
