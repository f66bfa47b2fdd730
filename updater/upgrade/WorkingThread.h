#pragma once
// The Updater's worker: the four steps of the chosen road, run once on a thread of its own (TWorkerThread::Start).
// It reaches the window only through TWorkerHost::Synchronize, and ends by closing the window, which ends the
// program.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "WorkerThread.h"
#include "migration/TableList.h"

// The window as the worker sees it. Synchronize runs a call on the interface thread and returns when it has run;
// the other three are interface-thread operations, called only inside Synchronize.
class TWorkerHost {
public:
  virtual ~TWorkerHost() = default;
  virtual void Synchronize(const std::function<void()>& call) = 0;
  // Highlights Label1 to Label4 (labelNumber 1 to 4) and points the arrow at it.
  virtual void NextStep(int labelNumber) = 0;
  virtual void HideArrow() = 0;
  virtual void CloseMainForm() = 0;
  // The line below the step labels for the running long step (StepProgressLine); an empty line blanks it.
  virtual void ShowProgress(const std::wstring& line) = 0;
  // The line for a running script: the window keeps it current once a second from the script's file name, the
  // tick count (GetTickCount64) when it started and the last line it printed (ScriptProgressLine), so that the
  // time moves on while the script prints nothing.
  virtual void ShowScriptProgress(const std::wstring& script, ULONGLONG startedAt, const std::wstring& lastLine) = 0;
};

class TWorkingThread : public TWorkerThread {
public:
  TWorkingThread(TWorkerHost& host, bool IsPostgres, bool FastPostgresUpdate);

  int CurrentStep = 1;
  bool EnableFastPostgresUpdate;
  bool IsPostgresInstallation;
  std::wstring DestDir;
  std::wstring SourceDir;
  // The edition (switch ot) and the folder the Updater's executable lies in, both given by the window.
  bool Ostrel = false;
  std::wstring ExeDir;
  // The switches that choose the converted edition's tables, read from the command line at start-up.
  TEditionSwitches Edition;

  // Runs the road's four steps, then hides the arrow, waits 500 ms and closes the window. An error escaping a
  // step is logged with its class name and message, and the window is closed all the same.
  void Execute() noexcept override;

  // The steps and their helpers, one per routine of the upgrade.
  void CheckServices();
  void ExtractDatabase();
  void SavePostgreSQLData();
  void BackupOldQuorbin();
  void ExtractMySQLDatabase();
  // Logs a failure; the uninstall step is then skipped, so the old installation and its database stay.
  void ConvertMySQLDatabase();
  // Runs the old uninstaller and removes its leftovers only when this run secured the copy of the database that
  // its road hands on (SecuredCopy) and the uninstall entry's install location is SourceDir; otherwise it logs
  // "Uninstall skipped: " and the reason, and touches nothing.
  void UninstallOldApplication();


  void StopMySQLService();
  void StopPostgreSQLService();
  void StartMySQLService();
  void StartPostgreSQLService();
  void StopTomcatServices();

  // What became of a script run: started (and ended) with this exit code, or not started at all.
  struct TScriptRun {
    bool Started = false;
    DWORD ExitCode = 0xFFFFFFFF;
    double Seconds = 0;  // from start to end
    bool Succeeded() const { return Started && ExitCode == 0; }
  };
  // Runs a batch script through the system folder's command processor (TWinUtils::ScriptCommandLine) with its own
  // folder as working folder, logging its output chunk by chunk as it comes, then its exit code, or the system's
  // error when it could not be started. Meanwhile the window shows the script's name, how long it has been
  // running and the last line it printed.
  TScriptRun RunConsoleScript(const std::wstring& script);

private:
  std::wstring WebAppFolder() const;  // SourceDir\tomcat\webapps\<app>
  std::wstring BackupDir() const;
  void UpdateStepLabel();
  void NextStepLabel();
  void CopyUpdateScripts(const std::wstring& mysqlScriptDir);

  // Notes the first reason why the copy is not secured; later ones add nothing.
  void NotSecured(const std::wstring& reason);
  // Renames a file the coming script run is to write, so an old one cannot pass for the new one; false when a
  // file of that name is still there afterwards.
  static bool SetAsideStale(const std::wstring& path);
  // Moves this run's dump into the backup folder over any older one there; false, logged, when it did not arrive.
  static bool MoveDumpToBackup(const std::wstring& source, const std::wstring& target);
  // Runs a dump script (its stale dump set aside first) and moves the dump it wrote into the backup folder; true
  // only when the script started, exited with 0 and wrote a non-empty dump that arrived there. Otherwise notes why,
  // naming the database server.
  bool RunDumpScript(const std::wstring& script, const std::wstring& dump, const std::wstring& database);

  TWorkerHost& _host;
  // Whether this run has secured the copy of the old database that its road hands on: road A moved the data
  // folder (with its PG_VERSION) into backup\data; road B's dump script started, exited with 0 and wrote a new
  // full-backup.sql, now in backup; road C's dump script did the same for full-backup.xml (_dumpSecured) and the
  // conversion succeeded. _notSecured holds the first reason why not.
  bool _secured = false;
  bool _dumpSecured = false;
  std::wstring _notSecured;
};

// The old installation's stop script probes for administrator rights through "%SYSTEMROOT%\system32", which a
// 32-bit process sees redirected; the patch adds a fallback to "sysnative". Does nothing when the script is missing
// or lacks the probe line; a script that cannot be read raises TError.
void PatchStopTomcatScript(const std::wstring& installLocation);

// The class name and message of an error, as one log line shows them: "<class>: <message>".
std::wstring DescribeError(const std::exception& error);
