// The Java machine's Procrun values, the runtime root of the three runtime layouts, the probe through the
// stand-in java.exe (with the time limit and the quoted program path), and the VM types a runtime offers.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <string>
#include <vector>

#include "Registry.h"
#include "SettingsFixtures.h"
#include "TextEncoding.h"
#include "settings/JavaRuntime.h"

namespace {

const TRuntimeLayout kJdk8{L"JDK8", true, true, {L"client", L"server", L"dtplugin!"}};
const TRuntimeLayout kJre8{L"jre8", false, false, {L"server"}};
const TRuntimeLayout kJdk17{L"jdk17", true, false, {L"server"}};

TEST(ProcrunValues, JvmAndJvmMxRoundTripInTheKeyGiven) {
  TProcrunKey key;
  EXPECT_EQ(ReadJvm(key.Path()), L"");  // missing reads as empty
  WriteJvm(L"c:\\jdk\\bin\\server\\jvm.dll", key.Path());
  EXPECT_EQ(key.String(L"Jvm"), L"c:\\jdk\\bin\\server\\jvm.dll");
  EXPECT_EQ(ReadJvm(key.Path()), L"c:\\jdk\\bin\\server\\jvm.dll");

  EXPECT_THROW(ReadJvmMx(key.Path()), ERegistryException);  // missing: the caller's default applies
  WriteJvmMx(1024, key.Path());
  EXPECT_EQ(key.Type(L"JvmMx"), static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(ReadJvmMx(key.Path()), 1024u);
  key.SetString(L"JvmMx", L"512");
  EXPECT_THROW(ReadJvmMx(key.Path()), ERegistryException);
}

TEST(ProcrunValues, JvmIsNotWrittenIntoAMissingKey) {
  TProcrunKey key;
  EXPECT_THROW(WriteJvm(L"c:\\x\\jvm.dll", key.Path() + L"\\Missing"), ERegistryException);
}

TEST(JDKRoot, OfTheThreeLayouts) {
  TRuntimes runtimes;
  struct TCase {
    TRuntimeLayout layout;
    std::wstring jvm;       // relative to the temporary folder
    std::wstring expected;  // relative to the temporary folder
  } cases[] = {
      {kJdk8, L"JDK8\\jre\\bin\\server\\jvm.dll", L"JDK8"},   // a JRE inside a JDK gives the JDK
      {kJre8, L"jre8\\bin\\server\\jvm.dll", L"jre8"},         // a JRE alone
      {kJdk17, L"jdk17\\bin\\server\\jvm.dll", L"jdk17"},      // the newer layout without jre
      // A JRE whose parent's bin holds java.exe but no javac.exe is not inside a JDK.
      {{L"nojavac", false, true, {L"server"}}, L"nojavac\\jre\\bin\\server\\jvm.dll", L"nojavac\\jre"},
  };
  for (const TCase& c : cases) {
    runtimes.Make(c.layout);
    EXPECT_TRUE(EqualsNoCase(JDKRootOfJvm(runtimes.Dir() / c.jvm), runtimes.Dir() / c.expected))
        << WideToUtf8(c.jvm) << " gave " << WideToUtf8(JDKRootOfJvm(runtimes.Dir() / c.jvm));
  }
}

TEST(JDKRoot, FromTheRegistryAndNoneForValuesThatAreNotAbsolutePaths) {
  TRuntimes runtimes;
  std::wstring root = runtimes.Make(kJdk17);
  TProcrunKey key;
  EXPECT_EQ(GetJDKRoot(key.Path()), L"");  // no "Jvm"
  key.SetString(L"Jvm", root + L"\\bin\\server\\jvm.dll");
  EXPECT_TRUE(EqualsNoCase(GetJDKRoot(key.Path()), root));
  for (const wchar_t* value : {L"", L"auto", L"..\\..\\jre\\bin\\server\\jvm.dll", L"jre\\bin\\server\\jvm.dll"}) {
    key.SetString(L"Jvm", value);
    EXPECT_EQ(GetJDKRoot(key.Path()), L"") << WideToUtf8(value);
  }
  EXPECT_EQ(VmTypeOfJvm(L"C:\\jdk8\\jre\\bin\\client\\jvm.dll"), L"client");
}

// Programs are taken only from below an absolute root; a root at a drive's root keeps its backslash.
TEST(JDKRoot, ProgramsOnlyBelowAnAbsoluteRoot) {
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"C:\\jdk", L"C:\\jdk\\bin\\jcmd.exe"},
      {L"\\\\server\\share\\jdk", L"\\\\server\\share\\jdk\\bin\\jcmd.exe"},
      {L"", L""}, {L"jdk", L""}, {L".\\jdk", L""}, {L"\\jdk", L""}, {L"C:jdk", L""}, {L"C:", L""},
  };
  for (const auto& [root, program] : cases)
    EXPECT_EQ(RuntimeProgramPath(root, InstallContract::kJcmdProgram), program) << WideToUtf8(root);
  EXPECT_EQ(JDKRootOfJvm(L"C:\\server\\jvm.dll"), L"C:\\");
  EXPECT_EQ(RuntimeProbeCommand(L"jdk", L"server", L"C:\\ot\\manager\\"), L"");
  std::wstring output = L"stale";
  EXPECT_FALSE(GetConsoleOutput(FolderProbeCommand(L"", L"C:\\ot\\manager\\"), output));
  EXPECT_EQ(output, L"");
}

TEST(RuntimeProbe, RunsTheRuntimeWithItsVmTypeAndVmtestJar) {
  TRuntimes runtimes;
  std::wstring root = runtimes.Make(kJdk8);
  std::wstring folder = runtimes.ManagerFolder();
  std::wstring output;
  ASSERT_TRUE(GetConsoleOutput(RuntimeProbeCommand(root, L"client", folder), output));
  EXPECT_EQ(output, L"Java runtime 17.0.9 (client VM)\r\nRuntime folder: " + root);
  ASSERT_TRUE(GetConsoleOutput(FolderProbeCommand(root, folder), output));
  EXPECT_EQ(output, L"Java runtime 17.0.9 (server VM)\r\nRuntime folder: " + root);
}

TEST(RuntimeProbe, QuotesTheRuntimePathSoAPlantedProgramIsNotRun) {
  TRuntimes runtimes;
  std::wstring root = runtimes.Make({L"Program Files\\jdk17", true, false, {L"server"}});
  // Unquoted, "<temp>\Program Files\jdk17\bin\java.exe ..." would start "<temp>\Program.exe".
  CopyProgram(L"StandinConsole.exe", runtimes.Dir() / L"Program.exe");
  std::wstring output;
  ASSERT_TRUE(GetConsoleOutput(RuntimeProbeCommand(root, L"server", runtimes.ManagerFolder()), output));
  EXPECT_EQ(output, L"Java runtime 17.0.9 (server VM)\r\nRuntime folder: " + root);
  EXPECT_EQ(RuntimeProbeCommand(L"C:\\Program Files\\jdk", L"server", L"C:\\ot\\manager\\"),
            L"\"C:\\Program Files\\jdk\\bin\\java.exe\" -server -jar \"C:\\ot\\manager\\vmtest.jar\"");
  EXPECT_EQ(FolderProbeCommand(L"C:\\jre", L"C:\\ot\\manager\\"),
            L"\"C:\\jre\\bin\\java.exe\" -jar \"C:\\ot\\manager\\vmtest.jar\"");
}

TEST(RuntimeProbe, FailsWithoutJavaAndAtTheTimeLimitButNotOnAnExitCode) {
  TRuntimes runtimes;
  std::wstring folder = runtimes.ManagerFolder();
  std::wstring output = L"stale";
  EXPECT_FALSE(GetConsoleOutput(FolderProbeCommand(runtimes.Dir() / L"nothing", folder), output));
  EXPECT_EQ(output, L"");

  // vmtest.jar missing: the runtime complains on standard error and exits with 1; the run itself succeeded.
  std::wstring root = runtimes.Make(kJre8);
  output = L"stale";
  EXPECT_TRUE(GetConsoleOutput(FolderProbeCommand(root, runtimes.Dir() / L"elsewhere\\"), output));
  EXPECT_EQ(output, L"");

  // A runtime that never answers is ended at the limit (kept short here; the dialogs use 10 s).
  WriteBytes(root + L"\\bin\\hang", "");
  output = L"stale";
  EXPECT_FALSE(GetConsoleOutput(FolderProbeCommand(root, folder), output, 300));
  EXPECT_EQ(output, L"");
  EXPECT_EQ(kConsoleOutputLimitMs, 10000u);
}

std::vector<std::wstring> Sorted(std::vector<std::wstring> list) {
  std::sort(list.begin(), list.end());
  return list;
}

TEST(VmTypes, FoldersHoldingJvmDllWithServerSelected) {
  TRuntimes runtimes;
  std::wstring jdk8 = runtimes.Make(kJdk8);
  TVmTypes types = ListVmTypes(jdk8);
  EXPECT_EQ(Sorted(types.Names), (std::vector<std::wstring>{L"client", L"server"}));
  ASSERT_EQ(types.DllPaths.size(), 2u);
  ASSERT_GE(types.Selected, 0);
  EXPECT_EQ(types.Names[types.Selected], L"server");
  // Lower-cased full paths, in the order of the names.
  for (size_t i = 0; i < types.Names.size(); ++i)
    EXPECT_EQ(types.DllPaths[i], ToLower(jdk8 + L"\\jre\\bin\\" + types.Names[i]));
  EXPECT_EQ(JvmFolderKey(jdk8 + L"\\jre\\bin\\server\\jvm.dll"), ToLower(jdk8 + L"\\jre\\bin\\server"));

  struct TCase {
    TRuntimeLayout layout;
    std::vector<std::wstring> names;
    std::wstring selected;  // empty: none
  } cases[] = {
      {{L"one", false, false, {L"server", L"plugins!"}}, {L"server"}, L"server"},
      {{L"onlyclient", false, true, {L"client"}}, {L"client"}, L"client"},
      {{L"noserver", false, false, {L"client", L"classic"}}, {L"classic", L"client"}, L""},
      {{L"none", false, false, {L"plugins!"}}, {}, L""},
  };
  for (const TCase& c : cases) {
    TVmTypes listed = ListVmTypes(runtimes.Make(c.layout));
    EXPECT_EQ(Sorted(listed.Names), c.names) << WideToUtf8(c.layout.Root);
    EXPECT_EQ(listed.Selected >= 0 ? listed.Names[listed.Selected] : L"", c.selected) << WideToUtf8(c.layout.Root);
  }
  // A folder named jvm.dll is no virtual machine.
  std::wstring odd = runtimes.Make({L"odd", false, false, {L"server", L"client!"}});
  CreateDirectoryW((odd + L"\\bin\\client\\jvm.dll").c_str(), nullptr);
  TVmTypes oddTypes = ListVmTypes(odd);
  EXPECT_EQ(oddTypes.Names, std::vector<std::wstring>{L"server"});

  std::vector<std::wstring> none;
  ListSubFolders(runtimes.Dir() / L"missing", none);
  EXPECT_TRUE(none.empty());
}

// The folder browser of this process, once it shows.
HWND WaitForBrowser(const std::atomic<bool>& done) {
  while (!done) {
    HWND found = nullptr;
    EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
          DWORD pid = 0;
          GetWindowThreadProcessId(window, &pid);
          wchar_t name[16] = {};
          GetClassNameW(window, name, 16);
          if (pid != GetCurrentProcessId() || lstrcmpW(name, L"#32770") != 0 || !IsWindowVisible(window)) return TRUE;
          *reinterpret_cast<HWND*>(context) = window;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    if (found) return found;
    Sleep(50);
  }
  return nullptr;
}

// The name of the folder selected in the browser's folder tree; empty while none is.
std::wstring SelectedFolderName(HWND browser) {
  HWND tree = FindWindowExW(browser, nullptr, WC_TREEVIEWW, nullptr);
  auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  if (!tree || !item) return {};
  wchar_t text[MAX_PATH] = {};
  TVITEMW data{};
  data.mask = TVIF_TEXT;
  data.hItem = item;
  data.pszText = text;
  data.cchTextMax = MAX_PATH;
  SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&data));
  return text;
}

// Waits up to five seconds for the browser to select the folder named `name` in its tree.
bool WaitForSelectedFolder(HWND browser, const std::wstring& name) {
  for (int waited = 0; waited < 5000; waited += 20) {
    if (SelectedFolderName(browser) == name) return true;
    Sleep(20);
  }
  return false;
}

// The browser is answered only once its tree shows the start folder selected, since OK answers what is selected.
// Wine's browser finds the start folder by comparing the ID lists of the folders on its way, and those carry each
// folder's write time: when another process changes one of them (the shared temp folder, as tests running in
// parallel do) between the browser's parsing the start path and its listing the folders along it, the browser
// selects nothing, and OK would give the desktop. Such an opening is cancelled and the browser opened again; a
// browser that never selects the start folder fails the test.
TEST(FolderBrowser, StartsAtTheGivenFolderAndGivesTheChosenOne) {
  constexpr int kOpenings = 5;
  TTempDir dir;
  WriteBytes(dir / L"jdk\\bin\\placeholder", "");
  struct TCase {
    std::wstring start;
    std::wstring selected;  // the folder selected at the start; empty: none
    WPARAM answer;
    bool chosen;
    std::wstring after;
  } cases[] = {
      {dir / L"jdk", L"jdk", IDOK, true, dir / L"jdk"},           // OK on the initial selection
      {dir / L"jdk", L"jdk", IDCANCEL, false, dir / L"jdk"},      // cancelled: unchanged
      {dir / L"missing", L"", IDCANCEL, false, L""},              // not a folder: emptied first
  };
  for (const TCase& c : cases) {
    std::wstring path;
    bool chosen = false, missed = true;
    for (int opening = 0; opening < kOpenings && missed; ++opening) {
      std::atomic<bool> done = false;
      missed = false;
      std::thread answer([&] {
        HWND browser = WaitForBrowser(done);
        if (!browser) return;
        missed = !c.selected.empty() && !WaitForSelectedFolder(browser, c.selected);
        PostMessageW(browser, WM_COMMAND, missed ? IDCANCEL : c.answer, 0);
      });
      path = c.start;
      chosen = BrowseForFolder(nullptr, L"Select the root directory", path);
      done = true;
      answer.join();
      if (missed) std::fprintf(stderr, "the folder browser missed %s; opening it again\n", WideToUtf8(c.start).c_str());
    }
    ASSERT_FALSE(missed) << "the folder browser never selected " << WideToUtf8(c.start);
    EXPECT_EQ(chosen, c.chosen) << WideToUtf8(c.start);
    EXPECT_TRUE(EqualsNoCase(path, c.after)) << WideToUtf8(path);
  }
}

}  // namespace
