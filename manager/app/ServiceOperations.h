#pragma once
// Start, stop and restart of a managed service: each command takes the progress dialog over with a new operation
// code, starts a worker and shows the dialog modally; the worker does the service work, runs its dialog steps on
// the interface thread, closes the dialog (if it still holds its code) and reports a failure in a message box.
// The commands themselves are TMainForm's (RunServiceStart, RunServiceStop, RunServiceRestart).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "WorkerThread.h"
#include "app/OperationMark.h"
#include "settings/JavaPort.h"

class TMainForm;
class TServiceControlForm;

// A service control call: service name and machine name (empty: this computer) in, success out.
// TServiceUtils::ServiceStart and TServiceUtils::ServiceStop fit it.
using TSvcControlProc = std::function<bool(const std::wstring& serviceName, const std::wstring& machine)>;

// Runs SvcProc on the service, closes the dialog, and shows ErrorMessage when SvcProc answered false; with
// ServerPorts, the message gets a line naming the program that holds one of those ports, if any.
class TStartStopServiceThread : public TWorkerThread {
public:
  TStartStopServiceThread(TServiceControlForm& dialog, const std::wstring& AServiceName, const std::wstring& ACode);
  TSvcControlProc SvcProc;
  std::wstring ErrorMessage;
  std::optional<TJavaPortInfo> ServerPorts;
  // The operation's mark, ended when the worker frees itself.
  std::unique_ptr<TOperationUnderWay> Operation;

protected:
  void Execute() override;

private:
  TServiceControlForm& _dialog;
  std::wstring _serviceName;
  std::wstring _code;
};

// Stops the service; when it stopped, re-reads the connector record, switches the dialog to the starting text and
// starts the service again. Failures name the service by its Windows name; a failed stop tries no start; a failed
// start of the server adds the line naming a program that holds one of its ports. Marks the manager's operation
// until the worker frees itself.
class TReStartServiceThread : public TWorkerThread {
public:
  TReStartServiceThread(TServiceControlForm& dialog, TMainForm& mainForm, const std::wstring& AServiceName,
                        const std::wstring& ACode);

protected:
  void Execute() override;

private:
  // The dialog steps, run on the interface thread.
  void CloseControlForm();
  void ChangeLabel();
  void ReloadJavaPort();

  TServiceControlForm& _dialog;
  TMainForm& _mainForm;
  std::wstring _serviceName;
  std::wstring _code;
  TJavaPortInfo _javaPort;
  TOperationUnderWay _operation;
};
