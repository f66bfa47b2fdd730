#pragma once
// Waits on the machine-wide event "Global\TarnholtEventStopSvcMgr"; when another program (the installer, say)
// sets it, ends the manager through a synchronous call into the interface thread, closing an open menu or message
// box on the way.
#include <string>

#include "Handles.h"
#include "WorkerThread.h"

class TStopWaitingThread : public TWorkerThread {
public:
  // Opens the event (creating it when no other manager has) and starts the thread that waits on it. False when the
  // event cannot be had: only this way of stopping the manager is lost then. Tests name an event of their own.
  static bool Create(const std::wstring& eventName = kEventName);

  static constexpr wchar_t kEventName[] = L"Global\\TarnholtEventStopSvcMgr";
  // Everyone may open the event to wait on it and to set it, and nothing more: SYNCHRONIZE and EVENT_MODIFY_STATE.
  // Administrators and SYSTEM have full access (EVENT_ALL_ACCESS), so an elevated installer may open it however
  // it likes: OpenEvent with full access, or CreateEvent on the existing name.
  static constexpr wchar_t kEventSecurity[] =
      L"D:P(A;;0x00100002;;;WD)(A;;0x001F0003;;;BA)(A;;0x001F0003;;;SY)";

protected:
  void Execute() override;

private:
  explicit TStopWaitingThread(TUniqueHandleNull event) : hEvent(std::move(event)) {}
  void CloseApp();

  TUniqueHandleNull hEvent;
};
