#include "migration/ConversionProgress.h"

#include <cwchar>
#include <iterator>

std::wstring ConversionProgressLine(uint64_t bytesRead, uint64_t totalBytes, double seconds) {
  constexpr double kMegabyte = 1048576.0;
  double share = totalBytes == 0 ? 1.0 : static_cast<double>(bytesRead) / static_cast<double>(totalBytes);
  if (share > 1.0) share = 1.0;
  double rate = seconds > 0 ? static_cast<double>(bytesRead) / seconds : 0.0;
  wchar_t left[32] = L"--:--";
  if (rate > 0 && bytesRead > 0) {
    uint64_t remaining = totalBytes > bytesRead ? totalBytes - bytesRead : 0;
    auto secondsLeft = static_cast<unsigned long long>(static_cast<double>(remaining) / rate + 0.5);
    if (secondsLeft >= 3600)
      swprintf(left, std::size(left), L"%llu:%02llu:%02llu", secondsLeft / 3600, secondsLeft / 60 % 60, secondsLeft % 60);
    else
      swprintf(left, std::size(left), L"%llu:%02llu", secondsLeft / 60, secondsLeft % 60);
  }
  wchar_t line[160];
  swprintf(line, std::size(line), L"%5.1f%%  %.1f of %.1f MB  %.1f MB/s  %ls left", share * 100.0,
           static_cast<double>(bytesRead) / kMegabyte, static_cast<double>(totalBytes) / kMegabyte, rate / kMegabyte,
           left);
  return line;
}
