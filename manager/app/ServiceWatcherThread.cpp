#include "app/ServiceWatcherThread.h"

#include <memory>

#include "ServiceUtils.h"
#include "app/MainForm.h"

namespace {

constexpr DWORD kCheckingMs = 150;

// A pause of 0 or less (never read from the registry, but the field can be set) would poll without rest.
DWORD PauseBetweenPolls(int checkInterval) {
  return static_cast<DWORD>(checkInterval > 0 ? checkInterval : kDefaultCheckInterval);
}

}  // namespace

void PollServices(std::atomic<int> (&states)[kManagedServiceCount], std::atomic<int> (&previous)[kManagedServiceCount],
                  bool firstPoll, const TServiceNames& names) {
  for (int row = 0; row < kManagedServiceCount; ++row) previous[row] = firstPoll ? SERVICE_NOT_POLLED : states[row].load();
  for (int row = 0; row < kManagedServiceCount; ++row) {
    const std::wstring& name = names[row];
    states[row] = TServiceUtils::IsServiceInstalled(name) ? TServiceUtils::ServiceGetStatus(name) : SERVICE_NOT_INSTALLED;
  }
}

void TServiceWatcherThread::Create(TMainForm& form, const TServiceNames& names) {
  TWorkerThread::Start(std::unique_ptr<TWorkerThread>(new TServiceWatcherThread(form, names)));
}

void TServiceWatcherThread::Execute() {
  bool firstPoll = true;
  bool reported = false;
  do {
    try {
      _quietness.BeforeQuery(_form.Operations);
      PollServices(_form.ServiceStates, _form.PrevServiceStates, firstPoll, _names);
      const bool quiet = _quietness.AfterQuery(_form.Operations);
      firstPoll = false;
      // The tray icon belongs to the interface thread: its image changes there.
      Synchronize([this] { _form.TrayIcon.SetImageIndex(TrayCheckingImage(_form.PrevServiceStates[0])); });
      if (!Pause(kCheckingMs)) return;
      Synchronize([this, quiet] {
        _form.TrayIcon.SetImageIndex(TrayStateImage(_form.ServiceStates[0]));
        _form.RefreshServiceStatus();
        _form.ServerStopNotice(quiet);
      });
    } catch (const std::exception& error) {
      // The monitor goes on polling; the same failure on every poll is reported once.
      if (!reported) ReportError(error);
      reported = true;
    }
  } while (Pause(PauseBetweenPolls(_form.CheckInterval)));
}
