/*
 * Creates a heap dump of the running server service: the service, the jcmd program and a temp
 * folder are checked first, then a worker thread runs jcmd's GC.heap_dump into the temp folder,
 * zips the dump, deletes the raw file, reports the outcome and opens the archive's folder. The
 * heapDumpRunning flag is set before the worker starts and cleared only in the worker's
 * destructor, which allows one dump at a time. The dialog steps carry the code returned by
 * TakeOver and are marshalled to the interface thread through the optional host link. A single
 * progress form is kept and reused while its window still exists.
 */
#include "maintenance/HeapDump.h"

#include <shlwapi.h>

#include <atomic>
#include <memory>
#include <vector>

#include "Application.h"
#include "Errors.h"
#include "FileUtils.h"
#include "MessageBoxes.h"
#include "ServiceUtils.h"
#include "WinUtils.h"
#include "ZipWriter.h"
#include "localisation/Language.h"
#include "maintenance/HeapDumpForm.h"
#include "localisation/TextFormat.h"
#include "maintenance/MaintenanceTexts.h"
#include "settings/JavaRuntime.h"

namespace {

constexpr wchar_t kDumpFileName[] = L"heapdump.hprof";
constexpr wchar_t kArchiveFileName[] = L"heapdump.zip";

// Set by StartHeapDump and cleared by ~THeapDumpThread, so it stays true until the worker has
// freed itself, after its final message.
std::atomic<bool> heapDumpRunning{false};
std::unique_ptr<THeapDumpForm> heapDumpForm;

// A failure before the worker starts: owned by the settings dialog.
void ShowCheckFailure(HWND owner, const wchar_t* key, const wchar_t* fallback) {
  ShowMessageBox(owner, Text(key, fallback), Text(L"res_error", L"Error"), MB_OK | MB_ICONWARNING);
}

}  // namespace

std::wstring JcmdCommandLine(const std::wstring& jcmdPath, DWORD pid, const std::wstring& dumpPath) {
  // For example, the jcmd path "C:\j\bin\jcmd.exe", pid 1234 and the dump "C:\t\heapdump.hprof"
  // give "C:\j\bin\jcmd.exe" 1234 GC.heap_dump "C:\t\heapdump.hprof", with both paths in quotes.
  return L"\"" + jcmdPath + L"\" " + std::to_wstring(pid) + L" GC.heap_dump \"" + dumpPath + L"\"";
}

std::wstring CanonicalFolderOf(const std::wstring& path) {
  std::wstring folder = FolderOf(path);
  wchar_t canonical[MAX_PATH] = {};
  // Canonicalising removes "." and ".." steps, so "C:\a\b\..\temp\" shows as "C:\a\temp\". A
  // folder too long for the buffer, or one that cannot be canonicalised, is shown as it is.
  if (folder.size() >= MAX_PATH || !PathCanonicalizeW(canonical, folder.c_str())) return folder;
  return canonical;  // up to its terminating NUL
}

// The resource key and fallback text for each of CheckJcmdTarget's three failures, in the order:
// service not running, jcmd missing, temp folder not creatable.
const TJcmdCheckTexts kHeapDumpCheckTexts = {
    L"res_error_service_not_running", L"Quorbin Service must be installed and running to create heap dump.",
    L"res_error_jcmd_not_found", L"jcmd.exe utility not found. You need full JDK or bundled JRE to create heap dump.",
    L"res_error_cannot_create_temp_folder", L"Can not create temp folder for heap dump."};

bool HeapDumpRunning() { return heapDumpRunning; }

THeapDumpForm* HeapDumpForm() { return heapDumpForm.get(); }

THeapDumpForm& PrepareHeapDumpForm(TForm& settingsForm) {
  // A form whose window has been destroyed is replaced by a new one owned by the settings form.
  if (!heapDumpForm || !IsWindow(heapDumpForm->Handle()))
    heapDumpForm = std::make_unique<THeapDumpForm>(GetModuleHandleW(nullptr), settingsForm.Handle());
  return *heapDumpForm;
}

void ButtonCreateHeapDumpClick(TForm& settingsForm, const THeapDumpOptions& options) {
  // This refuses a second dump while a worker still exists, even after its dialog has been closed.
  if (heapDumpRunning) {
    ShowCheckFailure(settingsForm.Handle(), L"res_heap_dump_running",
                     L"A heap dump is being created. Wait until it has finished before you start another one.");
    return;
  }
  TJcmdTarget target;
  if (!CheckJcmdTarget(settingsForm.Handle(), options, kHeapDumpCheckTexts, target)) return;

  StartHeapDump(PrepareHeapDumpForm(settingsForm), target, options);
}

void StartHeapDump(TOperationDialog& dialog, const TJcmdTarget& target, const THeapDumpOptions& options) {
  std::wstring code = dialog.TakeOver(Text(L"res_heap_dump_caption", L"Create Heap Dump"),
                                      Text(L"res_heap_dump_creating_dump", L"Creating heap dump... Please wait."), {});

  // The jcmd path stays as the runtime root gives it; the dump path is made absolute for jcmd.
  std::wstring dumpPath = FullPathOrSame(target.TempFolder + L"\\" + kDumpFileName);
  auto openFolder = options.OpenFolder;
  if (!openFolder) openFolder = [](const std::wstring& archive) { TWinUtils::OpenFolderAndSelectFile(archive); };
  // The flag is raised before the worker exists, so a click arriving while it is starting is
  // already refused.
  heapDumpRunning = true;
  TWorkerThread::Start(std::make_unique<THeapDumpThread>(dialog, target.JcmdPath, target.ProcessId, dumpPath, code,
                                                         std::move(openFolder), options.Host));
  dialog.ShowOperation();
}

bool CheckJcmdTarget(HWND owner, const THeapDumpOptions& options, const TJcmdCheckTexts& texts,
                     TJcmdTarget& target) {
  const wchar_t* service = InstallContract::kServerService;
  // A missing service reads as SERVICE_NOT_INSTALLED. A running service whose pid comes back as 0
  // is refused in the same way, since jcmd needs a real process.
  int state = TServiceUtils::IsServiceInstalled(service) ? TServiceUtils::ServiceGetStatus(service)
                                                         : SERVICE_NOT_INSTALLED;
  target.ProcessId = state == SERVICE_RUNNING ? TServiceUtils::ServiceGetPid(service) : 0;
  if (state != SERVICE_RUNNING || target.ProcessId == 0) {
    ShowCheckFailure(owner, texts.NotRunningKey, texts.NotRunning);
    return false;
  }
  // Empty unless the root is absolute: "\bin\jcmd.exe" of an empty root would be found on the current drive.
  target.JcmdPath = RuntimeProgramPath(GetJDKRoot(options.JavaKey), InstallContract::kJcmdProgram);
  if (target.JcmdPath.empty() || !IsExistingFile(target.JcmdPath)) {
    ShowCheckFailure(owner, texts.NoJcmdKey, texts.NoJcmd);
    return false;
  }
  std::wstring folder = options.Folder.empty() ? ExecutableFolder() : options.Folder;
  // The temp folder name is appended directly to the folder, so the folder is expected to end with
  // a separator.
  target.TempFolder = folder + InstallContract::kTempFolder;
  DWORD attributes = GetFileAttributesW(target.TempFolder.c_str());
  bool isFolder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  // An existing folder is reused. A plain file of the same name makes CreateDirectoryW fail, which
  // is reported as a temp folder that cannot be made.
  if (!isFolder && !CreateDirectoryW(target.TempFolder.c_str(), nullptr)) {
    ShowCheckFailure(owner, texts.NoTempKey, texts.NoTemp);
    return false;
  }
  return true;
}

THeapDumpThread::THeapDumpThread(TOperationDialog& form, const std::wstring& JCmdPath, DWORD ServicePid,
                                 const std::wstring& DumpPath, const std::wstring& Code,
                                 std::function<void(const std::wstring&)> openFolder, THostLink* link)
    : _form(form),
      _JCmdPath(JCmdPath),
      _ServicePid(ServicePid),
      _DumpPath(DumpPath),
      _code(Code),
      _openFolder(std::move(openFolder)),
      _link(link) {}

THeapDumpThread::~THeapDumpThread() { heapDumpRunning = false; }

void THeapDumpThread::Execute() {
  // jcmd never overwrites a file: an old dump left in place would be taken for the new one.
  if (IsExistingFile(_DumpPath) && !DeleteFileW(_DumpPath.c_str())) {
    DWORD error = GetLastError();
    SynchronizeThrough(_link, [this] { CloseHeapDumpForm(); });
    ShowWorkerError(FormatText(Text(L"res_heap_dump_cannot_delete", L"Can not delete the earlier heap dump %s:"),
                                {_DumpPath}) +
                    L"\n" + SystemErrorText(error));
    return;
  }

  std::vector<std::wstring> output, errors;
  // No time limit: the worker waits for jcmd however long the dump takes. Success is judged only
  // by whether the dump file appears afterwards, not by jcmd's output.
  TWinUtils::ExecConsoleApp(JcmdCommandLine(_JCmdPath, _ServicePid, _DumpPath), output, errors, FolderOf(_DumpPath),
                            INFINITE);
  std::wstring errorText = JoinLines(errors);

  if (!IsExistingFile(_DumpPath)) {
    SynchronizeThrough(_link, [this] { CloseHeapDumpForm(); });
    ShowWorkerError(Text(L"res_error_execute_jcmd", L"Error while executing jcmd.exe:") + L"\n" + errorText);
    return;
  }

  SynchronizeThrough(_link, [this] { ShowArchivingLabel(); });
  // The archive goes next to the dump in the temp folder, so FolderOf must return the folder with
  // its trailing separator.
  std::wstring archivePath = FolderOf(_DumpPath) + kArchiveFileName;
  // On failure Archive has already closed the form and reported the error, so the dump is left in
  // place.
  if (!Archive(archivePath)) return;
  if (IsExistingFile(_DumpPath)) DeleteFileW(_DumpPath.c_str());
  SynchronizeThrough(_link, [this] { CloseHeapDumpForm(); });

  std::wstring text = FormatText(
      Text(L"res_heap_dump_completed",
           L"Heap Dump was successfully created and archived under %s. Send archived file to Quorbin Support "
           L"(support@quorbin.example)."),
      {CanonicalFolderOf(archivePath)});
  ShowWorkerMessage(text, Text(L"res_heap_dump_caption", L"Create Heap Dump"), MB_OK | MB_ICONINFORMATION);
  // The archive's folder is opened only while the host link still allows showing anything.
  if (MayStillShow(_link)) _openFolder(archivePath);
}

bool THeapDumpThread::Archive(const std::wstring& archivePath) {
  try {
    // An earlier archive is removed first. A failure to remove it is thrown and lands in the same
    // handler as the zip errors.
    if (IsExistingFile(archivePath) && !DeleteFileW(archivePath.c_str())) ThrowLastError(L"DeleteFileW", archivePath);
    // The writer removes a new archive it could not finish, so no partial archive is left; the dump stays.
    // The server's memory, with whatever secrets it held: readable by administrators only.
    TZipWriter zip = TZipWriter::Create(archivePath, TZipAccess::Protected);
    zip.AddFile(_DumpPath, kDumpFileName, TZipMethod::Deflated);
    zip.Close();
    return true;
  } catch (const std::exception& error) {
    SynchronizeThrough(_link, [this] { CloseHeapDumpForm(); });
    ShowWorkerError(FormatText(Text(L"res_heap_dump_archive_failed", L"Can not archive the heap dump %s:"),
                                {_DumpPath}) +
                    L"\n" + ErrorText(error));
    return false;
  }
}

void THeapDumpThread::ShowArchivingLabel() {
  _form.ChangeLabels(_code, Text(L"res_heap_dump_caption", L"Create Heap Dump"),
                     Text(L"res_heap_dump_archiving_dump", L"Archiving heap dump... Please wait."));
}

// The form is closed only when it still holds this worker's code, so a dialog taken over by
// another operation stays open.
void THeapDumpThread::CloseHeapDumpForm() { _form.CloseIfCurrent(_code); }
