// The real OtManager.exe under Wine: the template switch, the single-instance rule, the elevate exception, the
// background switch and the stop event. These tests hold the CTest lock "otmanager_instance": the mutex and the
// stop event are shared by every manager in the Wine session.
#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include <functional>
#include <iterator>
#include <utility>

#include "Handles.h"
#include "TestSupport.h"

namespace {

constexpr wchar_t kMutexName[] = L"Tarnholt Server Manager";
constexpr wchar_t kEventName[] = L"Global\\TarnholtEventStopSvcMgr";
// Upper bound in milliseconds for a manager to start, show its window or end; WaitFor and
// EndsCleanly use it by default.
constexpr DWORD kStartTimeoutMs = 30000;

// A running manager; ended by force if a test leaves it running.
class TManager {
public:
  // Starts the binary with the arguments placed after its quoted path, so a path with spaces stays
  // one token. CreateProcessW may write into the command-line buffer, hence the non-const data()
  // of a local copy. A failed start records a test failure but still builds the object, with null
  // handles and id 0.
  explicit TManager(const std::wstring& arguments, const std::wstring& exe = TestBinPath(L"OtManager.exe")) {
    std::wstring commandLine = L"\"" + exe + L"\" " + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
      ADD_FAILURE() << "cannot start " << std::string(exe.begin(), exe.end());
    _process.reset(pi.hProcess);
    // The thread handle is not needed; wrapping it closes it when the constructor returns, while
    // the process handle is kept for waits and the exit code.
    TUniqueHandleNull thread(pi.hThread);
    // The process id lets VisibleWindowHandles pick this manager's windows out of all top-level
    // windows.
    _id = pi.dwProcessId;
  }
  ~TManager() {
    // Only a process that is still running, where the zero-timeout wait times out, is terminated
    // with exit code 1 and then given up to 5 s to go. This keeps a failed test from leaving a
    // manager alive that holds the session's mutex and event for later tests.
    if (_process && WaitForSingleObject(_process.get(), 0) == WAIT_TIMEOUT) {
      TerminateProcess(_process.get(), 1);
      WaitForSingleObject(_process.get(), 5000);
    }
  }
  // True when the process ended within the time, with exit code 0.
  bool EndsCleanly(DWORD timeoutMs = kStartTimeoutMs) const {
    if (WaitForSingleObject(_process.get(), timeoutMs) != WAIT_OBJECT_0) return false;
    // Starts at 1, so a failed GetExitCodeProcess counts as an unclean end.
    DWORD code = 1;
    GetExitCodeProcess(_process.get(), &code);
    return code == 0;
  }
  bool Running() const { return WaitForSingleObject(_process.get(), 0) == WAIT_TIMEOUT; }
  DWORD ExitCode() const {
    // STILL_ACTIVE is the fallback when the call fails, and it is also what a process that has not
    // ended reports.
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(_process.get(), &code);
    return code;
  }
  // The process's visible top-level windows.
  std::vector<HWND> VisibleWindowHandles() const {
    // EnumWindows passes one LPARAM to a capture-less callback, so the id to match and the result
    // list travel together in this struct, cast to LPARAM and back.
    struct TSearch {
      DWORD id;
      std::vector<HWND> windows;
    } search{_id, {}};
    EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
          auto* s = reinterpret_cast<TSearch*>(context);
          DWORD owner = 0;
          GetWindowThreadProcessId(window, &owner);
          // Hidden windows and other processes' windows are skipped; returning TRUE keeps the
          // enumeration going over every top-level window.
          if (owner == s->id && IsWindowVisible(window)) s->windows.push_back(window);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.windows;
  }
  std::vector<std::wstring> VisibleWindows() const {
    std::vector<std::wstring> captions;
    // Captions come in enumeration order. Tests compare the whole vector, so any extra visible
    // window makes the comparison fail.
    for (HWND window : VisibleWindowHandles()) captions.push_back(WindowText(window));
    return captions;
  }
  static std::wstring WindowText(HWND window) {
    // Zero-initialised, so a failed GetWindowTextW yields an empty string. Captions longer than
    // 1023 characters are cut, leaving room for the terminator.
    wchar_t text[1024] = {};
    GetWindowTextW(window, text, 1024);
    return text;
  }

private:
  TUniqueHandleNull _process;
  DWORD _id = 0;
};

bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs = kStartTimeoutMs) {
  // Polls every 50 ms. waited counts the sleeps, not elapsed time, so a slow condition stretches
  // the real wait. With the 30000 ms default that means up to 600 polls.
  for (DWORD waited = 0; waited < timeoutMs; waited += 50) {
    if (condition()) return true;
    Sleep(50);
  }
  // One last check after the time is spent, so a condition that turns true during the final sleep
  // still counts.
  return condition();
}

// The stop event, once a manager has created it.
TUniqueHandleNull OpenStopEvent(DWORD access) {
  TUniqueHandleNull event;
  // The event exists only once a manager has created it, so opening is retried until it succeeds
  // or the time runs out. WaitFor's result is ignored: on time-out a null handle is returned,
  // which callers assert against.
  WaitFor([&] {
    event.reset(OpenEventW(access, FALSE, kEventName));
    return static_cast<bool>(event);
  });
  return event;
}

// The single visible window caption a started manager is expected to show, compared whole against
// VisibleWindows.
std::vector<std::wstring> MainWindowCaptionOnly() { return {L"Ostrel Server Manager"}; }

}  // namespace

TEST(Startup, LangDumpxWritesTheTemplateOfBothFormsAndTheListedMessagesAndEnds) {
  TTempDir dir;
  // The manager runs from a copy in a temporary folder, and the test reads the temp.lng it writes
  // beside that copy.
  std::wstring exe = dir / L"OtManager.exe";
  ASSERT_TRUE(CopyFileW(TestBinPath(L"OtManager.exe").c_str(), exe.c_str(), FALSE));
  TManager manager(L"/LANG_DUMPX", exe);
  ASSERT_TRUE(manager.EndsCleanly());

  // The forms' texts before translation, in component order, then the messages whose built-in and default texts
  // are one; ANSI with CR LF after every line.
  const char* expected =
      "TMainForm=Quorbin Server Manager\r\n"
      "TMainFormTntLabel4=Quorbin Server Manager\r\n"
      "TMainFormTntLabel8=IP:\r\n"
      "TMainFormTntLabel7=Host:\r\n"
      "TMainFormListServices0=Quorbin Server\r\n"
      "TMainFormListServices1=MySQL Server\r\n"
      "TMainFormStartButton=\r\n"
      "TMainFormStartButtonHint=\r\n"
      "TMainFormStopButton=\r\n"
      "TMainFormStopButtonHint=\r\n"
      "TMainFormRestartButton=\r\n"
      "TMainFormRestartButtonHint=\r\n"
      "TMainFormStartLabel=Start\r\n"
      "TMainFormStopLabel=Stop\r\n"
      "TMainFormRestartLabel=Restart\r\n"
      "TMainFormLabelNoService=Service is not installed\r\n"
      "TMainFormInstallButton=Install Service\r\n"
      "TMainFormBackupButton=Backup Data\r\n"
      "TMainFormSettingsButton=Settings...\r\n"
      "TMainFormOpenMI=Open Service Manager\r\n"
      "TMainFormStartPageMI=Start Page\r\n"
      "TMainFormSeparatorMI1=-\r\n"
      "TMainFormStartMI=Start Quorbin Server\r\n"
      "TMainFormStopMI=Stop Quorbin Server\r\n"
      "TMainFormRestartMI=Restart Quorbin Server\r\n"
      "TMainFormSettingsMI=Settings...\r\n"
      "TMainFormFullControlMI=Admin Mode\r\n"
      "TMainFormBackupMI=Backup Data\r\n"
      "TMainFormAboutMI=About...\r\n"
      "TMainFormSeparatorMI2=-\r\n"
      "TMainFormCloseMI=Exit\r\n"
      "TMainFormOpenAction=Open Service Manager\r\n"
      "TMainFormStartPageAction=Start Page\r\n"
      "TMainFormStartAction=Start Quorbin Server\r\n"
      "TMainFormStopAction=Stop Quorbin Server\r\n"
      "TMainFormRestartAction=Restart Quorbin Server\r\n"
      "TMainFormCloseAction=Exit\r\n"
      "TMainFormSettingsAction=Settings...\r\n"
      "TMainFormAboutAction=About...\r\n"
      "TMainFormBackupAction=Backup Data\r\n"
      "TMainFormFullControlAction=Admin Mode\r\n"
      "TMainFormOpenLogsMI=Open Logs Folder\r\n"
      "TMainFormOpenLogsAction=Open Logs Folder\r\n"
      "TMainFormServerDetailsMI=Server Details...\r\n"
      "TMainFormServerDetailsAction=Server Details...\r\n"
      "TServiceControlForm=Service Control\r\n"
      "TServiceControlFormLabelCaption=Server Manager is attempting to start the following service on Local Computer\r\n"
      "TServiceControlFormLabelSvcName=and here too\r\n"
      "TServiceControlFormButtonClose=Close\r\n"
      "res_certificate_valid_until=Certificate valid until %s\r\n"
      "res_certificate_expires_on=Certificate expires on %s\r\n"
      "res_certificate_expired_on=Certificate expired on %s\r\n"
      "res_tray_certificate_expires=certificate expires on %s\r\n"
      "res_tray_certificate_expired=certificate expired on %s\r\n"
      "res_certificate_expires_notice=The server certificate expires on %s.\r\n"
      "res_certificate_expired_notice=The server certificate expired on %s.\r\n"
      "res_certificate_unknown=Certificate date unknown: %s\r\n"
      "res_keystore_none=the secure connector names no keystore\r\n"
      "res_keystore_missing=keystore %s not found\r\n"
      "res_keystore_folder=keystore %s is a folder\r\n"
      "res_keystore_unreadable=keystore %s cannot be read\r\n"
      "res_keystore_truncated=keystore %s is cut short\r\n"
      "res_keystore_other_type=keystore %s is neither JKS nor PKCS12\r\n"
      "res_keystore_wrong_password=the connector's password does not open keystore %s\r\n"
      "res_keystore_no_certificate=keystore %s holds no server certificate\r\n"
      "res_keystore_damaged=keystore %s is damaged\r\n"
      "res_cmd_usage=Usage: OtManager.exe [command]\r\n"
      "res_cmd_usage_status=the state of the services; exit code 0 when both run, 1 when one does not run, 2 when "
      "one is not installed\r\n"
      "res_cmd_usage_start=starts the server\r\n"
      "res_cmd_usage_stop=stops the server\r\n"
      "res_cmd_usage_restart=restarts the server\r\n"
      "res_cmd_usage_backup=backs up the data into FILE (\"<date>\" in it becomes yyyy-mm-dd_hhmmss); /keep then "
      "deletes the older dated backups of its folder beyond the newest N\r\n"
      "res_cmd_usage_heapdump=makes a zipped heap dump of the server\r\n"
      "res_cmd_usage_threaddump=makes a thread dump of the server\r\n"
      "res_cmd_usage_help=this list\r\n"
      "res_cmd_usage_admin=All but /status and /? need administrator rights.\r\n"
      "res_cmd_unknown_switch=Unknown switch: %s\r\n"
      "res_cmd_one_command=Give one command at a time.\r\n"
      "res_cmd_twice=/keep is given twice.\r\n"
      "res_cmd_keep_invalid=/keep needs a whole number from 1 to %s.\r\n"
      "res_cmd_keep_without_backup=/keep goes with /backup only.\r\n"
      "res_cmd_backup_needs_file=/backup needs the file to write.\r\n"
      "res_cmd_with_startup_switch=A command takes none of the start-up switches.\r\n"
      "res_cmd_stray_argument=Unexpected argument: %s\r\n"
      "res_cmd_admin_required=Administrator rights are required. Run the command from an elevated command prompt.\r\n"
      "res_cmd_busy=Another OtManager command is running. Try again when it has finished.\r\n"
      "res_cmd_state_starting=starting\r\n"
      "res_cmd_state_stopping=stopping\r\n"
      "res_cmd_service_stuck=%s does not respond: it has been %s for %s seconds without progress.\r\n"
      "res_cmd_status_not_installed=%s: not installed\r\n"
      "res_cmd_status_stopped=%s: stopped\r\n"
      "res_cmd_status_starting=%s: starting\r\n"
      "res_cmd_status_stopping=%s: stopping\r\n"
      "res_cmd_status_paused=%s: paused\r\n"
      "res_cmd_status_running=%s: running\r\n"
      "res_cmd_status_running_on_port=%s: running on port %s\r\n"
      "res_cmd_status_running_on_ports=%s: running on ports %s\r\n"
      "res_cmd_keep_needs_dated_name=/keep needs a backup file named yyyy-mm-dd_hhmmss.sql (or <date>.sql): %s\r\n"
      "res_cmd_backup_no_folder=The folder %s does not exist.\r\n"
      "res_cmd_backup_is_folder=%s is a folder, not a file.\r\n"
      "res_cmd_backup_folder_not_writable=The folder %s cannot be written:\r\n"
      "res_cmd_backup_failed_renamed=The failed backup was renamed to %s\r\n"
      "res_cmd_backup_no_file=The backup script wrote no file %s\r\n"
      "res_cmd_backup_written=Backup: %s\r\n"
      "res_cmd_backup_deleted=Deleted the older backup %s\r\n"
      "res_cmd_backup_cannot_delete=Can not delete the older backup %s:\r\n"
      "res_server_no_answer=%s is running but does not answer on port %d\r\n"
      "res_server_not_answering=%s is not answering.\r\n"
      "res_details_none=-\r\n"
      "res_details_not_running=not running\r\n"
      "res_details_answer=%s, %d ms\r\n"
      "res_details_no_answer=no answer yet\r\n"
      "res_details_hour_ago=-60 min\r\n"
      "res_details_now=now\r\n"
      "res_details_no_samples=no samples yet\r\n"
      "res_details_current=now: %s\r\n"
      "res_details_restricted=Without administrator rights the manager cannot read the server's process, so its "
      "memory and processor use are not shown. Use Admin Mode to see them.\r\n";
  // Compared byte for byte, so any change of order, encoding or line ending in the dump fails the
  // test.
  EXPECT_EQ(ReadBytes(dir / L"temp.lng"), expected);
}

TEST(Startup, ATemplateThatCannotBeWrittenIsReportedAndTheProgramEnds) {
  TTempDir dir;
  std::wstring exe = dir / L"OtManager.exe";
  ASSERT_TRUE(CopyFileW(TestBinPath(L"OtManager.exe").c_str(), exe.c_str(), FALSE));
  // A folder named temp.lng means the file cannot be created there, which drives the manager into
  // its error path.
  ASSERT_TRUE(CreateDirectoryW((dir / L"temp.lng").c_str(), nullptr));  // a folder where the file should go
  // The lower-case switch must still be recognised, as the expected error box about temp.lng
  // shows.
  TManager manager(L"/lang_dumpx", exe);

  HWND box = nullptr;
  // The error box is taken to be the manager's only visible window; WaitFor polls until exactly
  // one shows.
  ASSERT_TRUE(WaitFor([&] {
    auto windows = manager.VisibleWindowHandles();
    box = windows.size() == 1 ? windows[0] : nullptr;
    return box != nullptr;
  })) << "an error box shows";
  EXPECT_EQ(TManager::WindowText(box), L"Ostrel Server Manager");
  // Reads the box's message from its child with id 0xFFFF and checks that the message names the
  // file.
  std::wstring text = TManager::WindowText(GetDlgItem(box, 0xFFFF));
  EXPECT_NE(text.find(L"temp.lng"), std::wstring::npos) << std::string(text.begin(), text.end());
  // Posting IDOK dismisses the box as a click on OK would. The program must then end with exit
  // code 1, not 0.
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_TRUE(WaitFor([&] { return !manager.Running(); }));
  EXPECT_EQ(manager.ExitCode(), 1u);
}

TEST(Startup, OneManagerPerSessionElevateRunsAnywayAndTheStopEventEndsThemAll) {
  // No arguments: a normal start that claims the session's single instance.
  TManager first(L"");
  ASSERT_TRUE(WaitFor([&] { return first.VisibleWindows() == MainWindowCaptionOnly(); }))
      << "the main window shows with the built-in English caption";

  // With the first manager running, a second plain start, here with -Settings, must exit by itself
  // with code 0.
  TManager second(L"-Settings");
  EXPECT_TRUE(second.EndsCleanly()) << "a second copy ends by itself";

  // /ELEVATE is exempt from the single-instance rule, so this copy shows its own main window next
  // to the first.
  TManager elevated(L"/ELEVATE");
  EXPECT_TRUE(WaitFor([&] { return elevated.VisibleWindows() == MainWindowCaptionOnly(); }))
      << "a copy with the elevate switch runs beside the first";

  // Asks only for modify-state access, which the event's DACL grants to everyone; setting the
  // event must end both running managers.
  TUniqueHandleNull stop = OpenStopEvent(EVENT_MODIFY_STATE);
  ASSERT_TRUE(stop);
  ASSERT_TRUE(SetEvent(stop.get()));
  EXPECT_TRUE(first.EndsCleanly());
  EXPECT_TRUE(elevated.EndsCleanly());

  // While the event stays set, a manager that starts ends right away.
  TManager late(L"");
  EXPECT_TRUE(late.EndsCleanly());
}

TEST(Startup, StopEventLetsEveryoneWaitAndSetButNothingMore) {
  // /background starts a manager that shows no window but still creates the stop event.
  TManager manager(L"/background");
  // READ_CONTROL is needed to read the DACL and EVENT_MODIFY_STATE to set the event at the end;
  // the open must succeed with both.
  TUniqueHandleNull event = OpenStopEvent(READ_CONTROL | EVENT_MODIFY_STATE);
  ASSERT_TRUE(event);

  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // GetSecurityInfo points dacl into descriptor, so descriptor is freed with LocalFree only after
  // the loop that reads the ACEs.
  ASSERT_EQ(GetSecurityInfo(event.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  // A null DACL would grant everyone full access, so its presence is checked before the entries
  // are read.
  ASSERT_NE(dacl, nullptr) << "not a NULL DACL";
  // Everyone: wait and set, nothing more; Administrators and SYSTEM: full access, so an elevated installer may
  // open the event however it likes.
  const std::pair<const wchar_t*, DWORD> expected[] = {{L"S-1-1-0", SYNCHRONIZE | EVENT_MODIFY_STATE},
                                                       {L"S-1-5-32-544", EVENT_ALL_ACCESS},
                                                       {L"S-1-5-18", EVENT_ALL_ACCESS}};
  // Exactly three ACEs, compared in order, so an extra or reordered entry fails.
  ASSERT_EQ(dacl->AceCount, std::size(expected));
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
    EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    PSID sid = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(expected[i].first, &sid));
    // The SID of an ACCESS_ALLOWED_ACE starts at SidStart, inside the ACE itself. Each expected
    // SID string is converted and then freed within its own iteration.
    EXPECT_TRUE(EqualSid(&ace->SidStart, sid)) << expected[i].first;
    EXPECT_EQ(ace->Mask, expected[i].second) << expected[i].first;
    LocalFree(sid);
  }
  LocalFree(descriptor);

  // Started with the background switch: no window shows, yet the manager runs until the event is set.
  Sleep(1000);
  EXPECT_TRUE(manager.Running());
  EXPECT_TRUE(manager.VisibleWindows().empty());
  ASSERT_TRUE(SetEvent(event.get()));
  EXPECT_TRUE(manager.EndsCleanly());
}
