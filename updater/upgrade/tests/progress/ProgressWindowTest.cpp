// The decisions taken before the upgrade starts, and the progress window driven through its handlers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cwchar>
#include <tuple>

#include "OldInstallation.h"
#include "TestSupport.h"
#include "TextEncoding.h"
#include "upgrade/MainForm.h"
#include "upgrade/StepProgress.h"
#include "upgrade/UpgradePlan.h"
#include "upgrade/WorkingThread.h"

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// Splits the log on CR LF and keeps only lines that start with "[" and hold "] ", so unstamped
// continuation lines drop out. The text after the stamp is widened byte by byte, which matches the
// expected wide strings only for ASCII. A last line without CR LF is still taken.
std::vector<std::wstring> LogMessages(const std::wstring& logFile) {
  std::vector<std::wstring> messages;
  std::string bytes = ReadBytes(logFile);
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    size_t prefix = line.find("] ");
    if (line.rfind("[", 0) == 0 && prefix != std::string::npos) messages.push_back(std::wstring(line.begin() + prefix + 2, line.end()));
    start = end + 2;
  }
  return messages;
}

// Texts longer than 255 characters come back cut, since GetWindowTextW returns the count it copied
// into the 256-character buffer.
std::wstring Text(HWND control) {
  wchar_t buffer[256];
  return std::wstring(buffer, GetWindowTextW(control, buffer, 256));
}

// Reads the weight of the font the control currently uses; if the control reports no font,
// GetObjectW fails and the zeroed LOGFONT gives 0.
LONG FontWeight(HWND control) {
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font, &font);
  return font.lfWeight;
}

// Maps the control's screen rectangle into the parent's client coordinates, treating the RECT as
// two POINTs.
RECT ClientRectOf(HWND control, HWND parent) {
  RECT rect;
  GetWindowRect(control, &rect);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

}  // namespace

// The first two arguments are the folders whatever they look like; switches are matched with
// either a "/" or "-" prefix and in any letter case, and an unrelated switch such as "-custom:tvk"
// changes neither folder nor flag.
TEST(UpgradePlan, FoldersAreTakenByPositionAndSwitchesAnywhere) {
  TUpdaterCommandLine plain = ParseUpdaterCommandLine({L"C:\\Old", L"D:\\New"});
  EXPECT_EQ(plain.SourceDir, L"C:\\Old");
  EXPECT_EQ(plain.DestDir, L"D:\\New");
  EXPECT_FALSE(plain.Ostrel);

  TUpdaterCommandLine ostrel = ParseUpdaterCommandLine({L"C:\\Old", L"D:\\New", L"/oT", L"-custom:tvk"});
  EXPECT_TRUE(ostrel.Ostrel);
  EXPECT_EQ(ostrel.DestDir, L"D:\\New");

  // A switch before the folders is read as the first folder.
  TUpdaterCommandLine early = ParseUpdaterCommandLine({L"-ot", L"C:\\Old", L"D:\\New"});
  // "-ot" is taken as the source folder and still turns Ostrel on.
  EXPECT_EQ(early.SourceDir, L"-ot");
  EXPECT_EQ(early.DestDir, L"C:\\Old");
  EXPECT_TRUE(early.Ostrel);
}

// The first argument of ChooseRoad picks between the two Postgres roads and MySql; the second
// picks the fast road only when the first is true. Each road has four labels, and the steps run in
// a different order on each.
TEST(UpgradePlan, EachRoadHasItsLabels) {
  EXPECT_EQ(ChooseRoad(true, true), TUpgradeRoad::FastPostgres);
  EXPECT_EQ(ChooseRoad(true, false), TUpgradeRoad::PostgresDump);
  EXPECT_EQ(ChooseRoad(false, false), TUpgradeRoad::MySql);
  EXPECT_EQ(ChooseRoad(false, true), TUpgradeRoad::MySql);
  EXPECT_THAT(RoadLabels(TUpgradeRoad::FastPostgres), ElementsAre(L"Checking services", L"Backing up old installation",
                                                                   L"Saving database", L"Uninstalling previous version"));
  EXPECT_THAT(RoadLabels(TUpgradeRoad::PostgresDump),
              ElementsAre(L"Checking services", L"Extracting database", L"Backing up old installation",
                          L"Uninstalling previous version"));
  EXPECT_THAT(RoadLabels(TUpgradeRoad::MySql), ElementsAre(L"Backing up old installation", L"Extracting database",
                                                            L"Converting database dump", L"Uninstalling previous version"));
}

// An existing Updater.log moves to the first numbered name that is free: ".1" is taken, so it
// becomes ".2". The new log holds only this run's line.
TEST(UpgradePlan, AnOlderLogMovesToTheFirstFreeNumber) {
  TTempDir dir;
  WriteBytes(dir / L"backup\\Updater.log", "second run\r\n");
  WriteBytes(dir / L"backup\\Updater.1.log", "first run\r\n");
  {
    // The log opened here is ended by the scope before the files are read back.
    auto log = OpenUpdaterLog(dir.Path());
    TLogger::Fine(L"third run");
  }
  EXPECT_EQ(ReadBytes(dir / L"backup\\Updater.1.log"), "first run\r\n");
  EXPECT_EQ(ReadBytes(dir / L"backup\\Updater.2.log"), "second run\r\n");
  EXPECT_THAT(LogMessages(dir / L"backup\\Updater.log"), ElementsAre(L"third run"));

  // A new installation folder that does not exist yet is made, parents included.
  std::wstring deep = dir / L"not\\yet\\there";
  auto log = OpenUpdaterLog(deep);
  EXPECT_TRUE(FileExists(deep + L"\\backup\\Updater.log"));
  EXPECT_FALSE(FileExists(deep + L"\\backup\\Updater.1.log"));
}

// The fast road is chosen only when initdb reports major version 14 (14.5 and 14.10 do, 13 and 15
// do not). An initdb with no version, or none at all, leads to the dump road with an empty version
// text. A MySql installation writes no version line at all.
TEST(UpgradePlan, RoadFollowsTheDatabaseAndInitdbsMajorVersion) {
  struct Case {
    TOldDatabase database;
    const wchar_t* initdb;  // stand-in in build/bin, or none
    bool postgres, fast;
    const wchar_t* versionLine;  // after "Version for <path> is "
  } cases[] = {
      {TOldDatabase::Postgres, L"standin-initdb-14_5.exe", true, true, L"14"},
      {TOldDatabase::Postgres, L"standin-initdb-14_10.exe", true, true, L"14"},
      {TOldDatabase::Postgres, L"standin-initdb-13_2.exe", true, false, L"13"},
      {TOldDatabase::Postgres, L"standin-initdb-15_3.exe", true, false, L"15"},
      {TOldDatabase::Postgres, L"standin-initdb-noversion.exe", true, false, L""},
      {TOldDatabase::Postgres, nullptr, true, false, L""},
      {TOldDatabase::MySql, L"standin-initdb-14_5.exe", false, false, nullptr},
  };
  // Gives the log its "Old product - ..." line for every case; it is removed after the loop.
  WriteUninstallEntry(false, KEY_WOW64_64KEY, L"Quorbin Server 9.1", L"unins000.exe", L"C:\\Quorbin");
  for (const auto& c : cases) {
    TTempDir dir;
    TOldInstallation old;
    old.Database = c.database;
    if (c.initdb) old.InitdbExe = TestBinPath(c.initdb);
    BuildOldInstallation(dir / L"old", old);
    // Source, destination, Ostrel off and nothing else; the log goes under the destination's
    // backup folder.
    TUpdaterCommandLine commandLine{dir / L"old", dir / L"new", false, {}};
    TUpgradeDecision decision;
    {
      auto log = OpenUpdaterLog(commandLine.DestDir);
      decision = DecideUpgrade(commandLine);
    }
    EXPECT_EQ(decision.IsPostgresInstallation, c.postgres) << (c.initdb ? c.initdb : L"no initdb");
    EXPECT_EQ(decision.EnableFastPostgresUpdate, c.fast) << (c.initdb ? c.initdb : L"no initdb");

    std::vector<std::wstring> expected = {L"Start Quorbin upgrade", L"Previous installation directory - " + commandLine.SourceDir,
                                          L"New installation directory - " + commandLine.DestDir,
                                          L"Old product - Quorbin Server 9.1"};
    if (c.postgres) {
      expected.push_back(L"Version for " + commandLine.SourceDir + L"\\pgsql\\bin\\initdb.exe is " + c.versionLine);
      expected.push_back(c.fast ? L"Will use fast Postgres update" : L"Will extract database dump");
      expected.push_back(L"Previous version uses PostgreSQL database");
    } else {
      expected.push_back(L"Previous version uses MySQL database");
    }
    EXPECT_EQ(LogMessages(commandLine.DestDir + L"\\backup\\Updater.log"), expected) << (c.initdb ? c.initdb : L"no initdb");
  }
  RemoveUninstallEntry(false);
}

// A path is absolute only with a drive letter and a separator of either kind, or as a UNC path
// with a server name. Drive-relative "C:Quorbin", a bare "C:", a rooted "\Quorbin" and three
// leading backslashes are not. IsSameFolder ignores letter case, slash kind, a trailing separator
// and ".." steps, but two empty paths are not the same folder.
TEST(UpgradePlan, OnlyDrivePathsAndUncPathsAreAbsoluteAndOnlySpellingsOfOneFolderAreTheSame) {
  struct Case {
    const wchar_t* path;
    bool absolute;
  } cases[] = {{L"C:\\Quorbin", true}, {L"c:/Quorbin", true}, {L"\\\\server\\share\\Quorbin", true},
               {L"", false},          {L"Quorbin", false},   {L"\\Quorbin", false},
               {L"C:Quorbin", false}, {L"C:", false},        {L"\\\\\\x", false}};
  for (const auto& c : cases) EXPECT_EQ(IsAbsolutePath(c.path), c.absolute) << WideToUtf8(c.path);

  EXPECT_TRUE(IsSameFolder(L"C:\\Program Files\\Quorbin", L"c:/program files/QUORBIN/"));
  EXPECT_TRUE(IsSameFolder(L"C:\\Quorbin\\bin\\..", L"C:\\Quorbin"));
  EXPECT_FALSE(IsSameFolder(L"C:\\Quorbin", L"C:\\Quorbin2"));
  EXPECT_FALSE(IsSameFolder(L"", L""));
}

// The entry is removed first so that the empty result is checked from a known state; once both
// views hold an entry, the 64-bit one's name wins.
TEST(UpgradePlan, OldProductNameComesFromTheUninstallEntry64BitViewFirst) {
  RemoveUninstallEntry(true);
  EXPECT_EQ(ReadOldProductName(true), L"");
  WriteUninstallEntry(true, KEY_WOW64_32KEY, L"Ostrel 32", L"x", L"y");
  EXPECT_EQ(ReadOldProductName(true), L"Ostrel 32");
  WriteUninstallEntry(true, KEY_WOW64_64KEY, L"Ostrel 64", L"x", L"y");
  EXPECT_EQ(ReadOldProductName(true), L"Ostrel 64");
  RemoveUninstallEntry(true);
}

// OldFolder builds an old installation of the given database kind, with an optional initdb, under
// the fixture's temporary folder, which lasts for the whole test.
class ProgressWindow : public testing::Test {
protected:
  std::wstring OldFolder(TOldDatabase database, const wchar_t* initdb) {
    TOldInstallation old;
    old.Database = database;
    if (initdb) old.InitdbExe = TestBinPath(initdb);
    BuildOldInstallation(_dir / L"old", old);
    return _dir / L"old";
  }
  TTempDir _dir;
};

// Before any step the client area is 267 by 89, and the four labels sit at x 82, 19 pixels apart,
// in normal weight. The button and the arrow start hidden, and the animation starts at x 16 with
// its clip already loaded.
TEST_F(ProgressWindow, HasTheLayoutOfAToolWindowWithoutInput) {
  TMainForm form;
  ASSERT_TRUE(form.Create(GetModuleHandleW(nullptr), {OldFolder(TOldDatabase::Postgres, nullptr), _dir / L"new"}));
  HWND hwnd = form.Handle();
  EXPECT_EQ(Text(hwnd), L"Uninstall previous version progress");
  LONG style = GetWindowLongW(hwnd, GWL_STYLE), exStyle = GetWindowLongW(hwnd, GWL_EXSTYLE);
  // Without WS_SYSMENU the caption has no close box, so the user cannot end the window from it.
  EXPECT_FALSE(style & WS_SYSMENU);  // no close, minimise or maximise box
  EXPECT_TRUE(style & WS_CAPTION);
  EXPECT_TRUE(exStyle & WS_EX_TOOLWINDOW);
  EXPECT_TRUE(exStyle & WS_EX_APPWINDOW);
  RECT client;
  GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right, 267);
  EXPECT_EQ(client.bottom, 89);

  const int tops[] = {8, 27, 46, 65};
  for (int i = 1; i <= 4; ++i) {
    RECT rect = ClientRectOf(form.Label(i), hwnd);
    EXPECT_EQ(rect.left, 82);
    EXPECT_EQ(rect.top, tops[i - 1]);
    EXPECT_EQ(FontWeight(form.Label(i)), FW_NORMAL);
  }
  EXPECT_FALSE(IsWindowVisible(form.Button1.Handle()));
  EXPECT_EQ(Text(form.Button1.Handle()), L"B");
  EXPECT_FALSE(IsWindowVisible(form.ArrowImage()));
  RECT arrow = ClientRectOf(form.ArrowImage(), hwnd);
  EXPECT_EQ(arrow.right - arrow.left, 6);  // the picture's size
  EXPECT_EQ(arrow.bottom - arrow.top, 13);
  EXPECT_TRUE(Animate_Play(form.Video(), 0, -1, -1));  // the clip was opened from the resource
  Animate_Stop(form.Video());
  RECT video = ClientRectOf(form.Video(), hwnd);
  EXPECT_EQ(video.left, 16);
  EXPECT_EQ(video.right - video.left, 48);
}

// Reads the standard AVI layout: the RIFF form type at byte 8, the "avih" chunk id at 24, and its
// data from 32. That data holds microseconds per frame at 32, total frames at 48, and width and
// height at 64 and 68, so at least 72 bytes are needed; 90000 microseconds is 90 ms a frame.
TEST(ProgressWindowPictures, BusyClipLoopsTwelveFramesOf48PixelsAt90Milliseconds) {
  HRSRC resource = FindResourceW(nullptr, L"MOVIE", L"AVI");
  ASSERT_NE(resource, nullptr);
  const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, resource)));
  ASSERT_GE(SizeofResource(nullptr, resource), 72u);
  auto dword = [&](size_t offset) { return *reinterpret_cast<const DWORD*>(bytes + offset); };
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes) + 8, 4), "AVI ");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes) + 24, 4), "avih");
  EXPECT_EQ(dword(32), 90000u);  // microseconds a frame
  EXPECT_EQ(dword(48), 12u);     // frames
  EXPECT_EQ(dword(64), 48u);     // width
  EXPECT_EQ(dword(68), 48u);     // height
}

// Each road's four labels appear in order, and the form's two flags agree with the road that was
// chosen.
TEST_F(ProgressWindow, LabelsFollowTheRoad) {
  struct Case {
    TOldDatabase database;
    const wchar_t* initdb;
    TUpgradeRoad road;
  } cases[] = {
      {TOldDatabase::Postgres, L"standin-initdb-14_5.exe", TUpgradeRoad::FastPostgres},
      {TOldDatabase::Postgres, L"standin-initdb-15_3.exe", TUpgradeRoad::PostgresDump},
      {TOldDatabase::MySql, nullptr, TUpgradeRoad::MySql},
  };
  for (const auto& c : cases) {
    TTempDir dir;
    TOldInstallation old;
    old.Database = c.database;
    if (c.initdb) old.InitdbExe = TestBinPath(c.initdb);
    BuildOldInstallation(dir / L"old", old);
    TMainForm form;
    ASSERT_TRUE(form.Create(GetModuleHandleW(nullptr), {dir / L"old", dir / L"new"}));
    auto expected = RoadLabels(c.road);
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(Text(form.Label(i)), expected[static_cast<size_t>(i - 1)]);
    EXPECT_EQ(form.IsPostgresInstallation, c.database == TOldDatabase::Postgres);
    EXPECT_EQ(form.EnableFastPostgresUpdate, c.road == TUpgradeRoad::FastPostgres);
  }
}

// NextStep(step) makes labels 1 to step bold and puts the arrow at x 72, level with label step.
// HideArrow hides it and leaves all four labels bold.
TEST_F(ProgressWindow, StepsTurnBoldInOrderWithTheArrowBesideTheRunningOne) {
  TMainForm form;
  ASSERT_TRUE(form.Create(GetModuleHandleW(nullptr), {OldFolder(TOldDatabase::MySql, nullptr), _dir / L"new"}));
  ShowWindow(form.Handle(), SW_SHOWNA);
  HWND hwnd = form.Handle();
  for (int step = 1; step <= 4; ++step) {
    form.NextStep(step);
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(FontWeight(form.Label(i)), i <= step ? FW_BOLD : FW_NORMAL) << step << i;
    EXPECT_TRUE(IsWindowVisible(form.ArrowImage()));
    EXPECT_EQ(ClientRectOf(form.ArrowImage(), hwnd).top, ClientRectOf(form.Label(step), hwnd).top);
    EXPECT_EQ(ClientRectOf(form.ArrowImage(), hwnd).left, 72);
  }
  form.HideArrow();
  EXPECT_FALSE(IsWindowVisible(form.ArrowImage()));
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(FontWeight(form.Label(i)), FW_BOLD);
}

// Both the system close command and WM_CLOSE are ignored. Only a click on the hidden button
// destroys the window, clears Handle and posts WM_QUIT to this thread's queue.
TEST_F(ProgressWindow, OnlyTheHiddenButtonOrTheWorkerClosesTheWindow) {
  TMainForm form;
  ASSERT_TRUE(form.Create(GetModuleHandleW(nullptr), {OldFolder(TOldDatabase::MySql, nullptr), _dir / L"new"}));
  HWND hwnd = form.Handle();
  SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);  // Alt+F4, or Close from the taskbar
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(hwnd));
  SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(form.Button1.Handle()), BN_CLICKED),
               reinterpret_cast<LPARAM>(form.Button1.Handle()));
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(form.Handle(), nullptr);
  MSG msg;
  EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));  // the program's loop ends
}

// When the new folder is a file, no log can be opened, so Create fails, CreateError names the
// backup folder and no WM_QUIT is posted.
TEST_F(ProgressWindow, NoWindowWithoutALog) {
  // The new installation folder is a file: no backup folder, no log, no decision and no window.
  WriteBytes(_dir / L"new", "a file");
  TMainForm form;
  EXPECT_FALSE(form.Create(GetModuleHandleW(nullptr), {OldFolder(TOldDatabase::Postgres, nullptr), _dir / L"new"}));
  EXPECT_EQ(form.Handle(), nullptr);
  EXPECT_THAT(form.CreateError(), testing::HasSubstr(L"backup"));
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));  // the error box will not be cut short
}

// The probe line becomes three lines, joined as the patched text shows. A byte-order mark is
// dropped and ANSI text is written as UTF-8 (0xE9 becomes C3 A9). Both copies of a repeated probe
// are replaced. An upper-case probe is kept, although its file loses the mark. A file with no
// probe and only ASCII keeps every byte, mark included, and no ".new" file may remain.
TEST(UpgradeSteps, StopScriptGetsTheSysnativeFallback) {
  const std::string probe = kStopScriptProbeLine;
  const std::string patched =
      "set REGISTRY_FILE=\"%SYSTEMROOT%\\system32\\config\\system\"\n\r"
      "if NOT EXIST %REGISTRY_FILE% set REGISTRY_FILE=\"%SYSTEMROOT%\\sysnative\\config\\system\"\n\r"
      ">nul 2>&1 \"%SYSTEMROOT%\\system32\\cacls.exe\" \"%REGISTRY_FILE%\"";
  // Fixed lengths catch any change to the constant or to the expected patch.
  ASSERT_EQ(probe.size(), 81u);
  ASSERT_EQ(patched.size(), 205u);
  std::string upper = probe;
  // toupper gets an unsigned char, since a negative char value is not a valid argument.
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* name;
    std::string before, after;
  } cases[] = {
      {"probe line", "@echo off\r\n" + probe + "\r\nnet stop Tomcat9\r\n", "@echo off\r\n" + patched + "\r\nnet stop Tomcat9\r\n"},
      {"twice, with a mark", "\xEF\xBB\xBF" + probe + "\r\n" + probe, patched + "\r\n" + patched},
      {"ANSI text", "rem caf\xE9\r\n" + probe, "rem caf\xC3\xA9\r\n" + patched},
      {"other letter case", "\xEF\xBB\xBF" "rem caf\xC3\xA9\r\n" + upper, "rem caf\xC3\xA9\r\n" + upper},
      {"no probe line", "\xEF\xBB\xBF@echo off\r\nnet stop Tomcat9\r\n", "\xEF\xBB\xBF@echo off\r\nnet stop Tomcat9\r\n"},
  };
  for (const auto& c : cases) {
    TTempDir dir;
    WriteBytes(dir / L"bin\\stop_tomcat_service.bat", c.before);
    PatchStopTomcatScript(dir.Path());
    EXPECT_EQ(ReadBytes(dir / L"bin\\stop_tomcat_service.bat"), c.after) << c.name;
    EXPECT_FALSE(FileExists(dir / L"bin\\stop_tomcat_service.bat.new")) << c.name;
  }
  {
    // A script that cannot be rewritten stays as it was, and the step goes on.
    TTempDir dir;
    const std::wstring script = dir / L"bin\\stop_tomcat_service.bat";
    WriteBytes(script, probe);
    ASSERT_TRUE(SetFileAttributesW(script.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_NO_THROW(PatchStopTomcatScript(dir.Path()));
    EXPECT_EQ(ReadBytes(script), probe);
    SetFileAttributesW(script.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  TTempDir empty;
  PatchStopTomcatScript(empty.Path());  // no script: nothing happens
  EXPECT_FALSE(FileExists(empty / L"bin\\stop_tomcat_service.bat"));
}

namespace {

// Stands in for the window: runs synchronous calls at once and notes what the worker asked for, and when.
class TRecordingHost : public TWorkerHost {
public:
  // Runs each call at once on the calling thread and counts it, so the test can compare that count
  // with the calls the worker made.
  void Synchronize(const std::function<void()>& call) override {
    ++Synchronized;
    call();
  }
  void NextStep(int labelNumber) override { Note(L"label " + std::to_wstring(labelNumber)); }
  void HideArrow() override { Note(L"hide arrow"); }
  void CloseMainForm() override { Note(L"close"); }
  void ShowProgress(const std::wstring& line) override { Progress.push_back(line); }
  // The start time is dropped, so the recorded script lines do not depend on the clock.
  void ShowScriptProgress(const std::wstring& script, ULONGLONG, const std::wstring& lastLine) override {
    Progress.push_back(script + L" | " + lastLine);
  }

  std::vector<std::wstring> Calls;
  std::vector<std::wstring> Progress;
  std::vector<ULONGLONG> Times;
  int Synchronized = 0;

private:
  // Records the tick of each step call, so the pause before closing can be measured.
  void Note(const std::wstring& call) {
    Calls.push_back(call);
    Times.push_back(GetTickCount64());
  }
};

}  // namespace

// With nothing to upgrade, on both roads the worker still highlights the four labels, hides the
// arrow and closes the window in that order. Six step calls plus one per progress line equals the
// Synchronize count, so every host call went through Synchronize.
TEST(UpgradeSteps, LabelsAreHighlightedInOrderThenTheArrowGoesAndTheWindowCloses) {
  // Nothing to upgrade: no old installation, no uninstall entry, so every step finds nothing.
  RemoveUninstallEntry(false);
  for (bool postgres : {true, false}) {
    TTempDir dir;
    TRecordingHost host;
    TWorkingThread worker(host, postgres, false);
    worker.SourceDir = dir / L"old";
    worker.DestDir = dir / L"new";
    worker.ExeDir = dir.Path();
    CreateDirectoryW((dir / L"update_scripts").c_str(), nullptr);
    worker.Execute();
    EXPECT_THAT(host.Calls, ElementsAre(L"label 1", L"label 2", L"label 3", L"label 4", L"hide arrow", L"close"));
    EXPECT_EQ(host.Synchronized, 6 + static_cast<int>(host.Progress.size()));  // every call went through the door
    EXPECT_EQ(worker.CurrentStep, 4);
    ASSERT_EQ(host.Times.size(), 6u);
    // The close comes at least 450 ms after the arrow is hidden.
    EXPECT_GE(host.Times[5] - host.Times[4], 450u);  // a pause of half a second (tick counts are coarse)
  }
}

TEST(StepProgress, LinesFromSizesTimesAndRates) {
  constexpr uint64_t KiB = 1024, MiB = 1024 * KiB, GiB = 1024 * MiB;
  struct Case {
    const wchar_t* doing;
    uint64_t done, total;
    double seconds;
    const wchar_t* line;
  } cases[] = {
      {L"Archiving", GiB + GiB / 4, 3 * GiB + GiB / 2, 16.0, L"Archiving: 1.2 of 3.5 GB, 80 MB/s, about 29 s left"},
      // Before a second has passed the rate says little: sizes only.
      {L"Converting", 10 * MiB, 300 * MiB, 0.5, L"Converting: 10 of 300 MB"},
      {L"Converting", MiB + MiB / 2, 5 * MiB, 2.0, L"Converting: 1.5 of 5.0 MB, 768 KB/s, about 5 s left"},
      {L"Converting", MiB, 10000 * MiB, 1.0, L"Converting: 0.0 of 9.7 GB, 1.0 MB/s, about 2 h 47 min left"},
      // Done: no time left; work that grew past the total measured before stays at the total.
      {L"Archiving", 3 * GiB + GiB / 2, 3 * GiB + GiB / 2, 40.0, L"Archiving: 3.5 of 3.5 GB, 89 MB/s"},
      {L"Archiving", 4 * GiB, 3 * GiB + GiB / 2, 40.0, L"Archiving: 3.5 of 3.5 GB, 102 MB/s"},
      {L"Archiving", 0, 0, 2.0, L"Archiving: 0.0 of 0.0 KB"},
  };
  // Work past the total shows the total, but the rate still uses the real amount: 4096 MB / 40 s
  // reads 102 MB/s.
  for (const auto& c : cases) EXPECT_EQ(StepProgressLine(c.doing, c.done, c.total, c.seconds), c.line) << WideToUtf8(c.line);

  struct TimeCase {
    uint64_t seconds;
    const wchar_t* duration;
    const wchar_t* left;
  } times[] = {
      {26, L"26 s", L"26 s"},           {59, L"59 s", L"59 s"},
      {125, L"2 min 05 s", L"2 min 10 s"}, {204, L"3 min 24 s", L"3 min 20 s"},
      {596, L"9 min 56 s", L"10 min"},  {725, L"12 min 05 s", L"12 min"},
      {3599, L"59 min 59 s", L"1 h 00 min"}, {3720, L"1 h 02 min", L"1 h 02 min"},
  };
  // DurationText is exact, while TimeLeftText grows coarser with size: 125 s reads "2 min 10 s",
  // 596 s reads "10 min" and 3599 s reads "1 h 00 min".
  for (const auto& t : times) {
    EXPECT_EQ(DurationText(t.seconds), t.duration) << t.seconds;
    EXPECT_EQ(TimeLeftText(t.seconds), t.left) << t.seconds;
  }
  EXPECT_EQ(RateText(85.0 * MiB), L"85 MB/s");
  EXPECT_EQ(RateText(8.5 * MiB), L"8.5 MB/s");
  EXPECT_EQ(RateText(850.0 * KiB), L"850 KB/s");

  // 150 MB in 75.4 s is 1.99 MB/s, cut to 1.9; a duration under a second keeps its decimal.
  EXPECT_EQ(StepSummaryLine(L"Archive written", 3 * GiB + GiB / 2, 40.0), L"Archive written: 3.5 GB in 40 s (89 MB/s)");
  EXPECT_EQ(StepSummaryLine(L"Dump written", 150 * MiB, 75.4), L"Dump written: 150 MB in 1 min 15 s (1.9 MB/s)");
  EXPECT_EQ(StepSummaryLine(L"Dump converted", 512 * KiB, 0.5), L"Dump converted: 512 KB in 0.5 s (1.0 MB/s)");

  // 65 s reads "1 min 05 s"; an empty last line drops the colon and what follows it.
  EXPECT_EQ(ScriptProgressLine(L"xml-backup.bat", 65, L"Dumping table room"),
            L"xml-backup.bat, running for 1 min 05 s: Dumping table room");
  EXPECT_EQ(ScriptProgressLine(L"full-backup.bat", 3, L""), L"full-backup.bat, running for 3 s");
}

// TLastLine keeps the last non-blank line across pieces split anywhere. A bare CR also ends a
// line, and surrounding spaces are trimmed. A 400-character line comes back as 300 characters.
TEST(StepProgress, LastLinePrintedAcrossPieces) {
  struct Case {
    std::vector<std::wstring> pieces;
    std::wstring last;
  } cases[] = {
      {{L"Dumping table a\r\nDumping ta", L"ble b\r\n"}, L"Dumping table b"},
      {{L"done\r\n", L"\r\n  \r\n"}, L"done"},  // blank lines do not count
      {{L"Working..."}, L"Working..."},         // a line still being written
      {{L"line one\n", L"  50%\r 60% \r"}, L"60%"},
      {{}, L""},
      {{std::wstring(400, L'x') + L"\r\n"}, std::wstring(300, L'x')},
  };
  for (const auto& c : cases) {
    TLastLine last;
    for (const auto& piece : c.pieces) last.Feed(piece);
    EXPECT_EQ(last.Text(), c.last);
  }
}

// A report is due on the first call and then only once 250 ms have passed since the last due one:
// 1249 is not due, 1250 is, and 1600 is again.
TEST(StepProgress, ReportsComeAtMostEveryInterval) {
  TProgressThrottle throttle(250);
  const std::pair<ULONGLONG, bool> calls[] = {{1000, true}, {1100, false}, {1249, false},
                                              {1250, true}, {1300, false}, {1600, true}};
  for (const auto& [now, due] : calls) EXPECT_EQ(throttle.Due(now), due) << now;

  // A meter fed for every byte shows a few lines a second, each of a done that never goes back, then blanks.
  std::vector<std::wstring> lines;
  double seconds = 0;
  {
    // The first line, from Start, shows "0 of 10 KB". Adding 2,000,000 bytes to a 10 KB total
    // keeps later lines at "10 of 10 KB", at about four a second. Ending the meter adds the blank
    // line, but only if Start was called.
    TStepMeter meter([&lines](const std::wstring& line) { lines.push_back(line); }, L"Copying");
    meter.Start(10 * 1024);
    for (int i = 0; i < 2000000; ++i) meter.Add(1);
    seconds = meter.Seconds();
    EXPECT_EQ(meter.Done(), 2000000u);
  }
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front(), L"Copying: 0 of 10 KB");
  EXPECT_LE(lines.size(), 2 + static_cast<size_t>(seconds * 4) + 1);
  EXPECT_EQ(lines.back(), L"");
  for (size_t i = 1; i + 1 < lines.size(); ++i) EXPECT_THAT(lines[i], testing::StartsWith(L"Copying: 10 of 10 KB"));

  // A meter that never started shows nothing, not even the blank.
  lines.clear();
  { TStepMeter idle([&lines](const std::wstring& line) { lines.push_back(line); }, L"Copying"); }
  EXPECT_TRUE(lines.empty());
}

// From the cases: the height grows by one label pitch, 89 to 108, and the width becomes the text
// width plus 32 (300 gives 332), up to 480. Neither side ever shrinks.
TEST(StepProgress, WindowGrowsOnlyAsTheLineNeeds) {
  struct Case {
    SIZE now;
    int textWidth;
    SIZE wanted;
  } cases[] = {
      {{267, 89}, 200, {267, 108}},   // fits: one label pitch taller only
      {{267, 89}, 300, {332, 108}},   // wider by what the line lacks
      {{267, 89}, 1000, {480, 108}},  // up to the most; the rest is cut with an ellipsis
      {{400, 108}, 100, {400, 108}},  // never smaller
  };
  for (const auto& c : cases) {
    SIZE size = ProgressClientSize(c.now, c.textWidth);
    EXPECT_EQ(size.cx, c.wanted.cx) << c.textWidth;
    EXPECT_EQ(size.cy, c.wanted.cy) << c.textWidth;
  }
}

namespace {

// Measures the text in the control's own font, putting back the DC's previous object before
// releasing it.
int TextWidth(HWND control, const std::wstring& text) {
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  SIZE extent{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return extent.cx;
}

// Dispatches this thread's messages until the time is up, so the window's timers fire during the
// wait.
void PumpFor(DWORD ms) {
  ULONGLONG end = GetTickCount64() + ms;
  while (GetTickCount64() < end) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(20);
  }
}

}  // namespace

// The progress line takes no room until it has text. Its first line places it at x 16, y 84, 13
// high, and grows the client area to 108 high and to the wider of 267 and 32 plus the text width.
// The other controls stay where they were.
TEST_F(ProgressWindow, ProgressLineMakesRoomBelowTheLabels) {
  TMainForm form;
  ASSERT_TRUE(form.Create(GetModuleHandleW(nullptr), {OldFolder(TOldDatabase::MySql, nullptr), _dir / L"new"}));
  HWND hwnd = form.Handle();
  ShowWindow(hwnd, SW_SHOWNA);
  form.NextStep(1);
  EXPECT_FALSE(IsWindowVisible(form.ProgressLine()));  // no room taken before there is a line
  RECT first;
  GetClientRect(hwnd, &first);
  EXPECT_EQ(first.bottom, 89);
  RECT before;
  GetWindowRect(hwnd, &before);

  const std::wstring line = L"Archiving: 1.2 of 3.5 GB, 80 MB/s, about 29 s left";
  form.ShowProgress(line);
  ASSERT_TRUE(IsWindowVisible(form.ProgressLine()));
  EXPECT_EQ(Text(form.ProgressLine()), line);
  RECT client;
  GetClientRect(hwnd, &client);
  EXPECT_EQ(client.bottom, 108);
  RECT at = ClientRectOf(form.ProgressLine(), hwnd);
  EXPECT_EQ(at.left, 16);
  EXPECT_EQ(at.top, 84);
  EXPECT_EQ(at.bottom - at.top, 13);
  EXPECT_GE(at.right - at.left, TextWidth(form.ProgressLine(), line));  // the whole line shows
  EXPECT_EQ(client.right, std::max(267, 32 + TextWidth(form.ProgressLine(), line)));
  // The Part's look stays: labels, arrow and animation where they were; the window grew about its centre.
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(ClientRectOf(form.Label(i), hwnd).left, 82);
  EXPECT_EQ(ClientRectOf(form.Label(4), hwnd).top, 65);
  EXPECT_EQ(ClientRectOf(form.ArrowImage(), hwnd).top, 8);
  EXPECT_EQ(ClientRectOf(form.Video(), hwnd).left, 16);
  RECT after;
  GetWindowRect(hwnd, &after);
  // The sum of the two edges is twice the centre, so comparing sums checks that the centre moved
  // by at most a pixel.
  EXPECT_LE(std::abs((after.left + after.right) - (before.left + before.right)), 1);
  EXPECT_LE(std::abs((after.top + after.bottom) - (before.top + before.bottom)), 1);

  // A line longer than the window may grow to is cut; a blank one empties the line and the window keeps its size.
  form.ShowProgress(L"xml-backup.bat, running for 3 s: " + std::wstring(300, L'x'));
  // The long line makes the window stop at its widest, 480; a later blank line empties the text
  // but shrinks nothing.
  GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right, 480);
  form.ShowProgress(L"");
  EXPECT_EQ(Text(form.ProgressLine()), L"");
  GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right, 480);
  EXPECT_EQ(client.bottom, 108);
}

TEST_F(ProgressWindow, ScriptLineKeepsItsTimeMovingWhileTheScriptIsSilent) {
  TMainForm form;
  ASSERT_TRUE(form.Create(GetModuleHandleW(nullptr), {OldFolder(TOldDatabase::MySql, nullptr), _dir / L"new"}));
  ShowWindow(form.Handle(), SW_SHOWNA);
  // A start 65.2 s ago shows "1 min 05 s"; matching only "1 min 0" tolerates a few seconds' drift.
  form.ShowScriptProgress(L"xml-backup.bat", GetTickCount64() - 65200, L"Dumping table room");
  std::wstring first = Text(form.ProgressLine());
  EXPECT_THAT(first, testing::StartsWith(L"xml-backup.bat, running for 1 min 0"));
  EXPECT_THAT(first, testing::EndsWith(L" s: Dumping table room"));
  PumpFor(2300);  // the window's own timer, no report from the worker
  std::wstring later = Text(form.ProgressLine());
  EXPECT_THAT(later, testing::StartsWith(L"xml-backup.bat, running for 1 min 0"));
  // After the same prefix only the seconds digit differs, so string order follows the time shown.
  EXPECT_GT(later, first);  // 1 min 05 s became 1 min 07 s or so
  form.ShowProgress(L"");  // the script ended: the line is blank and stays blank
  PumpFor(1300);
  EXPECT_EQ(Text(form.ProgressLine()), L"");
}

// A 40 MB data file and a dump of about 20 MB give two metered steps. Each step's lines carry its
// total, never go back and end blank. The log holds exactly one summary for each step, and the
// converted dump contains the row's value.
TEST(UpgradeSteps, ArchiveAndConversionShowTheirProgressAndLogTheirSummary) {
  TTempDir dir;
  TOldInstallation old;
  old.Database = TOldDatabase::MySql;
  BuildOldInstallation(dir / L"old", old);
  WriteBytes(dir / L"old\\mysql5\\data\\big.ibd", std::string(40 << 20, '\x03'));
  // A dump of about 20 MB of the edition's table room.
  std::string dump = "<?xml version=\"1.0\"?>\n<mysqldump xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
                     "<database name=\"quorbin\">\n<table_data name=\"room\">\n";
  const std::string row = "\t<row>\n\t\t<field name=\"id\">7</field>\n\t\t<field name=\"name\">Lab A</field>\n\t</row>\n";
  while (dump.size() < (20u << 20)) dump += row;
  dump += "</table_data>\n</database>\n</mysqldump>\n";
  WriteBytes(dir / L"new\\backup\\full-backup.xml", dump);

  TRecordingHost host;
  TWorkingThread worker(host, false, false);
  worker.SourceDir = dir / L"old";
  worker.DestDir = dir / L"new";
  {
    auto log = OpenUpdaterLog(worker.DestDir);
    worker.BackupOldQuorbin();
    std::vector<std::wstring> archiving = host.Progress;
    host.Progress.clear();
    worker.ConvertMySQLDatabase();
    std::vector<std::wstring> converting = host.Progress;

    for (auto [lines, doing, total] : {std::tuple{archiving, L"Archiving: ", L" of 40 MB"},
                                       std::tuple{converting, L"Converting: ", L" of 20 MB"}}) {
      ASSERT_GE(lines.size(), 2u) << WideToUtf8(doing);
      EXPECT_EQ(lines.back(), L"");  // blanked when the step ends
      double shown = -1;
      for (size_t i = 0; i + 1 < lines.size(); ++i) {
        SCOPED_TRACE(WideToUtf8(lines[i]));
        ASSERT_THAT(lines[i], testing::StartsWith(doing));
        EXPECT_THAT(lines[i], HasSubstr(total));
        // stod reads the number after the step's prefix and stops at the space before "of".
        double done = std::stod(lines[i].substr(wcslen(doing)));
        EXPECT_GE(done, shown);  // never backwards
        EXPECT_LE(done, 40.0);
        shown = done;
      }
    }
  }
  std::vector<std::wstring> messages = LogMessages(worker.DestDir + L"\\backup\\Updater.log");
  auto summary = [&](const wchar_t* prefix) {
    return std::count_if(messages.begin(), messages.end(),
                         [&](const std::wstring& m) { return m.rfind(prefix, 0) == 0; });
  };
  EXPECT_EQ(summary(L"Archive written: 40 MB in "), 1);
  EXPECT_EQ(summary(L"Dump converted: 20 MB in "), 1);
  EXPECT_THAT(ReadBytes(worker.DestDir + L"\\backup\\full-backup.sql"), HasSubstr("'Lab A'"));
}
