#include "app/StopWaitingThread.h"

#include <windows.h>
#include <sddl.h>

#include <memory>
#include <thread>

#include "Application.h"

void TStopWaitingThread::Create() {
  std::thread([thread = std::unique_ptr<TStopWaitingThread>(new TStopWaitingThread)] {
    try {
      thread->Execute();
    } catch (...) {
      // Only this way of stopping the manager is lost; the manager keeps working.
    }
  }).detach();
}

void TStopWaitingThread::Execute() {
  // Not the NULL DACL a first thought suggests: that would let any account change the event's security or take it
  // over. Any account may still wait on the event and set it, so every manager on the machine can be ended.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kEventSecurity, SDDL_REVISION_1, &descriptor, nullptr)) return;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  // Asking only for the rights the DACL grants lets a second manager open the event another one created.
  hEvent.reset(CreateEventExW(&attributes, kEventName, CREATE_EVENT_MANUAL_RESET, SYNCHRONIZE | EVENT_MODIFY_STATE));
  LocalFree(descriptor);
  if (!hEvent) return;
  WaitForSingleObject(hEvent.get(), INFINITE);
  hEvent.reset();
  Application().Synchronize([this] { CloseApp(); });
}

void TStopWaitingThread::CloseApp() { Application().Terminate(); }
