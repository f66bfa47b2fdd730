#include "app/StopWaitingThread.h"

#include <windows.h>
#include <sddl.h>

#include <memory>

#include "Application.h"

bool TStopWaitingThread::Create(const std::wstring& eventName) {
  // Not the NULL DACL a first thought suggests: that would let any account change the event's security or take it
  // over. Any account may still wait on the event and set it, so every manager on the machine can be ended.
  TUniqueLocal<void> descriptor;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kEventSecurity, SDDL_REVISION_1, descriptor.put(), nullptr))
    return false;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
  // Asking only for the rights the DACL grants lets a second manager open the event another one created.
  TUniqueHandleNull event(
      CreateEventExW(&attributes, eventName.c_str(), CREATE_EVENT_MANUAL_RESET, SYNCHRONIZE | EVENT_MODIFY_STATE));
  if (!event) return false;
  try {
    Start(std::unique_ptr<TWorkerThread>(new TStopWaitingThread(std::move(event))));
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

void TStopWaitingThread::Execute() {
  HANDLE waits[] = {hEvent.get(), StopEvent()};
  DWORD woken = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  hEvent.reset();
  if (woken == WAIT_OBJECT_0) Synchronize([this] { CloseApp(); });
}

void TStopWaitingThread::CloseApp() { Application().Terminate(); }
