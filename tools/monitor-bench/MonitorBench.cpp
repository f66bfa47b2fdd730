// MonitorBench.exe opens | idle SECONDS: the cost of the manager's status monitor.
//   opens  Service-manager opens per poll: PollServices on two installed stand-in services, with OpenSCManagerW
//          counted through this program's import table.
//   idle   Runs OtManager.exe (beside this program, hidden with /background) watching the stand-in "Tomcat9" and
//          "pgsql" for SECONDS plus 10 s of start-up and margin, then ends it, with a stand-in web server on the
//          server's HTTP port (8081: no server.xml lies beside the build), so the manager's check whether the
//          server answers runs at every poll. Wine answers GetProcessTimes for the calling process only, so
//          tools/bench/monitor.sh reads the manager's processor time meanwhile.
//   details  The Server Details window with an hour of samples (720, one every 5 s): the time of a redraw of
//          both plots on the screen, and of drawing one plot alone into a bitmap.
// Prints figures only; it never fails on them.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "Application.h"
#include "Handles.h"
#include "StandinHttp.h"
#include "app/ServerDetailsForm.h"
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
  std::unique_ptr<TStandinHttpServer> web;
  try {
    web = std::make_unique<TStandinHttpServer>(THttpStandinMode::Answer, 8081);
  } catch (const std::exception&) {
    std::printf("monitor: port 8081 is taken: the answering check runs against another program\n");
  }
  std::printf("monitor: OtManager.exe runs, poll interval %d ms + 150 ms\n", interval);
  std::fflush(stdout);
  WaitForSingleObject(process.get(), static_cast<DWORD>(idleSeconds + 10) * 1000);
  bool running = WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
  TerminateProcess(process.get(), 0);
  WaitForSingleObject(process.get(), 5000);
  if (!running) std::printf("monitor: OtManager.exe ended early (another manager runs?)\n");
  if (web) std::printf("monitor: the manager asked the server %d times whether it answers\n", web->Requests());
}

void DetailsRedraw() {
  Application().Initialize();
  LoadBuiltInStrings();
  TManagerModel model(TestExeDir());
  model.ServiceStates[0] = SERVICE_RUNNING;
  TServerHealthView view;
  view.ProcessId = GetCurrentProcessId();
  model.Health.SetView(view);
  const ULONGLONG now = GetTickCount64() + 3600 * 1000;
  for (int i = 719; i >= 0; --i) {
    TProcessSample sample;
    sample.Tick = now - static_cast<ULONGLONG>(i) * 5000;
    sample.PrivateBytes = (300ull + static_cast<ULONGLONG>((i * 37) % 200)) * 1024 * 1024;
    sample.ProcessorShare = ((i * 13) % 100) / 100.0;
    model.Health.AddSample(sample);
  }
  TServerDetailsForm form(GetModuleHandleW(nullptr), nullptr, model);
  form.Show();
  Application().ProcessMessages();
  const int redraws = 200;
  LARGE_INTEGER frequency{}, started{}, ended{};
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&started);
  for (int i = 0; i < redraws; ++i) {
    form.RefreshDetails();
    UpdateWindow(form.Handle());
    RedrawWindow(form.MemoryPlot.Handle(), nullptr, nullptr, RDW_UPDATENOW);
    RedrawWindow(form.ProcessorPlot.Handle(), nullptr, nullptr, RDW_UPDATENOW);
  }
  QueryPerformanceCounter(&ended);
  const double perRedraw = (ended.QuadPart - started.QuadPart) * 1000.0 / frequency.QuadPart / redraws;
  std::printf("monitor: Server Details redraws both plots of %zu samples in %.2f ms\n", form.PlottedSamples().size(),
              perRedraw);

  TUniqueDc dc(CreateCompatibleDC(nullptr));
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 400, -100, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  TUniqueGdi bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  HGDIOBJ old = SelectObject(dc.get(), bitmap.get());
  const std::deque<TProcessSample> samples = model.Health.Samples();
  QueryPerformanceCounter(&started);
  for (int i = 0; i < redraws; ++i) DrawSamplePlot(dc.get(), RECT{0, 0, 400, 100}, samples, TPlotKind::Memory, nullptr);
  GdiFlush();
  QueryPerformanceCounter(&ended);
  SelectObject(dc.get(), old);
  std::printf("monitor: one plot of an hour drawn into a bitmap in %.2f ms\n",
              (ended.QuadPart - started.QuadPart) * 1000.0 / frequency.QuadPart / redraws);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring mode = argc > 1 ? argv[1] : L"";
  try {
    if (mode == L"opens") {
      OpensPerPoll();
    } else if (mode == L"details") {
      DetailsRedraw();
    } else if (mode == L"idle" && argc > 2 && _wtoi(argv[2]) > 0) {
      IdleManager(_wtoi(argv[2]));
    } else {
      std::printf("usage: MonitorBench.exe opens | idle SECONDS | details\n");
      return 2;
    }
  } catch (const std::exception& error) {
    std::printf("monitor: %s\n", error.what());
    return 1;
  }
  return 0;
}
