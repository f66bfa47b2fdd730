#include "app/ServiceOperations.h"

#include <memory>

#include "Application.h"
#include "Errors.h"
#include "InstallContract.h"
#include "MessageBoxes.h"
#include "ServiceUtils.h"
#include "WinUtils.h"
#include "app/MainForm.h"
#include "app/PortHolder.h"
#include "app/ServiceDisplay.h"
#include "app/ServiceControlForm.h"
#include "localisation/ResourceStrings.h"
#include "localisation/TextFormat.h"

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

// A worker's failure box: owned by the application's window, shown from the worker's thread.
void ShowFailure(const std::wstring& text) {
  ShowMessageBox(Application().Handle(), text, Text(kErrorKey, kError), MB_OK | MB_ICONWARNING);
}

TServiceControlForm& TheControlForm() {
  if (!ServiceControlForm) throw TError(L"The service control dialog does not exist.");
  return *ServiceControlForm;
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

TStartStopServiceThread::TStartStopServiceThread(TServiceControlForm& dialog, const std::wstring& AServiceName,
                                                 const std::wstring& ACode)
    : _dialog(dialog), _serviceName(AServiceName), _code(ACode) {}

void TStartStopServiceThread::Execute() {
  bool done = SvcProc && SvcProc(_serviceName, {});
  Synchronize([this] { _dialog.CloseIfCurrent(_code); });
  if (!done) ShowFailure(WithPortHolder(ErrorMessage, ServerPorts));
}

TReStartServiceThread::TReStartServiceThread(TServiceControlForm& dialog, TMainForm& mainForm,
                                             const std::wstring& AServiceName, const std::wstring& ACode)
    : _dialog(dialog), _mainForm(mainForm), _serviceName(AServiceName), _code(ACode), _operation(mainForm.Operations) {}

void TReStartServiceThread::Execute() {
  if (TServiceUtils::ServiceStop(_serviceName, {})) {
    Synchronize([this] { ReloadJavaPort(); });
    Synchronize([this] { ChangeLabel(); });
    bool started = TServiceUtils::ServiceStart(_serviceName, {});
    Synchronize([this] { CloseControlForm(); });
    if (!started) {
      std::optional<TJavaPortInfo> ports;
      if (_serviceName == InstallContract::kServerService) ports = _javaPort;
      ShowFailure(WithPortHolder(FailureText(kCannotStartKey, kCannotStart, _serviceName), ports));
    }
  } else {
    Synchronize([this] { CloseControlForm(); });
    ShowFailure(FailureText(kCannotStopKey, kCannotStop, _serviceName));
    Synchronize([this] { ReloadJavaPort(); });
  }
}

void TReStartServiceThread::CloseControlForm() { _dialog.CloseIfCurrent(_code); }

void TReStartServiceThread::ChangeLabel() {
  _dialog.ChangeLabels(_code, DialogCaption(), Text(kTryToStartKey, kTryToStart));
}

void TReStartServiceThread::ReloadJavaPort() {
  _mainForm.ReloadJavaPort();
  _javaPort = _mainForm.JavaPort;
}

// ---- the main window's commands

void TMainForm::LinkServiceCommands() {
  StartButton.OnClick = [this] { StartButtonClick(); };
  StopButton.OnClick = [this] { StopButtonClick(); };
  RestartButton.OnClick = [this] { RestartButtonClick(); };
  InstallButton.OnClick = [this] { InstallButtonClick(); };
  StartAction.OnExecute = [this] { StartActionExecute(); };
  StopAction.OnExecute = [this] { StopActionExecute(); };
  RestartAction.OnExecute = [this] { RestartActionExecute(); };
}

void TMainForm::StartButtonClick() { RunServiceStart(ListServices.ItemIndex()); }
void TMainForm::StopButtonClick() { RunServiceStop(ListServices.ItemIndex()); }
void TMainForm::RestartButtonClick() { RunServiceRestart(ListServices.ItemIndex()); }
// The tray menu's commands act on the server.
void TMainForm::StartActionExecute() { RunServiceStart(0); }
void TMainForm::StopActionExecute() { RunServiceStop(0); }
void TMainForm::RestartActionExecute() { RunServiceRestart(0); }

void TMainForm::ReloadJavaPort() { JavaPort = ReadJavaPort(_options.Folder + InstallContract::kServerXml); }

void TMainForm::RunServiceStartOrStop(int row, bool start) {
  if (row < 0 || row >= kManagedServiceCount) return;
  // A server about to start: the running-on-ports text the next poll shows must be current.
  if (start && row == 0) ReloadJavaPort();
  TServiceControlForm& dialog = TheControlForm();
  const std::wstring displayName = ListServices.Item(row);
  const std::wstring code = dialog.TakeOver(DialogCaption(), start ? Text(kTryToStartKey, kTryToStart)
                                                                   : Text(kTryToStopKey, kTryToStop),
                                            displayName);
  auto worker = std::make_unique<TStartStopServiceThread>(dialog, kManagedServiceNames[row], code);
  if (start) {
    worker->SvcProc = [](const std::wstring& name, const std::wstring& machine) {
      return TServiceUtils::ServiceStart(name, machine);
    };
    worker->ErrorMessage = FailureText(kCannotStartKey, kCannotStart, displayName);
    if (row == 0) worker->ServerPorts = JavaPort;
  } else {
    worker->SvcProc = [](const std::wstring& name, const std::wstring& machine) {
      return TServiceUtils::ServiceStop(name, machine);
    };
    worker->ErrorMessage = FailureText(kCannotStopKey, kCannotStop, displayName);
  }
  worker->Operation = std::make_unique<TOperationUnderWay>(Operations);
  TWorkerThread::Start(std::move(worker));
  dialog.ShowOperation();
}

void TMainForm::RunServiceStart(int row) { RunServiceStartOrStop(row, true); }
void TMainForm::RunServiceStop(int row) { RunServiceStartOrStop(row, false); }

void TMainForm::RunServiceRestart(int row) {
  if (row < 0 || row >= kManagedServiceCount) return;
  TServiceControlForm& dialog = TheControlForm();
  const std::wstring code = dialog.TakeOver(DialogCaption(), Text(kTryToStopKey, kTryToStop), ListServices.Item(row));
  TWorkerThread::Start(std::make_unique<TReStartServiceThread>(dialog, *this, kManagedServiceNames[row], code));
  dialog.ShowOperation();
}

void TMainForm::InstallButtonClick() {
  const int row = ListServices.ItemIndex();
  const wchar_t* script = row == 0   ? InstallContract::kInstallServerServiceScript
                          : row == 1 ? InstallContract::kInstallDatabaseServiceScript
                                     : nullptr;
  if (!script) return;
  const std::wstring batch = _options.Folder + script;
  InstallButton.SetEnabled(false);
  Application().ProcessMessages();
  // The batch relies on its own folder as the current one.
  const std::wstring folder = batch.substr(0, batch.find_last_of(L'\\') + 1);
  if (!SetCurrentDirectoryW(folder.c_str())) ThrowLastError(L"SetCurrentDirectoryW", folder);
  // Quoted: an unquoted path with a blank ("C:\Program Files\...") would first run a "C:\Program.exe". The wait
  // keeps dispatching messages, so the window stays painted and the installer's stop event can end the manager.
  TWinUtils::WinExec32AndWait(L"\"" + batch + L"\"", SW_HIDE,
                              [](HANDLE process) { return Application().WaitDispatching(process); });
  if (Application().Terminated()) return;
  InstallButton.SetEnabled(true);
  RefreshServiceStatus();
}
