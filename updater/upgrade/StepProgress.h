#pragma once
// The texts of the line the progress window shows below its step labels while a long step runs, of the log's
// summary of each long step, and when the line is due again. Plain functions: the worker and the window only pass
// them the figures and show what they give.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Reports to the window come at most this often: a few times a second, whatever the pace of the work.
constexpr ULONGLONG kProgressIntervalMs = 250;

// "1.2 of 3.4 GB": both in the total's unit (KB, MB or GB of 1024), GB with one decimal, KB and MB with one
// decimal below 10 and whole above. done above total shows as total.
std::wstring AmountsText(uint64_t done, uint64_t total);
// "3.4 GB", "850 MB", "12 KB" by the same rule.
std::wstring AmountText(uint64_t bytes);
// "85 MB/s", "8.5 MB/s", "850 KB/s".
std::wstring RateText(double bytesPerSecond);
// "40 s", "2 min 05 s", "1 h 02 min".
std::wstring DurationText(uint64_t seconds);
// The time left as the line says it: whole seconds below a minute, tens of seconds below ten minutes, whole
// minutes above, so it does not flicker: "26 s", "3 min 20 s", "12 min", "1 h 05 min".
std::wstring TimeLeftText(uint64_t seconds);

// "Archiving: 1.2 of 3.4 GB, 85 MB/s, about 26 s left". The rate and the time left come once a second has passed
// (before, the rate says little); the time left not once nothing is left.
std::wstring StepProgressLine(std::wstring_view doing, uint64_t done, uint64_t total, double seconds);
// "Archive written: 3.4 GB in 40 s (85 MB/s)"; below ten seconds the time has one decimal ("in 2.5 s").
std::wstring StepSummaryLine(std::wstring_view done, uint64_t bytes, double seconds);
// "xml-backup.bat, running for 1 min 05 s: Dumping table room", without the colon and line while the script has
// printed nothing.
std::wstring ScriptProgressLine(std::wstring_view script, uint64_t seconds, std::wstring_view lastLine);

// The last line a program printed, from its output as it comes in pieces: a line ends at CR or LF, blank lines do
// not count, and a line still being written counts once it has text (a program may print "Dumping..." and then
// work for minutes). Spaces at either end are dropped; a line is kept to its first 300 characters.
class TLastLine {
public:
  void Feed(std::wstring_view output);
  std::wstring Text() const;

private:
  std::wstring _last;
  std::wstring _current;
};

// Whether a report is due: the first one at once, then one when at least the interval has passed since the last.
class TProgressThrottle {
public:
  explicit TProgressThrottle(ULONGLONG intervalMs = kProgressIntervalMs) : _interval(intervalMs) {}
  bool Due(ULONGLONG nowMs);

private:
  ULONGLONG _interval;
  ULONGLONG _last = 0;
  bool _started = false;
};

// The progress window's layout with the progress line: the line lies at (kProgressLineLeft, kProgressLineTop),
// one label pitch below the fourth label, as wide as the client area allows between equal margins.
constexpr int kProgressLineLeft = 16;
constexpr int kProgressLineTop = 84;
constexpr int kProgressLineHeight = 13;
constexpr int kProgressMaxClientWidth = 480;
// The client size the window needs to show a progress line textWidth pixels wide: one label pitch taller than
// without the line, and wider only when the line would not fit between the margins, up to kProgressMaxClientWidth
// (a longer line is cut with an ellipsis); never smaller than now, so the window does not jump about.
SIZE ProgressClientSize(SIZE current, int textWidth);

// Measures a long step and shows how far it has come through `show`, at most every kProgressIntervalMs, never for
// every piece of work. The clock starts with the meter; lines come once Start has given the total, and an empty
// line blanks the display when a started meter goes. `show` must not raise.
class TStepMeter {
public:
  using TShow = std::function<void(const std::wstring& line)>;
  TStepMeter(TShow show, std::wstring doing);
  ~TStepMeter();
  TStepMeter(const TStepMeter&) = delete;
  TStepMeter& operator=(const TStepMeter&) = delete;

  void Start(uint64_t total);
  void Add(uint64_t bytes) { SetDone(_done + bytes); }
  void SetDone(uint64_t done);

  bool Started() const { return _started; }
  uint64_t Done() const { return _done; }
  double Seconds() const;
  // How many lines were shown.
  uint64_t Shown() const { return _shown; }

private:
  void Show();

  TShow _show;
  std::wstring _doing;
  LARGE_INTEGER _start{};
  uint64_t _total = 0;
  uint64_t _done = 0;
  uint64_t _shown = 0;
  bool _started = false;
  TProgressThrottle _throttle;
};
