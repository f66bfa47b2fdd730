// Create Heap Dump and Create Thread Dump against a stand-in "Tomcat9" service and the stand-in jcmd.exe in a
// runtime folder whose path has a blank, through the real progress dialog and worker. Message boxes are taken by a
// hook; opening the file browser is recorded instead.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Application.h"
#include "DriveRootPlant.h"
#include "Forms.h"
#include "Handles.h"
#include "ProtectedDacl.h"
#include "ServiceFixture.h"
#include "TestSupport.h"
#include "TextEncoding.h"
#include "WorkerThread.h"
#include "app/ServiceControlForm.h"
#include "maintenance/HeapDump.h"
#include "maintenance/HeapDumpForm.h"
#include "maintenance/ThreadDump.h"
#include "MaintenanceTestSupport.h"

namespace {

constexpr wchar_t kSuccessPrefix[] = L"Heap Dump was successfully created and archived under ";

// An installation: the manager's folder, a runtime "my jdk" with the stand-in jcmd.exe, its "Jvm" value in a
// Procrun key of the test's own, and "my.exe" where an unquoted "...\my jdk\bin\jcmd.exe" would start it instead.
class THeapDumpInstallation {
public:
  // Builds an installation under a fresh TTempDir. It makes the "manager" and "my jdk\bin"
  // folders, copies StandinJcmd.exe in as jcmd.exe and StandinConsole.exe in as "my.exe" at the
  // root, then writes "Jvm" pointing at "my jdk\bin\server\jvm.dll". No jvm.dll is created; only
  // the path in the value matters for finding jcmd.exe in the bin folder above it.
  THeapDumpInstallation() {
    CreateDirectoryW((_root / L"manager").c_str(), nullptr);
    CreateDirectoryW((_root / L"my jdk").c_str(), nullptr);
    CreateDirectoryW((_root / L"my jdk\\bin").c_str(), nullptr);
    CopyFileW(TestBinPath(L"StandinJcmd.exe").c_str(), JcmdPath().c_str(), FALSE);
    CopyFileW(TestBinPath(L"StandinConsole.exe").c_str(), (_root / L"my.exe").c_str(), FALSE);
    // The process id in the key keeps test processes that run side by side from sharing one "Jvm"
    // value. The destructor deletes the tree from that per-process level down.
    _key = L"SOFTWARE\\OtTests\\HeapDump" + std::to_wstring(GetCurrentProcessId()) + L"\\Parameters\\Java";
    HKEY key = nullptr;
    // KEY_WOW64_32KEY selects the 32-bit registry view. SetJvm opens the key with the same flag,
    // so both must use the same view. The result is not checked here; a missing key surfaces as
    // the ASSERT failure in SetJvm.
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, _key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key,
                    nullptr);
    std::wstring jvm = _root / L"my jdk\\bin\\server\\jvm.dll";
    RegSetValueExW(key, L"Jvm", 0, REG_SZ, reinterpret_cast<const BYTE*>(jvm.c_str()),
                   static_cast<DWORD>((jvm.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  ~THeapDumpInstallation() {
    // Deleting from the per-process key removes Parameters\Java and its "Jvm" value in one call.
    const std::wstring key = L"SOFTWARE\\OtTests\\HeapDump" + std::to_wstring(GetCurrentProcessId());
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
  }
  // Sets "Jvm" to the value; nullptr deletes it.
  void SetJvm(const wchar_t* value) const {
    HKEY key = nullptr;
    // ASSERT_EQ inside a void helper returns only from SetJvm, not from the calling test, which
    // carries on after the failure is recorded.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, _key.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_32KEY, &key), ERROR_SUCCESS);
    // nullptr removes the value, while an empty string writes a 2-byte empty REG_SZ. These are two
    // different cases for the lookup, and both are tried below.
    if (value)
      RegSetValueExW(key, L"Jvm", 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                     static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t)));
    else
      RegDeleteValueW(key, L"Jvm");
    RegCloseKey(key);
  }
  // The lambda captures the vector by reference, so it must outlive every worker that may call
  // OpenFolder. The fixture's _opened does.
  THeapDumpOptions Options(std::vector<std::wstring>& opened) const {
    THeapDumpOptions options;
    // The folder keeps its trailing backslash. The tests expect the dumps in the sibling "temp"
    // folder, not inside "manager".
    options.Folder = _root / L"manager\\";
    options.JavaKey = _key;
    options.OpenFolder = [&opened](const std::wstring& archive) { opened.push_back(archive); };
    return options;
  }
  std::wstring JcmdPath() const { return _root / L"my jdk\\bin\\jcmd.exe"; }
  // The tests write these settings into the ini beside jcmd.exe: size=, mode=complain and
  // wait-file=.
  void SetJcmd(const std::string& settings) const { WriteBytes(_root / L"my jdk\\bin\\standin-jcmd.ini", settings); }
  // Each start of jcmd.exe appends its command line ending in CR LF. Tests compare with "" to show
  // it never ran, or with an earlier read to show no new call.
  std::string JcmdCalls() const { return ReadBytes(_root / L"my jdk\\bin\\jcmd-calls.txt"); }
  std::wstring Temp() const { return _root / L"temp"; }
  // Joins a path under the root, e.g. installation / L"release".
  std::wstring operator/(const std::wstring& relative) const { return _root / relative; }

private:
  TTempDir _root;
  std::wstring _key;
};

class HeapDump : public ::testing::Test {
protected:
  void SetUp() override {
    Application().Initialize();
    // Stands in for the settings dialog, which owns the dialog and the messages of the checks. Like the real one
    // it lives as long as the program.
    static TServiceControlForm* settings = new TServiceControlForm(GetModuleHandleW(nullptr), nullptr);
    _settings = settings;
  }
  // Waiting here keeps a background dump from outliving the test's service and installation
  // objects, which are destroyed after the test body.
  void TearDown() override { EXPECT_TRUE(TWorkerThread::WaitForAll(60000)); }

  // The handler may leave work on a worker thread; waiting for all workers makes the boxes, files
  // and calls final before the test reads them.
  void Click(const THeapDumpInstallation& installation) {
    ButtonCreateHeapDumpClick(*_settings, installation.Options(_opened));
    ASSERT_TRUE(TWorkerThread::WaitForAll(60000));
  }

  TServiceControlForm* _settings = nullptr;
  // Holds each box's text, caption, type and owner, in the order they were raised, until Clear.
  TBoxRecorder _boxes;
  std::vector<std::wstring> _opened;
};

TEST(HeapDumpDecisions, CommandLineAndCanonicalFolder) {
  // The jcmd path is quoted because of its blank. Then come the process id, GC.heap_dump and the
  // quoted dump path.
  EXPECT_EQ(JcmdCommandLine(L"C:\\Program Files\\jdk\\bin\\jcmd.exe", 4242, L"C:\\srv\\temp\\heapdump.hprof"),
            L"\"C:\\Program Files\\jdk\\bin\\jcmd.exe\" 4242 GC.heap_dump \"C:\\srv\\temp\\heapdump.hprof\"");
  // Both "." and ".." segments are resolved and the file name is dropped. The trailing backslash
  // stays, so the example yields the "temp" folder next to "manager".
  EXPECT_EQ(CanonicalFolderOf(L"C:\\srv\\manager\\..\\temp\\heapdump.zip"), L"C:\\srv\\temp\\");
  EXPECT_EQ(CanonicalFolderOf(L"C:\\srv\\manager\\.\\..\\.\\temp\\heapdump.zip"), L"C:\\srv\\temp\\");
}

TEST_F(HeapDump, TheChecksBeforeTheDialog) {
  THeapDumpInstallation installation;
  const std::wstring notRunning = L"Quorbin Service must be installed and running to create heap dump.";
  struct TCase {
    const char* name;
    bool install, start, removeJcmd, tempIsFile;
    std::wstring text;
  };
  // Each case raises exactly one MB_OK | MB_ICONWARNING box captioned "Error", owned by the
  // settings form, before jcmd ever runs.
  const TCase cases[] = {
      {"stopped", true, false, false, false, notRunning},
      {"no jcmd.exe", true, true, true, false,
       L"jcmd.exe utility not found. You need full JDK or bundled JRE to create heap dump."},
      {"no temp folder", true, true, false, true, L"Can not create temp folder for heap dump."},
  };
  // The cases share one installation, so order matters. The removed jcmd.exe is restored at the
  // end of its case, and the case that turns "temp" into a file comes last, where it can no longer
  // affect the others.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    _boxes.Clear();
    std::unique_ptr<TStandinService> server;
    // Every case installs; the service is stopped and removed when the unique_ptr goes out of
    // scope at the end of the iteration.
    if (c.install) server = std::make_unique<TStandinService>(L"", L"Tomcat9");
    if (c.start) {
      ASSERT_TRUE(server->StartAndWaitRunning());
    }
    if (c.removeJcmd) DeleteFileW(installation.JcmdPath().c_str());
    // A file named "temp" makes creating the dump folder fail.
    if (c.tempIsFile) WriteBytes(installation.Temp(), "a file where the folder would be");
    Click(installation);
    std::vector<TBox> boxes = _boxes.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, c.text);
    EXPECT_EQ(boxes[0].Caption, L"Error");
    EXPECT_EQ(boxes[0].Owner, _settings->Handle());
    EXPECT_EQ(boxes[0].Type, static_cast<UINT>(MB_OK | MB_ICONWARNING));
    EXPECT_EQ(installation.JcmdCalls(), "");
    // Puts jcmd.exe back so later cases get past the jcmd check.
    if (c.removeJcmd)
      CopyFileW(TestBinPath(L"StandinJcmd.exe").c_str(), installation.JcmdPath().c_str(), FALSE);
  }
}

// A "Jvm" that gives no absolute runtime root (missing, empty, "auto", relative, rooted without a drive) means
// no jcmd.exe, for both dumps: none is taken from \bin of the current drive or from below the current folder,
// where one is planted; a share that is not there finds none either.
TEST_F(HeapDump, NoJcmdIsTakenFromTheDriveRootOrTheCurrentFolder) {
  TStandinService server(L"", L"Tomcat9");
  ASSERT_TRUE(server.StartAndWaitRunning());
  THeapDumpInstallation installation;
  // The third argument true plants the copy below the current folder rather than under the drive
  // root, as the check on its calls file shows.
  TDriveRootPlant plant;
  std::wstring planted = plant.PlantProgram(L"bin\\jcmd.exe", L"StandinJcmd.exe");
  std::wstring plantedBelow = plant.PlantProgram(L"inst\\jre\\bin\\jcmd.exe", L"StandinJcmd.exe", true);
  // In order: value deleted, empty, "auto", relative, rooted without a drive, two relative paths
  // that would match the planted copies, and a share whose host name ends in .invalid and so never
  // resolves.
  const wchar_t* values[] = {nullptr, L"", L"auto", L"..\\..", L"\\bin\\server\\jvm.dll", L"bin\\server\\jvm.dll",
                             L"inst\\jre\\bin\\server\\jvm.dll", L"\\\\nowhere.invalid\\share\\jre\\bin\\server\\jvm.dll"};
  for (const wchar_t* value : values) {
    SCOPED_TRACE(value ? WideToUtf8(value) : "no Jvm value");
    installation.SetJvm(value);
    _boxes.Clear();
    Click(installation);
    // Each value thus yields two boxes, the heap dump's first and then the thread dump's.
    ButtonCreateThreadDumpClick(*_settings, installation.Options(_opened));
    ASSERT_TRUE(TWorkerThread::WaitForAll(60000));
    EXPECT_EQ(_boxes.Texts(), (std::vector<std::wstring>{
                                  L"jcmd.exe utility not found. You need full JDK or bundled JRE to create heap dump.",
                                  L"jcmd.exe utility not found. You need full JDK or bundled JRE to create thread dump."}));
    // No calls file beside either planted copy shows that neither one ran.
    EXPECT_FALSE(FileExists(plant.Root() + L"bin\\jcmd-calls.txt"));
    EXPECT_FALSE(FileExists(plant.CurrentFolder() + L"\\inst\\jre\\bin\\jcmd-calls.txt"));
  }
  // The planted files are still there, so their silence is not because they were missing.
  EXPECT_TRUE(FileExists(planted) && FileExists(plantedBelow));
  // The folder never appears, showing the jcmd check comes before the folder is made.
  EXPECT_FALSE(FolderExists(installation.Temp()));
  EXPECT_TRUE(_opened.empty());
}

TEST_F(HeapDump, ArchivesTheDumpNamesTheCanonicalFolderAndASecondDumpReplacesTheFirst) {
  TStandinService server(L"", L"Tomcat9");
  ASSERT_TRUE(server.StartAndWaitRunning());
  THeapDumpInstallation installation;
  const std::wstring archive = installation.Temp() + L"\\heapdump.zip";

  // The size setting sets the dump's byte count; 5000017 below yields exactly 5,000,017 bytes.
  installation.SetJcmd("size=3000000\n");
  Click(installation);
  EXPECT_TRUE(FolderExists(installation.Temp()));  // created by the command
  EXPECT_TRUE(FileExists(archive));
  // An empty string means no problem was found with the protected DACL.
  EXPECT_EQ(ProtectedDaclProblem(archive), L"");  // the server's memory: administrators only
  // After archiving, only the zip remains; the .hprof is removed.
  EXPECT_FALSE(FileExists(installation.Temp() + L"\\heapdump.hprof"));
  std::vector<TBox> boxes = _boxes.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, kSuccessPrefix + installation.Temp() +
                               L"\\. Send archived file to Quorbin Support (support@quorbin.example).");
  EXPECT_EQ(boxes[0].Caption, L"Create Heap Dump");
  EXPECT_EQ(boxes[0].Type, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
  // Unlike the checks before the dialog, the result box is owned by the application window, not
  // the settings form.
  EXPECT_EQ(boxes[0].Owner, Application().Handle());
  EXPECT_EQ(_opened, std::vector<std::wstring>{installation / L"temp\\heapdump.zip"});
  // jcmd's own path quoted (so "my.exe" did not run in its place), the service's process id, the absolute dump path.
  EXPECT_EQ(installation.JcmdCalls(),
            WideToUtf8(L"\"" + installation.JcmdPath() + L"\" " + std::to_wstring(server.Status().dwProcessId) +
                       L" GC.heap_dump \"" + installation.Temp() + L"\\heapdump.hprof\"\r\n"));
  EXPECT_FALSE(HeapDumpForm()->Visible());
  // Kept so the second run can be shown to replace, not keep, the first archive.
  std::string first = ReadBytes(archive);

  // A second dump of another size replaces the archive; the Linux-side check reads it.
  installation.SetJcmd("size=5000017\n");
  Click(installation);
  ASSERT_EQ(_boxes.Texts().size(), 2u);
  EXPECT_EQ(_boxes.Texts()[1].rfind(kSuccessPrefix, 0), 0u);
  std::string second = ReadBytes(archive);
  // Different sizes give different bytes, so an unchanged archive would fail here.
  EXPECT_NE(second, first);
  EXPECT_FALSE(FileExists(installation.Temp() + L"\\heapdump.hprof"));
  // Saved beside the test executable for the Linux-side check to read.
  WriteBytes(TestExeDir() + L"\\heapdump-written.zip", second);
  // The same stand-in writes the same bytes for the same size: what jcmd wrote, for the check to compare.
  std::wstring expected = TestExeDir() + L"\\heapdump-expected.hprof";
  // Removes a file left by an earlier run, so the size check reads only this run's output.
  DeleteFileW(expected.c_str());
  // Runs jcmd.exe directly with this test process's id; the ini still says size=5000017, and the
  // exit code must be 0.
  EXPECT_EQ(RunAndWait(L"\"" + installation.JcmdPath() + L"\" " + std::to_wstring(GetCurrentProcessId()) +
                       L" GC.heap_dump \"" + expected + L"\""),
            0u);
  EXPECT_EQ(ReadBytes(expected).size(), 5000017u);
}

TEST_F(HeapDump, ClosedByHandTheDumpGoesOnAndASecondOneIsRefusedMeanwhile) {
  TStandinService server(L"", L"Tomcat9");
  ASSERT_TRUE(server.StartAndWaitRunning());
  THeapDumpInstallation installation;
  std::wstring release = installation / L"release";
  // With wait-file set, jcmd holds until that file exists, keeping the dump in progress for as
  // long as the test needs.
  installation.SetJcmd(WideToUtf8(L"size=100000\nwait-file=" + release + L"\n"));
  // The helper waits until jcmd has logged its call, then posts a Close click. PostMessageW queues
  // it for the dialog's message loop, which runs inside ButtonCreateHeapDumpClick on this thread.
  std::thread helper([&] {
    while (installation.JcmdCalls().empty()) Sleep(20);
    PostMessageW(HeapDumpForm()->Handle(), WM_COMMAND, MAKEWPARAM(IDC_HEAP_BUTTON_CLOSE, BN_CLICKED),
                 reinterpret_cast<LPARAM>(HeapDumpForm()->ButtonClose.Handle()));
  });
  ButtonCreateHeapDumpClick(*_settings, installation.Options(_opened));  // returns once closed by hand
  helper.join();
  // Closing the dialog does not stop the worker; the dump is still running.
  EXPECT_TRUE(HeapDumpRunning());
  EXPECT_TRUE(_boxes.Texts().empty());

  // A second click while the first dump runs raises one refusal box owned by the settings form,
  // and no other box.
  ButtonCreateHeapDumpClick(*_settings, installation.Options(_opened));
  ASSERT_EQ(_boxes.Texts().size(), 1u);
  EXPECT_EQ(_boxes.Texts()[0],
            L"A heap dump is being created. Wait until it has finished before you start another one.");
  EXPECT_EQ(_boxes.Boxes()[0].Owner, _settings->Handle());

  // Creating the release file lets jcmd finish; the worker then archives, shows success and opens
  // the folder once.
  WriteBytes(release, "");
  ASSERT_TRUE(TWorkerThread::WaitForAll(60000));
  EXPECT_FALSE(HeapDumpRunning());
  ASSERT_EQ(_boxes.Texts().size(), 2u);
  EXPECT_EQ(_boxes.Texts()[1].rfind(kSuccessPrefix, 0), 0u);
  EXPECT_TRUE(FileExists(installation.Temp() + L"\\heapdump.zip"));
  EXPECT_EQ(_opened.size(), 1u);
}

TEST_F(HeapDump, FailuresAfterTheDialogOpened) {
  TStandinService server(L"", L"Tomcat9");
  ASSERT_TRUE(server.StartAndWaitRunning());
  THeapDumpInstallation installation;
  // Made beforehand so each case gets past the folder step and fails only where it means to.
  CreateDirectoryW(installation.Temp().c_str(), nullptr);
  const std::wstring dump = installation.Temp() + L"\\heapdump.hprof";
  const std::wstring archive = installation.Temp() + L"\\heapdump.zip";

  {
    SCOPED_TRACE("jcmd writes nothing and complains on standard error");
    // With mode=complain, jcmd writes no dump and prints to standard error. The box shows that
    // output as is, after "Error while executing jcmd.exe:\n", CR LF included.
    installation.SetJcmd("mode=complain\n");
    Click(installation);
    ASSERT_EQ(_boxes.Texts().size(), 1u);
    EXPECT_EQ(_boxes.Texts()[0], L"Error while executing jcmd.exe:\n" +
                                     std::to_wstring(server.Status().dwProcessId) +
                                     L": com.sun.tools.attach.AttachNotSupportedException: Insufficient memory or "
                                     L"insufficient privileges to attach\r\n");
    EXPECT_EQ(_boxes.Boxes()[0].Owner, Application().Handle());
    EXPECT_FALSE(FileExists(archive));
  }
  {
    SCOPED_TRACE("an old dump that cannot be deleted is not taken for a new one");
    _boxes.Clear();
    installation.SetJcmd("size=1000\n");
    WriteBytes(dump, "old dump");
    // Read-only makes deleting fail, so the step stops before running jcmd instead of archiving an
    // old file as a new dump.
    SetFileAttributesW(dump.c_str(), FILE_ATTRIBUTE_READONLY);
    std::string callsBefore = installation.JcmdCalls();
    Click(installation);
    ASSERT_EQ(_boxes.Texts().size(), 1u);
    EXPECT_EQ(_boxes.Texts()[0].rfind(L"Can not delete the earlier heap dump " + dump + L":\n", 0), 0u)
        << WideToUtf8(_boxes.Texts()[0]);
    EXPECT_EQ(installation.JcmdCalls(), callsBefore);  // jcmd did not run
    EXPECT_FALSE(FileExists(archive));
    EXPECT_EQ(ReadBytes(dump), "old dump");
    // Clears read-only so the file can be deleted and the next case starts without it.
    SetFileAttributesW(dump.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(dump.c_str());
  }
  {
    SCOPED_TRACE("an archive that cannot be written: closed dialog, the dump kept, the file named");
    _boxes.Clear();
    CreateDirectoryW(archive.c_str(), nullptr);  // a folder where the archive would go
    Click(installation);
    ASSERT_EQ(_boxes.Texts().size(), 1u);
    std::wstring text = _boxes.Texts()[0];
    // The text starts with the dump's path and also names the archive path somewhere after it.
    EXPECT_EQ(text.rfind(L"Can not archive the heap dump " + dump + L":\n", 0), 0u) << WideToUtf8(text);
    EXPECT_NE(text.find(archive), std::wstring::npos) << WideToUtf8(text);
    EXPECT_EQ(_boxes.Boxes()[0].Caption, L"Error");
    EXPECT_FALSE(HeapDumpForm()->Visible());
    EXPECT_EQ(ReadBytes(dump).size(), 1000u);  // kept for the administrator
    EXPECT_TRUE(FolderExists(archive));         // nothing written in its place
    EXPECT_TRUE(_opened.empty());
  }
}

// ---- Create Thread Dump: the same installation, checks and dialog.

// What the stand-in prints after "PID:\r\n" for Thread.print: CR LF line ends and a UTF-8 thread name.
const std::string kStandinThreadDump =
    "2026-01-05 10:11:12\r\n"
    "Full thread dump OpenJDK 64-Bit Server VM (17.0.9+9 mixed mode):\r\n"
    "\r\n"
    "\"main\" #1 prio=5 os_prio=0 cpu=1234.56ms elapsed=99.10s tid=0x000001c8 nid=0x1a2c runnable\r\n"
    "   java.lang.Thread.State: RUNNABLE\r\n"
    "\tat java.net.PlainSocketImpl.accept0(java.base@17.0.9/Native Method)\r\n"
    "\r\n"
    "\"Gr\xC3\xB6\xC3\x9F" "e-worker-1\" #22 daemon prio=5 os_prio=0 tid=0x000001d0 nid=0x1b3c waiting on condition\r\n"
    "   java.lang.Thread.State: TIMED_WAITING (parking)\r\n"
    "\r\n"
    "JNI global refs: 17, weak refs: 0\r\n";

// The names of the thread dumps in a folder.
std::vector<std::wstring> ThreadDumpFiles(const std::wstring& folder) {
  // Only file names are returned, not paths; a missing folder or no match makes FindFirstFileW
  // fail and gives an empty list.
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW((folder + L"\\threaddump *.txt").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return names;
  // do/while because FindFirstFileW has already filled in the first entry.
  do names.push_back(found.cFileName);
  while (FindNextFileW(find, &found));
  FindClose(find);
  return names;
}

// Derives from HeapDump to reuse its SetUp, TearDown, boxes and _opened.
class ThreadDump : public HeapDump {
protected:
  // Same as Click, but for Create Thread Dump.
  void ClickThreadDump(const THeapDumpInstallation& installation) {
    ButtonCreateThreadDumpClick(*_settings, installation.Options(_opened));
    ASSERT_TRUE(TWorkerThread::WaitForAll(60000));
  }
};

TEST(ThreadDumpDecisions, CommandLineAndFileName) {
  // Thread.print takes no output path; the saved file holds what jcmd prints, as the test of the
  // saved bytes shows.
  EXPECT_EQ(JcmdThreadPrintCommandLine(L"C:\\Program Files\\jdk\\bin\\jcmd.exe", 4242),
            L"\"C:\\Program Files\\jdk\\bin\\jcmd.exe\" 4242 Thread.print");
  SYSTEMTIME time{};
  time.wYear = 2026, time.wMonth = 3, time.wDay = 7, time.wHour = 9, time.wMinute = 5, time.wSecond = 1;
  // Each field is padded to two digits and the time uses dots, since a colon is not allowed in
  // Windows file names.
  EXPECT_EQ(ThreadDumpFileName(time), L"threaddump 2026-03-07 09.05.01.txt");
  // Later dumps of the same second.
  const std::pair<unsigned, std::wstring> copies[] = {
      {1, L"threaddump 2026-03-07 09.05.01.txt"},
      {2, L"threaddump 2026-03-07 09.05.01 (2).txt"},
      {12, L"threaddump 2026-03-07 09.05.01 (12).txt"},
  };
  // Copy 1 gives the plain name; from 2 on, " (n)" goes before ".txt", e.g. 12 gives " (12)".
  for (const auto& [copy, name] : copies) EXPECT_EQ(ThreadDumpFileName(time, copy), name) << copy;
}

// A dump of a second that has one already keeps both: the earlier file is left as it was.
TEST(ThreadDumpDecisions, ASecondDumpOfTheSameSecondKeepsTheFirst) {
  TTempDir dir;
  SYSTEMTIME time{};
  time.wYear = 2026, time.wMonth = 3, time.wDay = 7, time.wHour = 9, time.wMinute = 5, time.wSecond = 1;
  const std::wstring first = dir / L"threaddump 2026-03-07 09.05.01.txt";
  WriteBytes(first, "first dump");

  std::wstring path;
  // Returns 0 on success and fills path. The plain name is taken, so copy 2 is used.
  EXPECT_EQ(SaveThreadDump(dir.Path(), time, "second dump", path), 0u);
  EXPECT_EQ(path, dir / L"threaddump 2026-03-07 09.05.01 (2).txt");
  EXPECT_EQ(ReadBytes(path), "second dump");
  EXPECT_EQ(ProtectedDaclProblem(path), L"");  // the server's threads: administrators only
  // A trailing backslash on the folder gives the same path with no doubled separator; copies 1 and
  // 2 exist, so 3 is used.
  EXPECT_EQ(SaveThreadDump(dir.Path() + L"\\", time, "third dump", path), 0u);
  EXPECT_EQ(path, dir / L"threaddump 2026-03-07 09.05.01 (3).txt");
  EXPECT_EQ(ReadBytes(path), "third dump");
  EXPECT_EQ(ReadBytes(first), "first dump");

  // A folder that is not there: the system's error, and no file.
  EXPECT_EQ(SaveThreadDump(dir / L"missing", time, "dump", path), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(FolderExists(dir / L"missing"));
}

TEST_F(ThreadDump, TheHeapDumpsChecksWithTextsOfItsOwn) {
  THeapDumpInstallation installation;
  struct TCase {
    const char* name;
    bool start, removeJcmd;
    std::wstring text;
  };
  // "stopped" builds the service but never starts it. Both boxes are owned by the settings form,
  // and neither jcmd nor a file appears.
  const TCase cases[] = {
      {"stopped", false, false, L"Ostrel Service must be installed and running to create thread dump."},
      {"no jcmd.exe", true, true,
       L"jcmd.exe utility not found. You need full JDK or bundled JRE to create thread dump."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    _boxes.Clear();
    // A fresh service each iteration, removed when the iteration ends.
    TStandinService server(L"", L"Tomcat9");
    if (c.start) {
      ASSERT_TRUE(server.StartAndWaitRunning());
    }
    if (c.removeJcmd) DeleteFileW(installation.JcmdPath().c_str());
    ClickThreadDump(installation);
    std::vector<TBox> boxes = _boxes.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, c.text);
    EXPECT_EQ(boxes[0].Caption, L"Error");
    EXPECT_EQ(boxes[0].Owner, _settings->Handle());
    EXPECT_EQ(installation.JcmdCalls(), "");
    EXPECT_TRUE(ThreadDumpFiles(installation.Temp()).empty());
    EXPECT_TRUE(_opened.empty());
  }
}

TEST_F(ThreadDump, SavesWhatJcmdPrintsByteForByteAndSelectsTheFile) {
  TStandinService server(L"", L"Tomcat9");
  ASSERT_TRUE(server.StartAndWaitRunning());
  THeapDumpInstallation installation;
  ClickThreadDump(installation);
  // Success raises no box; the file is shown through OpenFolder instead.
  EXPECT_TRUE(_boxes.Texts().empty());
  std::vector<std::wstring> files = ThreadDumpFiles(installation.Temp());
  ASSERT_EQ(files.size(), 1u);
  // "threaddump yyyy-mm-dd hh.nn.ss.txt"
  EXPECT_EQ(files[0].size(), std::wstring(L"threaddump 2026-01-05 10.11.12.txt").size()) << WideToUtf8(files[0]);
  std::string pid = std::to_string(server.Status().dwProcessId);
  // The file holds the process id line followed by exactly what jcmd printed: CR LF line ends and
  // UTF-8 bytes are kept unchanged.
  EXPECT_EQ(ReadBytes(installation.Temp() + L"\\" + files[0]), pid + ":\r\n" + kStandinThreadDump);
  EXPECT_EQ(_opened, std::vector<std::wstring>{installation.Temp() + L"\\" + files[0]});
  // jcmd's own path quoted, so "my.exe" did not run in its place.
  EXPECT_EQ(installation.JcmdCalls(), WideToUtf8(L"\"" + installation.JcmdPath() + L"\" ") + pid + " Thread.print\r\n");
  // The heap dump dialog is reused, with its caption and label switched for the thread dump.
  EXPECT_EQ(HeapDumpForm()->Caption(), L"Create Thread Dump");
  EXPECT_EQ(WindowText(HeapDumpForm()->LabelCaption.Handle()), L"Creating thread dump... Please wait.");
  EXPECT_FALSE(HeapDumpForm()->Visible());
}

TEST_F(ThreadDump, JcmdFailingShowsItsStandardErrorAndWritesNothing) {
  TStandinService server(L"", L"Tomcat9");
  ASSERT_TRUE(server.StartAndWaitRunning());
  THeapDumpInstallation installation;
  installation.SetJcmd("mode=complain\n");
  ClickThreadDump(installation);
  ASSERT_EQ(_boxes.Texts().size(), 1u);
  EXPECT_EQ(_boxes.Texts()[0], L"Error while executing jcmd.exe:\n" + std::to_wstring(server.Status().dwProcessId) +
                                   L": com.sun.tools.attach.AttachNotSupportedException: Insufficient memory or "
                                   L"insufficient privileges to attach\r\n");
  EXPECT_EQ(_boxes.Boxes()[0].Caption, L"Error");
  EXPECT_EQ(_boxes.Boxes()[0].Owner, Application().Handle());
  // A failed jcmd writes no thread dump file and opens nothing.
  EXPECT_TRUE(ThreadDumpFiles(installation.Temp()).empty());
  EXPECT_TRUE(_opened.empty());
  EXPECT_FALSE(HeapDumpForm()->Visible());
}

TEST_F(ThreadDump, AJcmdThatDoesNotAnswerLeavesTheDialogClosable) {
  TStandinService server(L"", L"Tomcat9");
  ASSERT_TRUE(server.StartAndWaitRunning());
  THeapDumpInstallation installation;
  std::wstring release = installation / L"release";
  // No size is set, only the wait, so jcmd stays blocked until the release file appears.
  installation.SetJcmd(WideToUtf8(L"wait-file=" + release + L"\n"));
  std::thread helper([&] {
    while (installation.JcmdCalls().empty()) Sleep(20);
    PostMessageW(HeapDumpForm()->Handle(), WM_COMMAND, MAKEWPARAM(IDC_HEAP_BUTTON_CLOSE, BN_CLICKED),
                 reinterpret_cast<LPARAM>(HeapDumpForm()->ButtonClose.Handle()));
  });
  ButtonCreateThreadDumpClick(*_settings, installation.Options(_opened));  // returns once closed by hand
  helper.join();
  // After a close by hand nothing is saved yet, because jcmd is still waiting.
  EXPECT_TRUE(ThreadDumpFiles(installation.Temp()).empty());

  WriteBytes(release, "");
  ASSERT_TRUE(TWorkerThread::WaitForAll(60000));
  // Once released, the worker saves one file and opens it without raising a box.
  EXPECT_TRUE(_boxes.Texts().empty());
  EXPECT_EQ(ThreadDumpFiles(installation.Temp()).size(), 1u);
  EXPECT_EQ(_opened.size(), 1u);
}

}  // namespace
