#pragma once
// The Updater's only window, "Uninstall previous version progress": four step labels, an arrow pointing at the
// running step, a busy animation and a hidden button. It takes no input and has no close box; the worker closes it.
#include <windows.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Handles.h"
#include "upgrade/Logger.h"
#include "upgrade/UpgradePlan.h"
#include "upgrade/WorkingThread.h"

class TMainForm : public TWorkerHost {
public:
  TMainForm() = default;
  ~TMainForm() override;
  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;

  // Creates the window (hidden) for a command line; FormCreate runs inside. False when the window or the log could
  // not be made: no step may run then, and CreateError says why.
  bool Create(HINSTANCE instance, const std::vector<std::wstring>& args);
  // Shows the window and runs FormShow, which starts the worker.
  void Show(int showCommand);
  // Waits up to timeoutMs for the worker to end after the window has closed.
  void WaitForWorker(DWORD timeoutMs);

  HWND Handle() const { return _handle.load(); }
  HWND Label(int number) const { return _labels[static_cast<size_t>(number - 1)]; }
  HWND ArrowImage() const { return _arrowImage; }
  HWND Video() const { return _video; }
  HWND Button1() const { return _button1; }
  const std::wstring& CreateError() const { return _createError; }

  std::wstring DestDir;
  std::wstring SourceDir;
  bool IsPostgresInstallation = false;
  bool EnableFastPostgresUpdate = false;

  // Worker callbacks (interface thread).
  void Synchronize(const std::function<void()>& call) override;
  void NextStep(int labelNumber) override;
  void HideArrow() override;
  void CloseMainForm() override;

private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void CreateControls();
  void FormCreate();
  void FormShow();
  void Button1Click();
  void DrawArrow(const DRAWITEMSTRUCT& item);

  HINSTANCE _instance = nullptr;
  std::atomic<HWND> _handle = nullptr;  // read by the worker's Synchronize
  HWND _button1 = nullptr;
  std::array<HWND, 4> _labels{};
  HWND _video = nullptr;
  HWND _arrowImage = nullptr;
  TUniqueGdi _font;
  TUniqueGdi _boldFont;
  TUniqueGdi _arrowBitmap;
  SIZE _arrowSize{};

  TUpdaterCommandLine _commandLine;
  std::unique_ptr<TFileLoggerHandler> _log;
  std::unique_ptr<TWorkingThread> _worker;
  TUniqueHandleNull _workerThread;
  std::wstring _createError;
  bool _created = false;  // WM_CREATE succeeded
};

// The program body: one window, its message loop, exit code 0.
int RunUpdater(HINSTANCE instance, const std::vector<std::wstring>& args);

// Processes the messages waiting for the calling thread, so the window repaints before long work goes on.
void ProcessMessages();
