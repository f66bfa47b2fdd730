#pragma once
// What every test program needs: where the built programs are, a temporary folder of its own, small file helpers.
#include <windows.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "FileUtils.h"  // FileExists, FolderExists

// build/bin, where the programs, tools and stand-ins land (the test programs live in build/tests).
std::wstring TestBinDir();
// Full path of a program in build/bin.
std::wstring TestBinPath(const std::wstring& fileName);
// Folder of the running test program.
std::wstring TestExeDir();

// A fresh folder under the system temp folder, removed with everything in it when the object goes.
class TTempDir {
public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const std::wstring& Path() const { return _path; }
  // Path() + "\" + relative.
  std::wstring operator/(const std::wstring& relative) const { return _path + L"\\" + relative; }

private:
  std::wstring _path;
};

void WriteBytes(const std::wstring& path, const std::string& bytes);  // creates missing parent folders
std::string ReadBytes(const std::wstring& path);                      // empty when missing
void RemoveTree(const std::wstring& path);

// The threads this process has now, as the system lists them: a thread left running shows here.
size_t ThreadCountOfThisProcess();

// Runs a command line, waits up to timeoutMs, and gives its exit code (0xFFFFFFFF when it could not start or
// was ended on time-out).
DWORD RunAndWait(const std::wstring& commandLine, DWORD timeoutMs = 60000, const std::wstring& currentDir = {});

// The Linux-side path of a Windows path (Z:\tmp\x -> /tmp/x, or through winepath), for checkers run on Linux.
std::string UnixPath(const std::wstring& windowsPath);

// How a dialog has a static control painted: WM_CTLCOLORSTATIC sent to the dialog as the control would send it,
// read back from a memory device context. Brush is the colour of the solid brush the dialog answers with
// (CLR_INVALID for none).
struct TStaticLook {
  COLORREF Text, Background, Brush;
  bool operator==(const TStaticLook&) const = default;
};
TStaticLook StaticLookOf(HWND dialog, HWND control);
void PrintTo(const TStaticLook& look, std::ostream* out);  // for test messages: the colours as 0xBBGGRR
