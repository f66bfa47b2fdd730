// What the writer promises to its callers beyond the archive format (which the Linux-side checks read back with
// other zip readers): abandoned sessions undo themselves, and names without a UTF-8 form are refused.
#include <gtest/gtest.h>

#include <functional>

#include "Errors.h"
#include "TestSupport.h"
#include "ZipWriter.h"

namespace {

std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const TError& error) {
    return error.what();
  }
  return "(no error)";
}

}  // namespace

TEST(ZipWriter, WriterDestroyedWithoutCloseRemovesTheNewArchive) {
  TTempDir temp;
  WriteBytes(temp / L"a.txt", "some data");
  {
    TZipWriter zip = TZipWriter::Create(temp / L"new.zip");
    zip.AddFile(temp / L"a.txt", L"a.txt", TZipMethod::Deflated);
    EXPECT_TRUE(FileExists(temp / L"new.zip"));
  }
  EXPECT_FALSE(FileExists(temp / L"new.zip"));
}

TEST(ZipWriter, WriterDestroyedWithoutCloseRestoresTheArchiveItWasAddingTo) {
  TTempDir temp;
  WriteBytes(temp / L"a.txt", std::string(3 << 20, 'a'));  // more than the write buffer: reaches the disk
  {
    TZipWriter zip = TZipWriter::Create(temp / L"old.zip");
    zip.AddEmptyEntry(L"first\\");
    zip.Close();
  }
  std::string before = ReadBytes(temp / L"old.zip");
  {
    TZipWriter zip = TZipWriter::OpenToAdd(temp / L"old.zip");
    zip.AddFile(temp / L"a.txt", L"a.txt", TZipMethod::Stored);
    WIN32_FILE_ATTRIBUTE_DATA data{};  // the writer holds the file exclusively; its size shows the new entry
    ASSERT_TRUE(GetFileAttributesExW((temp / L"old.zip").c_str(), GetFileExInfoStandard, &data));
    EXPECT_GT(data.nFileSizeLow, before.size());
  }
  EXPECT_EQ(ReadBytes(temp / L"old.zip"), before);
}

TEST(ZipWriter, RefusesNamesWithoutUtf8FormAndStaysAbandoned) {
  TTempDir temp;
  TZipWriter zip = TZipWriter::Create(temp / L"new.zip");
  std::wstring badName = L"bad\xD800name.txt";  // an unpaired surrogate, possible in NTFS names
  EXPECT_NE(MessageOf([&] { zip.AddEmptyEntry(badName); }).find("bad"), std::string::npos);
  EXPECT_FALSE(FileExists(temp / L"new.zip"));
  EXPECT_NE(MessageOf([&] { zip.AddEmptyEntry(L"good"); }).find("abandoned"), std::string::npos);
  EXPECT_NE(MessageOf([&] { zip.AddEmptyEntry(L""); }).find("abandoned"), std::string::npos);
}

TEST(ZipWriter, RefusesAnEmptyName) {
  TTempDir temp;
  TZipWriter zip = TZipWriter::Create(temp / L"new.zip");
  EXPECT_NE(MessageOf([&] { zip.AddEmptyEntry(L""); }).find("Empty zip entry name"), std::string::npos);
  EXPECT_FALSE(FileExists(temp / L"new.zip"));
}
