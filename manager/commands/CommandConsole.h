#pragma once
// Where the command-line commands write: the standard output and standard error the program was given (a file or
// a pipe, when its caller redirected them), or else the console of the process that started it, which the program
// (a windowed program, so it has no console of its own) attaches to. A console gets the text as it is (UTF-16); a
// file or a pipe gets UTF-8 with CR LF line ends. Without either, the text goes nowhere and the exit code alone
// tells. One object per process; callable from any thread.
//
// TConsoleOperationDialog stands in for the progress dialog while a command runs an operation of the window: the
// worker's dialog steps print the lines the dialog would show, and its close ends the command's wait. The command
// does not initialise the application object, so the workers' synchronous calls reach it on their own threads:
// every step may come from any thread.
#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "Handles.h"
#include "model/ManagerHost.h"

class TCommandConsole {
public:
  // Finds the two streams: the handles the process was given, else the parent's console.
  TCommandConsole();
  TCommandConsole(const TCommandConsole&) = delete;
  TCommandConsole& operator=(const TCommandConsole&) = delete;

  // A line of what happens or of the result, on standard output.
  void Out(const std::wstring& text);
  // A line of a failure or a refusal, on standard error; marks that a failure was reported.
  void Err(const std::wstring& text);
  // Whether Err was called.
  bool FailureReported() const { return _failed; }

  // Takes every message box the program would show (the workers' results and failures, a service the service
  // manager cannot open) and prints it instead: warnings and errors as failures, anything else on standard output.
  // The answer is OK, the box's default. For the rest of the process.
  void TakeMessageBoxes();

private:
  struct TStream {
    HANDLE Handle = nullptr;
    bool Console = false;
  };
  void Write(const TStream& stream, const std::wstring& text);
  static TStream Given(DWORD which);

  std::mutex _lock;
  TStream _out, _err;
  TUniqueFile _consoleOut;  // CONOUT$ of the parent's console, when attached
  std::atomic<bool> _failed{false};
};

class TConsoleOperationDialog : public TOperationDialog {
public:
  explicit TConsoleOperationDialog(TCommandConsole& console);

  // Called about twice a second while ShowOperation waits, on the waiting thread; an answer of false ends the
  // wait at once (the operation is given up: its worker ends with the process).
  std::function<bool()> Watch;
  // Whether the last wait ended by Watch.
  bool GivenUp() const { return _givenUp; }

  std::wstring TakeOver(const std::wstring& caption, const std::wstring& line,
                        const std::wstring& serviceName) override;
  // Waits until the operation's worker closes the dialog (or Watch gives up).
  void ShowOperation() override;
  bool ChangeLabels(const std::wstring& code, const std::wstring& caption, const std::wstring& line,
                    const std::optional<std::wstring>& serviceName = std::nullopt) override;
  bool CloseIfCurrent(const std::wstring& code) override;
  std::wstring ServiceLine() const override;

private:
  void PrintLine(const std::wstring& line);

  TCommandConsole& _console;
  mutable std::mutex _lock;  // the code and the service line
  std::wstring _code;
  std::wstring _serviceLine;
  TUniqueHandleNull _closed;
  bool _givenUp = false;
};
