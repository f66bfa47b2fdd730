#include "app/ManagerMain.h"

#include <memory>

#include "Application.h"
#include "CmdLineSwitch.h"
#include "Handles.h"
#include "ProgramKind.h"
#include "WindowsVersion.h"
#include "WorkerThread.h"
#include "app/AppDataModule.h"
#include "app/MainForm.h"
#include "app/ServiceControlForm.h"
#include "localisation/Language.h"
#include "localisation/ResourceStrings.h"

namespace {

constexpr wchar_t kInstanceMutexName[] = L"Tarnholt Server Manager";
// How long the ending program waits for its workers; one in a long service wait is left to the process's end.
constexpr DWORD kWorkerEndMs = 3000;

}  // namespace

int ManagerMain(HINSTANCE instance) {
  try {
    SetProgramKind(TProgramKind::Manager);
    InitWindowsVersion();
    LoadBuiltInStrings();

    // One manager per logon session; the elevated restart may overlap its predecessor for a moment.
    TUniqueHandleNull instanceMutex(CreateMutexW(nullptr, TRUE, kInstanceMutexName));
    if (GetLastError() == ERROR_ALREADY_EXISTS && !FindCmdLineSwitch(L"elevate")) return 0;

    TApplication& application = Application();
    application.Initialize();
    application.SetTitle(L"Ostrel Server Manager");

    auto dataModule = std::make_unique<TAppDataModule>(instance);
    AppDataModule = dataModule.get();
    auto mainForm = std::make_unique<TMainForm>(instance);
    MainForm = mainForm.get();
    application.SetMainForm(mainForm.get());
    auto serviceControlForm = std::make_unique<TServiceControlForm>(instance, mainForm->Handle());
    ServiceControlForm = serviceControlForm.get();

    HandleTemplateSwitch();
    ResourceStrings().TranslateAllForms();
    application.Run();
    // The status monitor polls into the main window: it ends before the window goes.
    TWorkerThread::StopAll();
    TWorkerThread::WaitForAll(kWorkerEndMs);

    ServiceControlForm = nullptr;
    MainForm = nullptr;
    AppDataModule = nullptr;
    return 0;
  } catch (const std::exception& error) {
    ServiceControlForm = nullptr;
    MainForm = nullptr;
    AppDataModule = nullptr;
    Application().ShowException(error);
    return 1;
  }
}
