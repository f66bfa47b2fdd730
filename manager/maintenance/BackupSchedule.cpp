/*
 * Reads, registers and removes the daily backup task through the Task Scheduler's COM interfaces,
 * and builds that task's XML definition. Each public entry point opens COM for its own duration
 * with TComScope, connects a fresh service with ConnectedService and looks the task folder up with
 * FolderOrNone, where an absent folder counts as no task rather than an error. Every other
 * scheduler failure goes through Check and becomes a TError that carries the HRESULT. The text
 * helpers (ParseBackupTime, BackupStartBoundary, BackupTaskXml) use no COM, so the definition can
 * be built and checked without a scheduler.
 */
#include "maintenance/BackupSchedule.h"

#include <oleauto.h>
#include <taskschd.h>

#include <cwchar>
#include <cwctype>
#include <utility>

#include "Errors.h"
#include "Handles.h"

namespace {

// COM on this thread while the object lives; a thread already in another apartment keeps it.
struct TComScope {
  // S_FALSE from a thread that is already apartment-threaded still counts as success and is
  // balanced by the destructor; a thread in another apartment gets a failure here, so nothing is
  // uninitialised.
  HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ~TComScope() {
    if (SUCCEEDED(result)) CoUninitialize();
  }
};

// A BSTR that frees itself.
class TBstr {
public:
  TBstr() = default;
  explicit TBstr(const std::wstring& text) : _value(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  TBstr(const TBstr&) = delete;
  TBstr& operator=(const TBstr&) = delete;
  ~TBstr() { SysFreeString(_value); }
  BSTR get() const { return _value; }
  // The old string is freed before its address goes out as an out-parameter, so filling the same
  // TBstr twice leaks nothing.
  BSTR* put() {
    SysFreeString(std::exchange(_value, nullptr));
    return &_value;
  }
  std::wstring Text() const { return _value ? std::wstring(_value, SysStringLen(_value)) : std::wstring(); }

private:
  BSTR _value = nullptr;
};

// A VARIANT holding text, or empty.
struct TVariant {
  VARIANT value;
  TVariant() { VariantInit(&value); }
  explicit TVariant(const std::wstring& text) : TVariant() {
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  }
  TVariant(const TVariant&) = delete;
  TVariant& operator=(const TVariant&) = delete;
  ~TVariant() { VariantClear(&value); }
};

// The TError carries the API name and the HRESULT as its code, which callers of the public
// functions receive.
void Check(HRESULT result, const wchar_t* api) {
  if (FAILED(result))
    throw TError(std::wstring(L"The Task Scheduler refused ") + api + L": " + SystemErrorText(static_cast<DWORD>(result)),
                 api, static_cast<DWORD>(result));
}

// A missing folder and a missing task can come back as either code; both mean "not there" rather
// than a failure.
bool NotFound(HRESULT result) {
  return result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || result == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
}

TComPtr<ITaskService> ConnectedService() {
  TComPtr<ITaskService> service;
  Check(CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService, service.put_void()),
        L"CoCreateInstance(TaskScheduler)");
  // Connect is given four empty VARIANTs, so no server, user, domain or password is passed.
  TVariant none;
  Check(service->Connect(none.value, none.value, none.value, none.value), L"ITaskService::Connect");
  return service;
}

// The folder, or nothing when it is not there.
TComPtr<ITaskFolder> FolderOrNone(ITaskService& service, const std::wstring& path) {
  TComPtr<ITaskFolder> folder;
  HRESULT result = service.GetFolder(TBstr(path).get(), folder.put());
  // An empty pointer lets the callers treat a missing folder as "no schedule" or "create it".
  if (NotFound(result)) return {};
  Check(result, L"ITaskService::GetFolder");
  return folder;
}

// Only element text is built from this, so apostrophes stay as they are. For example, a path
// containing "a&b" becomes "a&amp;b", and the quotes put around the command become &quot;.
std::wstring XmlEscaped(const std::wstring& text) {
  std::wstring escaped;
  for (wchar_t c : text) {
    switch (c) {
      case L'&': escaped += L"&amp;"; break;
      case L'<': escaped += L"&lt;"; break;
      case L'>': escaped += L"&gt;"; break;
      case L'"': escaped += L"&quot;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::wstring TwoDigits(int value) {
  wchar_t text[8];
  // For example, 7 gives "07"; the buffer holds any int the callers pass.
  swprintf(text, 8, L"%02d", value);
  return text;
}

// The first trigger's start time (hh:mm of "yyyy-mm-ddThh:mm:ss") and the count after the first action's /keep.
void ReadDefinition(IRegisteredTask& task, TBackupSchedule& schedule) {
  TComPtr<ITaskDefinition> definition;
  TComPtr<ITriggerCollection> triggers;
  TComPtr<ITrigger> trigger;
  TComPtr<IActionCollection> actions;
  TComPtr<IAction> action;
  TComPtr<IExecAction> exec;
  TBstr start, arguments;
  // Any interface in the chain that fails leaves the schedule untouched, with Read still false, so
  // the dialog falls back to its defaults.
  if (FAILED(task.get_Definition(definition.put())) || FAILED(definition->get_Triggers(triggers.put())) ||
      FAILED(triggers->get_Item(1, trigger.put())) || FAILED(trigger->get_StartBoundary(start.put())) ||
      FAILED(definition->get_Actions(actions.put())) || FAILED(actions->get_Item(1, action.put())) ||
      FAILED(action->QueryInterface(IID_IExecAction, exec.put_void())) || FAILED(exec->get_Arguments(arguments.put())))
    return;
  std::wstring boundary = start.Text();
  size_t t = boundary.find(L'T');
  int hour = 0, minute = 0;
  // For example, "yyyy-mm-ddT02:30:00" gives "02:30" after the 'T', and ParseBackupTime turns that
  // into 2 and 30. The seconds are ignored.
  if (t == std::wstring::npos || !ParseBackupTime(boundary.substr(t + 1, 5), hour, minute)) return;
  std::wstring args = arguments.Text();
  // The last "/keep " is taken, and the +6 below skips exactly those six characters. For example,
  // "... /keep 7" reads as 7, and a count outside the allowed range discards the whole reading.
  size_t keepAt = args.rfind(L"/keep ");
  if (keepAt == std::wstring::npos) return;
  wchar_t* end = nullptr;
  long keep = std::wcstol(args.c_str() + keepAt + 6, &end, 10);
  if (!IsValidBackupKeep(static_cast<int>(keep))) return;
  schedule.Hour = hour;
  schedule.Minute = minute;
  schedule.Keep = static_cast<int>(keep);
  schedule.Read = true;
}

}  // namespace

bool ParseBackupTime(const std::wstring& text, int& hour, int& minute) {
  size_t first = text.find_first_not_of(L' ');
  size_t last = text.find_last_not_of(L' ');
  if (first == std::wstring::npos) return false;
  // For example, " 7:05 " trims to "7:05": the colon is at 1 and the size is 4 = 1+3, which gives
  // 7 and 5. "7:5" fails the size test, "123:45" has its colon past 2, and "24:00" fails the range
  // check below.
  std::wstring time = text.substr(first, last - first + 1);
  size_t colon = time.find(L':');
  if (colon == std::wstring::npos || colon == 0 || colon > 2 || time.size() != colon + 3) return false;
  for (size_t i = 0; i < time.size(); ++i)
    if (i != colon && !std::iswdigit(time[i])) return false;
  int h = std::stoi(time.substr(0, colon)), m = std::stoi(time.substr(colon + 1));
  if (h > 23 || m > 59) return false;
  hour = h;
  minute = m;
  return true;
}

std::wstring BackupTimeText(int hour, int minute) { return TwoDigits(hour) + L":" + TwoDigits(minute); }

bool IsValidBackupKeep(int keep) { return keep >= kBackupKeepMin && keep <= kBackupKeepMax; }

std::wstring BackupStartBoundary(const SYSTEMTIME& now, int hour, int minute) {
  SYSTEMTIME day = now;
  // Minutes since midnight are compared and seconds are ignored. For example, at 14:30 with a time
  // of 02:00, 870 >= 120 picks tomorrow. An equal time (now 02:00, time 02:00) also picks
  // tomorrow.
  if (now.wHour * 60 + now.wMinute >= hour * 60 + minute) {
    // Tomorrow: one day on in file-time units, which carries across months and years.
    FILETIME time{};
    SystemTimeToFileTime(&now, &time);
    ULARGE_INTEGER ticks{{time.dwLowDateTime, time.dwHighDateTime}};
    // One day is 86,400 seconds of 10,000,000 hundred-nanosecond ticks each. Adding it to the 31st
    // of a month's last day yields the 1st of the next month.
    ticks.QuadPart += 24ULL * 60 * 60 * 10000000;
    time = {ticks.LowPart, ticks.HighPart};
    FileTimeToSystemTime(&time, &day);
  }
  return std::to_wstring(day.wYear) + L"-" + TwoDigits(day.wMonth) + L"-" + TwoDigits(day.wDay) + L"T" +
         TwoDigits(hour) + L":" + TwoDigits(minute) + L":00";
}

std::wstring BackupTaskArguments(const std::wstring& backupFolder, int keep) {
  std::wstring folder = backupFolder;
  while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  return ScheduledBackupArguments(folder, keep);
}

std::wstring BackupTaskXml(const std::wstring& executable, const std::wstring& backupFolder, int hour, int minute,
                           int keep, const SYSTEMTIME& now) {
  // The time, the count and the paths are the only parts that vary. ReadDefinition later finds the
  // time in StartBoundary and the count after "/keep " in Arguments.
  return L"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
         L"<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\r\n"
         L"  <RegistrationInfo>\r\n"
         L"    <Description>Backs up the Ostrel database every day and keeps the newest backups.</Description>\r\n"
         L"  </RegistrationInfo>\r\n"
         L"  <Triggers>\r\n"
         L"    <CalendarTrigger>\r\n"
         L"      <StartBoundary>" + BackupStartBoundary(now, hour, minute) + L"</StartBoundary>\r\n"
         L"      <Enabled>true</Enabled>\r\n"
         L"      <ScheduleByDay>\r\n"
         L"        <DaysInterval>1</DaysInterval>\r\n"
         L"      </ScheduleByDay>\r\n"
         L"    </CalendarTrigger>\r\n"
         L"  </Triggers>\r\n"
         L"  <Principals>\r\n"
         L"    <Principal id=\"Author\">\r\n"
         L"      <UserId>S-1-5-18</UserId>\r\n"
         L"      <RunLevel>HighestAvailable</RunLevel>\r\n"
         L"    </Principal>\r\n"
         L"  </Principals>\r\n"
         L"  <Settings>\r\n"
         // A backup still running when the next one is due is left to finish; the later one is dropped.
         L"    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\r\n"
         L"    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\r\n"
         L"    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\r\n"
         // A run missed while the machine was off happens when it is back.
         L"    <StartWhenAvailable>true</StartWhenAvailable>\r\n"
         // Never cut off: a backup killed half way would leave the server stopped.
         L"    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>\r\n"
         L"    <Enabled>true</Enabled>\r\n"
         L"  </Settings>\r\n"
         L"  <Actions Context=\"Author\">\r\n"
         L"    <Exec>\r\n"
         L"      <Command>" + XmlEscaped(L"\"" + executable + L"\"") + L"</Command>\r\n"
         L"      <Arguments>" + XmlEscaped(BackupTaskArguments(backupFolder, keep)) + L"</Arguments>\r\n"
         L"    </Exec>\r\n"
         L"  </Actions>\r\n"
         L"</Task>\r\n";
}

TBackupSchedule ReadBackupSchedule(const std::wstring& taskFolder) {
  TComScope com;
  TBackupSchedule schedule;
  TComPtr<ITaskService> service = ConnectedService();
  TComPtr<ITaskFolder> folder = FolderOrNone(*service.get(), taskFolder);
  if (!folder) return schedule;
  TComPtr<IRegisteredTask> task;
  HRESULT result = folder->GetTask(TBstr(kBackupTaskName).get(), task.put());
  if (NotFound(result)) return schedule;
  Check(result, L"ITaskFolder::GetTask");
  // The task existing is what makes the schedule enabled, even when its definition cannot be read
  // (Read then stays false).
  schedule.Enabled = true;
  ReadDefinition(*task.get(), schedule);
  DATE next = 0;
  SYSTEMTIME time{};
  // No next run (the task disabled, or a scheduler that does not say) reads as none.
  if (SUCCEEDED(task->get_NextRunTime(&next)) && next > 0 && VariantTimeToSystemTime(next, &time)) schedule.NextRun = time;
  return schedule;
}

void RegisterBackupSchedule(const std::wstring& executable, const std::wstring& backupFolder, int hour, int minute,
                            int keep, const std::wstring& taskFolder) {
  TComScope com;
  TComPtr<ITaskService> service = ConnectedService();
  TComPtr<ITaskFolder> folder = FolderOrNone(*service.get(), taskFolder);
  // When the task folder is missing it is created under the root, with the path given to
  // CreateFolder as it stands.
  if (!folder) {
    TComPtr<ITaskFolder> root;
    Check(service->GetFolder(TBstr(L"\\").get(), root.put()), L"ITaskService::GetFolder");
    TVariant inherit;  // the folder takes its security from its parent
    Check(root->CreateFolder(TBstr(taskFolder).get(), inherit.value, folder.put()), L"ITaskFolder::CreateFolder");
  }
  SYSTEMTIME now{};
  // The start boundary is computed from the moment of registering, so the first run is the next
  // occurrence of the chosen time.
  GetLocalTime(&now);
  TVariant system(L"S-1-5-18"), none;
  TComPtr<IRegisteredTask> task;
  // TASK_CREATE_OR_UPDATE replaces a task of the same name. The principal is the account of the
  // SID given with the service-account logon type, so no password is passed.
  Check(folder->RegisterTask(TBstr(kBackupTaskName).get(),
                             TBstr(BackupTaskXml(executable, backupFolder, hour, minute, keep, now)).get(),
                             TASK_CREATE_OR_UPDATE, system.value, none.value, TASK_LOGON_SERVICE_ACCOUNT, none.value,
                             task.put()),
        L"ITaskFolder::RegisterTask");
}

void RemoveBackupSchedule(const std::wstring& taskFolder) {
  TComScope com;
  TComPtr<ITaskService> service = ConnectedService();
  TComPtr<ITaskFolder> folder = FolderOrNone(*service.get(), taskFolder);
  if (!folder) return;
  HRESULT result = folder->DeleteTask(TBstr(kBackupTaskName).get(), 0);
  // A task that is already gone is not an error; any other failure raises before the folder is
  // touched.
  if (!NotFound(result)) Check(result, L"ITaskFolder::DeleteTask");
  // Another task of ours in the folder keeps it.
  TComPtr<ITaskFolder> root;
  // The result of removing the folder is ignored: it fails while the folder still holds other
  // tasks, and that is the intended outcome.
  if (SUCCEEDED(service->GetFolder(TBstr(L"\\").get(), root.put())))
    root->DeleteFolder(TBstr(taskFolder).get(), 0);
}
