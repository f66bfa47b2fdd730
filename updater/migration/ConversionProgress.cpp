/*
 * Builds the conversion's one-line progress text from bytes read, total bytes and elapsed seconds,
 * taking share, rate and time left from EstimateProgress and showing sizes in units of 1048576
 * bytes.
 */
#include "migration/ConversionProgress.h"

#include <cwchar>
#include <iterator>

#include "ProgressEstimate.h"

std::wstring ConversionProgressLine(uint64_t bytesRead, uint64_t totalBytes, double seconds) {
  constexpr double kMegabyte = 1048576.0;
  TProgressEstimate estimate = EstimateProgress(bytesRead, totalBytes, seconds);
  // Stays "--:--" whenever the estimate reports no known time left.
  wchar_t left[32] = L"--:--";
  if (estimate.timeLeftKnown) {
    unsigned long long secondsLeft = estimate.secondsLeft;
    // An hour or more gets hours: 3725 seconds give "1:02:05", while 125 seconds give "2:05".
    if (secondsLeft >= 3600)
      swprintf(left, std::size(left), L"%llu:%02llu:%02llu", secondsLeft / 3600, secondsLeft / 60 % 60, secondsLeft % 60);
    else
      swprintf(left, std::size(left), L"%llu:%02llu", secondsLeft / 60, secondsLeft % 60);
  }
  wchar_t line[160];
  swprintf(line, std::size(line), L"%5.1f%%  %.1f of %.1f MB  %.1f MB/s  %ls left", estimate.share * 100.0,
           static_cast<double>(bytesRead) / kMegabyte, static_cast<double>(totalBytes) / kMegabyte,
           estimate.rate / kMegabyte, left);
  return line;
}
