// dump2pgsql INPUT.xml OUTPUT.sql [/ot] [/custom KEY]
//   Converts a MySQL XML dump into a PostgreSQL script with the Updater's table list and converter, writes the
//   log lines to standard error and a summary to standard output; exits with 1 when the conversion failed. When
//   standard error is a console, one updating line there shows the share of the input read, the rate and the time
//   left while the conversion runs. For the benchmark: /window makes a window on a thread of its own, as the
//   Updater has one, and /progress shows the Updater's progress line on it, as the Updater's worker does.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Errors.h"
#include "ProgressWindowSink.h"
#include "TextEncoding.h"
#include "migration/ConversionProgress.h"
#include "migration/DataConverter.h"
#include "migration/TableList.h"

namespace {

void WriteTo(DWORD which, const std::wstring& text) {
  std::string bytes = WideToUtf8(text);
  DWORD written = 0;
  WriteFile(GetStdHandle(which), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

double Seconds(const LARGE_INTEGER& start) {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

std::wstring Figures(uint64_t bytesRead, double elapsed, double secondReadingCpu, double writingCpu) {
  PROCESS_MEMORY_COUNTERS memory = {};
  memory.cb = sizeof(memory);
  GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof(memory));
  FILETIME created, exited, kernel, user;
  auto seconds = [](const FILETIME& t) {
    return static_cast<double>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
  };
  double cpu = 0;
  if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) cpu = seconds(kernel) + seconds(user);
  // The conversion reads on this thread (and on a second one, in pieces) and writes on another.
  double readingCpu = 0;
  if (GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) readingCpu = seconds(kernel) + seconds(user);
  wchar_t text[560];
  swprintf(text, std::size(text),
           L"bytes read: %llu\r\nseconds: %.3f\r\ncpu seconds: %.3f\r\nreading thread cpu seconds: %.3f\r\n"
           L"second reading thread cpu seconds: %.3f\r\nwriting thread cpu seconds: %.3f\r\nMB/s: %.2f\r\n"
           L"peak working set: %llu bytes (%.1f MB)\r\n",
           static_cast<unsigned long long>(bytesRead), elapsed, cpu, readingCpu, secondReadingCpu, writingCpu,
           elapsed > 0 ? static_cast<double>(bytesRead) / 1048576.0 / elapsed : 0.0,
           static_cast<unsigned long long>(memory.PeakWorkingSetSize),
           static_cast<double>(memory.PeakWorkingSetSize) / 1048576.0);
  return text;
}

uint64_t FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

int Usage() {
  WriteTo(STD_ERROR_HANDLE, L"usage: dump2pgsql INPUT.xml OUTPUT.sql [/ot] [/custom KEY]\r\n");
  return 2;
}

// Standard error's lines: the log, and on a console the progress line, which a log line or the end clears.
class TErrorOutput {
public:
  TErrorOutput() {
    DWORD mode = 0;
    _console = GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
  }
  bool Console() const { return _console; }
  void Log(const std::wstring& message) {
    Clear();
    WriteTo(STD_ERROR_HANDLE, message + L"\r\n");
  }
  void Progress(const std::wstring& line) {
    std::wstring text = L"\r" + line;
    if (line.size() < _shown) text.append(_shown - line.size(), L' ');
    _shown = line.size();
    WriteTo(STD_ERROR_HANDLE, text);
  }
  void Clear() {
    if (_shown == 0) return;
    WriteTo(STD_ERROR_HANDLE, L"\r" + std::wstring(_shown, L' ') + L"\r");
    _shown = 0;
  }

private:
  bool _console = false;
  size_t _shown = 0;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::wstring> args(argv + 1, argv + argc);
  TErrorOutput errors;
  auto log = [&errors](const std::wstring& message) { errors.Log(message); };
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  try {
    if (args.size() < 2 || args[0].empty() || args[1].empty() || args[0][0] == L'/' || args[1][0] == L'/')
      return Usage();
    TTableList tables = BuildTableList(EditionSwitchesFrom(args), log);
    log(L"Tables for export - " + tables.CommaText());
    TDataConverter converter(args[0], args[1], tables, log);
    std::unique_ptr<TProgressWindowSink> window;
    std::unique_ptr<TStepMeter> meter;
    if (std::find(args.begin() + 2, args.end(), L"/window") != args.end()) window = std::make_unique<TProgressWindowSink>();
    if (window && std::find(args.begin() + 2, args.end(), L"/progress") != args.end()) {
      meter = std::make_unique<TStepMeter>(window->Shower(), L"Converting");
      meter->Start(FileSize(args[0]));
      converter.OnProgress = [&meter](uint64_t bytesRead) { meter->SetDone(bytesRead); };
    } else if (errors.Console()) {
      uint64_t total = FileSize(args[0]);
      double shownAt = -1;
      converter.OnProgress = [&](uint64_t bytesRead) {
        double seconds = Seconds(start);
        if (seconds - shownAt < 0.2) return;  // a few updates a second are enough to read
        shownAt = seconds;
        errors.Progress(ConversionProgressLine(bytesRead, total, seconds));
      };
    }
    int exitCode = 0;
    try {
      converter.Process();
    } catch (const TError& error) {
      log(std::wstring(error.ClassName()) + L": " + error.Message());
      exitCode = 1;
    }
    errors.Clear();
    if (meter) log(L"progress lines shown: " + std::to_wstring(meter->Shown()));
    meter.reset();  // blanks the line while the window is still there
    const auto& s = converter.Statistics();
    double seconds = Seconds(start);
    WriteTo(STD_OUTPUT_HANDLE, L"tables converted: " + std::to_wstring(s.tablesConverted) +
                                   L"\r\ntables skipped: " + std::to_wstring(s.tablesSkipped) +
                                   L"\r\nrows: " + std::to_wstring(s.rows) +
                                   L"\r\nstatements: " + std::to_wstring(s.statements) +
                                   L"\r\npieces parsed on two threads: " + std::to_wstring(s.pieces) +
                                   L"\r\nbytes written: " + std::to_wstring(s.bytesWritten) + L"\r\n" +
                                   Figures(s.bytesRead, seconds, s.secondReadingCpuSeconds, s.writingCpuSeconds) +
                                   (exitCode ? L"result: failed\r\n" : L"result: converted\r\n"));
    return exitCode;
  } catch (const TError& error) {
    log(std::wstring(error.ClassName()) + L": " + error.Message());
    return 1;
  } catch (const std::exception& error) {
    log(L"error: " + Utf8ToWide(error.what()));
    return 1;
  }
}
