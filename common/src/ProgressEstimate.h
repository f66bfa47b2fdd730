#pragma once
// How far a long piece of work has come, from the amount done, the amount it will come to (known before it
// started) and the time it has taken: the share, the rate so far and the time left at that rate. Both the console
// line of the dump conversion tool and the Updater's progress line are made from it.
#include <cstdint>

struct TProgressEstimate {
  uint64_t done = 0;   // the amount done, never above total
  uint64_t total = 0;
  double share = 0;    // 0 to 1; 1 when total is 0
  double rate = 0;     // amount per second so far; 0 until time has passed
  // The time left at the rate so far, rounded to whole seconds; known once something is done at a known rate.
  bool timeLeftKnown = false;
  uint64_t secondsLeft = 0;
};

// done beyond total (work that grew after it was measured) counts as total, so the share never passes 1.
TProgressEstimate EstimateProgress(uint64_t done, uint64_t total, double seconds);
