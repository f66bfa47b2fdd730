#include "ProgressEstimate.h"

TProgressEstimate EstimateProgress(uint64_t done, uint64_t total, double seconds) {
  TProgressEstimate estimate;
  estimate.total = total;
  estimate.done = done < total ? done : total;
  estimate.share = total == 0 ? 1.0 : static_cast<double>(estimate.done) / static_cast<double>(total);
  // The rate is that of the work actually done, even past the total measured before.
  estimate.rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
  if (estimate.rate > 0 && done > 0) {
    estimate.timeLeftKnown = true;
    estimate.secondsLeft =
        static_cast<uint64_t>(static_cast<double>(total - estimate.done) / estimate.rate + 0.5);
  }
  return estimate;
}
