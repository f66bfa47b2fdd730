#include "CrewStart.h"

#include <atomic>

namespace {

std::atomic<unsigned> gFailingStart{0};

}  // namespace

void FailCrewThreadStart(unsigned k) { gFailingStart.store(k); }

bool CrewThreadStartFails(unsigned k) { return k != 0 && gFailingStart.load() == k; }
