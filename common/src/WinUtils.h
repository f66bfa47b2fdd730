#pragma once
// Process, network and shell helpers shared by both programs. They never raise: failures come back as results
// (false, 0xFFFFFFFF, empty text).
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

class TWinUtils {
public:
  TWinUtils() = delete;

  // The machine's IPv4 addresses in interface order, without 127.0.0.1, each followed by CR LF; empty when none
  // can be read.
  static void EnumIP(std::wstring& sInt);

  // The computer's NetBIOS name; empty on failure.
  static void GetComputerNetName(std::wstring& name);

  // Runs a command line (no handle inheritance, window state CmdShow) in CurrentDir (inherited when empty), waits
  // without limit until it ends and gives its exit code; 0xFFFFFFFF when it cannot be started or its exit code
  // cannot be read.
  static DWORD WinExec32AndWait(const std::wstring& commandLine, int CmdShow, const std::wstring& CurrentDir = {});
  // The same in the current folder, with the wait left to `wait`: it gets the child's process handle and answers
  // true once the child has ended, false to stop waiting (the child runs on; the answer is then 0xFFFFFFFF).
  static DWORD WinExec32AndWait(const std::wstring& commandLine, int CmdShow,
                                const std::function<bool(HANDLE process)>& wait);

  // Runs CommandLine hidden in WorkingDir (inherited when empty) and waits up to WaitingTime ms (INFINITE
  // allowed), reading its standard output and standard error while it runs. When it ends in time, Output and
  // Errors are replaced by the lines of each stream (UTF-8 or UTF-16 by byte-order mark, else ANSI) and the
  // answer is true. When it cannot be started, or is still running at the limit (it is then ended), the answer
  // is false and both lists are left as they were.
  static bool ExecConsoleApp(const std::wstring& CommandLine, std::vector<std::wstring>& Output,
                             std::vector<std::wstring>& Errors, const std::wstring& WorkingDir, DWORD WaitingTime);

  // Runs CommandLine hidden in WorkingDir (inherited when empty) and waits up to WaitingTime ms (INFINITE
  // allowed). When it ends in time, Output holds its standard output byte for byte, Errors the lines of its
  // standard error (decoded as ExecConsoleApp does), ExitCode its exit code, and the answer is true. When it cannot
  // be started, or is still running at the limit (it is then ended), the answer is false and nothing is changed.
  static bool ExecConsoleAppBytes(const std::wstring& CommandLine, std::string& Output,
                                  std::vector<std::wstring>& Errors, DWORD& ExitCode, const std::wstring& WorkingDir,
                                  DWORD WaitingTime);

  // What became of a program run by ExecConsoleAppWithCaptureOutput.
  struct TCaptureResult {
    bool Started = false;           // the process was created (and waited for until it ended)
    DWORD StartError = 0;           // when not started: the Windows error of the pipe or of CreateProcessW
    DWORD ExitCode = 0xFFFFFFFF;    // when started: its exit code (0xFFFFFFFF when it cannot be read)
  };

  // Runs a command line hidden in currentdir and waits until it ends, handing its standard output and standard
  // error, mixed as written, to CallBackProc in chunks of at most 2400 bytes converted from the OEM to the ANSI
  // code page. Chunks are not aligned to lines. Output written right before the end is delivered too.
  static TCaptureResult ExecConsoleAppWithCaptureOutput(const std::wstring& commandLine, const std::wstring& currentdir,
                                                        const std::function<void(const std::string&)>& CallBackProc);

  // The command line that has the command processor of systemDir run one batch script with the given arguments,
  // whatever characters the paths hold:  "<systemDir>\cmd.exe" /d /s /c ""<script>" "<argument>" ...""
  // /d leaves out the AutoRun command of the registry; /s makes cmd remove exactly the outer pair of quotes and run
  // the rest as written, so blanks and ( ) & ^ @ inside the inner quotes stay part of the paths. An argument must
  // not hold a double quote (no Windows path does).
  static std::wstring ScriptCommandLineWith(const std::wstring& systemDir, const std::wstring& script,
                                            const std::vector<std::wstring>& arguments = {});
  // The same with the command processor of the Windows system folder (GetSystemDir), never %COMSPEC%, which
  // any process environment can point elsewhere.
  static std::wstring ScriptCommandLine(const std::wstring& script, const std::vector<std::wstring>& arguments = {});

  // Ends process dwPID with exit code 0xFFFFFFFF (with SeDebugPrivilege enabled meanwhile) and waits up to 30 s
  // for it. False when the privilege cannot be enabled or the process cannot be opened or ended.
  static bool ProcessTerminate(DWORD dwPID);

  // Opens Explorer on the file's folder with the file selected; true when the shell accepted the request.
  static bool OpenFolderAndSelectFile(const std::wstring& FileName);

  // The Windows system folder, without a trailing backslash.
  static void GetSystemDir(std::wstring& dir);
};

// Adds to list the mask's folder part followed by the name of every file matching mask ("C:\x\lang\*.lng"), in
// the order the file system lists them. Folders are skipped. A mask that matches nothing adds nothing.
void FindFiles(const std::wstring& mask, std::vector<std::wstring>& list);
