#pragma once
// The scheduled backup: one task of the Windows Task Scheduler, "Backup" in the task folder "\Ostrel", that runs
// the manager as SYSTEM with the highest rights every day at a chosen time:
//
//   "<manager folder>\OtManager.exe" /backup "<installation>\backup\<date>.sql" /keep N
//
// The command line's backup puts the date and time of the run in place of "<date>" (a task's command line is
// fixed, so the name cannot be on it), then keeps the newest N dated backups of the folder
// (commands/BackupNaming.h). The task is given to the scheduler as XML (BackupTaskXml), which is also how the
// tests see it; the time, the count and the next run are read back from the scheduler.
#include <windows.h>

#include <optional>
#include <string>

#include "commands/BackupNaming.h"

inline constexpr const wchar_t* kBackupTaskFolder = L"\\Ostrel";
inline constexpr const wchar_t* kBackupTaskName = L"Backup";
inline constexpr int kBackupKeepMin = 1;
inline constexpr int kBackupKeepMax = kMaxKeptBackups;

// A scheduled backup as the dialog shows and saves it.
struct TBackupSchedule {
  bool Enabled = false;  // the task is registered
  int Hour = 2;          // daily start, local time
  int Minute = 0;
  int Keep = 7;          // backups kept, the new one among them
  bool Read = false;     // the scheduler gave back the time and the count (else the fields above are defaults)
  std::optional<SYSTEMTIME> NextRun;  // local time, when the scheduler reports one
};

// "h:mm" or "hh:mm", 24 hours, blanks around allowed; false for anything else.
bool ParseBackupTime(const std::wstring& text, int& hour, int& minute);
// "hh:mm".
std::wstring BackupTimeText(int hour, int minute);
bool IsValidBackupKeep(int keep);

// The trigger's first start, local time without a zone ("yyyy-mm-ddThh:mm:00"): today at the time when that is
// still ahead of `now`, else tomorrow, so that registering never looks like a missed run.
std::wstring BackupStartBoundary(const SYSTEMTIME& now, int hour, int minute);
// The task's arguments: those of the command line's scheduled backup (ScheduledBackupArguments) into the folder
// without the backslashes it may end with.
std::wstring BackupTaskArguments(const std::wstring& backupFolder, int keep);
// The whole task definition, in the Task Scheduler's schema (version 1.2, UTF-16 as declared).
std::wstring BackupTaskXml(const std::wstring& executable, const std::wstring& backupFolder, int hour, int minute,
                           int keep, const SYSTEMTIME& now);

// The task of `taskFolder` as the scheduler has it: not enabled when there is none. Raises TError (with the
// HRESULT as code) when the scheduler cannot be reached.
TBackupSchedule ReadBackupSchedule(const std::wstring& taskFolder = kBackupTaskFolder);
// Registers the task (replacing one there), making the folder when missing, to run as SYSTEM. Raises TError.
void RegisterBackupSchedule(const std::wstring& executable, const std::wstring& backupFolder, int hour, int minute,
                            int keep, const std::wstring& taskFolder = kBackupTaskFolder);
// Deletes the task, and the folder when nothing else is in it. A task that is not there is no failure. Raises
// TError.
void RemoveBackupSchedule(const std::wstring& taskFolder = kBackupTaskFolder);
