#pragma once
// Raw deflate of a long run of bytes on every processor.
//
// The data is cut into blocks of kDeflateBlockSize bytes. Each block is compressed on its own by a worker thread,
// primed with the 32 KB before it (deflateSetDictionary) so that matches reach across the cut as they would in one
// stream. Every block but the last ends on a sync flush (byte-aligned, not final), the last one ends the stream,
// so the blocks joined in order are one standard deflate stream that any inflater reads. The CRC-32 of each block
// is taken by its worker and the pieces are joined with crc32_combine.
//
// Workers run below normal priority, so a live server on the same machine keeps precedence. Memory does not grow
// with the size of the data: a fixed number of blocks is in flight at once. Data of one block or less is
// compressed on the calling thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

inline constexpr size_t kDeflateBlockSize = size_t{1} << 20;

struct TDeflateResult {
  uint64_t packedSize = 0;
  uint32_t crc = 0;
};

// Reads `size` bytes through `read` (which fills exactly the count it is given, or raises) and hands the
// compressed stream, in order, to `write`. An exception from either, or a failure of zlib (TError naming
// `subject`), ends every worker before it leaves this function.
TDeflateResult DeflateInParallel(uint64_t size, const std::function<void(char* buffer, size_t count)>& read,
                                 const std::function<void(const char* data, size_t count)>& write,
                                 const std::wstring& subject);

// The most bytes DeflateInParallel can produce for `size` bytes of input.
uint64_t ParallelDeflateBound(uint64_t size);
