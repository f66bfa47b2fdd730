#include "app/ServiceWatcherThread.h"

#include <algorithm>
#include <memory>

#include "ServiceUtils.h"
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
      // Asked once per stop, on the poll that first reads the server stopped, off the interface thread.
      if (_model.ServiceStates[0] != SERVICE_STOPPED)
        _model.ServerWillRestart = false;
      else if (_model.PrevServiceStates[0] != SERVICE_STOPPED)
        _model.ServerWillRestart =
            StopLeadsToRestart(ReadServiceRecovery(_names[0]), ServiceStopExitCode(_names[0]));
      firstPoll = false;
      const int serverState = _model.ServiceStates[0];
      _health.SeeServer(serverState,
                        serverState == SERVICE_RUNNING ? TServiceUtils::ServiceGetPid(_names[0]) : 0);
      // The keystore is read here, off the interface thread, when asked and once an hour.
      _model.RefreshCertificate(GetTickCount64());
      // The tray icon belongs to the interface thread: its image changes there. The checking image shows while
      // the server is asked whether it answers.
      const int checking = TrayCheckingImage(_model.PrevServiceStates[0]);
      _model.Host.Call([checking](TManagerHost& host) { host.ShowTrayImage(checking); });
      const ULONGLONG checkingSince = GetTickCount64();
      const std::optional<TProbeResult> probe = _health.Probe();
      // The probe lies inside the quiet window too: an operation that begins while it runs may be why it failed.
      const bool quiet = _quietness.AfterQuery(_model.Operations);
      if (probe) _health.TakeProbe(*probe, !quiet);
      const ULONGLONG spent = GetTickCount64() - checkingSince;
      if (!Pause(spent < kCheckingMs ? static_cast<DWORD>(kCheckingMs - spent) : 0)) return;
      ShowState(quiet);
    } catch (const std::exception& error) {
      // The monitor goes on polling; the same failure on every poll is reported once.
      if (!reported) ReportError(error);
      reported = true;
    }
  } while (PauseProbing(PauseBetweenPolls(_model.CheckInterval())));
}

void TServiceWatcherThread::ShowState(bool quiet) {
  const int state = TrayStateImage(_model.ServiceStates[0], _model.Health.View().Answering);
  _model.Host.Call([state, quiet](TManagerHost& host) {
    host.ShowTrayImage(state);
    host.ShowPoll(quiet);
  });
}

bool TServiceWatcherThread::PauseProbing(DWORD pause) {
  const ULONGLONG end = GetTickCount64() + pause;
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    if (now >= end) return !StopRequested();
    const DWORD gap = _model.Health.Timing.ProbeGapMs;
    if (!Pause(static_cast<DWORD>(std::min<ULONGLONG>(end - now, gap ? gap : 1)))) return false;
    if (GetTickCount64() >= end || !_health.ProbeDueBetweenPolls()) continue;
    // A long check interval: the server is asked in between as well, and a change shows at once.
    const TOperationMark::TReading before = _model.Operations.Read();
    const std::optional<TProbeResult> probe = _health.Probe();
    if (!probe) continue;
    const TOperationMark::TReading after = _model.Operations.Read();
    const bool quiet = before.UnderWay || after.UnderWay || before.Changes != after.Changes;
    _health.TakeProbe(*probe, !quiet);
    ShowState(true);
  }
}
