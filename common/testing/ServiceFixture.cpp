#include "ServiceFixture.h"

#include <stdexcept>

#include "Errors.h"
#include "TestSupport.h"
#include "TextEncoding.h"

namespace {

// Unique across the test programs that run at the same time in one prefix: process id, counter, tick.
std::wstring NewName() {
  static LONG counter = 0;
  return L"OtTest-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(InterlockedIncrement(&counter)) + L"-" + std::to_wstring(GetTickCount() % 100000);
}

[[noreturn]] void Fail(const char* what) {
  throw std::runtime_error(std::string(what) + " failed: " + WideToUtf8(SystemErrorText(GetLastError())));
}

}  // namespace

std::wstring TStandinService::UnusedName() { return NewName() + L"-none"; }

TStandinService::TStandinService(const std::wstring& options) : _name(NewName()) {
  _manager.reset(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!_manager) Fail("OpenSCManagerW");
  std::wstring binaryPath = L"\"" + TestBinPath(L"StandinService.exe") + L"\"";
  if (!options.empty()) binaryPath += L" " + options;
  _service.reset(CreateServiceW(_manager.get(), _name.c_str(), _name.c_str(), SERVICE_ALL_ACCESS,
                                SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                binaryPath.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
  if (!_service) Fail("CreateServiceW");
}

TStandinService::~TStandinService() { Remove(); }

SERVICE_STATUS_PROCESS TStandinService::Status() const {
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  if (!QueryServiceStatusEx(_service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status,
                            &needed))
    status = {};
  return status;
}

DWORD TStandinService::StartType() const {
  DWORD needed = 0;
  QueryServiceConfigW(_service.get(), nullptr, 0, &needed);
  std::string buffer(needed ? needed : 1, '\0');
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  if (!needed || !QueryServiceConfigW(_service.get(), config, needed, &needed)) Fail("QueryServiceConfigW");
  return config->dwStartType;
}

bool TStandinService::Start() {
  if (!StartServiceW(_service.get(), 0, nullptr)) return false;
  // Hold the process from the start, so the destructor can wait for it whatever the service does later.
  for (int i = 0; i < 200 && !_process; ++i) {
    DWORD pid = Status().dwProcessId;
    if (pid) _process.reset(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid));
    if (!_process) Sleep(10);
  }
  return true;
}

bool TStandinService::WaitForState(DWORD state, DWORD timeoutMs) {
  DWORD started = GetTickCount();
  for (;;) {
    if (Status().dwCurrentState == state) return true;
    if (GetTickCount() - started >= timeoutMs) return false;
    Sleep(20);
  }
}

bool TStandinService::StartAndWaitRunning(DWORD timeoutMs) {
  return Start() && WaitForState(SERVICE_RUNNING, timeoutMs);
}

bool TStandinService::StopAndWaitStopped(DWORD timeoutMs) {
  SERVICE_STATUS status{};
  if (!ControlService(_service.get(), SERVICE_CONTROL_STOP, &status) && GetLastError() != ERROR_SERVICE_NOT_ACTIVE)
    return false;
  return WaitForState(SERVICE_STOPPED, timeoutMs);
}

void TStandinService::Remove() noexcept {
  if (!_service) return;
  SERVICE_STATUS_PROCESS status = Status();
  if (!_process && status.dwProcessId)
    _process.reset(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, status.dwProcessId));
  if (status.dwCurrentState != SERVICE_STOPPED && !StopAndWaitStopped(15000) && _process)
    TerminateProcess(_process.get(), 1);  // a service that refuses to stop, or hangs pending
  if (_process) WaitForSingleObject(_process.get(), 15000);
  DeleteService(_service.get());
  _service.reset();
}
