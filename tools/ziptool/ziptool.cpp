// ziptool: drives the zip writer and the installation archive from the command line, for the checks that read
// the archives with other zip readers, and for the benchmarks.
//
//   ziptool create ARCHIVE SCRIPT     new archive, entries from SCRIPT
//   ziptool add ARCHIVE SCRIPT        entries from SCRIPT added to an existing archive
//   ziptool installation-archive SOURCEDIR DESTDIR ["yyyy-mm-dd hh.nn.ss"] [/window [/progress]]
//                                     (/window: with a window on a thread of its own, as the Updater has one;
//                                      /progress: the Updater's progress line shown on it)
//
// SCRIPT is a UTF-8 text file, one entry per line, fields separated by tabs:
//   stored ENTRY SOURCE | deflated ENTRY SOURCE | empty ENTRY | repeat COUNT PREFIX SOURCE
// (repeat adds SOURCE stored COUNT times, as PREFIX followed by the number). Errors go to standard error in UTF-8,
// with exit code 1; wrong usage gives exit code 2.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Errors.h"
#include "Handles.h"
#include "TextEncoding.h"
#include "ZipWriter.h"
#include "ProgressWindowSink.h"
#include "upgrade/InstallationArchive.h"

namespace {

void PrintError(const std::wstring& text) {
  std::string bytes = WideToUtf8(L"ziptool: " + text + L"\n");
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::vector<std::wstring> SplitTabs(const std::wstring& line) {
  std::vector<std::wstring> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find(L'\t', start);
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::wstring::npos) return fields;
    start = tab + 1;
  }
}

std::string ReadWholeFile(const std::wstring& path) {
  TUniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) ThrowLastError(L"CreateFileW", path);
  std::string bytes;
  char buffer[65536];
  DWORD read = 0;
  while (ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) bytes.append(buffer, read);
  return bytes;
}

void RunScript(TZipWriter& zip, const std::wstring& scriptPath) {
  for (const std::wstring& line : SplitLines(Utf8ToWide(ReadWholeFile(scriptPath)))) {
    if (line.empty()) continue;
    std::vector<std::wstring> f = SplitTabs(line);
    if (f[0] == L"stored" && f.size() == 3) {
      zip.AddFile(f[2], f[1], TZipMethod::Stored);
    } else if (f[0] == L"deflated" && f.size() == 3) {
      zip.AddFile(f[2], f[1], TZipMethod::Deflated);
    } else if (f[0] == L"empty" && f.size() == 2) {
      zip.AddEmptyEntry(f[1]);
    } else if (f[0] == L"repeat" && f.size() == 4) {
      unsigned long count = std::wcstoul(f[1].c_str(), nullptr, 10);
      for (unsigned long i = 0; i < count; ++i) zip.AddFile(f[3], f[2] + std::to_wstring(i), TZipMethod::Stored);
    } else {
      throw TError(L"bad script line: " + line);
    }
  }
}

bool ParseTime(const std::wstring& text, SYSTEMTIME& time) {
  unsigned year, month, day, hour, minute, second;
  if (swscanf(text.c_str(), L"%4u-%2u-%2u %2u.%2u.%2u", &year, &month, &day, &hour, &minute, &second) != 6) return false;
  time = SYSTEMTIME{};
  time.wYear = static_cast<WORD>(year);
  time.wMonth = static_cast<WORD>(month);
  time.wDay = static_cast<WORD>(day);
  time.wHour = static_cast<WORD>(hour);
  time.wMinute = static_cast<WORD>(minute);
  time.wSecond = static_cast<WORD>(second);
  return true;
}

int Usage() {
  PrintError(L"usage: ziptool create|add ARCHIVE SCRIPT | ziptool installation-archive SOURCEDIR DESTDIR [TIME] [/window [/progress]]");
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::wstring> args(argv + 1, argv + argc);
  try {
    if (args.size() == 3 && (args[0] == L"create" || args[0] == L"add")) {
      TZipWriter zip = args[0] == L"create" ? TZipWriter::Create(args[1]) : TZipWriter::OpenToAdd(args[1]);
      RunScript(zip, args[2]);
      zip.Close();
      return 0;
    }
    if ((args.size() >= 3 && args.size() <= 6) && args[0] == L"installation-archive") {
      bool progressShown = args.back() == L"/progress";
      if (progressShown) args.pop_back();
      bool window = args.back() == L"/window";
      if (window) args.pop_back();
      SYSTEMTIME time{};
      if (args.size() == 4 && !ParseTime(args[3], time)) return Usage();
      if (args.size() == 3) GetLocalTime(&time);
      if (progressShown && !window) return Usage();
      std::unique_ptr<TProgressWindowSink> sink;
      if (window) sink = std::make_unique<TProgressWindowSink>();
      if (!progressShown) {
        WriteInstallationArchive(args[1], args[2], time);
        return 0;
      }
      // As the Updater's worker does it.
      TStepMeter meter(sink->Shower(), L"Archiving");
      TArchiveProgress progress;
      progress.OnListed = [&meter](uint64_t total) { meter.Start(total); };
      progress.OnRead = [&meter](uint64_t bytes) { meter.Add(bytes); };
      WriteInstallationArchive(args[1], args[2], time, &progress);
      std::printf("%ls\nlines shown: %llu\n", StepSummaryLine(L"Archive written", meter.Done(), meter.Seconds()).c_str(),
                  static_cast<unsigned long long>(meter.Shown()));
      return 0;
    }
    return Usage();
  } catch (const TError& error) {
    PrintError(error.Message());
  } catch (const std::exception& error) {
    PrintError(Utf8ToWide(error.what()));
  }
  return 1;
}
