#include <gtest/gtest.h>

#include "LineCollector.h"

using namespace std::string_literals;

namespace {

std::vector<std::wstring> CollectInPieces(const std::string& bytes, size_t pieceSize) {
  TLineCollector collector;
  for (size_t i = 0; i < bytes.size(); i += pieceSize)
    collector.Feed(bytes.data() + i, std::min(pieceSize, bytes.size() - i));
  return collector.Finish();
}

}  // namespace

// Every split of the stream into pieces gives the lines of the whole: line breaks, byte-order marks and multi-byte
// characters cut between two reads must not change the result.
TEST(LineCollector, GivesTheSameLinesHoweverTheBytesArrive) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::wstring> lines;
  } cases[] = {
      {"ANSI with every line break", "one\r\ntwo\nthree\rfour\r\n", {L"one", L"two", L"three", L"four"}},
      {"empty lines and no final break", "a\r\n\r\n\nb\r\r\nc", {L"a", L"", L"", L"b", L"", L"c"}},
      {"final break adds no line", "a\n\n", {L"a", L""}},
      {"ANSI code page 1252", "caf\xE9\r\n", {L"caf\u00E9"}},
      {"UTF-8 mark", "\xEF\xBB\xBF" "\xC3\xA9t\xC3\xA9\r\n\xE4\xB8\xAD\xF0\x9F\x98\x80", {L"\u00E9t\u00E9", L"\u4E2D\U0001F600"}},
      {"UTF-16 LE mark", "\xFF\xFE" "a\0\r\0\n\0\x3D\xD8\x00\xDE"s, {L"a", L"\U0001F600"}},
      {"UTF-16 BE mark", "\xFE\xFF" "\0a\0\r\0b"s, {L"a", L"b"}},
      {"a mark's first byte alone is ANSI", "\xEF", {L"\u00EF"}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) {
    for (size_t piece = 1; piece <= c.bytes.size() + 1; ++piece)
      EXPECT_EQ(CollectInPieces(c.bytes, piece), c.lines) << c.what << ", pieces of " << piece;
  }
}
