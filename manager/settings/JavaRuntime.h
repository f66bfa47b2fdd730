#pragma once
// The server's Java machine: the Procrun parameters of the server service ("Jvm", "JvmMx", HKLM, 32-bit view),
// the runtime root derived from "Jvm", the probe that runs a runtime with vmtest.jar, and the VM types a runtime
// offers (the folders holding jvm.dll). Every function takes the Procrun key it works on; the default is the real
// one, tests pass their own.
#include <windows.h>

#include <string>
#include <vector>

#include "InstallContract.h"

// ---- Procrun parameters. These raise ERegistryException with the registry helpers' texts. ----

// The "Jvm" value: full path of the jvm.dll Procrun loads; empty when missing.
std::wstring ReadJvm(const std::wstring& javaKey = InstallContract::kProcrunJavaKey);
// Writes "Jvm"; the key must exist.
void WriteJvm(const std::wstring& value, const std::wstring& javaKey = InstallContract::kProcrunJavaKey);
// The "JvmMx" value in MB; raises when it is missing or not a DWORD.
DWORD ReadJvmMx(const std::wstring& javaKey = InstallContract::kProcrunJavaKey);
// Writes "JvmMx", creating the key when missing.
void WriteJvmMx(DWORD megabytes, const std::wstring& javaKey = InstallContract::kProcrunJavaKey);

// ---- The runtime root ----

// The runtime root of a jvm.dll path: two levels above the folder holding jvm.dll, or the JDK above it when that
// JRE lies inside a JDK (its ..\bin holds java.exe and javac.exe). Empty for an empty path and for one that is not
// absolute (Procrun also accepts "auto"), which would otherwise be resolved against the current folder.
std::wstring JDKRootOfJvm(const std::wstring& jvm);
// JDKRootOfJvm of the "Jvm" value.
std::wstring GetJDKRoot(const std::wstring& javaKey = InstallContract::kProcrunJavaKey);

// True when programs may be taken from the runtime root: it is an absolute path, a drive path ("C:\jdk") or a
// share ("\\server\share\jdk"). An empty or relative root ("C:jdk" and "\jdk" too) would be resolved
// against the current folder, so "\bin\jcmd.exe" of an empty root would start whatever lies in \bin of the
// current drive, a folder any user may create.
bool IsAbsoluteRuntimeRoot(const std::wstring& root);
// The root followed by a program's path below it (InstallContract::kJavaProgram, kJcmdProgram); empty when the
// root is not absolute.
std::wstring RuntimeProgramPath(const std::wstring& root, const wchar_t* program);

// The VM type of a jvm.dll path: the name of the folder that holds it ("server").
std::wstring VmTypeOfJvm(const std::wstring& jvm);

// ---- Probing a runtime ----

// How long a probe may run before it is ended and counts as failed.
inline constexpr DWORD kConsoleOutputLimitMs = 10000;

// Runs a command line hidden, standard output and standard error captured apart, no working folder, and waits up
// to limitMs. True when it started and ended in time, whatever its exit code; output then holds its standard
// output, lines joined by CR LF. A process still running at the limit is ended: false, output empty. An empty
// command line runs nothing and gives false.
bool GetConsoleOutput(const std::wstring& commandLine, std::wstring& output, DWORD limitMs = kConsoleOutputLimitMs);

// The Java page's probe: the root's java.exe with the VM type as an option, running vmtest.jar from the manager's
// folder (which ends with a backslash). The program path is quoted, so a root below a folder with a blank in
// its name cannot start another program ("C:\Program.exe"). Empty for a root that is not absolute, which
// GetConsoleOutput then runs nothing for.
std::wstring RuntimeProbeCommand(const std::wstring& root, const std::wstring& vmType, const std::wstring& managerFolder);
// The chooser's probe: the same without a VM type option.
std::wstring FolderProbeCommand(const std::wstring& root, const std::wstring& managerFolder);

// ---- VM types ----

// Appends the full path of every subfolder of folder (without "." and ".."), in the order the file system lists
// them. A folder that cannot be listed adds nothing.
void ListSubFolders(const std::wstring& folder, std::vector<std::wstring>& list);

// The VM types a runtime root offers: the subfolders of root\jre\bin (when root\jre exists) or of root\bin that
// hold a jvm.dll, in listing order. Names are the folder names; DllPaths the folders' full paths lower-cased.
struct TVmTypes {
  std::vector<std::wstring> Names;
  std::vector<std::wstring> DllPaths;
  // The one type when there is only one; "server" when there are several and it is among them; else -1.
  int Selected = -1;
};
TVmTypes ListVmTypes(const std::wstring& root);

// The folder of a jvm.dll path as the chooser compares it with the VM types: cut before the last backslash,
// expanded to a full path and lower-cased.
std::wstring JvmFolderKey(const std::wstring& jvm);

// Shows the folder browser (file-system folders only, root the desktop) owned by `owner`, starting at path when
// it is an existing folder (path is emptied otherwise). True when a folder was chosen; path then holds it.
bool BrowseForFolder(HWND owner, const std::wstring& title, std::wstring& path);
