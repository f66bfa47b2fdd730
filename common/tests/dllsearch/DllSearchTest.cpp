// System DLLs come from the system folder, whatever lies beside the program: this test program copies itself
// into a folder with planted iphlpapi.dll and msimg32.dll, prefers them in Wine's load order, and runs the copy,
// which loads those DLLs one way or the other (the environment variable below names the way) and ends.
// RestrictDllSearchToSystemFolder is not tested here: Wine 8 accepts SetDefaultDllDirectories and searches the
// program's folder all the same. Nor is version.dll planted: Wine's own user32.dll imports it, so under Wine a
// planted version.dll is loaded at the start of every program that uses windows, whatever the program does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FileUtils.h"
#include "FileVersionInfo.h"
#include "PlantedDll.h"
#include "SystemLibrary.h"
#include "TestSupport.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

constexpr wchar_t kChildVariable[] = L"OT_DLLSEARCH_CHILD";
const std::vector<std::wstring> kPlanted = {L"iphlpapi.dll", L"msimg32.dll"};

std::wstring ChildMode() {
  wchar_t mode[32] = {};
  DWORD length = GetEnvironmentVariableW(kChildVariable, mode, static_cast<DWORD>(std::size(mode)));
  return length < std::size(mode) ? std::wstring(mode, length) : std::wstring();
}

std::wstring SystemFolder() {
  wchar_t folder[MAX_PATH];
  UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  return std::wstring(folder, length);
}

struct TChildRun {
  DWORD exitCode;
  std::vector<std::wstring> loaded;
};

// Runs a copy of this program beside the planted DLLs, in the given mode.
TChildRun RunChild(const std::wstring& mode) {
  TTempDir dir;
  std::wstring copy = dir / L"dllsearch_child.exe";
  if (!CopyFileW(ExecutablePath().c_str(), copy.c_str(), FALSE) || !PlantDlls(dir.Path(), kPlanted)) {
    ADD_FAILURE() << "cannot lay out the child's folder";
    return {0xFFFFFFFF, {}};
  }
  SetEnvironmentVariableW(kChildVariable, mode.c_str());
  DWORD code = RunPreferringPlantedDlls(copy, L"--gtest_filter=DllSearch.Child", kPlanted);
  SetEnvironmentVariableW(kChildVariable, nullptr);
  return {code, PlantedDllsLoaded(dir.Path())};
}

}  // namespace

// The copy's side: does nothing unless started by one of the tests below.
TEST(DllSearch, Child) {
  std::wstring mode = ChildMode();
  if (mode.empty()) GTEST_SKIP() << "runs only as the child of the tests below";
  if (mode == L"plain") {
    ASSERT_NE(LoadLibraryW(L"iphlpapi.dll"), nullptr);
  } else if (mode == L"system") {
    ASSERT_NE(LoadSystemLibrary(L"msimg32.dll"), nullptr);
    ASSERT_NE(SystemFunction<void()>(L"iphlpapi.dll", "GetExtendedTcpTable"), nullptr);
    // The real version.dll answers: kernel32.dll has a version resource.
    ASSERT_FALSE(ReadFileVersionResource(SystemFolder() + L"\\kernel32.dll").empty());
  } else {
    FAIL() << "unknown mode";
  }
}

// A load by name takes the planted DLL: the way the test below sees a planted DLL works.
TEST(DllSearch, APlainLoadTakesTheDllBesideTheProgram) {
  TChildRun run = RunChild(L"plain");
  EXPECT_THAT(run.loaded, ElementsAre(L"iphlpapi.dll.loaded"));
}

TEST(DllSearch, SystemLibrariesComeFromTheSystemFolder) {
  TChildRun run = RunChild(L"system");
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_THAT(run.loaded, IsEmpty());
}
