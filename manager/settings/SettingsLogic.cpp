#include "settings/SettingsLogic.h"

#include "Application.h"
#include "Errors.h"
#include "FileUtils.h"
#include "Handles.h"
#include "Registry.h"
#include "ServiceUtils.h"
#include "TextEncoding.h"
#include "WinUtils.h"
#include "localisation/Language.h"
#include "localisation/ResourceStrings.h"
#include "localisation/TextFormat.h"
#include "model/CheckInterval.h"
#include "settings/DebugLogging.h"
#include "settings/JavaRuntime.h"
#include "settings/ServiceRecovery.h"

namespace {

constexpr wchar_t kLanguageKey[] = L"res_manager_language_regkey";
constexpr wchar_t kLanguageFallback[] = L"SOFTWARE\\Dravik software\\ServiceManager\\Language";
constexpr int kMinJavaMemory = 64;

std::string FileBytes(const std::wstring& fileName) {
  TUniqueFile file(CreateFileW(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr));
  if (!file) return {};
  std::string bytes;
  char buffer[16384];
  DWORD read = 0;
  while (ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) bytes.append(buffer, read);
  return bytes;
}

// Runs one guarded load step: whatever it raises leaves the state as the step found it.
template <typename TStep>
void Guarded(TStep step) {
  try {
    step();
  } catch (const std::exception&) {
  }
}

void LoadService(const std::wstring& name, bool& installed, bool& autostart) {
  installed = TServiceUtils::IsServiceInstalled(name);
  if (installed) autostart = TServiceUtils::ServiceGetStartType(name) == SERVICE_AUTO_START;
}

// Step 5 and 6 of the save: the start type of a service installed at load whose box changed. A change the
// service manager refuses, or a service gone meanwhile, is a failure.
bool SaveStartType(const std::wstring& name, bool installed, bool loaded, bool checked) {
  if (!installed || checked == loaded) return true;
  return TServiceUtils::ServiceSetStartType(name, checked ? SERVICE_AUTO_START : SERVICE_DEMAND_START);
}

}  // namespace

TSettingsPlaces TSettingsPlaces::Resolved() const {
  TSettingsPlaces places = *this;
  if (places.ManagerFolder.empty()) places.ManagerFolder = ExecutableFolder();
  if (places.ExecutablePath.empty()) places.ExecutablePath = ::ExecutablePath();
  return places;
}

TSettingsState& SettingsState() {
  static TSettingsState state;
  return state;
}

std::wstring ManagerRunEntryText(const std::wstring& executablePath) {
  return L"\"" + executablePath + L"\" /background";
}

bool IsManagerAutostartEntry(const std::wstring& entry, const std::wstring& executablePath) {
  return EqualsNoCase(entry, ManagerRunEntryText(executablePath));
}

std::wstring LanguageDisplayName(const std::wstring& fileName) {
  std::wstring name = ResourceStrings().GetString(L"res_na", L"<not available>");
  for (const std::wstring& line : SplitLines(DecodeWithBomOrAnsi(FileBytes(fileName)))) {
    if (line.size() < 13 || line.compare(0, 13, L"language_name") != 0) continue;
    size_t equals = line.find(L'=');
    if (equals == std::wstring::npos) continue;
    name = Trimmed(line.substr(equals + 1));
  }
  return name;
}

std::wstring LanguageValuePath() { return ResourceStrings().GetString(kLanguageKey, kLanguageFallback); }

std::wstring ScheduledBackupFolder(const TSettingsPlaces& places) {
  return FullPathOrSame(places.Resolved().ManagerFolder + InstallContract::kBackupFolder);
}

std::wstring BackupNextRunText(const TBackupSchedule& schedule) {
  if (!schedule.Enabled) return {};
  if (!schedule.NextRun)
    return ResourceStrings().GetString(L"res_backup_next_run_unknown", L"Next backup: not reported by the Task Scheduler");
  const SYSTEMTIME& next = *schedule.NextRun;
  wchar_t when[32] = {};
  swprintf(when, 32, L"%04u-%02u-%02u %02u:%02u", next.wYear, next.wMonth, next.wDay, next.wHour, next.wMinute);
  return FormatText(ResourceStrings().GetString(L"res_backup_next_run", L"Next backup: %s"), {when});
}

void LoadSettingsState(TSettingsState& state, const TSettingsPlaces& where) {
  const TSettingsPlaces places = where.Resolved();
  // 1. The Java machine's maximum memory: 256 when it cannot be read.
  try {
    state.JvmMaxMemory = static_cast<int>(ReadJvmMx(places.ProcrunJavaKey));
  } catch (const std::exception&) {
    state.JvmMaxMemory = 256;
  }
  // 2, 3. The server service and the connectors report or absorb their own failures.
  LoadService(places.ServerService, state.ServerInstalled, state.ServerAutostart);
  state.JavaPort = ReadJavaPort(places.ManagerFolder + InstallContract::kServerXml);
  // 4. The check interval.
  Guarded([&] { state.CheckInterval = static_cast<int>(ReadCheckIntervalSeconds()); });
  // 5, 6. The Run entry and the language file, under one guard.
  Guarded([&] {
    std::wstring entry;
    ReadRegString(places.RunEntry, HKEY_LOCAL_MACHINE, entry, true);
    state.ManagerAutostart = IsManagerAutostartEntry(entry, places.ExecutablePath);
    std::wstring language;
    ReadRegString(LanguageValuePath(), HKEY_LOCAL_MACHINE, language, false);
    state.LanguageFile = language;
  });
  // The server's recovery, while it is installed: a service manager that does not answer reads as none.
  state.ServerRecovery = state.ServerInstalled && ReadServiceRecovery(places.ServerService).Restarts;
  // The scheduled backup: a scheduler that cannot be reached leaves the earlier value.
  Guarded([&] { state.BackupSchedule = ReadBackupSchedule(places.BackupTaskFolder); });
  // 7. The database service.
  Guarded([&] { LoadService(places.DatabaseService, state.DatabaseInstalled, state.DatabaseAutostart); });
  // 8. The language files and their names.
  Guarded([&] {
    state.LanguageFiles.clear();
    state.LanguageNames.clear();
    state.LanguageIndex = -1;
    FindFiles(places.ManagerFolder + L"lang\\*.lng", state.LanguageFiles);
    for (const std::wstring& file : state.LanguageFiles) state.LanguageNames.push_back(LanguageDisplayName(file));
    for (size_t i = 0; i < state.LanguageFiles.size(); ++i)
      if (EqualsNoCase(state.LanguageFiles[i], state.LanguageFile)) {
        state.LanguageIndex = static_cast<int>(i);
        break;
      }
  });
}

TSettingsCheck CheckSettings(const TSettingsInput& input, int languageCount) {
  TConnectorCheck connectors = CheckConnectorPorts(input.WebServerPort, input.HttpsEnabled, input.HttpsPort);
  if (!connectors.Passed()) {
    TSettingsField field = connectors.Field == TConnectorField::EditHttpsPort ? TSettingsField::EditHttpsPort
                                                                              : TSettingsField::EditWebServerPort;
    return {field, 0, connectors.MessageKey, connectors.DefaultMessage};
  }
  int value = 0;
  if (input.BackupScheduled) {
    int hour = 0, minute = 0;
    if (!ParseBackupTime(input.BackupTime, hour, minute))
      return {TSettingsField::EditBackupTime, 0, L"res_error_backup_time",
              L"The backup time must be a time of day from 00:00 to 23:59"};
    // The count the command line's /keep takes.
    if (!ParseKeepCount(input.BackupKeep, value))
      return {TSettingsField::EditBackupKeep, 0, L"res_error_backup_keep",
              L"The number of backups to keep must be a whole number from 1 to 9999"};
  }
  if (!TryParseInteger(input.JavaMaxMemory, value) || value < kMinJavaMemory)
    return {TSettingsField::EditJavaMaxMem, 2, L"res_error_java_mem_error",
            L"Java Virtual Machine maximum size must be a non-negative number over 64 MB"};
  if (!TryParseInteger(input.CheckInterval, value) || !IsValidCheckIntervalSeconds(value))
    return {TSettingsField::EditCheckInterval, 3, L"res_error_check_interval_error",
            L"Service check interval must be an positive number"};
  if (input.LanguageVisible && languageCount > 0 && input.LanguageIndex < 0)
    return {TSettingsField::ComboManagerLanguage, 3, L"res_manager_lang_error", L"Must select a language for the manager"};
  return {};
}

bool SaveSettingsState(const TSettingsState& loaded, const TSettingsInput& input, const TSettingsPlaces& where,
                       const TSaveReport& report) {
  const TSettingsPlaces places = where.Resolved();
  bool result = true;
  auto fail = [&](const wchar_t* key, const wchar_t* defaultMessage, const std::wstring& reason = {}) {
    report(key, defaultMessage, reason);
    result = false;
  };

  // 1. The Java machine's memory, then the check interval: a failed memory write skips the interval.
  try {
    int memory = 0, interval = 0;
    TryParseInteger(input.JavaMaxMemory, memory);
    TryParseInteger(input.CheckInterval, interval);
    WriteJvmMx(static_cast<DWORD>(memory), places.ProcrunJavaKey);
    WriteCheckIntervalSeconds(interval);
  } catch (const std::exception&) {
    fail(L"res_error_save_java_settings", L"Error saving JVM settings");
  }

  // 2. The manager's Run entry, only when the box changed. Not guarded.
  if (input.ManagerAutostart != loaded.ManagerAutostart) {
    if (input.ManagerAutostart)
      WriteRegString(places.RunEntry, ManagerRunEntryText(places.ExecutablePath), HKEY_LOCAL_MACHINE, true);
    else
      DeleteRegValue(places.RunEntry, HKEY_LOCAL_MACHINE, true);
  }

  // 3. The interface language, only while its list is shown. Not guarded.
  if (input.LanguageVisible && input.LanguageIndex >= 0 &&
      input.LanguageIndex < static_cast<int>(loaded.LanguageFiles.size()))
    WriteRegString(LanguageValuePath(), loaded.LanguageFiles[input.LanguageIndex], HKEY_LOCAL_MACHINE, false);

  // 4. The connectors in server.xml.
  try {
    WriteJavaPort(places.ManagerFolder + InstallContract::kServerXml, input.WebServerPort, input.HttpsEnabled,
                  input.HttpsPort);
  } catch (const std::exception& e) {
    // The administrator can mend the file only when told what is wrong with it.
    fail(L"res_error_settings_save", L"Error saving settings", ErrorText(e));
  }

  // 5, 6. The services' start types.
  bool changed = false;
  try {
    changed = SaveStartType(places.ServerService, loaded.ServerInstalled, loaded.ServerAutostart, input.ServerAutostart);
  } catch (const std::exception&) {
  }
  if (!changed) fail(L"res_error_settings_save", L"Error saving settings");
  changed = false;
  try {
    changed = SaveStartType(places.DatabaseService, loaded.DatabaseInstalled, loaded.DatabaseAutostart,
                            input.DatabaseAutostart);
  } catch (const std::exception&) {
  }
  if (!changed) fail(L"res_error_settings_save", L"Error saving settings");

  // 7. Debug mode, only while its box is shown.
  if (input.DebugModeVisible && input.DebugMode != IsDebugMode(places.ManagerFolder, places.ProcrunJavaKey))
    if (!SetDebugMode(input.DebugMode, places.ManagerFolder))
      fail(L"res_error_debug_mode", L"Can not change debug mode parameter");

  // 8. The server's recovery, for a service installed at load whose box changed.
  if (loaded.ServerInstalled && input.ServerRecovery != loaded.ServerRecovery &&
      !WriteServiceRecovery(places.ServerService, input.ServerRecovery))
    fail(L"res_error_server_recovery", L"Can not change the restart setting of Ostrel Server", SystemErrorText(GetLastError()));

  // 9. The scheduled backup: registered again when its time or count changed, or when the scheduler did not give
  // them back at load.
  const TBackupSchedule& schedule = loaded.BackupSchedule;
  int hour = 0, minute = 0, keep = 0;
  if (input.BackupScheduled) {
    ParseBackupTime(input.BackupTime, hour, minute);
    ParseKeepCount(input.BackupKeep, keep);
  }
  const bool same = input.BackupScheduled == schedule.Enabled &&
                    (!input.BackupScheduled || (schedule.Read && hour == schedule.Hour &&
                                                minute == schedule.Minute && keep == schedule.Keep));
  if (!same) {
    try {
      if (input.BackupScheduled) {
        // The folder is made now, by the administrator, rather than every night failing to find it.
        const std::wstring folder = ScheduledBackupFolder(places);
        const DWORD attributes = GetFileAttributesW(folder.c_str());
        const bool isFolder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        if (!isFolder && !CreateDirectoryW(folder.c_str(), nullptr)) ThrowLastError(L"CreateDirectoryW", folder);
        RegisterBackupSchedule(places.ExecutablePath, folder, hour, minute, keep, places.BackupTaskFolder);
      } else
        RemoveBackupSchedule(places.BackupTaskFolder);
    } catch (const std::exception& e) {
      fail(L"res_error_backup_schedule", L"Can not schedule the backup", ErrorText(e));
    }
  }

  return result;
}
