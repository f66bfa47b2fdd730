// The installation archive's reader when one of its threads (the listing, then two openers) cannot be started: the
// error reaches the caller, the threads already started are stopped and joined, and no archive is left behind.
#include <gtest/gtest.h>

#include <string>

#include "CrewStart.h"
#include "Errors.h"
#include "TestSupport.h"
#include "upgrade/InstallationArchive.h"

TEST(InstallationArchive, AReaderThreadThatCannotStartStopsTheOthersAndReachesTheCaller) {
  struct TReset {
    ~TReset() { FailCrewThreadStart(0); }
  } reset;
  TTempDir dir;
  for (int i = 0; i < 50; ++i) WriteBytes(dir / (L"old\\conf\\file" + std::to_wstring(i) + L".txt"), "setting");
  ASSERT_TRUE(CreateDirectoryW((dir / L"new").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((dir / L"new\\backup").c_str(), nullptr));
  SYSTEMTIME time{};
  time.wYear = 2026;
  time.wMonth = time.wDay = 1;
  const std::wstring archive = InstallationArchivePath(dir / L"new", time);

  WriteInstallationArchive(dir / L"old", dir / L"new", time, nullptr);  // whatever the first run starts is there now
  ASSERT_TRUE(FileExists(archive));
  ASSERT_TRUE(DeleteFileW(archive.c_str()));
  const size_t threadsBefore = ThreadCountOfThisProcess();
  for (unsigned k = 1; k <= 3; ++k) {
    FailCrewThreadStart(k);
    EXPECT_THROW(WriteInstallationArchive(dir / L"old", dir / L"new", time, nullptr), TError) << k;
    EXPECT_EQ(ThreadCountOfThisProcess(), threadsBefore) << "threads left running when thread " << k << " failed";
    EXPECT_FALSE(FileExists(archive)) << k;
  }
  FailCrewThreadStart(0);
  WriteInstallationArchive(dir / L"old", dir / L"new", time, nullptr);
  EXPECT_TRUE(FileExists(archive));
}
