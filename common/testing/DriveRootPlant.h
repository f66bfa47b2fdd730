#pragma once
// Files planted at the root of the current drive, for tests that prove a program is never taken from there: a
// path built from an empty or relative folder ("\bin\jcmd.exe") is resolved against the current drive, whose
// root any user may add folders to. The test's current folder is moved to a temporary folder of its own while
// the object lives (under Wine that lies on the drive of the test's prefix, never on the Linux root), and
// everything planted goes with the object: the planted files, and the folders made for them with all they hold.
#include <string>
#include <vector>

#include "TestSupport.h"

class TDriveRootPlant {
public:
  TDriveRootPlant();
  ~TDriveRootPlant();
  TDriveRootPlant(const TDriveRootPlant&) = delete;
  TDriveRootPlant& operator=(const TDriveRootPlant&) = delete;

  // The root of the current drive, with its backslash ("C:\").
  const std::wstring& Root() const { return _root; }
  // The current folder while the object lives.
  const std::wstring& CurrentFolder() const { return _current.Path(); }

  // Copies a program of build/bin to Root() + relative (or, with inCurrentFolder, below the current folder),
  // making the folders it needs; gives the full path.
  std::wstring PlantProgram(const std::wstring& relative, const std::wstring& program, bool inCurrentFolder = false);
  // Writes bytes there the same way.
  std::wstring PlantBytes(const std::wstring& relative, const std::string& bytes, bool inCurrentFolder = false);

private:
  std::wstring Prepare(const std::wstring& relative, bool inCurrentFolder);

  TTempDir _current;
  std::wstring _previous;
  std::wstring _root;
  std::vector<std::wstring> _files;    // planted in folders that were there before
  std::vector<std::wstring> _folders;  // made for the plants, outermost first
};
