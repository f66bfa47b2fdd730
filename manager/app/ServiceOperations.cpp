#include "app/ServiceOperations.h"

#include <memory>

#include "Application.h"
#include "Errors.h"
#include "InstallContract.h"
#include "MessageBoxes.h"
#include "ServiceUtils.h"
#include "WinUtils.h"
#include "app/PortHolder.h"
#include "localisation/ResourceStrings.h"
#include "localisation/TextFormat.h"
#include "model/ManagerServicePolicy.h"

namespace {

// String-table keys of the operations and their built-in texts, which are also the fallbacks.
constexpr wchar_t kTryToStartKey[] = L"res_try_to_start";
constexpr wchar_t kTryToStart[] = L"Server Manager is attempting to start the following service on Local Computer";
constexpr wchar_t kTryToStopKey[] = L"res_try_to_stop";
constexpr wchar_t kTryToStop[] = L"Server Manager is attempting to stop the following service on Local Computer";
constexpr wchar_t kCannotStartKey[] = L"res_service_cannot_start";
constexpr wchar_t kCannotStart[] = L"Can not start %s Service";
constexpr wchar_t kCannotStopKey[] = L"res_service_cannot_stop";
constexpr wchar_t kCannotStop[] = L"Can not stop %s Service";
constexpr wchar_t kErrorKey[] = L"res_error";
constexpr wchar_t kError[] = L"Error";
// The dialog's component name is its caption's key; the built-in table has no such entry.
constexpr wchar_t kDialogCaptionKey[] = L"ServiceControlForm";
constexpr wchar_t kDialogCaption[] = L"Service Control";

std::wstring Text(const wchar_t* key, const wchar_t* fallback) { return ResourceStrings().GetString(key, fallback); }

std::wstring DialogCaption() { return Text(kDialogCaptionKey, kDialogCaption); }

// A failure text: the string-table pattern with the service's name in place of its %s.
std::wstring FailureText(const wchar_t* key, const wchar_t* fallback, const std::wstring& serviceName) {
  return FormatText(Text(key, fallback), {serviceName});
}

// A worker's failure box: owned by the application's window, shown from the worker's thread; none once the
// manager is ending.
void ShowFailure(const THostLink& link, const std::wstring& text) {
  if (!link.Open()) return;
  ShowMessageBox(Application().Handle(), text, Text(kErrorKey, kError), MB_OK | MB_ICONWARNING);
}

// A start failure of the server: its message and, on a line of its own, the program holding one of the server's
// ports when there is one. Reads the system's tables: called on the worker.
std::wstring WithPortHolder(const std::wstring& message, const std::optional<TJavaPortInfo>& serverPorts) {
  if (!serverPorts) return message;
  const std::wstring line = ServerPortInUseLine(*serverPorts);
  return line.empty() ? message : message + L"\r\n" + line;
}

}  // namespace

// ---- workers

TStartStopServiceThread::TStartStopServiceThread(THostLink& link, TOperationDialog& dialog,
                                                 const std::wstring& AServiceName, const std::wstring& ACode)
    : _link(link), _dialog(dialog), _serviceName(AServiceName), _code(ACode) {}

void TStartStopServiceThread::Execute() {
  bool done = SvcProc && SvcProc(_serviceName, {});
  _link.Synchronize([this] { _dialog.CloseIfCurrent(_code); });
  if (!done) ShowFailure(_link, WithPortHolder(ErrorMessage, ServerPorts));
}

TReStartServiceThread::TReStartServiceThread(TManagerModel& model, TOperationDialog& dialog,
                                             const std::wstring& AServiceName, const std::wstring& ACode)
    : _model(model), _dialog(dialog), _serviceName(AServiceName), _code(ACode), _operation(model.Operations) {}

void TReStartServiceThread::Execute() {
  THostLink& link = _model.Host;
  if (TServiceUtils::ServiceStop(_serviceName, {}, ManagerServicePolicy())) {
    link.Synchronize([this] { ReloadJavaPort(); });
    link.Synchronize([this] { ChangeLabel(); });
    bool started = TServiceUtils::ServiceStart(_serviceName, {}, ManagerServicePolicy());
    link.Synchronize([this] { CloseControlForm(); });
    if (!started) {
      std::optional<TJavaPortInfo> ports;
      if (_serviceName == InstallContract::kServerService) ports = _javaPort;
      ShowFailure(link, WithPortHolder(FailureText(kCannotStartKey, kCannotStart, _serviceName), ports));
    }
  } else {
    link.Synchronize([this] { CloseControlForm(); });
    ShowFailure(link, FailureText(kCannotStopKey, kCannotStop, _serviceName));
    link.Synchronize([this] { ReloadJavaPort(); });
  }
}

void TReStartServiceThread::CloseControlForm() { _dialog.CloseIfCurrent(_code); }

void TReStartServiceThread::ChangeLabel() {
  _dialog.ChangeLabels(_code, DialogCaption(), Text(kTryToStartKey, kTryToStart));
}

void TReStartServiceThread::ReloadJavaPort() {
  _model.ReloadJavaPort();
  _javaPort = _model.JavaPort();
}

// ---- the commands

void RunServiceStartOrStop(TManagerModel& model, TOperationDialog& dialog, int row, const std::wstring& displayName,
                           bool start) {
  if (row < 0 || row >= kManagedServiceCount) return;
  // A server about to start: the running-on-ports text the next poll shows must be current.
  if (start && row == 0) model.ReloadJavaPort();
  const std::wstring code = dialog.TakeOver(DialogCaption(), start ? Text(kTryToStartKey, kTryToStart)
                                                                   : Text(kTryToStopKey, kTryToStop),
                                            displayName);
  auto worker = std::make_unique<TStartStopServiceThread>(model.Host, dialog, kManagedServiceNames[row], code);
  if (start) {
    worker->SvcProc = [](const std::wstring& name, const std::wstring& machine) {
      return TServiceUtils::ServiceStart(name, machine, ManagerServicePolicy());
    };
    worker->ErrorMessage = FailureText(kCannotStartKey, kCannotStart, displayName);
    if (row == 0) worker->ServerPorts = model.JavaPort();
  } else {
    worker->SvcProc = [](const std::wstring& name, const std::wstring& machine) {
      return TServiceUtils::ServiceStop(name, machine, ManagerServicePolicy());
    };
    worker->ErrorMessage = FailureText(kCannotStopKey, kCannotStop, displayName);
  }
  worker->Operation = std::make_unique<TOperationUnderWay>(model.Operations);
  TWorkerThread::Start(std::move(worker));
  dialog.ShowOperation();
}

void RunServiceRestartOf(TManagerModel& model, TOperationDialog& dialog, int row, const std::wstring& displayName) {
  if (row < 0 || row >= kManagedServiceCount) return;
  const std::wstring code = dialog.TakeOver(DialogCaption(), Text(kTryToStopKey, kTryToStop), displayName);
  TWorkerThread::Start(std::make_unique<TReStartServiceThread>(model, dialog, kManagedServiceNames[row], code));
  dialog.ShowOperation();
}
