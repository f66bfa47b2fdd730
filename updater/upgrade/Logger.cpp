#include "upgrade/Logger.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "Errors.h"
#include "FileUtils.h"
#include "TextEncoding.h"

namespace {

// Created on first use (before any window or thread of the program logs) and never destroyed: a worker may still
// log while the process runs its exit code.
struct TLoggerState {
  TRecursiveLock lock;
  int mainLevel = logFinest + 1;
  std::vector<TLoggerHandler*> handlers;
};

TLoggerState& State() { return ProcessLifetime<TLoggerState>(); }

std::wstring TimeSeparator() {
  wchar_t buffer[8] = {};
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIME, buffer, static_cast<int>(std::size(buffer))) > 1)
    return buffer;
  return L":";
}

}  // namespace

TLoggerLock::TLoggerLock() noexcept : _hold(State().lock) {}

std::wstring TLogger::FormatPrefix(const SYSTEMTIME& time, const std::wstring& timeSeparator) {
  wchar_t date[32];
  swprintf(date, std::size(date), L"[%02u.%02u.%04u ", time.wDay, time.wMonth, time.wYear);
  wchar_t hour[8], minute[8], second[16];
  swprintf(hour, std::size(hour), L"%02u", time.wHour);
  swprintf(minute, std::size(minute), L"%02u", time.wMinute);
  swprintf(second, std::size(second), L"%02u.%03u] ", time.wSecond, time.wMilliseconds);
  return date + std::wstring(hour) + timeSeparator + minute + timeSeparator + second;
}

void TLogger::LogMessage(TLogLevel ALevel, const std::wstring& AMessage) noexcept {
  try {
    TLoggerLock guard;
    try {
      // The time is taken inside the lock, so stamps never go backwards in the file.
      SYSTEMTIME now;
      GetLocalTime(&now);
      std::wstring line = FormatPrefix(now, TimeSeparator()) + AMessage;
      TLoggerState& state = State();
      if (static_cast<int>(ALevel) > state.mainLevel) return;
      for (TLoggerHandler* handler : state.handlers) {
        if (handler->Level() >= ALevel && handler->Active()) handler->Notify(line);
      }
    } catch (...) {
    }
  } catch (...) {
  }
}

void TLogger::RegisterHandler(TLoggerHandler* AHandler) {
  TLoggerLock guard;
  State().handlers.push_back(AHandler);
}

void TLogger::UnregisterHandler(TLoggerHandler* AHandler) noexcept {
  TLoggerLock guard;
  auto& handlers = State().handlers;
  handlers.erase(std::remove(handlers.begin(), handlers.end(), AHandler), handlers.end());
}

int TLogger::GetMainLevel() {
  TLoggerLock guard;
  return State().mainLevel;
}

void TLogger::SetMainLevel(int ALevel) {
  TLoggerLock guard;
  State().mainLevel = ALevel;
}

TLoggerHandler::TLoggerHandler(TLogLevel ALevel) : _level(ALevel) { TLogger::RegisterHandler(this); }

TLoggerHandler::~TLoggerHandler() { TLogger::UnregisterHandler(this); }

TFileLoggerHandler::TFileLoggerHandler(TLogLevel ALevel, const std::wstring& AFileName, int MaxFileLogSize)
    : TLoggerHandler(ALevel), _maxFileLogSize(MaxFileLogSize), _fileName(AFileName) {}

TFileLoggerHandler::~TFileLoggerHandler() {
  // Leave the list before the file goes, so no log call reaches a half-destroyed sink.
  TLogger::UnregisterHandler(this);
  TLoggerLock guard;
  FActive = false;
  _file.reset();
}

void TFileLoggerHandler::SetActive(bool AValue) {
  TLoggerLock guard;
  if (AValue == FActive) return;
  if (AValue) {
    OpenFile();
    FActive = true;
  } else {
    FActive = false;
    _file.reset();
  }
}

void TFileLoggerHandler::OpenFile() {
  WIN32_FILE_ATTRIBUTE_DATA data;
  bool exists = GetFileAttributesExW(_fileName.c_str(), GetFileExInfoStandard, &data) &&
                !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  ULONGLONG bytes = exists ? (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow : 0;
  ULONGLONG megabytes = bytes / 1024 / 1024;

  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  if (_maxFileLogSize > 0 && megabytes < static_cast<ULONGLONG>(_maxFileLogSize)) {
    TUniqueFile file(CreateFileW(_fileName.c_str(), FILE_APPEND_DATA, share, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) ThrowLastError(L"CreateFileW", _fileName);
    _file = std::move(file);
    return;
  }

  // The backup name replaces the extension of the file name (not of a folder in its path) with ".bak".
  size_t slash = _fileName.find_last_of(L"\\/");
  size_t dot = _fileName.find_last_of(L'.');
  std::wstring backupName =
      (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash) ? _fileName.substr(0, dot)
                                                                                  : _fileName) +
      L".bak";
  if (PathExists(backupName)) DeleteFileW(backupName.c_str());
  if (exists) MoveFileW(_fileName.c_str(), backupName.c_str());
  TUniqueFile file(CreateFileW(_fileName.c_str(), GENERIC_WRITE, share, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) ThrowLastError(L"CreateFileW", _fileName);
  _file = std::move(file);
}

void TFileLoggerHandler::Notify(const std::wstring& AMessage) {
  try {
    // One WriteFile per line: the line is with the system at once, so the log survives the process being ended.
    std::string bytes = WideToAnsi(AMessage);
    bytes += "\r\n";
    DWORD written = 0;
    WriteFile(_file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  } catch (...) {
  }
}
