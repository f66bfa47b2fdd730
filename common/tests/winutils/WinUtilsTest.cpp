/*
 * Tests the process helpers of TWinUtils, FindFiles, the address and computer-name queries and the
 * Windows version codes. Most tests start StandinConsole.exe from the test binaries through
 * Standin, steering it with switches, and check the lines ExecConsoleApp collects, its answer, and
 * that a failed run leaves the caller's lists as they were. The time-limit tests pass a name made
 * by UniqueName to --hold, then use EventExists to check that the child ended: a named event
 * exists only while some handle to it is open. The version test overrides the detected version
 * case by case and ends by reading the real one again.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "Handles.h"
#include "TestSupport.h"
#include "WinUtils.h"
#include "WindowsVersion.h"

namespace {

// The path is quoted so that blanks in the test folder's path do not split the command line; the
// arguments follow after one blank.
std::wstring Standin(const std::wstring& arguments) { return L"\"" + TestBinPath(L"StandinConsole.exe") + L"\" " + arguments; }

// The numbered line the stand-in writes at index i: ten digits, a blank, 51 letters x.
std::wstring NumberedLine(size_t i) {
  // Sixteen characters hold the ten digits and the terminator; %010zu pads with zeros, so 42 gives
  // "0000000042".
  wchar_t digits[16];
  swprintf(digits, 16, L"%010zu", i);
  // 62 characters in all; kLines below counts 64 bytes per line, so the line break takes the other
  // two.
  return std::wstring(digits) + L" " + std::wstring(51, L'x');
}

std::wstring UniqueName(const wchar_t* prefix) {
  // The counter keeps two names apart when they are made in the same process and the same tick;
  // InterlockedIncrement keeps that true across threads.
  static LONG counter = 0;
  return std::wstring(prefix) + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64()) +
         L"-" + std::to_wstring(InterlockedIncrement(&counter));
}

bool EventExists(const std::wstring& name) {
  // Asking only for SYNCHRONIZE is enough to find the event; the handle is closed on return, so
  // the check does not keep the event alive.
  TUniqueHandleNull event(OpenEventW(SYNCHRONIZE, FALSE, name.c_str()));
  return static_cast<bool>(event);
}

using Lines = std::vector<std::wstring>;

}  // namespace

TEST(ExecConsoleApp, SeparatesStandardOutputFromStandardError) {
  // Both lists start with an entry, so each expectation below shows that a run that succeeds
  // replaces the lists rather than appending to them.
  Lines output{L"old"}, errors{L"old"};
  ASSERT_TRUE(TWinUtils::ExecConsoleApp(
      Standin(L"--line-out first --line-err \"no such table\" --line-out \"second line\""), output, errors, L"",
      INFINITE));
  // Each stream keeps its own order of lines, though the lines of the two streams were written
  // interleaved.
  EXPECT_EQ(output, (Lines{L"first", L"second line"}));
  EXPECT_EQ(errors, (Lines{L"no such table"}));
}

TEST(ExecConsoleApp, DecodesEachStreamByItsByteOrderMark) {
  struct Case {
    std::wstring arguments;
    Lines output;
  } cases[] = {
      {L"--utf8-out \u00E9t\u00E9\u4E2D", {L"\u00E9t\u00E9\u4E2D"}},
      {L"--utf16-out \"java version \u00E9\"", {L"java version \u00E9"}},
      {L"--hex-out 636166E90D0A", {L"caf\u00E9"}},  // ANSI code page 1252
      {L"--exit 3", {}},
  };
  for (const auto& c : cases) {
    Lines output{L"old"}, errors{L"old"};
    // The "--exit 3" case is still answered with true and empty lists: a nonzero exit code does
    // not make the run fail.
    ASSERT_TRUE(TWinUtils::ExecConsoleApp(Standin(c.arguments), output, errors, L"", 30000));
    EXPECT_EQ(output, c.output);
    EXPECT_TRUE(errors.empty());
  }
}

// Far more than a pipe holds, on both streams one after the other: a caller that read one stream to its end
// before the other, or read only after the child ended, would block the child forever.
TEST(ExecConsoleApp, CollectsLargeOutputOfBothStreamsWhileTheChildRuns) {
  // 8 MiB on each stream, which is 131072 lines of 64 bytes.
  constexpr size_t kBytes = 8u << 20, kLines = kBytes / 64;
  Lines output, errors;
  ASSERT_TRUE(TWinUtils::ExecConsoleApp(Standin(L"--out " + std::to_wstring(kBytes) + L" --err " +
                                                std::to_wstring(kBytes) + L" --line-out last"),
                                        output, errors, L"", 120000));
  // One more line on standard output: "last", written after both floods.
  ASSERT_EQ(output.size(), kLines + 1);
  ASSERT_EQ(errors.size(), kLines);
  for (size_t i = 0; i < kLines; ++i) {
    // ASSERT stops at the first wrong line instead of logging thousands.
    ASSERT_EQ(output[i], NumberedLine(i)) << "standard output line " << i;
    ASSERT_EQ(errors[i], NumberedLine(i)) << "standard error line " << i;
  }
  EXPECT_EQ(output.back(), L"last");
}

TEST(ExecConsoleApp, EndsAChildThatOutlivesTheWaitingTime) {
  std::wstring alive = UniqueName(L"ot-exec-timeout-");
  Lines output{L"kept"}, errors{L"kept too"};
  auto start = std::chrono::steady_clock::now();
  // A limit of 1000 ms against a child that sleeps 10 s must end in false.
  EXPECT_FALSE(TWinUtils::ExecConsoleApp(Standin(L"--hold " + alive + L" --line-out started --sleep 10000"), output,
                                         errors, L"", 1000));
  auto elapsed = std::chrono::steady_clock::now() - start;
  // Eight seconds is less than the child's 10 s sleep, so passing shows the child was cut short.
  EXPECT_LT(elapsed, std::chrono::seconds(8)) << "the child was waited for instead of ended";
  EXPECT_FALSE(EventExists(alive)) << "the child still runs";
  // The child had already written "started", yet the lists keep what they held before the failed
  // run.
  EXPECT_EQ(output, Lines{L"kept"});
  EXPECT_EQ(errors, Lines{L"kept too"});
}

TEST(ExecConsoleApp, TimeLimitHoldsWhileTheChildWritesWithoutPause) {
  std::wstring alive = UniqueName(L"ot-exec-flood-");
  Lines output, errors;
  auto start = std::chrono::steady_clock::now();
  // No child writes this many bytes within a second, so only the time limit can end the run.
  EXPECT_FALSE(TWinUtils::ExecConsoleApp(Standin(L"--hold " + alive + L" --out 100000000000"), output, errors, L"",
                                         1000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  EXPECT_FALSE(EventExists(alive)) << "the child still runs";
  EXPECT_TRUE(output.empty());
}

TEST(ExecConsoleApp, MissingProgramLeavesTheListsAlone) {
  TTempDir dir;
  Lines output{L"kept"}, errors{L"kept"};
  // The folder exists but the program does not, so the failure comes from starting it, with an
  // unlimited wait.
  EXPECT_FALSE(TWinUtils::ExecConsoleApp(L"\"" + dir / L"missing.exe" + L"\"", output, errors, L"", INFINITE));
  EXPECT_EQ(output, Lines{L"kept"});
  EXPECT_EQ(errors, Lines{L"kept"});
}

TEST(ExecConsoleApp, RunsInTheWorkingFolder) {
  TTempDir dir;
  Lines output, errors;
  ASSERT_TRUE(TWinUtils::ExecConsoleApp(Standin(L"--touch marker.txt"), output, errors, dir.Path(), 30000));
  EXPECT_TRUE(FileExists(dir / L"marker.txt"));
}

TEST(WinExec32AndWait, GivesTheExitCodeOrAllOnesWhenTheProgramIsMissing) {
  struct Case {
    std::wstring arguments;
    DWORD code;
  } cases[] = {{L"", 0}, {L"--exit 7", 7}, {L"--sleep 300 --exit 0x80000002", 0x80000002}};
  for (const auto& c : cases) EXPECT_EQ(TWinUtils::WinExec32AndWait(Standin(c.arguments), SW_HIDE), c.code);

  TTempDir dir;
  auto start = std::chrono::steady_clock::now();
  // A missing program gives 0xFFFFFFFF, and quickly, without waiting on anything.
  EXPECT_EQ(TWinUtils::WinExec32AndWait(dir / L"missing.bat", SW_HIDE), 0xFFFFFFFFu);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(ProcessTerminate, EndsTheProcessWithAllOnesOrAnswersFalse) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring cmd = Standin(L"--sleep 30000");
  // CreateProcessW may write into its command-line buffer, hence the non-const data() of a string
  // the test owns.
  ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi));
  TUniqueHandleNull process(pi.hProcess), thread(pi.hThread);
  EXPECT_TRUE(TWinUtils::ProcessTerminate(pi.dwProcessId));
  // With a zero timeout the process must already be ended when ProcessTerminate returns.
  EXPECT_EQ(WaitForSingleObject(process.get(), 0), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  EXPECT_EQ(code, 0xFFFFFFFFu);

  EXPECT_FALSE(TWinUtils::ProcessTerminate(0xFFFFFFFC));  // no such process
}

TEST(FindFiles, AddsFilesWithTheMasksFolderAndSkipsFolders) {
  TTempDir dir;
  WriteBytes(dir / L"lang\\English.lng", "a");
  WriteBytes(dir / L"lang\\Deutsch.lng", "b");
  WriteBytes(dir / L"lang\\readme.txt", "c");
  // A folder whose name matches the mask, to show that folders are skipped.
  ASSERT_TRUE(CreateDirectoryW((dir / L"lang\\old.lng").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((dir / L"lang\\sub").c_str(), nullptr));

  // The list starts with an entry, so the expectations show that found files are appended after
  // it.
  Lines list{L"kept"};
  FindFiles(dir / L"lang\\*.lng", list);
  // Compared as sets because the order of a folder search is not fixed; each name carries the
  // mask's folder.
  EXPECT_EQ(std::set<std::wstring>(list.begin(), list.end()),
            (std::set<std::wstring>{L"kept", dir / L"lang\\English.lng", dir / L"lang\\Deutsch.lng"}));
  // Size three also rules out a file being added twice.
  EXPECT_EQ(list.size(), 3u);
  EXPECT_EQ(list.front(), L"kept");

  Lines all;
  FindFiles(dir / L"lang\\*", all);  // "." and ".." and the folders stay out
  EXPECT_EQ(all.size(), 3u);

  Lines none;
  FindFiles(dir / L"lang\\*.xyz", none);
  // A mask in a missing folder adds nothing and raises nothing.
  FindFiles(dir / L"missing\\*.lng", none);
  EXPECT_TRUE(none.empty());
}

TEST(SystemNames, AddressesAndComputerName) {
  std::wstring addresses = L"old";
  TWinUtils::EnumIP(addresses);
  // Each address ends with CR LF; the loopback address is left out.
  EXPECT_TRUE(addresses.empty() || addresses.ends_with(L"\r\n")) << "got: " << testing::PrintToString(addresses);
  EXPECT_EQ(addresses.find(L"127.0.0.1"), std::wstring::npos);
  // Each piece up to CR LF must be a dotted IPv4 address: only digits and exactly three dots.
  for (size_t start = 0; start < addresses.size();) {
    size_t end = addresses.find(L"\r\n", start);
    ASSERT_NE(end, std::wstring::npos);
    std::wstring address = addresses.substr(start, end - start);
    int dots = 0;
    for (wchar_t c : address) {
      EXPECT_TRUE(c == L'.' || (c >= L'0' && c <= L'9')) << testing::PrintToString(address);
      dots += c == L'.';
    }
    EXPECT_EQ(dots, 3) << testing::PrintToString(address);
    // Two characters skip the CR LF.
    start = end + 2;
  }

  std::wstring name = L"old";
  TWinUtils::GetComputerNetName(name);
  EXPECT_FALSE(name.empty());
  EXPECT_NE(name, L"old");
  // No NUL inside: the name's length excludes the terminator.
  EXPECT_EQ(name.find(L'\0'), std::wstring::npos);
}

TEST(OpenFolderAndSelectFile, MissingFileIsRefused) {
  TTempDir dir;
  // Neither the file nor its folder exists.
  EXPECT_FALSE(TWinUtils::OpenFolderAndSelectFile(dir / L"missing\\dump.zip"));
}

TEST(WindowsVersion, CodesAndTheXpCheckInTheManager) {
  struct Case {
    DWORD major, minor, platform;
    int code;
    bool xp;
  } cases[] = {
      {4, 0, VER_PLATFORM_WIN32_NT, 1, false},   {5, 0, VER_PLATFORM_WIN32_NT, 2, false},
      {5, 1, VER_PLATFORM_WIN32_NT, 3, true},    {5, 2, VER_PLATFORM_WIN32_NT, 4, true},
      {5, 3, VER_PLATFORM_WIN32_NT, 0, true},    {6, 0, VER_PLATFORM_WIN32_NT, 5, true},
      {6, 1, VER_PLATFORM_WIN32_NT, 5, true},    {6, 2, VER_PLATFORM_WIN32_NT, 5, true},
      {6, 3, VER_PLATFORM_WIN32_NT, 5, true},    {10, 0, VER_PLATFORM_WIN32_NT, 5, true},
      {3, 51, VER_PLATFORM_WIN32_NT, 5, false},  {4, 10, VER_PLATFORM_WIN32_WINDOWS, 1, false},
      {5, 1, VER_PLATFORM_WIN32_WINDOWS, 3, false},
  };
  // The codes run 1 for 4.x, 2 for 5.0, 3 for 5.1, 4 for 5.2, 5 for 6.0 and later;
  // CheckWinVersion51 also needs the NT platform, so 5.1 on VER_PLATFORM_WIN32_WINDOWS still gives
  // code 3 but false.
  for (const auto& c : cases) {
    SetWindowsVersionForTesting(c.major, c.minor, c.platform);
    EXPECT_EQ(GetWindowsVersion(), c.code) << c.major << "." << c.minor;
    EXPECT_EQ(CheckWinVersion51(), c.xp) << c.major << "." << c.minor;
    EXPECT_EQ(IsWinNT(), c.platform == VER_PLATFORM_WIN32_NT);
  }
  // Reading the real version again ends the override for the tests that follow.
  InitWindowsVersion();
  EXPECT_EQ(GetWindowsVersion(), 5);  // Wine reports 6.x or 10.0
  EXPECT_TRUE(IsWinNT());
}
