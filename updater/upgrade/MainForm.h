#pragma once
// The Updater's only window, "Uninstall previous version progress": four step labels, an arrow pointing at the
// running step, a busy animation and a hidden button. It takes no input and has no close box; the worker closes it.
#include <windows.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "Forms.h"
#include "Handles.h"
#include "upgrade/Logger.h"
#include "upgrade/MainFormIds.h"
#include "upgrade/UpgradePlan.h"
#include "upgrade/WorkingThread.h"

class TMainForm : public TForm, public TWorkerHost {
public:
  TMainForm();
  ~TMainForm() override;

  // Creates the window (hidden) for a command line; FormCreate runs inside. False when the window or the log could
  // not be made: no step may run then, there is no window, and CreateError says why.
  bool Create(HINSTANCE instance, const std::vector<std::wstring>& args);
  // Shows the window and runs FormShow, which starts the worker.
  void Show(int showCommand);
  // Waits up to timeoutMs for the worker to end after the window has closed.
  void WaitForWorker(DWORD timeoutMs);

  HWND Label(int number) const { return Labels[static_cast<size_t>(number - 1)].Handle(); }
  HWND ArrowImage() const { return Image1.Handle(); }
  HWND Video() const { return Animate1.Handle(); }
  const std::wstring& CreateError() const { return _createError; }

  std::wstring DestDir;
  std::wstring SourceDir;
  bool IsPostgresInstallation = false;
  bool EnableFastPostgresUpdate = false;

  // Worker callbacks (interface thread). Synchronize is the application's.
  void Synchronize(const std::function<void()>& call) override;
  void NextStep(int labelNumber) override;
  void HideArrow() override;
  // Destroys the window and ends the application's message loop.
  void CloseMainForm() override;
  // The first line with text makes room for itself below the labels; the window keeps that size.
  void ShowProgress(const std::wstring& line) override;
  void ShowScriptProgress(const std::wstring& script, ULONGLONG startedAt, const std::wstring& lastLine) override;
  HWND ProgressLine() const { return Label5.Handle(); }

protected:
  void OnCreate() override;
  void OnLayOut() override;
  // Alt+F4 and the taskbar's Close: the window is the worker's to close, since ending the program would cut a
  // step short.
  bool OnCloseQuery() override { return false; }

private:
  void CreateControls();
  // Lays the window out for a client area in pixels at 96 DPI.
  void LayOutWindow(SIZE client, TFormPosition position);
  void FormCreate();
  void FormShow();
  bool DrawArrow(const DRAWITEMSTRUCT& item);
  void SetProgressText(const std::wstring& text);
  void RefreshScriptLine();

  HINSTANCE _instance = nullptr;
  TUniqueGdi _boldFont;
  std::array<bool, 4> _boldLabels{};
  size_t _arrowStep = 0;
  SIZE _clientSize{267, 89};
  TUniqueGdi _arrowBitmap;
  SIZE _arrowSize{};    // at 96 DPI
  SIZE _arrowPixels{};  // of the picture drawn for the window's DPI

  TUpdaterCommandLine _commandLine;
  std::unique_ptr<TFileLoggerHandler> _log;
  std::wstring _createError;
  bool _workerStarted = false;
  // The script whose line ScriptTimer keeps current.
  std::wstring _script;
  ULONGLONG _scriptStartedAt = 0;
  std::wstring _scriptLastLine;

public:
  // Components, in creation order: Button1 first, as its tab and z order.
  TButton Button1{*this, L"Button1", IDC_BUTTON1};
  std::array<TLabel, 4> Labels{TLabel{*this, L"Label1", IDC_LABEL1}, TLabel{*this, L"Label2", IDC_LABEL2},
                               TLabel{*this, L"Label3", IDC_LABEL3}, TLabel{*this, L"Label4", IDC_LABEL4}};
  TAnimate Animate1{*this, L"Animate1", IDC_VIDEO};
  TImage Image1{*this, L"Image1", IDC_ARROW_IMAGE};
  // The progress line of the running long step, below the labels; shown when it first has something to show.
  TLabel Label5{*this, L"Label5", IDC_PROGRESS_LINE};
  TTimer ScriptTimer{*this, L"ScriptTimer", 1000};
};

// The program body: one window, its message loop, exit code 0.
int RunUpdater(HINSTANCE instance, const std::vector<std::wstring>& args);
