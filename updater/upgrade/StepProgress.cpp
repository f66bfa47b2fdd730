/*
 * Turns byte counts, rates and elapsed times into the short texts of the progress line and the log
 * summary, and paces how often a long step reports. The amount and rate texts pick a binary unit
 * and round down with floor. DurationText and TimeLeftText build on each other, and
 * StepProgressLine joins them with the rate and time left from EstimateProgress. TLastLine gathers
 * a child program's output piece by piece, TProgressThrottle gates reports by tick count, and
 * TStepMeter ties the clock, the throttle and StepProgressLine together, passing each due line to
 * its show callback.
 */
#include "upgrade/StepProgress.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <iterator>

#include "ProgressEstimate.h"
#include "TextEncoding.h"

namespace {

// Binary units, 1024 bytes to the KB, so 1,572,864 bytes is 1.5 MB.
constexpr double kKilo = 1024.0;
constexpr double kMega = 1024.0 * 1024.0;
constexpr double kGiga = 1024.0 * 1024.0 * 1024.0;

struct TUnit {
  double size;
  const wchar_t* name;
};

// The unit follows the amount itself, so 1023 bytes stays in KB and reads 0.9 KB after the floor.
TUnit UnitFor(uint64_t bytes) {
  if (bytes >= static_cast<uint64_t>(kGiga)) return {kGiga, L"GB"};
  if (bytes >= static_cast<uint64_t>(kMega)) return {kMega, L"MB"};
  return {kKilo, L"KB"};
}

// The number in the unit: one decimal for GB and below 10, whole above. Rounded down, so a share not complete
// never reads as the total.
std::wstring Number(uint64_t bytes, const TUnit& unit, bool decimal) {
  wchar_t text[32];
  // Example: 1,300,000,000 bytes is about 1.21 GB and reads 1.2; a value of 9.99 reads 9.9, never
  // 10.0.
  double value = static_cast<double>(bytes) / unit.size;
  if (decimal)
    swprintf(text, std::size(text), L"%.1f", std::floor(value * 10.0) / 10.0);
  else
    swprintf(text, std::size(text), L"%.0f", std::floor(value));
  return text;
}

// AmountsText asks this of the total only, so both figures share one precision: with a total of 25
// MB, 3.4 MB done reads "3 of 25 MB".
bool Decimal(uint64_t bytes, const TUnit& unit) {
  return unit.size == kGiga || static_cast<double>(bytes) / unit.size < 10.0;
}

}  // namespace

std::wstring AmountsText(uint64_t done, uint64_t total) {
  // Clamping keeps the done figure from ever reading above the total.
  if (done > total) done = total;
  TUnit unit = UnitFor(total);
  bool decimal = Decimal(total, unit);
  return Number(done, unit, decimal) + L" of " + Number(total, unit, decimal) + L" " + unit.name;
}

std::wstring AmountText(uint64_t bytes) {
  TUnit unit = UnitFor(bytes);
  return Number(bytes, unit, Decimal(bytes, unit)) + L" " + unit.name;
}

std::wstring RateText(double bytesPerSecond) {
  wchar_t text[32];
  // A rate of 12.7 MB/s reads "12 MB/s", 3.46 reads "3.4 MB/s", and 0.5 MB/s falls to KB as "512
  // KB/s".
  double mega = bytesPerSecond / kMega;
  if (mega >= 10.0)
    swprintf(text, std::size(text), L"%.0f MB/s", std::floor(mega));
  else if (mega >= 1.0)
    swprintf(text, std::size(text), L"%.1f MB/s", std::floor(mega * 10.0) / 10.0);
  else
    swprintf(text, std::size(text), L"%.0f KB/s", std::floor(bytesPerSecond / kKilo));
  return text;
}

std::wstring DurationText(uint64_t seconds) {
  wchar_t text[48];
  auto s = static_cast<unsigned long long>(seconds);
  // From an hour on, seconds are dropped rather than rounded: 3,725 s reads "1 h 02 min".
  if (s < 60)
    swprintf(text, std::size(text), L"%llu s", s);
  else if (s < 3600)
    swprintf(text, std::size(text), L"%llu min %02llu s", s / 60, s % 60);
  else
    swprintf(text, std::size(text), L"%llu h %02llu min", s / 3600, s / 60 % 60);
  return text;
}

std::wstring TimeLeftText(uint64_t seconds) {
  if (seconds < 60) return DurationText(seconds);
  // Rounded to the nearest ten: 204 s becomes 200 and reads "3 min 20 s"; 595 s becomes 600, fails
  // the test and goes on to minutes as "10 min".
  uint64_t tens = (seconds + 5) / 10 * 10;
  if (tens < 600) return DurationText(tens);
  // Nearest minute: 3,570 s gives 60 minutes, which goes back to DurationText as "1 h 00 min".
  uint64_t minutes = (seconds + 30) / 60;
  if (minutes < 60) return std::to_wstring(minutes) + L" min";
  return DurationText(minutes * 60);
}

std::wstring StepProgressLine(std::wstring_view doing, uint64_t done, uint64_t total, double seconds) {
  TProgressEstimate estimate = EstimateProgress(done, total, seconds);
  std::wstring line = std::wstring(doing) + L": " + AmountsText(done, total);
  // The line also stops at the amounts when EstimateProgress gives no positive rate.
  if (seconds < 1.0 || estimate.rate <= 0) return line;
  line += L", " + RateText(estimate.rate);
  if (estimate.timeLeftKnown && estimate.secondsLeft > 0) line += L", about " + TimeLeftText(estimate.secondsLeft) + L" left";
  return line;
}

std::wstring StepSummaryLine(std::wstring_view done, uint64_t bytes, double seconds) {
  std::wstring line = std::wstring(done) + L": " + AmountText(bytes) + L" in ";
  if (seconds < 10.0) {
    wchar_t text[32];
    // Negative seconds print as 0.0 s and, like zero, get no rate, so the rate's division never
    // runs with a zero divisor.
    swprintf(text, std::size(text), L"%.1f s", seconds < 0 ? 0.0 : seconds);
    line += text;
  } else {
    // Rounded to the nearest second: 39.6 s reads "40 s".
    line += DurationText(static_cast<uint64_t>(seconds + 0.5));
  }
  if (seconds > 0) line += L" (" + RateText(static_cast<double>(bytes) / seconds) + L")";
  return line;
}

std::wstring ScriptProgressLine(std::wstring_view script, uint64_t seconds, std::wstring_view lastLine) {
  std::wstring line = std::wstring(script) + L", running for " + DurationText(seconds);
  if (!lastLine.empty()) line += L": " + std::wstring(lastLine);
  return line;
}

namespace {

constexpr size_t kLineKept = 300;

}  // namespace

// Each CR or LF closes the current line, so CR LF closes it twice; the second close finds it blank
// and keeps the line before. Characters past the limit are dropped until the line ends.
void TLastLine::Feed(std::wstring_view output) {
  for (wchar_t c : output) {
    if (c == L'\r' || c == L'\n') {
      std::wstring line = Trimmed(_current);
      if (!line.empty()) _last = std::move(line);
      _current.clear();
    } else if (_current.size() < kLineKept) {
      _current += c;
    }
  }
}

std::wstring TLastLine::Text() const {
  // A line still arriving takes the place of the last finished one as soon as it has visible text.
  std::wstring current = Trimmed(_current);
  return current.empty() ? _last : current;
}

bool TProgressThrottle::Due(ULONGLONG nowMs) {
  // With an interval of 250 and the last report at 1000, a call at 1249 is refused and one at 1250
  // is due.
  if (_started && nowMs - _last < _interval) return false;
  _started = true;
  _last = nowMs;
  return true;
}

// Example: a 267 by 89 client and a 300-pixel line give height max(89, 84 + 13 + 11) = 108 and
// width min(480, 32 + 300) = 332; a later 100-pixel line keeps 332 by 108.
SIZE ProgressClientSize(SIZE current, int textWidth) {
  SIZE size = current;
  // Below the line the margin the window leaves below its fourth label: 89 - (65 + 13).
  size.cy = std::max<LONG>(size.cy, kProgressLineTop + kProgressLineHeight + 11);
  LONG wanted = std::min<LONG>(kProgressMaxClientWidth, 2 * kProgressLineLeft + textWidth);
  size.cx = std::max<LONG>(size.cx, wanted);
  return size;
}

TStepMeter::TStepMeter(TShow show, std::wstring doing) : _show(std::move(show)), _doing(std::move(doing)) {
  // Since the clock starts here and not in Start, time spent before the total is known counts
  // toward the elapsed seconds and the rate.
  QueryPerformanceCounter(&_start);
}

TStepMeter::~TStepMeter() {
  // Start always shows a line, because the throttle's first call is due, so a started meter blanks
  // a line it put up.
  if (_started && _show) _show(std::wstring());
}

void TStepMeter::Start(uint64_t total) {
  _total = total;
  _started = true;
  Show();
}

void TStepMeter::SetDone(uint64_t done) {
  // Before Start the count still moves, so the first line Start shows has the figure reached so
  // far.
  _done = done;
  if (_started) Show();
}

double TStepMeter::Seconds() const {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  // Counter ticks over ticks per second: 30,000,000 ticks at 10,000,000 per second is 3.0 seconds.
  return static_cast<double>(now.QuadPart - _start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

void TStepMeter::Show() {
  // Figures that arrive within the interval are not shown on their own; the next due call shows
  // them as they then stand. _shown counts lines that passed the throttle, even without a show
  // callback.
  if (!_throttle.Due(GetTickCount64())) return;
  ++_shown;
  if (_show) _show(StepProgressLine(_doing, _done, _total, Seconds()));
}
