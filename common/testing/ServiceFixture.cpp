#include "ServiceFixture.h"

#include <cwctype>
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

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + " failed: " + WideToUtf8(SystemErrorText(GetLastError())));
}

// Asks a stand-in service process to report stopped and end (see tools/standin-service).
bool AskToQuit(DWORD processId) {
  const std::wstring name = L"Global\\OtStandinServiceQuit-" + std::to_wstring(processId);
  TUniqueHandleNull quit(OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str()));
  return quit && SetEvent(quit.get());
}

constexpr DWORD kNameTurnTimeoutMs = 300000;

}  // namespace

std::wstring TStandinService::UnusedName() { return NewName() + L"-none"; }

TStandinService::TStandinService(const std::wstring& options) : _name(NewName()) { Install(options); }

TStandinService::TStandinService(const std::wstring& options, const std::wstring& name) : _name(name) {
  TakeTurn();
  try {
    Install(options);
  } catch (...) {
    ReleaseSemaphore(_nameTurn.get(), 1, nullptr);
    throw;
  }
}

TStandinService::TStandinService(TNotInstalled, const std::wstring& name) : _name(name) { TakeTurn(); }

void TStandinService::TakeTurn() {
  // Service names ignore letter case; semaphore names do not.
  std::wstring key = _name;
  for (wchar_t& c : key) c = static_cast<wchar_t>(towlower(c));
  const std::wstring turnName = L"Global\\OtTestServiceName-" + key;
  _nameTurn.reset(CreateSemaphoreW(nullptr, 1, 1, turnName.c_str()));
  if (!_nameTurn) Fail("CreateSemaphoreW");
  if (WaitForSingleObject(_nameTurn.get(), kNameTurnTimeoutMs) != WAIT_OBJECT_0) {
    _nameTurn.reset();
    throw std::runtime_error("service name " + WideToUtf8(_name) + " stayed in use by another test");
  }
  _manager.reset(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  _service.reset(_manager ? OpenServiceW(_manager.get(), _name.c_str(), SERVICE_ALL_ACCESS) : nullptr);
  Remove();  // left by a test that did not end
}

TStandinService::~TStandinService() {
  Remove();
  if (_nameTurn) ReleaseSemaphore(_nameTurn.get(), 1, nullptr);
}

void TStandinService::Install(const std::wstring& options) {
  if (!_manager) _manager.reset(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!_manager) Fail("OpenSCManagerW");
  std::wstring binaryPath = L"\"" + TestBinPath(L"StandinService.exe") + L"\"";
  if (!options.empty()) binaryPath += L" " + options;
  // A service of the same name deleted a moment ago stays marked for deletion while another process (a manager
  // polling it, say) still has it open: its handle closes soon.
  for (int attempt = 0; attempt < 500; ++attempt) {
    _service.reset(CreateServiceW(_manager.get(), _name.c_str(), _name.c_str(), SERVICE_ALL_ACCESS,
                                  SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                  binaryPath.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    if (_service || GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE) break;
    Sleep(20);
  }
  if (!_service) Fail("CreateServiceW " + WideToUtf8(_name));
}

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

void TStandinService::HoldProcess() {
  if (_process) return;
  DWORD pid = Status().dwProcessId;
  if (!pid) return;
  _process.reset(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid));
  if (_process) _processId = pid;
}

bool TStandinService::Start() {
  // Another test changing a start type holds the service database lock for a moment, and a start fails meanwhile.
  bool started = false;
  for (int attempt = 0; attempt < 500 && !started; ++attempt) {
    started = StartServiceW(_service.get(), 0, nullptr) != FALSE;
    if (!started && GetLastError() != ERROR_SERVICE_DATABASE_LOCKED) return false;
    if (!started) Sleep(20);
  }
  if (!started) return false;
  for (int i = 0; i < 200 && !_process; ++i) {
    HoldProcess();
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
  // A service that the program under test installed under a reserved name.
  if (!_service && _nameTurn && _manager)
    _service.reset(OpenServiceW(_manager.get(), _name.c_str(), SERVICE_ALL_ACCESS));
  if (!_service) return;
  HoldProcess();
  const DWORD state = Status().dwCurrentState;
  bool stopped = state == SERVICE_STOPPED;
  if (state == SERVICE_RUNNING) stopped = StopAndWaitStopped(15000);
  // Refusing to stop or staying pending: the stand-in reports stopped when asked to quit. Ending the process is
  // the last resort, as the service manager may then think it still runs.
  if (!stopped) stopped = _processId && AskToQuit(_processId) && WaitForState(SERVICE_STOPPED, 15000);
  if (!stopped && _process) TerminateProcess(_process.get(), 1);
  if (_process) WaitForSingleObject(_process.get(), 15000);
  DeleteService(_service.get());
  _service.reset();
  _process.reset();
  _processId = 0;
}
