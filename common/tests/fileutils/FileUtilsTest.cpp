/*
 * Checks that ReplaceFileContents either writes the whole new content or leaves the file as it
 * was, and leaves no extra file beside it. It also checks that a missing folder raises TError with
 * the system code.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Errors.h"
#include "FileUtils.h"
#include "Handles.h"
#include "TestSupport.h"

TEST(ReplaceFileContents, WritesWholeFileOrLeavesItAsItWas) {
  struct Case {
    const char* name;
    std::optional<std::string> before;  // nothing: no file
    bool readOnly;
    bool succeeds;
  } cases[] = {
      {"new file", std::nullopt, false, true},
      {"existing file", "old contents, longer than the new ones", false, true},
      {"read-only file", "old", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TTempDir dir;
    std::wstring path = dir / L"settings.txt";
    if (c.before) WriteBytes(path, *c.before);
    if (c.readOnly) {
      // A read-only file makes the replacement fail, and its old content must survive.
      ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    }
    if (c.succeeds) {
      EXPECT_NO_THROW(ReplaceFileContents(path, "new\r\n"));
      EXPECT_EQ(ReadBytes(path), "new\r\n");
    } else {
      EXPECT_THROW(ReplaceFileContents(path, "new\r\n"), TError);
      EXPECT_EQ(ReadBytes(path), *c.before);
    }
    // Only the file itself is left: no temporary file beside it.
    WIN32_FIND_DATAW data;
    TUniqueFind find(FindFirstFileW((dir / L"*").c_str(), &data));
    int entries = 0;
    // The entry FindFirstFileW returns counts too, and the loop adds each further one.
    if (find) {
      do ++entries;
      while (FindNextFileW(find.get(), &data));
    }
    EXPECT_EQ(entries, 3);  // ".", ".." and the file
  }
}

TEST(ReplaceFileContents, MissingFolderRaises) {
  TTempDir dir;
  std::wstring path = dir / L"missing\\settings.txt";
  try {
    ReplaceFileContents(path, "x");
    ADD_FAILURE() << "no error raised";
  } catch (const TError& e) {
    // The system's path-not-found code reaches the caller through TError.
    EXPECT_EQ(e.Code(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND)) << e.what();
  }
  // The failed write must not create the missing folder.
  EXPECT_FALSE(FolderExists(dir / L"missing"));
}
