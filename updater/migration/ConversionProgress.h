#pragma once
// The one-line progress display of a long conversion: share of the input read, rate and time left.
#include <cstdint>
#include <string>

// "  42.5%  435.2 of 1024.0 MB  98.3 MB/s  0:06 left": the time left follows from the rate so far, and reads
// "--:--" until a rate is known. totalBytes 0 (an empty or unknown size) shows 100%.
std::wstring ConversionProgressLine(uint64_t bytesRead, uint64_t totalBytes, double seconds);
