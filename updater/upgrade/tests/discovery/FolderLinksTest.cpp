// The Updater's folder delete and copy with real links in the trees (see Links.h): what a link leads to is never
// deleted, copied or read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Links.h"
#include "TestSupport.h"
#include "upgrade/Discovery.h"

namespace {


}  // namespace

TEST(FolderLinks, DeletesRemoveLinksAsLinksAndNeverEmptyWhatTheyLeadTo) {
  TTempDir dir;
  // The database folder of another installation, and a new installation whose backup links to it.
  const std::wstring database = dir / L"elsewhere\\data", backup = dir / L"new\\backup";
  WriteBytes(database + L"\\PG_VERSION", "14\n");
  WriteBytes(database + L"\\base\\1\\1259", "rows");
  WriteBytes(backup + L"\\maps\\floor1.png", "png1");
  ASSERT_TRUE(MakeFolderLink(backup + L"\\data", database));
  ASSERT_TRUE(MakeFolderLink(backup + L"\\maps\\wing", database));

  bool dataRemoved = DeleteFolder(backup + L"\\data");
  EXPECT_EQ(dataRemoved, !PathExists(backup + L"\\data"));
  bool mapsRemoved = DeleteFolder(backup + L"\\maps");
  EXPECT_EQ(mapsRemoved, !PathExists(backup + L"\\maps"));
  EXPECT_FALSE(PathExists(backup + L"\\maps\\floor1.png"));

  EXPECT_EQ(ReadBytes(database + L"\\PG_VERSION"), "14\n");
  EXPECT_EQ(ReadBytes(database + L"\\base\\1\\1259"), "rows");
  RemoveLink(backup + L"\\data");
  RemoveLink(backup + L"\\maps\\wing");
}

TEST(FolderLinks, CopiesReadOnlyBelowTheRootAndCopyNoLink) {
  TTempDir dir;
  const std::wstring old = dir / L"old", maps = old + L"\\tomcat\\webapps\\quorbin\\images\\maps";
  const std::wstring secrets = dir / L"secrets";
  WriteBytes(secrets + L"\\password.txt", "secret");
  WriteBytes(maps + L"\\floor1.png", "png1");
  WriteBytes(maps + L"\\levels\\floor2.png", "png2");
  CreateDirectoryW((dir / L"backup").c_str(), nullptr);
  ASSERT_TRUE(MakeFolderLink(maps + L"\\linked", secrets));
  ASSERT_TRUE(MakeFileLink(maps + L"\\levels\\password.png", secrets + L"\\password.txt"));

  EXPECT_TRUE(CopyFolder(maps, dir / L"backup", old));
  EXPECT_EQ(ReadBytes(dir / L"backup\\maps\\floor1.png"), "png1");
  EXPECT_EQ(ReadBytes(dir / L"backup\\maps\\levels\\floor2.png"), "png2");
  EXPECT_FALSE(PathExists(dir / L"backup\\maps\\linked"));
  EXPECT_FALSE(PathExists(dir / L"backup\\maps\\levels\\password.png"));

  // A maps folder that is itself a link to a place outside the old installation copies nothing.
  RemoveLink(maps + L"\\linked");
  RemoveLink(maps + L"\\levels\\password.png");
  RemoveTree(maps);
  ASSERT_TRUE(MakeFolderLink(maps, secrets));
  EXPECT_FALSE(CopyFolder(maps, dir / L"backup2", old));
  EXPECT_FALSE(PathExists(dir / L"backup2\\maps\\password.txt"));
  RemoveLink(maps);
  EXPECT_EQ(ReadBytes(secrets + L"\\password.txt"), "secret");
}
