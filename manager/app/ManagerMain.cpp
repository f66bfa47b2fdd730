#include "app/ManagerMain.h"

#include <memory>

#include "Application.h"
#include "CmdLineSwitch.h"
#include "Errors.h"
#include "Handles.h"
#include "Threads.h"
#include "WindowsVersion.h"
#include "app/AppDataModule.h"
#include "app/MainForm.h"
#include "app/ServiceControlForm.h"
#include "commands/Commands.h"
#include "localisation/Language.h"
#include "localisation/ResourceStrings.h"
#include "model/ManagerModel.h"

namespace {

constexpr wchar_t kInstanceMutexName[] = L"Tarnholt Server Manager";

// What start-up makes. It lives until the process ends and is never destroyed: the process ends without waiting
// for its workers, which may still hold parts of it.
struct TManagerParts {
  std::unique_ptr<TManagerModel> Model;
  std::unique_ptr<TAppDataModule> DataModule;
  std::unique_ptr<TMainForm> MainForm;
  std::unique_ptr<TServiceControlForm> ServiceControlForm;
};

int RunManager(HINSTANCE instance, TManagerParts& parts) {
  InitWindowsVersion();
  LoadBuiltInStrings();

  // A command of the command line runs on its own: no window, no single-instance mutex, no stop event.
  const std::vector<std::wstring> arguments = CommandLineArguments();
  if (ParseCommandLine(arguments).Kind != TCommandKind::None) return RunCommand(arguments, ExecutableFolder());

  // One manager per logon session; the elevated restart may overlap its predecessor for a moment. The mutex is
  // released when the process ends.
  HANDLE instanceMutex = CreateMutexW(nullptr, TRUE, kInstanceMutexName);
  if (GetLastError() == ERROR_ALREADY_EXISTS && !FindCmdLineSwitch(L"elevate")) {
    TUniqueHandleNull(instanceMutex).reset();
    return 0;
  }

  TApplication& application = Application();
  application.Initialize();
  application.SetTitle(L"Ostrel Server Manager");

  parts.Model = std::make_unique<TManagerModel>(ExecutableFolder());
  parts.DataModule = std::make_unique<TAppDataModule>(instance);
  AppDataModule = parts.DataModule.get();
  TMainFormOptions options;
  options.Model = parts.Model.get();
  parts.MainForm = std::make_unique<TMainForm>(instance, options);
  application.SetMainForm(parts.MainForm.get());
  parts.ServiceControlForm = std::make_unique<TServiceControlForm>(instance, parts.MainForm->Handle());
  parts.MainForm->SetOperationDialog(parts.ServiceControlForm.get());

  HandleTemplateSwitch();
  ResourceStrings().TranslateAllForms();
  application.Run();
  return 0;
}

// How long the end waits for the shell to take the tray icon away.
constexpr DWORD kTrayRemovalMs = 1000;

// Takes the tray icon away, waiting at most kTrayRemovalMs: the shell's tray window belongs to another process,
// which may be slow to answer or hang. Nothing else touches the icon any more, so another thread may.
void RemoveTrayIcon(TTrayIcon& icon) {
  try {
    TThread thread([&icon] { icon.SetVisible(false); }, L"the tray icon's removal");
    WaitForSingleObject(thread.Handle(), kTrayRemovalMs);
    // A shell that has not answered by now keeps the thread; the process ends under it.
    thread.Detach();
  } catch (const TError&) {
    // No thread: the shell removes the icon of an ended process itself.
  }
}

// The end, whatever is showing: the message loop has returned, and every menu and dialog of the interface thread
// has been closed on the way. The workers' link closes first, so a late call of theirs does nothing (and the window
// sends no message during which one could run on it half taken down); the tray icon goes; then the process ends at
// once. Running workers end with it: nothing waits for a service, a script or jcmd. Not ExitProcess: it would run
// the libraries' detach code after cutting the other threads off wherever they were, and a library lock one of them
// held (the shell's, the folder browser's) would hold the process too.
[[noreturn]] void EndManager(TManagerParts& parts, int exitCode) {
  if (parts.Model) parts.Model->Host.Detach();
  if (parts.MainForm) RemoveTrayIcon(parts.MainForm->TrayIcon);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exitCode));
  ExitProcess(static_cast<UINT>(exitCode));
}

}  // namespace

int ManagerMain(HINSTANCE instance) {
  // Never freed: see TManagerParts.
  auto* parts = new TManagerParts;
  int exitCode = 0;
  try {
    exitCode = RunManager(instance, *parts);
  } catch (const std::exception& error) {
    if (parts->Model) parts->Model->Host.Detach();
    Application().ShowException(error);
    exitCode = 1;
  }
  EndManager(*parts, exitCode);
}
