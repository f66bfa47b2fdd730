#include "upgrade/WorkingThread.h"

#include "Errors.h"
#include "FileSecurity.h"
#include "FileUtils.h"
#include "Handles.h"
#include "InstallContract.h"
#include "Registry.h"
#include "ServiceUtils.h"
#include "TextEncoding.h"
#include "WinUtils.h"
#include "migration/DataConverter.h"
#include "migration/TableList.h"
#include "upgrade/Discovery.h"
#include "upgrade/InstallationArchive.h"
#include "upgrade/Logger.h"
#include "upgrade/StepProgress.h"
#include "upgrade/UpgradePlan.h"

namespace {

using namespace InstallContract;

void Log(const std::wstring& message) { TLogger::Fine(message); }

// The Updater's service waits: pauses of up to 10 s between polls, and no one to tell of a service it cannot open
// (it shows no message boxes).
const TServicePolicy kServices{10000, nullptr};

// Starts (`running`) or stops a service unless it is so already, and logs which, naming it by `label`.
void BringService(const wchar_t* service, const std::wstring& label, bool running) {
  if (TServiceUtils::ServiceGetStatus(service) == (running ? SERVICE_RUNNING : SERVICE_STOPPED)) {
    Log(label + (running ? L" service already started" : L" service already stopped"));
  } else if (running) {
    Log(L"Starting " + label + L" service");
    TServiceUtils::ServiceStart(service, {}, kServices);
  } else {
    Log(L"Stopping " + label + L" service");
    TServiceUtils::ServiceStop(service, {}, kServices);
  }
}

// Names of the files directly in a folder (no sub-folders); raises TError when the folder cannot be listed.
std::vector<std::wstring> ListFiles(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  TUniqueFind find(FindFirstFileW((folder + L"\\*").c_str(), &data));
  if (!find) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND && FolderExists(folder)) return names;
    ThrowLastError(L"FindFirstFileW", folder, error);
  }
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(data.cFileName);
  } while (FindNextFileW(find.get(), &data));
  return names;
}

// The size of a file, -1 when it is missing or not a file.
long long FileSizeOf(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return -1;
  return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::wstring FileNameOf(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Runs a progress display call on the window's interface thread. A line that cannot be shown is only a display
// lost: the step goes on.
void ShowOnWindow(TWorkerHost& host, const std::function<void()>& call) {
  try {
    host.Synchronize(call);
  } catch (...) {
  }
}

// A long step's progress line, shown on the window.
TStepMeter::TShow ShowOn(TWorkerHost& host) {
  return [&host](const std::wstring& line) { ShowOnWindow(host, [&host, &line] { host.ShowProgress(line); }); };
}

}  // namespace

std::wstring DescribeError(const std::exception& error) {
  if (const auto* ours = dynamic_cast<const TError*>(&error)) return std::wstring(ours->ClassName()) + L": " + ours->Message();
  return L"Exception: " + Utf8ToWide(error.what());
}

void PatchStopTomcatScript(const std::wstring& installLocation) {
  static const std::wstring probe =
      L">nul 2>&1 \"%SYSTEMROOT%\\system32\\cacls.exe\" \"%SYSTEMROOT%\\system32\\config\\system\"";
  static const std::wstring replacement =
      L"set REGISTRY_FILE=\"%SYSTEMROOT%\\system32\\config\\system\"\n\r"
      L"if NOT EXIST %REGISTRY_FILE% set REGISTRY_FILE=\"%SYSTEMROOT%\\sysnative\\config\\system\"\n\r"
      L">nul 2>&1 \"%SYSTEMROOT%\\system32\\cacls.exe\" \"%REGISTRY_FILE%\"";
  std::wstring script = installLocation + InstallContract::kStopServerServiceScript;
  if (!FileExists(script)) return;
  std::wstring text = DecodeWithBomOrAnsi(ReadWholeFile(script));
  if (ToLower(text).find(ToLower(probe)) == std::wstring::npos) return;
  for (size_t at = text.find(probe); at != std::wstring::npos; at = text.find(probe, at + replacement.size()))
    text.replace(at, probe.size(), replacement);
  // A script that cannot be rewritten keeps its old probe, unchanged (ReplaceFileContents leaves it as it was), and
  // the uninstall runs all the same: the failure is deliberately ignored.
  try {
    ReplaceFileContents(script, WideToUtf8(text));
  } catch (const TError&) {
  }
}

TWorkingThread::TWorkingThread(TWorkerHost& host, bool IsPostgres, bool FastPostgresUpdate)
    : EnableFastPostgresUpdate(FastPostgresUpdate), IsPostgresInstallation(IsPostgres), ExeDir(FolderOf(ExecutablePath())),
      _host(host) {}

std::wstring TWorkingThread::BackupDir() const { return DestDir + kInstallBackupFolder; }

std::wstring TWorkingThread::WebAppFolder() const { return SourceDir + kWebAppsFolder + WebAppNameOf(Ostrel); }

void TWorkingThread::UpdateStepLabel() {
  int step = CurrentStep;
  _host.Synchronize([this, step] { _host.NextStep(step); });
}

void TWorkingThread::NextStepLabel() {
  ++CurrentStep;
  UpdateStepLabel();
}

void TWorkingThread::Execute() noexcept {
  try {
    CurrentStep = 1;
    UpdateStepLabel();
    if (IsPostgresInstallation && EnableFastPostgresUpdate) {
      CheckServices();
      NextStepLabel();
      BackupOldQuorbin();
      NextStepLabel();
      SavePostgreSQLData();
    } else if (IsPostgresInstallation) {
      CheckServices();
      NextStepLabel();
      ExtractDatabase();
      NextStepLabel();
      BackupOldQuorbin();
    } else {
      BackupOldQuorbin();
      NextStepLabel();
      ExtractMySQLDatabase();
      NextStepLabel();
      ConvertMySQLDatabase();
    }
    NextStepLabel();
    UninstallOldApplication();
  } catch (const std::exception& e) {
    Log(DescribeError(e));
  } catch (...) {
    Log(L"Unknown error: the upgrade steps stopped");
  }
  // Whatever happened, the window goes: nobody else can close it.
  try {
    _host.Synchronize([this] { _host.HideArrow(); });
    Sleep(500);
    _host.Synchronize([this] { _host.CloseMainForm(); });
  } catch (...) {
  }
}

void TWorkingThread::StopMySQLService() { BringService(kMysqlService, L"MySQL", false); }

void TWorkingThread::StopPostgreSQLService() { BringService(kDatabaseService, L"PostgreSQL", false); }

void TWorkingThread::StartMySQLService() { BringService(kMysqlService, L"MySQL", true); }

void TWorkingThread::StartPostgreSQLService() { BringService(kDatabaseService, L"PostgreSQL", true); }

void TWorkingThread::StopTomcatServices() {
  Log(L"Stopping tomcat services");
  for (const wchar_t* name : kTomcatServices)
    if (TServiceUtils::ServiceGetStatus(name) != SERVICE_STOPPED) TServiceUtils::ServiceStop(name, {}, kServices);
}

TWorkingThread::TScriptRun TWorkingThread::RunConsoleScript(const std::wstring& script) {
  const std::wstring name = FileNameOf(script);
  const ULONGLONG startedAt = GetTickCount64();
  TLastLine lastLine;
  TProgressThrottle throttle;
  throttle.Due(startedAt);  // the start is shown now
  ShowOnWindow(_host, [&] { _host.ShowScriptProgress(name, startedAt, std::wstring()); });
  TWinUtils::TCaptureResult result = TWinUtils::ExecConsoleAppWithCaptureOutput(
      TWinUtils::ScriptCommandLine(script), FolderOf(script), [&](const std::string& chunk) {
        std::wstring text = AnsiToWide(chunk);
        Log(text);
        lastLine.Feed(text);
        if (throttle.Due(GetTickCount64())) {
          std::wstring last = lastLine.Text();
          ShowOnWindow(_host, [&] { _host.ShowScriptProgress(name, startedAt, last); });
        }
      });
  ShowOnWindow(_host, [this] { _host.ShowProgress(std::wstring()); });
  if (!result.Started) {
    Log(L"Script could not be started - " + SystemErrorText(result.StartError) + L" (" +
        std::to_wstring(result.StartError) + L")");
    return {};
  }
  Log(L"Script exit code - " + std::to_wstring(result.ExitCode));
  return {true, result.ExitCode, static_cast<double>(GetTickCount64() - startedAt) / 1000.0};
}

void TWorkingThread::CheckServices() {
  Log(L"Step 1: check services");
  if (EnableFastPostgresUpdate)
    StopPostgreSQLService();  // its data folder is about to be moved
  else
    StartPostgreSQLService();  // the dump needs a running database
  StopTomcatServices();
}

void TWorkingThread::NotSecured(const std::wstring& reason) {
  if (_notSecured.empty()) _notSecured = reason;
}

bool TWorkingThread::SetAsideStale(const std::wstring& path) {
  if (!FileExists(path)) return true;
  std::wstring aside = path + L".old";
  if (MoveFileExW(path.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING))
    Log(L"Stale " + FileNameOf(path) + L" set aside as " + FileNameOf(aside));
  return !FileExists(path);
}

bool TWorkingThread::MoveDumpToBackup(const std::wstring& source, const std::wstring& target) {
  // One replacing move, so an older dump there is gone only once the new one has taken its place.
  bool older = FileExists(target);
  if (!MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
    DWORD error = GetLastError();
    Log(L"Moving " + FileNameOf(source) + L" to the backup folder failed - " + SystemErrorText(error));
    return false;
  }
  if (older) Log(L"Old " + FileNameOf(target) + L" deleted");
  // The dump holds the whole database: administrators only, like the other secret files. The script wrote it
  // with what its folder passes on, and a move keeps that; a failure here leaves the dump in place and is logged.
  if (!ProtectExistingFile(target)) {
    DWORD error = GetLastError();
    Log(L"Restricting access to " + FileNameOf(target) + L" failed - " + SystemErrorText(error));
  }
  return FileSizeOf(target) > 0;
}

bool TWorkingThread::RunDumpScript(const std::wstring& script, const std::wstring& dump, const std::wstring& database) {
  const std::wstring name = FileNameOf(dump);
  if (!SetAsideStale(dump)) {
    NotSecured(L"an old " + name + L" in the script folder could not be set aside");
    return false;
  }
  TScriptRun run = RunConsoleScript(script);
  ForceDirectories(BackupDir());
  const std::wstring target = BackupDir() + L"\\" + name;
  // An older dump in the backup folder stays unless this run has a sound new one to put in its place.
  if (!run.Started) {
    NotSecured(L"the " + database + L" dump script could not be started");
  } else if (run.ExitCode != 0) {
    NotSecured(L"the " + database + L" dump script failed (exit code " + std::to_wstring(run.ExitCode) + L")");
  } else if (FileSizeOf(dump) <= 0) {
    NotSecured(L"the " + database + L" dump script wrote no " + name);
  } else if (!MoveDumpToBackup(dump, target)) {
    NotSecured(name + L" could not be moved to the backup folder");
  } else {
    Log(StepSummaryLine(L"Dump written", static_cast<uint64_t>(FileSizeOf(target)), run.Seconds));
    return true;
  }
  return false;
}

void TWorkingThread::ExtractDatabase() {
  Log(L"Step 2: extract PostgreSQL database");
  std::wstring scriptDir = WebAppFolder() + kPostgresScriptsFolder;
  std::wstring script = scriptDir + kFullBackupScript;
  std::wstring dump = scriptDir + kFullBackupSql;
  Log(L"backup script path - " + script);
  if (RunDumpScript(script, dump, L"PostgreSQL")) _secured = true;
}

void TWorkingThread::SavePostgreSQLData() {
  Log(L"Step 3: Saving PostgreSQL database data");
  ULONGLONG started = GetTickCount64();
  std::wstring source = SourceDir + kPostgresDataFolder;
  std::wstring target = BackupDir() + kBackupDataFolder;
  // Without a data folder to move (a second run after the first one moved it), backup\data is the only copy.
  if (!FileExists(source + L"PG_VERSION")) {
    Log(L"PostgreSQL data folder not found - " + source);
    NotSecured(L"the PostgreSQL data folder was not moved");
    return;
  }
  if (FolderExists(target)) RemoveFolderTree(target);
  if (!MoveFileW(source.c_str(), target.c_str())) {
    DWORD error = GetLastError();
    Log(L"Moving the PostgreSQL data folder failed - " + SystemErrorText(error));
    NotSecured(L"the PostgreSQL data folder was not moved");
    return;
  }
  Log(L"Database copying time " + std::to_wstring(GetTickCount64() - started) + L" ms");
  if (!FileExists(target + L"\\PG_VERSION")) {
    NotSecured(L"the moved PostgreSQL data folder holds no PG_VERSION");
    return;
  }
  _secured = true;
}

void TWorkingThread::CopyUpdateScripts(const std::wstring& mysqlScriptDir) {
  std::wstring updateScripts = ExeDir + kUpdateScriptsFolder;
  for (const auto& name : ListFiles(updateScripts)) {
    std::wstring source = updateScripts + L"\\" + name;
    std::wstring target = mysqlScriptDir + name;
    if (!CopyFileW(source.c_str(), target.c_str(), FALSE)) ThrowLastError(L"CopyFileW", source);
  }
}

void TWorkingThread::ExtractMySQLDatabase() {
  Log(L"Step 2: Extracting old MySQL database");
  StartMySQLService();
  std::wstring scriptDir = WebAppFolder() + kMysqlScriptsFolder;
  CopyUpdateScripts(scriptDir);

  std::wstring upgrade = scriptDir + kUpgradeDbScript;
  Log(L"upgrade script - " + upgrade);
  if (!RunConsoleScript(upgrade).Started) NotSecured(L"the MySQL upgrade script could not be started");

  std::wstring custom = scriptDir + kUpgradeCustomDbScript;
  if (FileExists(custom)) {
    Log(L"Custom upgrade script found, path - " + custom);
    if (!RunConsoleScript(custom).Started) NotSecured(L"the MySQL custom upgrade script could not be started");
  } else {
    Log(L"Custom upgrade script not found");
  }

  std::wstring dumpScript = scriptDir + kXmlBackupScript;
  std::wstring dump = scriptDir + kFullBackupXml;
  Log(L"backup script - " + dumpScript);
  // A script already in the old installation stays and runs; the shipped one then stays beside the Updater.
  MoveFileW((ExeDir + L"\\" + kXmlBackupScript).c_str(), dumpScript.c_str());
  if (RunDumpScript(dumpScript, dump, L"MySQL")) _dumpSecured = true;
}

void TWorkingThread::ConvertMySQLDatabase() {
  Log(L"Step 3: Converting MySQL database");
  std::wstring xml = BackupDir() + L"\\" + kFullBackupXml;
  bool converted = false;
  try {
    TTableList tables = BuildTableList(Edition, Log);
    Log(L"Tables for export - " + tables.CommaText());
    TDataConverter converter(xml, BackupDir() + L"\\" + kFullBackupSql, tables, Log);
    // The share is of the dump's size before the conversion starts.
    long long dumpSize = FileSizeOf(xml);
    TStepMeter meter(ShowOn(_host), L"Converting");
    meter.Start(dumpSize > 0 ? static_cast<uint64_t>(dumpSize) : 0);
    converter.OnProgress = [&meter](uint64_t bytesRead) { meter.SetDone(bytesRead); };
    converter.Process();
    converted = true;
    Log(StepSummaryLine(L"Dump converted", meter.Done(), meter.Seconds()));
  } catch (const std::exception& e) {
    Log(DescribeError(e));
    NotSecured(L"the MySQL database could not be converted");
  }
  // After a failed conversion the dump is the only copy of the old data: it stays.
  if (converted && FileExists(xml)) DeleteFileW(xml.c_str());
  if (converted && _dumpSecured) _secured = true;
}

void TWorkingThread::BackupOldQuorbin() {
  Log(L"Backing up old installation");
  if (IsPostgresInstallation)
    StopPostgreSQLService();
  else
    StopMySQLService();
  StopTomcatServices();
  ForceDirectories(BackupDir());

  for (const TWebAppFile& file : kWebAppSettingsFiles) {
    const wchar_t* name = file.backupName;
    std::wstring path = BackupDir() + L"\\" + name;
    if (FileExists(path)) {
      DeleteFileW(path.c_str());
      Log(std::wstring(L"Delete ") + name + L" from backup folder");
    }
  }

  const std::wstring w = WebAppFolder();
  std::vector<std::pair<std::wstring, const wchar_t*>> copies;
  for (const TWebAppFile& file : kWebAppSettingsFiles) copies.emplace_back(w + file.path, file.backupName);
  copies.emplace_back(SourceDir + kKeystoreFile, L".keystore");
  // The configuration holds passwords and keys: read only from the old installation itself (no link, nothing that
  // resolves elsewhere), and the copies readable by administrators only.
  const std::wstring sourceFinal = FinalPathOf(SourceDir);
  for (const auto& [source, name] : copies) {
    if (!FileExists(source)) continue;
    TOpenBelow copied = CopyFileBelow(source, sourceFinal, BackupDir() + L"\\" + name, true);
    if (copied == TOpenBelow::Link || copied == TOpenBelow::Outside)
      Log(std::wstring(L"Not backing up ") + name + L": it is a link or leads outside the installation folder");
    else
      Log(std::wstring(L"Backing up ") + name + L" to backup folder");
  }

  DeleteFolder(BackupDir() + kBackupMapsFolder);
  std::wstring maps = w + kMapsFolder;
  if (FolderExists(maps)) {
    CopyFolder(maps, BackupDir(), SourceDir);
    Log(L"Backing up map backgrounds to backup folder");
  }

  TStepMeter meter(ShowOn(_host), L"Archiving");
  TArchiveProgress progress;
  progress.OnListed = [&meter](uint64_t total) { meter.Start(total); };
  progress.OnRead = [&meter](uint64_t bytes) { meter.Add(bytes); };
  WriteInstallationArchive(SourceDir, DestDir, &progress);
  if (meter.Started()) Log(StepSummaryLine(L"Archive written", meter.Done(), meter.Seconds()));
}

void TWorkingThread::UninstallOldApplication() {
  Log(L"Step 4: uninstall old application");
  // The uninstaller and the deletes below remove the old database's folder: only a copy this run has secured
  // lets them run. Otherwise the old installation stays as it was, for a second attempt.
  if (!_secured) {
    Log(L"Uninstall skipped: " +
        (_notSecured.empty() ? std::wstring(L"the database copy was not secured in this run") : _notSecured));
    return;
  }
  std::wstring key = UninstallKey(Ostrel);
  std::wstring uninstallString, installLocation;
  const std::wstring uninstallValue = key + L"\\" + kUninstallStringValue;
  ReadRegString(uninstallValue, HKEY_LOCAL_MACHINE, uninstallString, true);
  bool view64 = !uninstallString.empty();
  uninstallString.clear();
  ReadRegString(uninstallValue, HKEY_LOCAL_MACHINE, uninstallString, view64);
  ReadRegString(key + L"\\" + kInstallLocationValue, HKEY_LOCAL_MACHINE, installLocation, view64);
  Log(L"Uninstall string - " + uninstallString);
  Log(L"Install location - " + installLocation);

  // Only the installation this run backed up is removed; an entry for another folder (or none) is left alone.
  if (!IsSameFolder(installLocation, SourceDir)) {
    Log(L"Uninstall skipped: the install location is not the previous installation directory " + SourceDir);
    return;
  }
  PatchStopTomcatScript(SourceDir);
  TWinUtils::WinExec32AndWait(uninstallString + kUninstallSilentSwitch, SW_SHOWNORMAL, SourceDir);
  for (const wchar_t* leftover : kOldInstallLeftovers) DeleteFolder(SourceDir + leftover);
}
