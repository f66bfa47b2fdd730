#pragma once
// Waits on the machine-wide event "Global\TarnholtEventStopSvcMgr"; when another program (the installer, say)
// sets it, ends the manager through a synchronous call into the interface thread.
#include "Handles.h"

class TStopWaitingThread {
public:
  // Starts the thread at once; it frees itself when its body returns.
  static void Create();

  static constexpr wchar_t kEventName[] = L"Global\\TarnholtEventStopSvcMgr";
  // Everyone may open the event to wait on it and to set it, and nothing more: SYNCHRONIZE and EVENT_MODIFY_STATE.
  static constexpr wchar_t kEventSecurity[] = L"D:P(A;;0x00100002;;;WD)";

private:
  TStopWaitingThread() = default;
  void Execute();
  void CloseApp();

  TUniqueHandleNull hEvent;
};
