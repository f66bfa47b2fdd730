// Deleting and copying never through a link, and copies only administrators may read. The links are real: a
// junction and a symbolic link on Windows, the Linux links Wine shows (see Links.h).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include "FileSecurity.h"
#include "FileUtils.h"
#include "Handles.h"
#include "Links.h"
#include "ProtectedDacl.h"
#include "TestSupport.h"
#include "TextEncoding.h"

namespace {


// Files outside the tree that links inside it lead to: they must come through every test unchanged.
class LinkedTree : public testing::Test {
protected:
  // Each test starts with two files outside its tree; TearDown checks that they still hold the
  // same bytes.
  void SetUp() override {
    WriteBytes(Outside() + L"\\keep.txt", "outside 1");
    WriteBytes(Outside() + L"\\sub\\keep2.txt", "outside 2");
  }
  void TearDown() override {
    // Links are removed here, before _dir's destructor deletes the rest of the folder.
    for (const auto& link : _links) RemoveLink(link);
    EXPECT_EQ(ReadBytes(Outside() + L"\\keep.txt"), "outside 1");
    EXPECT_EQ(ReadBytes(Outside() + L"\\sub\\keep2.txt"), "outside 2");
  }
  std::wstring Outside() const { return _dir / L"outside"; }
  void FolderLink(const std::wstring& link, const std::wstring& target) {
    // ASSERT_TRUE in a helper only leaves the helper; a link is recorded for removal only once it
    // exists.
    ASSERT_TRUE(MakeFolderLink(link, target));
    _links.push_back(link);
  }
  void FileLink(const std::wstring& link, const std::wstring& target) {
    ASSERT_TRUE(MakeFileLink(link, target));
    _links.push_back(link);
  }

  TTempDir _dir;
  std::vector<std::wstring> _links;
};

}  // namespace

TEST(ProtectedFiles, TheDescriptorAdmitsSystemAndAdministratorsOnlyAndInheritsNothing) {
  wchar_t* text = nullptr;
  ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(ProtectedFileAttributes()->lpSecurityDescriptor,
                                                                   SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
                                                                   nullptr));
  TUniqueLocal<wchar_t> owned(text);
  // In SDDL, P marks the DACL as protected from inheritance. The two entries give full file access
  // (FA) to SYSTEM (SY) and the built-in administrators (BA), and there is no other entry.
  EXPECT_STREQ(text, L"D:P(A;;FA;;;SY)(A;;FA;;;BA)");
  EXPECT_FALSE(ProtectedFileAttributes()->bInheritHandle);
}

TEST_F(LinkedTree, ALinkedFolderAtTheTopIsRemovedAsALinkOrLeftAlone) {
  const std::wstring link = _dir / L"data";
  FolderLink(link, Outside());
  bool removed = RemoveFolderTree(link);
  // Either outcome passes, as long as the returned value matches whether the link is still there.
  EXPECT_EQ(removed, !PathExists(link));  // Windows removes the junction; Wine cannot remove its link, and says so
}

TEST_F(LinkedTree, LinksBelowAreNeverEnteredAndEverythingElseGoes) {
  const std::wstring tree = _dir / L"maps";
  WriteBytes(tree + L"\\a.txt", "a");
  WriteBytes(tree + L"\\sub\\b.txt", "b");
  WriteBytes(tree + L"\\sub\\readonly.txt", "r");
  SetFileAttributesW((tree + L"\\sub\\readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  CreateDirectoryW((tree + L"\\empty").c_str(), nullptr);
  FolderLink(tree + L"\\sub\\linked", Outside());
  // A folder link and a file link inside the tree both lead to the outside files, which TearDown
  // then checks.
  FileLink(tree + L"\\sub\\linked.txt", Outside() + L"\\keep.txt");

  bool removed = RemoveFolderTree(tree);
  // As above, the result must agree with what is left on disk.
  EXPECT_EQ(removed, !PathExists(tree));
  for (const wchar_t* gone : {L"\\a.txt", L"\\sub\\b.txt", L"\\sub\\readonly.txt", L"\\empty"})
    EXPECT_FALSE(PathExists(tree + gone)) << WideToUtf8(gone);
}

TEST(RemoveFolderTree, PlainTreesFilesAndNothingAtAll) {
  TTempDir dir;
  WriteBytes(dir / L"tree\\x\\y\\z.txt", "z");
  SetFileAttributesW((dir / L"tree\\x").c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(RemoveFolderTree(dir / L"tree\\"));
  EXPECT_FALSE(PathExists(dir / L"tree"));
  WriteBytes(dir / L"file.txt", "f");
  EXPECT_TRUE(RemoveFolderTree(dir / L"file.txt"));
  EXPECT_FALSE(PathExists(dir / L"file.txt"));
  EXPECT_FALSE(RemoveFolderTree(dir / L"missing"));
  EXPECT_TRUE(PathExists(dir.Path()));
}

TEST_F(LinkedTree, CopiesReadOnlyWhatLiesBelowTheFolderAndAdministratorsAloneReadThem) {
  const std::wstring root = _dir / L"old", backup = _dir / L"backup";
  WriteBytes(root + L"\\tomcat\\.keystore", "secret key");
  WriteBytes(backup + L"\\.keystore", "stale copy");
  FileLink(root + L"\\tomcat\\linked.properties", Outside() + L"\\keep.txt");
  FolderLink(root + L"\\tomcat\\linked", Outside());
  // The resolved path of root is the folder the sources must lie below.
  const std::wstring rootFinal = FinalPathOf(root);
  ASSERT_FALSE(rootFinal.empty());

  EXPECT_EQ(CopyFileBelow(root + L"\\tomcat\\.keystore", rootFinal, backup + L"\\.keystore", true), TOpenBelow::Opened);
  EXPECT_EQ(ReadBytes(backup + L"\\.keystore"), "secret key");
  // An empty problem text means the copy carries the protected DACL.
  EXPECT_EQ(ProtectedDaclProblem(backup + L"\\.keystore"), L"");

  struct TCase {
    const wchar_t* source;
    const wchar_t* target;
  } refused[] = {
      {L"\\tomcat\\linked.properties", L"\\linked.properties"},  // a link to a file outside
      {L"\\tomcat\\linked\\keep.txt", L"\\keep.txt"},            // a file reached through a linked folder
  };
  for (const auto& c : refused) {
    TOpenBelow result = CopyFileBelow(root + c.source, rootFinal, backup + c.target, true);
    // Either refusal is accepted, as long as nothing is copied.
    EXPECT_TRUE(result == TOpenBelow::Link || result == TOpenBelow::Outside) << static_cast<int>(result);
    EXPECT_FALSE(PathExists(backup + c.target));
  }
  // A missing source gives Failed, not a refusal.
  EXPECT_EQ(CopyFileBelow(root + L"\\missing", rootFinal, backup + L"\\missing", true), TOpenBelow::Failed);

  // Without protection the copy has what its folder passes on.
  EXPECT_EQ(CopyFileBelow(root + L"\\tomcat\\.keystore", rootFinal, backup + L"\\plain", false), TOpenBelow::Opened);
  // With `false` the copy gets inherited access, which differs from the protected DACL.
  EXPECT_NE(ProtectedDaclProblem(backup + L"\\plain"), L"");
}
