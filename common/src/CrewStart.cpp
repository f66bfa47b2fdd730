/*
 * Starts each crew thread through TThread; a start fails on purpose only when its nonzero number
 * equals the number a test set.
 */
#include "CrewStart.h"

#include <atomic>

#include "Errors.h"

namespace {

std::atomic<unsigned> gFailingStart{0};

}  // namespace

void FailCrewThreadStart(unsigned k) { gFailingStart.store(k); }

TThread StartCrewThread(unsigned k, std::function<void()> run, const wchar_t* crew, int priority) {
  if (k != 0 && gFailingStart.load() == k) ThrowLastError(L"_beginthreadex", crew, ERROR_NOT_ENOUGH_MEMORY);
  return TThread(std::move(run), crew, priority);
}
