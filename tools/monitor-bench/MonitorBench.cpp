// MonitorBench.exe opens | idle SECONDS: the cost of the manager's status monitor.
//   opens  Service-manager opens per poll: PollServices on two installed stand-in services, with OpenSCManagerW
//          counted through this program's import table.
//   idle   Runs OtManager.exe (beside this program, hidden with /background) watching the stand-in "Tomcat9" and
//          "pgsql" for SECONDS plus 10 s of start-up and margin, then ends it. Wine answers GetProcessTimes for the
//          calling process only, so tools/bench/monitor.sh reads the manager's processor time meanwhile.
// Prints figures only; it never fails on them.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "Handles.h"
#include "ServiceFixture.h"
#include "TestSupport.h"
#include "localisation/Language.h"
#include "model/CheckInterval.h"
#include "model/ManagerModel.h"

namespace {

using TOpenManager = SC_HANDLE(WINAPI*)(LPCWSTR, LPCWSTR, DWORD);
TOpenManager realOpenManager = nullptr;
std::atomic<int> managerOpens{0};

SC_HANDLE WINAPI CountingOpenManager(LPCWSTR machine, LPCWSTR database, DWORD access) {
  ++managerOpens;
  return realOpenManager(machine, database, access);
}

// Points this program's import of `function` from `dll` at `replacement`; gives the original, or null when the
// program does not import it.
void* ReplaceImport(const char* dll, const char* function, void* replacement) {
  auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); entry->Name; ++entry) {
    if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), dll) != 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
      DWORD protection = 0;
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection);
      void* original = reinterpret_cast<void*>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
      return original;
    }
  }
  return nullptr;
}

void OpensPerPoll() {
  realOpenManager = reinterpret_cast<TOpenManager>(
      ReplaceImport("advapi32.dll", "OpenSCManagerW", reinterpret_cast<void*>(&CountingOpenManager)));
  if (!realOpenManager) {
    std::printf("monitor: OpenSCManagerW is not imported by name; opens not counted\n");
    return;
  }
  TStandinService server, database;
  server.StartAndWaitRunning();
  TServiceNames names{server.Name(), database.Name()};
  TManagerModel model(TestExeDir());
  const int polls = 100;
  managerOpens = 0;
  DWORD started = GetTickCount();
  for (int i = 0; i < polls; ++i) PollServices(model.ServiceStates, model.PrevServiceStates, i == 0, names);
  DWORD elapsed = GetTickCount() - started;
  std::printf("monitor: service-manager opens per poll (both services installed): %.2f\n",
              static_cast<double>(managerOpens) / polls);
  std::printf("monitor: one poll takes %.2f ms of wall time (states %d and %d)\n", static_cast<double>(elapsed) / polls,
              model.ServiceStates[0].load(), model.ServiceStates[1].load());
}

void IdleManager(int idleSeconds) {
  LoadBuiltInStrings();
  int interval = ReadCheckInterval();
  TStandinService server(L"", kManagedServiceNames[0]), database(L"", kManagedServiceNames[1]);
  server.StartAndWaitRunning();
  database.StartAndWaitRunning();

  std::wstring commandLine = L"\"" + TestBinPath(L"OtManager.exe") + L"\" /background";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    std::printf("monitor: OtManager.exe could not be started (error %lu)\n", GetLastError());
    return;
  }
  TUniqueHandleNull process(info.hProcess), thread(info.hThread);
  std::printf("monitor: OtManager.exe runs, poll interval %d ms + 150 ms\n", interval);
  std::fflush(stdout);
  WaitForSingleObject(process.get(), static_cast<DWORD>(idleSeconds + 10) * 1000);
  bool running = WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
  TerminateProcess(process.get(), 0);
  WaitForSingleObject(process.get(), 5000);
  if (!running) std::printf("monitor: OtManager.exe ended early (another manager runs?)\n");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring mode = argc > 1 ? argv[1] : L"";
  try {
    if (mode == L"opens") {
      OpensPerPoll();
    } else if (mode == L"idle" && argc > 2 && _wtoi(argv[2]) > 0) {
      IdleManager(_wtoi(argv[2]));
    } else {
      std::printf("usage: MonitorBench.exe opens | idle SECONDS\n");
      return 2;
    }
  } catch (const std::exception& error) {
    std::printf("monitor: %s\n", error.what());
    return 1;
  }
  return 0;
}
