#pragma once
// The Updater's log: a facade with class-level calls, a list of sinks it does not own, and one lock that
// serialises every call. A line is "[dd.mm.yyyy hh:nn:ss.zzz] " (":" being the locale's time separator) followed
// by the message; a log call never raises.
#include <windows.h>

#include <string>

#include "Handles.h"
#include "Threads.h"

// Ordered from the least to the most detailed; every comparison uses this order (so a sink at logWarning does
// not receive logSevere lines).
enum TLogLevel { logThrowing = 0, logWarning, logSevere, logInfo, logFine, logFiner, logFinest };

class TLoggerHandler;

class TLogger {
public:
  static void Throwing(const std::wstring& AMessage) { LogMessage(logThrowing, AMessage); }
  static void Warning(const std::wstring& AMessage) { LogMessage(logWarning, AMessage); }
  static void Severe(const std::wstring& AMessage) { LogMessage(logSevere, AMessage); }
  static void Info(const std::wstring& AMessage) { LogMessage(logInfo, AMessage); }
  static void Fine(const std::wstring& AMessage) { LogMessage(logFine, AMessage); }
  static void Finer(const std::wstring& AMessage) { LogMessage(logFiner, AMessage); }
  static void Finest(const std::wstring& AMessage) { LogMessage(logFinest, AMessage); }

  // Stamps the message and hands the line to every active sink whose level is at least ALevel, provided ALevel
  // is not above the main level. Never raises.
  static void LogMessage(TLogLevel ALevel, const std::wstring& AMessage) noexcept;
  // Appends a sink; the list does not own it. A sink leaves the list when it is destroyed.
  static void RegisterHandler(TLoggerHandler* AHandler);
  static void UnregisterHandler(TLoggerHandler* AHandler) noexcept;
  // The main level starts at 7, one above logFinest, so every level passes.
  static int GetMainLevel();
  static void SetMainLevel(int ALevel);

  // The line prefix for a local time: "[dd.mm.yyyy hh:nn:ss.zzz] " with the given time separator.
  static std::wstring FormatPrefix(const SYSTEMTIME& time, const std::wstring& timeSeparator);
};

// Holds the logger's lock (a recursive one, so a sink may log from inside Notify without deadlock).
class TLoggerLock {
public:
  TLoggerLock() noexcept;
  TLoggerLock(const TLoggerLock&) = delete;
  TLoggerLock& operator=(const TLoggerLock&) = delete;

private:
  TRecursiveLock::THold _hold;
};

// A sink. A new sink is registered at once and inactive.
class TLoggerHandler {
public:
  explicit TLoggerHandler(TLogLevel ALevel);
  virtual ~TLoggerHandler();
  TLoggerHandler(const TLoggerHandler&) = delete;
  TLoggerHandler& operator=(const TLoggerHandler&) = delete;

  TLogLevel Level() const noexcept { return _level; }
  bool Active() const noexcept { return FActive; }
  virtual void SetActive(bool AValue) = 0;
  // Called with the logger's lock held, only while active; receives the whole line without a line break.
  virtual void Notify(const std::wstring& AMessage) = 0;

protected:
  TLogLevel _level;
  bool FActive = false;
};

// A sink that writes lines to a file in the ANSI code page, each written through at once.
class TFileLoggerHandler : public TLoggerHandler {
public:
  // The file is not touched until the sink is activated.
  TFileLoggerHandler(TLogLevel ALevel, const std::wstring& AFileName, int MaxFileLogSize);
  ~TFileLoggerHandler() override;

  // Activation opens the file: an existing file smaller than MaxFileLogSize megabytes (whole megabytes, rounded
  // down) is appended to; otherwise, and always with a limit of 0, a file named like the log with the extension
  // ".bak" is deleted, the log is moved to that name and a new empty log is started. Raises TError when the file
  // cannot be opened. Deactivation closes the file.
  void SetActive(bool AValue) override;
  // Writes the line and CR LF; a failed write is ignored.
  void Notify(const std::wstring& AMessage) override;

  const std::wstring& FileName() const noexcept { return _fileName; }

private:
  void OpenFile();

  int _maxFileLogSize;
  TUniqueFile _file;
  std::wstring _fileName;
};
