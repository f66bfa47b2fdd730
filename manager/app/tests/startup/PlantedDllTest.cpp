// The real OtManager.exe started from a folder where someone planted DLLs under the names of the system DLLs it
// uses: none of them is loaded. The template switch makes the manager start and end on its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "PlantedDll.h"
#include "TestSupport.h"

using testing::IsEmpty;

TEST(PlantedDll, TheManagerLoadsNoDllFromItsOwnFolder) {
  TTempDir dir;
  std::wstring exe = dir / L"OtManager.exe";
  ASSERT_TRUE(CopyFileW(TestBinPath(L"OtManager.exe").c_str(), exe.c_str(), FALSE));
  // Not version.dll: Wine's own user32.dll imports it, so under Wine it is loaded from beside every program that
  // uses windows, before the program's first instruction.
  const std::vector<std::wstring> planted = {L"msimg32.dll", L"iphlpapi.dll"};
  ASSERT_TRUE(PlantDlls(dir.Path(), planted));

  EXPECT_EQ(RunPreferringPlantedDlls(exe, L"/LANG_DUMPX", planted, 30000), 0u);
  EXPECT_THAT(PlantedDllsLoaded(dir.Path()), IsEmpty());
}
