// The path helpers every copy now calls: the folder part of a path, joining a folder and a fragment with one
// backslash, and creating folders.
#include <gtest/gtest.h>

#include <string>

#include "FileUtils.h"
#include "TestSupport.h"
#include "TextEncoding.h"

// Both slash kinds count as separators, and only the last one cuts. "C:\srv\" gives "C:\srv", and
// a path without any separator gives an empty folder.
TEST(Paths, FolderOfCutsAtTheLastSeparator) {
  struct {
    const wchar_t* path;
    const wchar_t* folder;
  } cases[] = {
      {L"C:\\srv\\bin\\jvm.dll", L"C:\\srv\\bin"}, {L"C:/srv/bin/jvm.dll", L"C:/srv/bin"},
      {L"C:\\srv/bin\\x", L"C:\\srv/bin"},         {L"C:\\x", L"C:"},
      {L"C:\\srv\\", L"C:\\srv"},                  {L"name.txt", L""},
      {L"", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(FolderOf(c.path), c.folder) << WideToUtf8(c.path);
}

// Backslashes that meet at the seam collapse to one, a trailing backslash on the fragment stays,
// and an empty folder returns the fragment unchanged.
TEST(Paths, JoinPathPutsExactlyOneBackslashBetween) {
  struct {
    const wchar_t* folder;
    const wchar_t* fragment;
    const wchar_t* joined;
  } cases[] = {
      {L"C:\\srv", L"\\backup", L"C:\\srv\\backup"},
      {L"C:\\srv\\", L"\\backup", L"C:\\srv\\backup"},
      {L"C:\\srv\\manager\\", L"..\\tomcat\\conf\\server.xml", L"C:\\srv\\manager\\..\\tomcat\\conf\\server.xml"},
      {L"C:\\srv", L"name.zip", L"C:\\srv\\name.zip"},
      {L"C:\\", L"\\pgsql\\data\\", L"C:\\pgsql\\data\\"},
      {L"", L"..\\tomcat\\conf\\server.xml", L"..\\tomcat\\conf\\server.xml"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(JoinPath(c.folder, c.fragment), c.joined) << WideToUtf8(c.folder) << " + " << WideToUtf8(c.fragment);
}

TEST(Paths, FoldersAreCreatedWithTheirParentsOrOneAtATime) {
  TTempDir dir;
  // EnsureFolder makes only the last level, so it fails while "a" is missing. ForceDirectories
  // makes each level and accepts a trailing backslash.
  EXPECT_FALSE(EnsureFolder(dir / L"a\\b")) << "a parent that is missing is not made";
  EXPECT_TRUE(ForceDirectories(dir / L"a\\b\\c\\"));
  EXPECT_TRUE(FolderExists(dir / L"a\\b\\c"));
  EXPECT_TRUE(EnsureFolder(dir / L"a\\b\\c")) << "a folder that is there";
  WriteBytes(dir / L"file", "x");
  // A file in the way makes both calls fail, and the file stays a file.
  EXPECT_FALSE(EnsureFolder(dir / L"file")) << "a file where the folder should be";
  EXPECT_FALSE(ForceDirectories(dir / L"file\\below"));
  EXPECT_TRUE(FileExists(dir / L"file"));
  EXPECT_FALSE(FolderExists(dir / L"file"));
  EXPECT_TRUE(PathExists(dir / L"file"));
  EXPECT_FALSE(PathExists(dir / L"missing"));
  EXPECT_FALSE(FileExists(L""));
}

TEST(Paths, TheExecutablesFolderEndsWithABackslashAndHoldsIt) {
  const std::wstring path = ExecutablePath();
  ASSERT_TRUE(FileExists(path));
  const std::wstring folder = ExecutableFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), L'\\');
  // The folder is a prefix of the path and equals FolderOf's result plus the backslash.
  EXPECT_EQ(folder + path.substr(folder.size()), path);
  EXPECT_EQ(folder, FolderOf(path) + L"\\");
}
