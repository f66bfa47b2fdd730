#pragma once
// A recorder of the programs' message boxes (ShowMessageBox): while it lives it takes every box of the process,
// from any thread, records what the box would have shown and gives Answer in place of the user.
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "Threads.h"

// What a message box would have shown.
struct TBox {
  HWND Owner;
  std::wstring Text, Caption;
  UINT Type;
};

class TBoxRecorder {
public:
  TBoxRecorder();
  ~TBoxRecorder();  // the system's boxes again
  TBoxRecorder(const TBoxRecorder&) = delete;
  TBoxRecorder& operator=(const TBoxRecorder&) = delete;

  std::vector<TBox> Boxes() const;
  std::vector<std::wstring> Texts() const;
  // The texts, one a line, for failure messages.
  std::string Joined() const;
  void Clear();

  // The button every box answers with.
  std::atomic<int> Answer{IDOK};

private:
  mutable TLock _lock;
  std::vector<TBox> _boxes;
};
