/*
 * Plants files below the current drive's root, or below a temporary folder made current for the
 * object's life, and undoes it all on destruction. The constructor saves the previous current
 * folder, moves into _current and works out the root from there. Prepare makes any missing folders
 * on the way and records what must go: each outermost folder it made outside the temporary folder,
 * or the file itself when it landed in a folder that was already there. The destructor deletes the
 * recorded files, removes the recorded folder trees, then restores the previous current folder.
 */
#include "DriveRootPlant.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "FileUtils.h"
#include "TextEncoding.h"

TDriveRootPlant::TDriveRootPlant() {
  std::vector<wchar_t> previous(32768);
  // A failed call returns 0, leaving _previous empty, so the destructor does not restore it; 32768
  // characters holds the longest path.
  DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(previous.size()), previous.data());
  _previous.assign(previous.data(), length);
  EXPECT_TRUE(SetCurrentDirectoryW(_current.Path().c_str())) << GetLastError();
  // "\" is resolved against the new current folder, giving its drive root such as "C:\", which is
  // 3 characters.
  _root = FullPathName(L"\\");
  EXPECT_EQ(_root.size(), 3u) << WideToUtf8(_root);
}

TDriveRootPlant::~TDriveRootPlant() {
  for (auto file = _files.rbegin(); file != _files.rend(); ++file) {
    // Clears read-only and other attributes so that DeleteFileW is not refused.
    SetFileAttributesW(file->c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_TRUE(DeleteFileW(file->c_str())) << WideToUtf8(*file) << " " << GetLastError();
  }
  for (const std::wstring& folder : _folders) {
    // A recorded folder goes as a whole tree, taking the nested folders and files that were never
    // recorded.
    RemoveTree(folder);
    EXPECT_FALSE(FolderExists(folder)) << WideToUtf8(folder);
  }
  if (!_previous.empty()) SetCurrentDirectoryW(_previous.c_str());
}

std::wstring TDriveRootPlant::Prepare(const std::wstring& relative, bool inCurrentFolder) {
  std::wstring path = (inCurrentFolder ? _current.Path() + L"\\" : _root) + relative;
  // The folders on the way that are not there yet are ours to remove, with whatever ends up in them.
  bool inOwnFolder = inCurrentFolder;
  // The search starts at 3 to pass the backslash of "C:\". For "C:\bin\jcmd.exe" the only cut is
  // at 6, giving "C:\bin"; the last part has no backslash after it and stays a file.
  for (size_t cut = path.find(L'\\', 3); cut != std::wstring::npos; cut = path.find(L'\\', cut + 1)) {
    std::wstring folder = path.substr(0, cut);
    if (FolderExists(folder)) continue;
    EXPECT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << WideToUtf8(folder) << " " << GetLastError();
    // Only the outermost new folder is recorded, since removing it removes everything made below
    // it.
    if (!inOwnFolder) _folders.push_back(folder);
    inOwnFolder = true;
  }
  if (!inOwnFolder) _files.push_back(path);
  return path;
}

std::wstring TDriveRootPlant::PlantProgram(const std::wstring& relative, const std::wstring& program,
                                           bool inCurrentFolder) {
  std::wstring path = Prepare(relative, inCurrentFolder);
  // FALSE lets the copy overwrite a file already at that path.
  EXPECT_TRUE(CopyFileW(TestBinPath(program).c_str(), path.c_str(), FALSE)) << WideToUtf8(path) << " " << GetLastError();
  return path;
}

std::wstring TDriveRootPlant::PlantBytes(const std::wstring& relative, const std::string& bytes, bool inCurrentFolder) {
  std::wstring path = Prepare(relative, inCurrentFolder);
  WriteBytes(path, bytes);
  return path;
}
