// The real Updater.exe on a stand-in old installation that someone with write access has prepared: DLLs planted
// beside the Updater under the names of system DLLs it uses (the installer unpacks it into a temporary folder and
// runs it elevated), and links in the old installation to files of another place. The upgrade runs as usual; no
// planted DLL is loaded, nothing a link leads to is copied, archived or deleted, and what the Updater writes that
// holds secrets admits administrators only.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Handles.h"
#include "Links.h"
#include "OldInstallation.h"
#include "PlantedDll.h"
#include "ProtectedDacl.h"
#include "TestSupport.h"

using testing::HasSubstr;
using testing::IsEmpty;

namespace {

std::wstring ArchiveIn(const std::wstring& backup) {
  WIN32_FIND_DATAW data;
  TUniqueFind find(FindFirstFileW((backup + L"\\*.zip").c_str(), &data));
  return find ? backup + L"\\" + data.cFileName : std::wstring();
}

}  // namespace

TEST(HostileFolders, PlantedDllsAndLinksChangeNothingAndTheCopiesAdmitAdministratorsOnly) {
  TTempDir dir;
  const std::wstring old = dir / L"old", updater = dir / L"updater", backup = dir / L"new\\backup";
  const std::wstring secrets = dir / L"secrets";
  TOldInstallation options;
  options.InitdbExe = TestBinPath(L"standin-initdb-14_5.exe");  // its version is read: the fast road
  options.UninstallerExe = TestBinPath(L"standin-uninstaller.exe");
  BuildOldInstallation(old, options);
  BuildUpdaterFolder(updater, TestBinPath(L"Updater.exe"));
  WriteUninstallEntry(false, KEY_WOW64_64KEY, L"Quorbin Server 9", L"\"" + old + L"\\unins000.exe\"", old);
  // Not version.dll: Wine's own user32.dll imports it, so under Wine it is loaded from beside every program that
  // uses windows, before the program's first instruction.
  const std::vector<std::wstring> planted = {L"msimg32.dll", L"iphlpapi.dll"};
  ASSERT_TRUE(PlantDlls(updater, planted));

  WriteBytes(secrets + L"\\password.txt", "the secret of another place");
  const std::wstring ipfilter = old + L"\\tomcat\\webapps\\quorbin\\WEB-INF\\ipfilter.properties";
  DeleteFileW(ipfilter.c_str());
  ASSERT_TRUE(MakeFileLink(ipfilter, secrets + L"\\password.txt"));
  ASSERT_TRUE(MakeFolderLink(old + L"\\tomcat\\linked", secrets));

  DWORD code = RunPreferringPlantedDlls(updater + L"\\Updater.exe", L"\"" + old + L"\" \"" + dir / L"new" + L"\"",
                                        planted, 180000);
  RemoveUninstallEntry(false);
  std::string log = ReadBytes(backup + L"\\Updater.log");
  std::string archive = ReadBytes(ArchiveIn(backup));
  RemoveLink(ipfilter);
  RemoveLink(old + L"\\tomcat\\linked");

  EXPECT_EQ(code, 0u);
  EXPECT_THAT(PlantedDllsLoaded(updater), IsEmpty());
  // The version was read, through version.dll of the system folder.
  EXPECT_THAT(log, HasSubstr("initdb.exe is 14"));
  EXPECT_EQ(ReadBytes(backup + L"\\data\\PG_VERSION"), "14\n");

  EXPECT_EQ(ReadBytes(secrets + L"\\password.txt"), "the secret of another place");
  EXPECT_FALSE(FileExists(backup + L"\\ipfilter.properties"));
  EXPECT_THAT(log, HasSubstr("Not backing up ipfilter.properties"));
  // Searched, not matched: a failure would print the whole archive.
  ASSERT_FALSE(archive.empty());
  EXPECT_NE(archive.find("\\tomcat\\conf\\server.xml"), std::string::npos);
  EXPECT_EQ(archive.find("the secret of another place"), std::string::npos);
  EXPECT_EQ(archive.find("\\tomcat\\linked"), std::string::npos);

  for (const std::wstring& written : {ArchiveIn(backup), backup + L"\\.keystore", backup + L"\\servers.properties",
                                      backup + L"\\context.xml"})
    EXPECT_EQ(ProtectedDaclProblem(written), L"") << std::string(written.begin(), written.end());
}
