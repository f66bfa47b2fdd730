// OtServiceCtl: service set-up for the demos, on the same helpers the programs use.
//   OtServiceCtl install NAME COMMAND-LINE [DISPLAY-NAME]   own-process, demand-start; replaces an existing one
//   OtServiceCtl start NAME                                 waits while start pending; 0 when running
//   OtServiceCtl stop NAME                                  waits while stop pending; 0 when stopped
//   OtServiceCtl remove NAME                                stops and deletes; 0 when gone (or never there)
//   OtServiceCtl status NAME                                prints the state code (-1 not installed)
#include <windows.h>

#include <cstdio>
#include <string>

#include "Errors.h"
#include "Handles.h"
#include "ServiceUtils.h"

namespace {

// A script's tool: long pauses while a service is pending, and no message box that would hold a script up.
const TServicePolicy kScriptPolicy{10000, nullptr};

int Fail(const wchar_t* what, const std::wstring& name) {
  DWORD error = GetLastError();
  std::fwprintf(stderr, L"%ls %ls: %ls (%lu)\n", what, name.c_str(), SystemErrorText(error).c_str(), error);
  return 1;
}

int NotReached(const wchar_t* state, const std::wstring& name) {
  std::fwprintf(stderr, L"%ls is not %ls (state %d)\n", name.c_str(), state, TServiceUtils::ServiceGetStatus(name));
  return 1;
}

int Remove(const std::wstring& name) {
  if (!TServiceUtils::IsServiceInstalled(name)) return 0;
  TServiceUtils::ServiceStop(name, {}, kScriptPolicy);
  TUniqueService manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  TUniqueService service(manager ? OpenServiceW(manager.get(), name.c_str(), DELETE) : nullptr);
  if (!service || !DeleteService(service.get())) return Fail(L"cannot remove", name);
  return 0;
}

int Install(const std::wstring& name, const std::wstring& commandLine, const std::wstring& displayName) {
  if (Remove(name)) return 1;
  TUniqueService manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
  if (!manager) return Fail(L"cannot open the service manager for", name);
  TUniqueService service(CreateServiceW(manager.get(), name.c_str(), displayName.c_str(), SERVICE_QUERY_STATUS,
                                        SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                        commandLine.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
  if (!service) return Fail(L"cannot install", name);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring verb = argc > 1 ? argv[1] : L"";
  const std::wstring name = argc > 2 ? argv[2] : L"";
  if (verb == L"install" && (argc == 4 || argc == 5)) return Install(name, argv[3], argc == 5 ? argv[4] : name);
  if (argc == 3) {
    if (verb == L"start") return TServiceUtils::ServiceStart(name, {}, kScriptPolicy) ? 0 : NotReached(L"running", name);
    if (verb == L"stop") return TServiceUtils::ServiceStop(name, {}, kScriptPolicy) ? 0 : NotReached(L"stopped", name);
    if (verb == L"remove") return Remove(name);
    if (verb == L"status") {
      int state = TServiceUtils::IsServiceInstalled(name) ? TServiceUtils::ServiceGetStatus(name) : SERVICE_NOT_INSTALLED;
      std::wprintf(L"%d\n", state);
      return 0;
    }
  }
  std::fwprintf(stderr, L"usage: OtServiceCtl install NAME COMMAND-LINE [DISPLAY-NAME] | start|stop|remove|status NAME\n");
  return 2;
}
