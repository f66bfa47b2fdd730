// The capture of a script's mixed output, the child's current folder, the command line that runs a batch script
// wherever it lies, the pipes' names and security, and the version code the Updater gives systems it does not know.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <regex>

#include "Handles.h"
#include "TestSupport.h"
#include "TextEncoding.h"
#include "WinUtils.h"
#include "WindowsVersion.h"

namespace {

std::wstring Standin(const std::wstring& arguments) { return L"\"" + TestBinPath(L"StandinConsole.exe") + L"\" " + arguments; }

// Every chunk is kept as delivered, so tests can check chunk sizes as well as the joined output.
struct TCapture {
  TWinUtils::TCaptureResult result;
  std::vector<std::string> chunks;
  std::string All() const {
    std::string all;
    for (const auto& c : chunks) all += c;
    return all;
  }
};

TCapture Capture(const std::wstring& commandLine, const std::wstring& currentDir = {}) {
  TCapture capture;
  capture.result = TWinUtils::ExecConsoleAppWithCaptureOutput(
      commandLine, currentDir, [&](const std::string& chunk) { capture.chunks.push_back(chunk); });
  return capture;
}

}  // namespace

// The 200 ms sleep puts the last line just before exit, after a pause; it must still arrive, after
// both earlier lines in write order. The exit code 1 comes back while Started stays true.
TEST(ExecConsoleAppWithCaptureOutput, DeliversBothStreamsUpToTheLastWriteBeforeExit) {
  TCapture capture = Capture(Standin(L"--line-out \"Dumping database\" --line-err \"pg_dump: warning\" --sleep 200 "
                                     L"--line-out done --exit 1"));
  EXPECT_EQ(capture.All(), "Dumping database\r\npg_dump: warning\r\ndone\r\n");
  EXPECT_TRUE(capture.result.Started);
  EXPECT_EQ(capture.result.ExitCode, 1u);
}

// Each line is 10 digits, a space, 51 x's and CRLF, 64 bytes, so 1 MiB gives 16384 lines.
// EXPECT_TRUE on == avoids printing a megabyte on mismatch and reports only the size.
TEST(ExecConsoleAppWithCaptureOutput, LargeOutputArrivesWholeInChunksOf2400BytesAtMost) {
  constexpr size_t kBytes = 1u << 20;
  TCapture capture = Capture(Standin(L"--out " + std::to_wstring(kBytes) + L" --line-out end"));
  std::string expected;
  for (size_t i = 0; i < kBytes / 64; ++i) {
    char line[16];
    snprintf(line, sizeof line, "%010zu ", i);
    expected += line + std::string(51, 'x') + "\r\n";
  }
  expected += "end\r\n";
  EXPECT_TRUE(capture.All() == expected) << "got " << capture.All().size() << " bytes";
  for (const auto& chunk : capture.chunks) {
    EXPECT_LE(chunk.size(), 2400u);
    EXPECT_FALSE(chunk.empty());
  }
}

TEST(ExecConsoleAppWithCaptureOutput, ConvertsFromOemToAnsi) {
  // "Gr\x81\xE1e \x9A" in code page 437 is "Gr\xFC\xDFe \xDC" in code page 1252.
  TCapture capture = Capture(Standin(L"--hex-out 4772" L"81E1" L"65209A0D0A"));
  EXPECT_EQ(capture.All(), "Gr\xFC\xDF" "e \xDC\r\n");
}

// A program that cannot start gives no chunks, Started false and the system error. A missing
// folder gives ERROR_DIRECTORY rather than a not-found error.
TEST(ExecConsoleAppWithCaptureOutput, RunsInTheGivenFolderAndReportsAProgramThatCannotStart) {
  TTempDir dir;
  TCapture ran = Capture(Standin(L"--touch marker.txt"), dir.Path());
  EXPECT_TRUE(FileExists(dir / L"marker.txt"));
  EXPECT_TRUE(ran.result.Started);
  EXPECT_EQ(ran.result.ExitCode, 0u);

  TCapture missing = Capture(L"\"" + dir / L"missing.exe" + L"\"", dir.Path());
  EXPECT_TRUE(missing.chunks.empty());
  EXPECT_FALSE(missing.result.Started);
  EXPECT_EQ(missing.result.StartError, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  TCapture noFolder = Capture(Standin(L"--exit 0"), dir / L"no such folder");
  EXPECT_FALSE(noFolder.result.Started);
  EXPECT_EQ(noFolder.result.StartError, static_cast<DWORD>(ERROR_DIRECTORY));
}

// With /s, cmd strips only the outermost pair of quotes after /c, so the quotes around the script
// and each argument survive; /d skips the AutoRun commands.
TEST(ScriptCommandLine, QuotesScriptAndArgumentsInsideOneOuterPair) {
  EXPECT_EQ(TWinUtils::ScriptCommandLineWith(L"C:\\Windows\\system32", L"C:\\Program Files (x86)\\Q\\full-backup.bat"),
            L"\"C:\\Windows\\system32\\cmd.exe\" /d /s /c \"\"C:\\Program Files (x86)\\Q\\full-backup.bat\"\"");
  EXPECT_EQ(TWinUtils::ScriptCommandLineWith(L"C:\\Windows\\system32", L"C:\\my app\\full-backup.bat",
                                             {L"D:\\my data\\x.sql"}),
            L"\"C:\\Windows\\system32\\cmd.exe\" /d /s /c \"\"C:\\my app\\full-backup.bat\" \"D:\\my data\\x.sql\"\"");
  std::wstring system;
  TWinUtils::GetSystemDir(system);
  // The one-argument form must take cmd.exe from the system folder that GetSystemDir reports.
  EXPECT_EQ(TWinUtils::ScriptCommandLine(L"C:\\a.bat"), L"\"" + system + L"\\cmd.exe\" /d /s /c \"\"C:\\a.bat\"\"");
}

TEST(ScriptCommandLine, RunsTheScriptWhateverCharactersItsPathHolds) {
  // Folders where cmd's own rules would split or redirect an unquoted or half-quoted path.
  const wchar_t* folders[] = {L"Program Files (x86)\\Quorbin", L"a&b^c@d", L"x & echo planted", L"(1) @home ^^ & (2)"};
  // Each folder gets its own TTempDir; exit code 3 proves the script itself ran, not some command
  // split off from its path.
  for (const wchar_t* folder : folders) {
    TTempDir dir;
    std::wstring scriptDir = dir / folder;
    WriteBytes(scriptDir + L"\\full-backup.bat", "@echo off\r\necho ran with [%1]\r\nexit /b 3\r\n");
    std::wstring argument = scriptDir + L"\\out (1) & x.sql";
    TCapture capture =
        Capture(TWinUtils::ScriptCommandLine(scriptDir + L"\\full-backup.bat", {argument}), scriptDir);
    EXPECT_TRUE(capture.result.Started) << WideToUtf8(folder);
    EXPECT_EQ(capture.result.ExitCode, 3u) << WideToUtf8(folder);
    // The argument arrives whole, in its quotes (%1 keeps them, so the script's echo stays harmless too).
    EXPECT_EQ(capture.All(), "ran with [\"" + WideToUtf8(argument) + "\"]\r\n") << WideToUtf8(folder);
  }
}

TEST(ExecConsoleAppWithCaptureOutput, PipesHaveFreshUnforeseeableNamesAndOnlyOurOwnAccess) {
  // An empty string comes back when a line is missing, so the regex checks below fail with a
  // message instead of reading an empty match.
  auto describe = [] {
    std::string all = Capture(Standin(L"--describe-out x")).All();
    std::smatch pipe, dacl;
    std::regex_search(all, pipe, std::regex("pipe ([^\r]*)\r\n"));
    std::regex_search(all, dacl, std::regex("dacl ([^\r]*)\r\n"));
    return std::pair<std::string, std::string>(pipe.size() ? pipe[1].str() : "", dacl.size() ? dacl[1].str() : "");
  };
  auto [first, firstDacl] = describe();
  auto [second, secondDacl] = describe();
  const std::regex guidName(".*ostrel-output-\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");
  EXPECT_TRUE(std::regex_match(first, guidName)) << first;
  EXPECT_TRUE(std::regex_match(second, guidName)) << second;
  // Two runs must use different GUID-based names, so no run's pipe name can be known in advance.
  EXPECT_NE(first, second);

  // Protected, and only SYSTEM, the Administrators and our own account.
  TUniqueHandleNull token;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()));
  BYTE user[256];
  DWORD size = 0;
  // The 256-byte buffer holds the TOKEN_USER with its SID; the string form is compared to the
  // DACL's last entry.
  ASSERT_TRUE(GetTokenInformation(token.get(), TokenUser, user, sizeof user, &size));
  wchar_t* sid = nullptr;
  ASSERT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &sid));
  std::string own = WideToUtf8(sid);
  LocalFree(sid);
  // P marks the DACL protected from inheritance; FA grants full access to SYSTEM, the
  // Administrators and this process's own account only.
  EXPECT_EQ(firstDacl, "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;" + own + ")");
  EXPECT_EQ(secondDacl, firstDacl);
}

TEST(ExecConsoleAppWithCaptureOutput, APipeMadeFirstUnderAGuessedNameCannotStopTheStart) {
  // A squatter who saw one name makes a pipe of it and of the next names the old scheme (process id, counter, tick
  // count) would give; the next run still starts and delivers its output.
  std::string seen = Capture(Standin(L"--describe-out x")).All();
  std::smatch match;
  ASSERT_TRUE(std::regex_search(seen, match, std::regex("ostrel-output-[^\r]*")));
  std::vector<TUniqueHandleNull> squatted;
  std::vector<std::wstring> guesses = {L"\\\\.\\pipe\\" + Utf8ToWide(match[0].str())};
  for (unsigned n = 1; n <= 20; ++n)
    guesses.push_back(L"\\\\.\\pipe\\ostrel-output-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                      std::to_wstring(n) + L"-" + std::to_wstring(GetTickCount64()));
  for (const auto& name : guesses) {
    // FILE_FLAG_FIRST_PIPE_INSTANCE makes creation fail if the name already exists, so each pipe
    // here is really first under its name.
    HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE, PIPE_TYPE_BYTE,
                                   PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    // The handles stay open in squatted until the test ends, so the pipes exist while the next
    // capture runs.
    squatted.emplace_back(pipe);
  }
  TCapture capture = Capture(Standin(L"--line-out \"still runs\""));
  EXPECT_TRUE(capture.result.Started) << capture.result.StartError;
  EXPECT_EQ(capture.All(), "still runs\r\n");
}

TEST(WinExec32AndWait, RunsInCurrentDirAndGivesTheExitCode) {
  TTempDir dir;
  EXPECT_EQ(TWinUtils::WinExec32AndWait(Standin(L"--touch uninstalled.txt --exit 4"), SW_SHOWNORMAL, dir.Path()), 4u);
  EXPECT_TRUE(FileExists(dir / L"uninstalled.txt"));
  // A program that cannot be started gives 0xFFFFFFFF instead of an exit code.
  EXPECT_EQ(TWinUtils::WinExec32AndWait(dir / L"unins000.exe /VERYSILENT", SW_SHOWNORMAL, dir.Path()), 0xFFFFFFFFu);
}

TEST(WindowsVersion, UnknownMajorVersionsGiveTheCodeTheProgramChose) {
  struct Case {
    DWORD major, minor;
    int code;
  } cases[] = {{3, 51, 0}, {4, 0, 1}, {5, 1, 3}, {5, 3, 0}, {6, 2, 5}, {10, 0, 0}};
  // Only the codes are compared, not what they stand for; the last two calls set the code back to
  // 5 and initialise the version again after the forced ones.
  SetOtherMajorVersionCode(0);  // the Updater's choice
  for (const auto& c : cases) {
    SetWindowsVersionForTesting(c.major, c.minor);
    EXPECT_EQ(GetWindowsVersion(), c.code) << c.major << "." << c.minor;
  }
  SetOtherMajorVersionCode(5);
  InitWindowsVersion();
}

TEST(GetSystemDir, NamesTheSystemFolderWithoutTrailingBackslash) {
  std::wstring dir;
  TWinUtils::GetSystemDir(dir);
  ASSERT_FALSE(dir.empty());
  // No trailing backslash, so callers such as ScriptCommandLine can append "\\cmd.exe" directly.
  EXPECT_NE(dir.back(), L'\\');
  EXPECT_TRUE(FileExists(dir + L"\\cmd.exe"));
}
