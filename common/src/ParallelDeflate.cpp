#include "ParallelDeflate.h"

#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CrewStart.h"
#include "Errors.h"
#include "Handles.h"

namespace {

constexpr size_t kWindow = 32 * 1024;
// Blocks in flight per worker: one being compressed, one read ahead or waiting to be written.
constexpr size_t kJobsPerWorker = 2;
constexpr DWORD kMostWorkers = 64;
constexpr int kMaxChain = 96;

// zlib's bound for one block of raw deflate with the default window and memory level, plus the empty stored block
// a sync flush appends.
uint64_t BlockBound(uint64_t size) { return size + (size >> 12) + (size >> 14) + (size >> 25) + 13 + 8; }

DWORD ProcessorCount() {
  DWORD count = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  if (count == 0) {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    count = info.dwNumberOfProcessors;
  }
  return std::clamp<DWORD>(count, 1, kMostWorkers);
}

struct TDeflateStream {
  z_stream stream{};
  TDeflateStream() {
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw TError(L"Cannot start zlib's deflate");
  }
  ~TDeflateStream() { deflateEnd(&stream); }
  TDeflateStream(const TDeflateStream&) = delete;
  TDeflateStream& operator=(const TDeflateStream&) = delete;
};

// One block: its input (the 32 KB before it, then its own bytes) and what compressing it gave.
struct TJob {
  explicit TJob(size_t capacity = kDeflateBlockSize)
      : in(kWindow + capacity), out(static_cast<size_t>(BlockBound(capacity))) {}

  std::vector<char> in;
  size_t dictionarySize = 0;
  size_t dataSize = 0;
  bool last = false;
  std::vector<char> out;
  size_t outSize = 0;
  uint32_t crc = 0;
  bool done = false;
  std::wstring error;  // set when compressing failed

  void Compress(TDeflateStream& deflater) {
    z_stream& z = deflater.stream;
    // Level 6 with its match search cut from 128 to 96 steps (deflateReset puts the level's own back): on heap
    // dumps about a fifth less work for archives under 1 % larger.
    if (deflateReset(&z) != Z_OK || deflateTune(&z, 8, 16, 128, kMaxChain) != Z_OK)
      throw TError(L"zlib's deflateReset failed");
    Bytef* data = reinterpret_cast<Bytef*>(in.data() + kWindow);
    if (dictionarySize > 0 &&
        deflateSetDictionary(&z, data - dictionarySize, static_cast<uInt>(dictionarySize)) != Z_OK)
      throw TError(L"zlib's deflateSetDictionary failed");
    crc = crc32(crc32(0, nullptr, 0), data, static_cast<uInt>(dataSize));
    z.next_in = data;
    z.avail_in = static_cast<uInt>(dataSize);
    outSize = 0;
    int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
      if (outSize == out.size()) out.resize(out.size() + 64 * 1024);  // beyond the bound: never expected
      z.next_out = reinterpret_cast<Bytef*>(out.data() + outSize);
      z.avail_out = static_cast<uInt>(out.size() - outSize);
      int result = deflate(&z, flush);
      outSize = out.size() - z.avail_out;
      if (result == Z_STREAM_ERROR) throw TError(L"zlib's deflate failed");
      if (last ? result == Z_STREAM_END : (z.avail_in == 0 && z.avail_out > 0)) return;
    }
  }
};

// Worker threads and the ring of jobs they share with the thread that reads and writes. Jobs are handed out and
// taken strictly in order, so job n sits in slot n modulo the ring size.
class TDeflateCrew {
public:
  // When worker k cannot be started, the k-1 already running are stopped and joined before the error is raised.
  explicit TDeflateCrew(DWORD workers) : _jobs(workers * kJobsPerWorker) {
    _threads.reserve(workers);  // so that a started thread always finds its place
    try {
      for (DWORD i = 0; i < workers; ++i)
        _threads.push_back(
            StartCrewThread(i + 1, [this] { Work(); }, L"the deflate workers", THREAD_PRIORITY_BELOW_NORMAL));
    } catch (...) {
      StopAndJoin();
      throw;
    }
  }

  ~TDeflateCrew() { StopAndJoin(); }

  TDeflateCrew(const TDeflateCrew&) = delete;
  TDeflateCrew& operator=(const TDeflateCrew&) = delete;

  size_t Capacity() const { return _jobs.size(); }
  TJob& Slot(uint64_t number) { return _jobs[static_cast<size_t>(number % _jobs.size())]; }

  // Hands job `_handedOut` (already filled in its slot) to the workers.
  void HandOut() {
    TExclusiveLock held(_lock);
    Slot(_handedOut).done = false;
    ++_handedOut;
    _work.WakeOne();
  }

  // Waits until job `number` is compressed.
  TJob& WaitFor(uint64_t number) {
    TJob& job = Slot(number);
    TExclusiveLock held(_lock);
    while (!job.done) _finished.Wait(held);
    return job;
  }

private:
  void StopAndJoin() noexcept {
    {
      TExclusiveLock held(_lock);
      _stopping = true;
      _work.WakeAll();
    }
    for (TThread& thread : _threads) thread.Join();
  }

  void Work() noexcept {
    std::wstring startError;
    std::unique_ptr<TDeflateStream> deflater;
    try {
      deflater = std::make_unique<TDeflateStream>();
    } catch (const TError& error) {
      startError = error.Message();
    } catch (...) {
      startError = L"Out of memory for zlib's deflate";
    }
    for (;;) {
      TJob* job = nullptr;
      {
        TExclusiveLock held(_lock);
        while (!_stopping && _taken == _handedOut) _work.Wait(held);
        if (_stopping) return;
        job = &Slot(_taken++);
      }
      job->error = startError;
      if (deflater) {
        try {
          job->Compress(*deflater);
        } catch (const TError& error) {
          job->error = error.Message();
        } catch (...) {
          job->error = L"Out of memory in zlib's deflate";
        }
      }
      TExclusiveLock held(_lock);
      job->done = true;
      _finished.WakeAll();
    }
  }

  std::vector<TJob> _jobs;
  TLock _lock;
  TCondition _work;
  TCondition _finished;
  uint64_t _handedOut = 0;
  uint64_t _taken = 0;
  bool _stopping = false;
  // Last: they start once everything above exists.
  std::vector<TThread> _threads;
};

uint64_t BlockCount(uint64_t size) { return std::max<uint64_t>(1, (size + kDeflateBlockSize - 1) / kDeflateBlockSize); }

}  // namespace

uint64_t ParallelDeflateBound(uint64_t size) {
  uint64_t blocks = BlockCount(size);
  return BlockBound(size) + (blocks - 1) * BlockBound(0);
}

TDeflateResult DeflateInParallel(uint64_t size, const std::function<void(char*, size_t)>& read,
                                 const std::function<void(const char*, size_t)>& write, const std::wstring& subject) {
  const uint64_t blocks = BlockCount(size);
  auto fill = [&](TJob& job, uint64_t number, const TJob* previous) {
    job.dataSize = static_cast<size_t>(std::min<uint64_t>(kDeflateBlockSize, size - number * kDeflateBlockSize));
    job.last = number + 1 == blocks;
    job.dictionarySize = 0;
    if (previous) {
      // The previous block is whole (only the last one is short) and still in its slot.
      job.dictionarySize = kWindow;
      std::memcpy(job.in.data(), previous->in.data() + previous->in.size() - kWindow, kWindow);
    }
    if (job.dataSize > 0) read(job.in.data() + kWindow, job.dataSize);
  };

  TDeflateResult result;
  result.crc = crc32(0, nullptr, 0);
  if (blocks == 1) {
    TJob job(static_cast<size_t>(size));
    TDeflateStream deflater;
    fill(job, 0, nullptr);
    try {
      job.Compress(deflater);
    } catch (const TError& error) {
      throw TError(error.Message() + L" on " + subject);
    }
    write(job.out.data(), job.outSize);
    result.packedSize = job.outSize;
    result.crc = job.crc;
    return result;
  }

  TDeflateCrew crew(static_cast<DWORD>(std::min<uint64_t>(ProcessorCount(), blocks)));
  uint64_t handedOut = 0;
  for (uint64_t written = 0; written < blocks; ++written) {
    // Keep every slot busy: read ahead while slots are free.
    while (handedOut < blocks && handedOut - written < crew.Capacity()) {
      fill(crew.Slot(handedOut), handedOut, handedOut > 0 ? &crew.Slot(handedOut - 1) : nullptr);
      crew.HandOut();
      ++handedOut;
    }
    TJob& job = crew.WaitFor(written);
    if (!job.error.empty()) throw TError(job.error + L" on " + subject);
    write(job.out.data(), job.outSize);
    result.packedSize += job.outSize;
    result.crc = static_cast<uint32_t>(crc32_combine(result.crc, job.crc, static_cast<z_off_t>(job.dataSize)));
  }
  return result;
}
