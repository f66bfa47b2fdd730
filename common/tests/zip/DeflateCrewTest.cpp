// The deflate workers when one of them cannot be started: the error reaches the caller and the workers already
// started are gone, not left waiting on a crew that no longer exists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "CrewStart.h"
#include "Errors.h"
#include "ParallelDeflate.h"
#include "TestSupport.h"

namespace {

constexpr uint64_t kBlocks = 8;

// Deflates kBlocks blocks of made-up bytes; the number of bytes written.
uint64_t DeflateSome() {
  uint64_t size = kBlocks * kDeflateBlockSize, offered = 0, written = 0;
  auto read = [&offered](char* buffer, size_t count) {
    for (size_t i = 0; i < count; ++i) buffer[i] = static_cast<char>((offered + i) * 7 % 251);
    offered += count;
  };
  auto write = [&written](const char*, size_t count) { written += count; };
  DeflateInParallel(size, read, write, L"made-up bytes");
  return written;
}

struct TResetCrewStartFault {
  ~TResetCrewStartFault() { FailCrewThreadStart(0); }
};

}  // namespace

TEST(DeflateCrew, AWorkerThatCannotStartStopsTheOthersAndReachesTheCaller) {
  TResetCrewStartFault reset;
  ASSERT_GT(DeflateSome(), 0u);  // the process's own threads, whatever the first run starts, are there now
  const size_t threadsBefore = ThreadCountOfThisProcess();
  const DWORD workers = std::min<DWORD>(GetActiveProcessorCount(ALL_PROCESSOR_GROUPS), kBlocks);
  for (unsigned k = 1; k <= workers; ++k) {
    FailCrewThreadStart(k);
    try {
      DeflateSome();
      ADD_FAILURE() << "no error when worker " << k << " could not start";
    } catch (const TError& error) {
      EXPECT_NE(error.Message().find(L"_beginthreadex"), std::wstring::npos) << k;
    }
    EXPECT_EQ(ThreadCountOfThisProcess(), threadsBefore) << "threads left running when worker " << k << " failed";
  }
  FailCrewThreadStart(0);
  EXPECT_GT(DeflateSome(), 0u);
}
