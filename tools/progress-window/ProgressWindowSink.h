#pragma once
// The Updater's way of showing a long step's progress, for the benchmarks that run the archive and the conversion
// with it and without it: a TStepMeter whose lines go, by a synchronous cross-thread call as the worker's do, to a
// visible window on an interface thread of its own. Needs a display.
#include <windows.h>

#include <cstdint>
#include <string>
#include <thread>

#include "upgrade/StepProgress.h"

class TProgressWindowSink {
public:
  TProgressWindowSink();
  ~TProgressWindowSink();
  TProgressWindowSink(const TProgressWindowSink&) = delete;
  TProgressWindowSink& operator=(const TProgressWindowSink&) = delete;

  // Shows a line on the window and returns once the window has taken it.
  void Show(const std::wstring& line);
  TStepMeter::TShow Shower() {
    return [this](const std::wstring& line) { Show(line); };
  }

private:
  void Run();
  HANDLE _ready = nullptr;
  HWND _line = nullptr;
  DWORD _threadId = 0;
  std::thread _thread;
};
