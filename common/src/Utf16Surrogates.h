#pragma once
// Finds the first unpaired surrogate of a UTF-16 document, which expat does not: it takes a high surrogate and
// whatever code unit follows for one character. The document is seen in blocks of any size, as the parser gets
// it; it is UTF-16 when expat would read it so (a byte-order mark, or a zero byte among the first two), big-endian
// when its first byte is FE or zero. Anything else passes untouched.
#include <cstddef>
#include <cstdint>
#include <string>

class TSurrogateCheck {
public:
  // Where in `data` the first unpaired surrogate begins (its offset, or 0 when it is a high surrogate at the end
  // of an earlier block), or npos when there is none so far. `final` marks the document's last block.
  size_t Scan(const char* data, size_t length, bool final);

  // The fault found, as a parser would word it, and where it lies (1-based, counted as expat counts).
  std::wstring Reason() const;
  uint64_t Line() const noexcept { return _badLine; }
  uint64_t Column() const noexcept { return _badColumn; }

private:
  enum class TKind { Unknown, Other, Utf16Le, Utf16Be };

  void Decide();
  bool Unit(char byte);

  TKind _kind = TKind::Unknown;
  std::string _lead;  // the first two bytes, which decide the kind
  bool _odd = false;  // the first byte of a code unit is in _oddByte
  char _oddByte = 0;
  bool _firstUnit = true;
  bool _afterCr = false;
  bool _pendingHigh = false;
  uint64_t _line = 1;
  uint64_t _column = 0;  // characters since the line's start
  uint64_t _highLine = 0, _highColumn = 0;
  char16_t _highUnit = 0;
  uint64_t _badLine = 0, _badColumn = 0;
  char16_t _badUnit = 0;
};
