#pragma once
// The decisions of the settings dialog, apart from its window: where each setting lives, what a load reads, how
// the entered values are checked, and what a save writes in which order. The dialog reads its controls into a
// TSettingsInput, calls these, and writes controls back.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "InstallContract.h"
#include "connector/JavaPort.h"
#include "maintenance/BackupSchedule.h"
#include "model/CheckInterval.h"

// The Run entry that starts the manager at logon (HKLM, 64-bit view).
inline constexpr const wchar_t* kManagerRunEntry = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run\\ServiceManager";

// Where the settings live. The defaults are the real places; tests point them at their own. The check interval
// and language values are located by the string table (res_manager_refresh_regkey, res_manager_language_regkey).
struct TSettingsPlaces {
  std::wstring ManagerFolder;   // ends with a backslash; empty: the executable's folder
  std::wstring ExecutablePath;  // the manager's full path as the Run entry names it; empty: this executable
  std::wstring ProcrunJavaKey = InstallContract::kProcrunJavaKey;
  std::wstring RunEntry = kManagerRunEntry;
  std::wstring ServerService = InstallContract::kServerService;
  std::wstring DatabaseService = InstallContract::kDatabaseService;
  std::wstring BackupTaskFolder = kBackupTaskFolder;  // the Task Scheduler's folder of the scheduled backup

  // The same with the empty fields filled in.
  TSettingsPlaces Resolved() const;
};

// What a load read; the save compares the controls with it. Initial values are those of a load that read nothing.
struct TSettingsState {
  int JvmMaxMemory = 256;  // MB
  bool ServerInstalled = false;
  bool ServerAutostart = false;
  TJavaPortInfo JavaPort;
  bool DatabaseInstalled = false;
  bool DatabaseAutostart = false;
  int CheckInterval = 5;  // seconds
  bool ManagerAutostart = false;
  std::wstring LanguageFile;                // full path of the chosen .lng file
  std::vector<std::wstring> LanguageFiles;  // lang\*.lng, in listing order
  std::vector<std::wstring> LanguageNames;  // their display names, same order
  int LanguageIndex = -1;                   // the entry of LanguageFile, -1 when none
  bool ServerRecovery = false;              // the server service restarts after a failure (ServiceRecovery.h)
  TBackupSchedule BackupSchedule;           // the scheduled backup's task as the scheduler has it
};

// The one state of the process: it survives between showings of the dialog.
TSettingsState& SettingsState();

// The load's steps, each of the guarded ones on its own: a failure keeps that step's earlier value.
void LoadSettingsState(TSettingsState& state, const TSettingsPlaces& places);

// The Run entry's text: the executable's path in double quotes, a blank and /background.
std::wstring ManagerRunEntryText(const std::wstring& executablePath);
// The entry starts this manager: equal to ManagerRunEntryText without regard to letter case.
bool IsManagerAutostartEntry(const std::wstring& entry, const std::wstring& executablePath);

// The display name of a language file: the text after the first "=" of its last line that begins with
// "language_name" and holds "=", without surrounding blanks; the table's res_na when there is none.
std::wstring LanguageDisplayName(const std::wstring& fileName);

// The registry value path the string table gives for the interface language (the check interval's is
// RefreshTimeValuePath, model/CheckInterval.h).
std::wstring LanguageValuePath();

// The folder the scheduled backups go to: the installation's backup folder, as a full path.
std::wstring ScheduledBackupFolder(const TSettingsPlaces& places);
// The line under the scheduled backup: "Next backup: yyyy-mm-dd hh:mm" from the scheduler's next run, a line
// saying the scheduler gave none while the task is registered, and nothing while there is no task.
std::wstring BackupNextRunText(const TBackupSchedule& schedule);

// What the controls hold when OK is pressed.
struct TSettingsInput {
  bool ServerAutostart = false;
  std::wstring WebServerPort;
  bool HttpsEnabled = false;
  std::wstring HttpsPort;
  bool DatabaseAutostart = false;
  std::wstring JavaMaxMemory;
  bool ManagerAutostart = false;
  std::wstring CheckInterval;
  bool LanguageVisible = false;
  int LanguageIndex = -1;
  bool DebugModeVisible = false;
  bool DebugMode = false;
  bool ServerRecovery = false;
  bool BackupScheduled = false;
  std::wstring BackupTime;
  std::wstring BackupKeep;
};

// The fields a check can point at, and the page each lies on.
enum class TSettingsField {
  None,
  EditWebServerPort,
  EditHttpsPort,
  EditBackupTime,
  EditBackupKeep,
  EditJavaMaxMem,
  EditCheckInterval,
  ComboManagerLanguage
};

struct TSettingsCheck {
  TSettingsField Field = TSettingsField::None;  // None when every check passed
  int Page = -1;
  const wchar_t* MessageKey = nullptr;
  const wchar_t* DefaultMessage = nullptr;
  bool Passed() const { return Field == TSettingsField::None; }
};

// The checks in order (the connectors', while the backup is scheduled its time of day and a count from 1 to 9999,
// the memory of 64 MB or more, an interval from 1 to 2147483 seconds so
// its milliseconds fit, a language while the language list is shown and filled); the first failure.
TSettingsCheck CheckSettings(const TSettingsInput& input, int languageCount);

// Reports a failed save step: the string-table key and built-in text of its message, and the reason when the step
// knows one (why server.xml was refused), else empty.
using TSaveReport = std::function<void(const wchar_t* key, const wchar_t* defaultMessage, const std::wstring& reason)>;

// The save's steps in order (the seven of the dialog, then the server's recovery when the service was installed at
// load and its box changed, then the scheduled backup's task when its box, time or count changed, making the
// backup folder when it is missing); a reported failure lets the later steps run. Steps 2, 3 and the debug-mode
// read are not guarded: what they raise ends the save and reaches the caller. True when no step failed. The
// input has passed CheckSettings.
bool SaveSettingsState(const TSettingsState& loaded, const TSettingsInput& input, const TSettingsPlaces& places,
                       const TSaveReport& report);
