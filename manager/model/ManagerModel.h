#pragma once
// What the manager knows, apart from its windows: the last polled states of the two managed services, the check
// interval, the connector record read from server.xml, the mark of the manager's own operations and the server's
// health (whether it answers, its process's samples). The status monitor, the operations' workers, the main window
// and the settings dialog share the one object; it lives as long as the manager.
#include <windows.h>

#include <array>
#include <atomic>
#include <mutex>
#include <string>

#include "InstallContract.h"
#include "connector/JavaPort.h"
#include "connector/Keystore.h"
#include "model/CheckInterval.h"
#include "model/ManagerHost.h"
#include "model/OperationMark.h"
#include "model/ServerHealth.h"

// The managed services in list order: row 0 the server, row 1 the database.
inline constexpr int kManagedServiceCount = 2;
inline constexpr const wchar_t* kManagedServiceNames[kManagedServiceCount] = {InstallContract::kServerService,
                                                                              InstallContract::kDatabaseService};

// The Windows names of the services a poll asks for, in row order.
using TServiceNames = std::array<std::wstring, kManagedServiceCount>;
inline const TServiceNames kWatchedServices = {kManagedServiceNames[0], kManagedServiceNames[1]};

// One poll: copies `states` into `previous` (on the first poll `previous` keeps SERVICE_NOT_POLLED instead, so the
// first poll counts as a change), then asks the service manager for each service in row order: its state when it
// is installed, SERVICE_NOT_INSTALLED otherwise. Opens the service manager four times in all.
void PollServices(std::atomic<int> (&states)[kManagedServiceCount], std::atomic<int> (&previous)[kManagedServiceCount],
                  bool firstPoll, const TServiceNames& names = kWatchedServices);

class TManagerModel {
public:
  // `folder` is the manager's folder, ending with a backslash: server.xml is "..\tomcat\conf\server.xml" from it.
  explicit TManagerModel(std::wstring folder);
  TManagerModel(const TManagerModel&) = delete;
  TManagerModel& operator=(const TManagerModel&) = delete;

  const std::wstring& Folder() const { return _folder; }

  // Per managed service: the state code of the latest poll (-1 not installed) and the one before it (-2 before
  // the first poll), and the ball its list row shows (0 stopped, 1 running, -1 anything else). Written by the
  // status monitor's thread (the balls by the refresh), read on the interface thread; each slot is one atomic value.
  std::atomic<int> ServiceStates[kManagedServiceCount] = {-1, -1};
  std::atomic<int> PrevServiceStates[kManagedServiceCount] = {-2, -2};
  std::atomic<int> ServiceBalls[kManagedServiceCount] = {-1, -1};
  // Whether the service manager's recovery restarts the server after the stop the latest poll read (the poll
  // that first reads it stopped decides). Written by the status monitor's thread.
  std::atomic<bool> ServerWillRestart{false};
  // Sets the states to not installed and never polled.
  void ResetServiceStates();

  // The pause between two polls in milliseconds: read by the monitor's thread before each pause, set on the
  // interface thread.
  int CheckInterval() const { return _checkInterval; }
  void SetCheckInterval(int milliseconds) { _checkInterval = milliseconds; }
  // From the registry (ReadCheckInterval), or from seconds the settings dialog stored.
  void LoadCheckInterval() { _checkInterval = ReadCheckInterval(); }
  void SetCheckIntervalSeconds(int seconds) { _checkInterval = CheckIntervalFromSeconds(static_cast<DWORD>(seconds)); }

  // The connector record; interface thread only (workers reach it through the host link).
  const TJavaPortInfo& JavaPort() const { return _javaPort; }
  void SetJavaPort(const TJavaPortInfo& javaPort);
  // Reads the record from server.xml again. The next refresh sets the tray tooltip from it even when the server's
  // state has not changed (a restart can pass unseen between two polls).
  void ReloadJavaPort();
  // True once after each re-reading.
  bool TakeJavaPortReread();
  // A copy of the connector record for the status monitor's thread.
  TJavaPortInfo JavaPortCopy() const;

  // The server certificate's end of validity, from the secure connector's keystore (connector/Keystore.h): read
  // by the status monitor's thread, never the interface thread (the keystore may lie on a slow share), before
  // the poll's refresh; read anywhere.
  TCertificateExpiry Certificate() const;
  void SetCertificate(TCertificateExpiry certificate);
  // Monitor thread: reads the keystore again when asked to (RequestCertificateReading) or when the last reading
  // is an hour old (`nowTick`: GetTickCount64), so that a renewed keystore shows without a restart; true when it
  // read.
  bool RefreshCertificate(ULONGLONG nowTick);
  // Any thread: the next poll reads the keystore again (server.xml was read again or saved).
  void RequestCertificateReading() { _certificateRequested = true; }
  // The local day (yyyymmdd) of the last certificate balloon, so that there is one a day; interface thread.
  int LastCertificateBalloonDay = 0;

  // Marked by the manager's own operations on the services while they run.
  TOperationMark Operations;
  // The gate the monitor and the workers reach the window through.
  THostLink Host;
  // Whether the server answers, its process and its samples of the last hour (written by the status monitor).
  TServerHealth Health;

private:
  std::wstring _folder;
  std::atomic<int> _checkInterval{kDefaultCheckInterval};
  TJavaPortInfo _javaPort;
  bool _javaPortReread = false;
  mutable std::mutex _javaPortCopyLock;
  TJavaPortInfo _javaPortCopy;
  mutable SRWLOCK _certificateLock = SRWLOCK_INIT;
  TCertificateExpiry _certificate;
  std::atomic<bool> _certificateRequested{true};
  ULONGLONG _certificateReadTick = 0;  // monitor thread only
};
