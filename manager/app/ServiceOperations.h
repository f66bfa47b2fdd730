#pragma once
// Start, stop and restart of a managed service: each command takes the progress dialog over with a new operation
// code, starts a worker and shows the dialog modally; the worker does the service work, runs its dialog steps on
// the interface thread, closes the dialog (if it still holds its code) and reports a failure in a message box.
// The main window's commands (RunServiceStart, RunServiceStop, RunServiceRestart) call the routines below. The
// workers reach the interface thread only through the model's host link, so the manager's end silences them.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "WorkerThread.h"
#include "connector/JavaPort.h"
#include "model/ManagerHost.h"
#include "model/ManagerModel.h"

// A service control call: service name and machine name (empty: this computer) in, success out.
// TServiceUtils::ServiceStart and TServiceUtils::ServiceStop fit it.
using TSvcControlProc = std::function<bool(const std::wstring& serviceName, const std::wstring& machine)>;

// Start (`start`) or stop of row `row`'s service, whose list text is `displayName`: takes the dialog over, starts
// the worker and shows the dialog; returns when the dialog closes. A start of the server re-reads the connector
// record first, so the running-on-ports text the next poll shows is current. Any row other than 0 and 1 does
// nothing.
void RunServiceStartOrStop(TManagerModel& model, TOperationDialog& dialog, int row, const std::wstring& displayName,
                           bool start);
// Restart of row `row`'s service in the same way.
void RunServiceRestartOf(TManagerModel& model, TOperationDialog& dialog, int row, const std::wstring& displayName);

// Runs SvcProc on the service, closes the dialog, and shows ErrorMessage when SvcProc answered false; with
// ServerPorts, the message gets a line naming the program that holds one of those ports, if any.
class TStartStopServiceThread : public TWorkerThread {
public:
  TStartStopServiceThread(THostLink& link, TOperationDialog& dialog, const std::wstring& AServiceName,
                          const std::wstring& ACode);
  TSvcControlProc SvcProc;
  std::wstring ErrorMessage;
  std::optional<TJavaPortInfo> ServerPorts;
  // The operation's mark, ended when the worker frees itself.
  std::unique_ptr<TOperationUnderWay> Operation;

protected:
  void Execute() override;

private:
  THostLink& _link;
  TOperationDialog& _dialog;
  std::wstring _serviceName;
  std::wstring _code;
};

// Stops the service; when it stopped, re-reads the connector record, switches the dialog to the starting text and
// starts the service again. Failures name the service by its Windows name; a failed stop tries no start; a failed
// start of the server adds the line naming a program that holds one of its ports. Marks the manager's operation
// until the worker frees itself.
class TReStartServiceThread : public TWorkerThread {
public:
  TReStartServiceThread(TManagerModel& model, TOperationDialog& dialog, const std::wstring& AServiceName,
                        const std::wstring& ACode);

protected:
  void Execute() override;

private:
  // The dialog steps, run on the interface thread.
  void CloseControlForm();
  void ChangeLabel();
  void ReloadJavaPort();

  TManagerModel& _model;
  TOperationDialog& _dialog;
  std::wstring _serviceName;
  std::wstring _code;
  TJavaPortInfo _javaPort;
  TOperationUnderWay _operation;
};
