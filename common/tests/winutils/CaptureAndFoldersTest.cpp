// The capture of a script's mixed output, the child's current folder, and the version code the Updater gives
// systems it does not know.
#include <gtest/gtest.h>

#include "ProgramKind.h"
#include "TestSupport.h"
#include "WinUtils.h"
#include "WindowsVersion.h"

namespace {

std::wstring Standin(const std::wstring& arguments) { return L"\"" + TestBinPath(L"StandinConsole.exe") + L"\" " + arguments; }

struct TCapture {
  std::vector<std::string> chunks;
  std::string All() const {
    std::string all;
    for (const auto& c : chunks) all += c;
    return all;
  }
};

TCapture Capture(const std::wstring& commandLine, const std::wstring& currentDir = {}) {
  TCapture capture;
  TWinUtils::ExecConsoleAppWithCaptureOutput(commandLine, currentDir,
                                             [&](const std::string& chunk) { capture.chunks.push_back(chunk); });
  return capture;
}

}  // namespace

TEST(ExecConsoleAppWithCaptureOutput, DeliversBothStreamsUpToTheLastWriteBeforeExit) {
  TCapture capture = Capture(Standin(L"--line-out \"Dumping database\" --line-err \"pg_dump: warning\" --sleep 200 "
                                     L"--line-out done --exit 1"));
  EXPECT_EQ(capture.All(), "Dumping database\r\npg_dump: warning\r\ndone\r\n");
}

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

TEST(ExecConsoleAppWithCaptureOutput, RunsInTheGivenFolderAndIgnoresAMissingProgram) {
  TTempDir dir;
  Capture(Standin(L"--touch marker.txt"), dir.Path());
  EXPECT_TRUE(FileExists(dir / L"marker.txt"));
  EXPECT_TRUE(Capture(L"\"" + dir / L"missing.exe" + L"\"", dir.Path()).chunks.empty());
}

TEST(WinExec32AndWait, RunsInCurrentDirAndGivesTheExitCode) {
  TTempDir dir;
  EXPECT_EQ(TWinUtils::WinExec32AndWait(Standin(L"--touch uninstalled.txt --exit 4"), SW_SHOWNORMAL, dir.Path()), 4u);
  EXPECT_TRUE(FileExists(dir / L"uninstalled.txt"));
  EXPECT_EQ(TWinUtils::WinExec32AndWait(dir / L"unins000.exe /VERYSILENT", SW_SHOWNORMAL, dir.Path()), 0xFFFFFFFFu);
}

TEST(WindowsVersion, UnknownMajorVersionsGiveZeroInTheUpdater) {
  struct Case {
    DWORD major, minor;
    int code;
  } cases[] = {{3, 51, 0}, {4, 0, 1}, {5, 1, 3}, {5, 3, 0}, {6, 2, 5}, {10, 0, 0}};
  SetProgramKind(TProgramKind::Updater);
  for (const auto& c : cases) {
    SetWindowsVersionForTesting(c.major, c.minor);
    EXPECT_EQ(GetWindowsVersion(), c.code) << c.major << "." << c.minor;
  }
  SetProgramKind(TProgramKind::Manager);
  InitWindowsVersion();
}

TEST(GetSystemDir, NamesTheSystemFolderWithoutTrailingBackslash) {
  std::wstring dir;
  TWinUtils::GetSystemDir(dir);
  ASSERT_FALSE(dir.empty());
  EXPECT_NE(dir.back(), L'\\');
  EXPECT_TRUE(FileExists(dir + L"\\cmd.exe"));
}
