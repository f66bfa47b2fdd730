/*
 * Tests the text helpers: decoding by byte-order mark with an ANSI fallback, line splitting, UTF-8
 * conversion whole or in slices, and the named file encodings in both directions. Decoding can
 * also report the byte offset each output unit came from. Bytes or characters that an encoding
 * cannot hold raise TError. For bad bytes the message names the offset and the encoding; for
 * characters it names the code point.
 */
#include <gtest/gtest.h>

#include "Errors.h"
#include "TextEncoding.h"

using namespace std::string_literals;

// The "s" suffix on the UTF-16 cases keeps their embedded zero bytes, which a plain literal would
// cut at the first zero; empty input must give empty text, not an error.
TEST(TextEncoding, DecodesByByteOrderMarkOrAnsi) {
  struct Case {
    std::string bytes;
    std::wstring text;
  } cases[] = {
      {"\xEF\xBB\xBF" "caf\xC3\xA9", L"caf\u00E9"},
      {"\xFF\xFE" "a\0b\0"s, L"ab"},
      {"\xFE\xFF" "\0a\0b"s, L"ab"},
      {"caf\xE9", L"caf\u00E9"},  // code page 1252
      {"", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeWithBomOrAnsi(c.bytes), c.text);
}

TEST(TextEncoding, SplitsAtEveryLineBreakWithoutTrailingEmptyLine) {
  // CRLF, LF and a lone CR each end a line; a final break adds no empty line, but two breaks in a
  // row keep the empty line between them.
  EXPECT_EQ(SplitLines(L"a\r\nb\nc\rd\r\n"), (std::vector<std::wstring>{L"a", L"b", L"c", L"d"}));
  EXPECT_EQ(SplitLines(L"a\n\nb"), (std::vector<std::wstring>{L"a", L"", L"b"}));
  EXPECT_TRUE(SplitLines(L"").empty());
}

TEST(TextEncoding, Utf8RoundTripKeepsNonAscii) {
  // The text holds two-, three- and four-byte UTF-8 sequences; the last becomes a surrogate pair
  // in the 16-bit wchar_t, so the round trip also checks pairs are rebuilt.
  std::wstring text = L"\u00C5ngstr\u00F6m \u4E2D\u6587 \U0001F600";
  EXPECT_EQ(Utf8ToWide(WideToUtf8(text)), text);
  EXPECT_TRUE(EqualsNoCase(L"TOMCAT9", L"tomcat9"));
}

// The conversion goes in slices (256 MiB in use; small ones here): a slice never ends inside a character, and a
// run of continuation bytes with no lead (a hostile file, a byte-order mark followed by them) cannot stall it.
TEST(TextEncoding, Utf8SlicesNeverSplitACharacterAndAlwaysMoveOn) {
  // Mixing one- to four-byte sequences means slice sizes 4 to 9 end at many different points
  // inside characters, yet each must give the same text as a whole conversion.
  const std::string text = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80" "b\xF0\x9F\x98\x80\xF0\x9F\x98\x80";
  const std::wstring wide = L"a\u00E9\u4E2D\U0001F600b\U0001F600\U0001F600";
  for (size_t slice = 4; slice <= 9; ++slice) EXPECT_EQ(Utf8ToWideInSlices(text, slice), wide) << slice;

  struct Case {
    std::string bytes;
    std::wstring text;
  } stray[] = {
      {std::string(9, '\x80'), std::wstring(9, L'\uFFFD')},
      {"\xEF\xBB\xBF\xBF\xBF\xBF\xBF\xBF\xBF\xBF", L"\uFEFF\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"x\x80\x80\x80\x80\x80\x80y", L"x\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDy"},
  };
  // Each stray continuation byte becomes one U+FFFD and a leading mark survives as U+FEFF; slices
  // of 3 to 6 bytes are shorter than the runs, so a slicer that waited for a lead byte would never
  // finish.
  for (const auto& c : stray) {
    for (size_t slice = 3; slice <= 6; ++slice) EXPECT_EQ(Utf8ToWideInSlices(c.bytes, slice), c.text) << slice;
    EXPECT_EQ(Utf8ToWide(c.bytes), c.text);
  }
}

// Each file encoding both ways: the bytes decode to the text, and the text encodes to the same bytes.
TEST(FileEncoding, DecodesAndEncodesEachEncoding) {
  // The Latin1 case maps bytes 0x80 to 0x9F to the same code points, while the Windows1252 case
  // maps some of them to other characters.
  struct Case {
    TFileEncoding encoding;
    std::string bytes;
    std::wstring text;
  } cases[] = {
      {TFileEncoding::Utf8, "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80", L"caf\u00E9 \u4E2D \U0001F600"},
      {TFileEncoding::Latin1, "caf\xE9 \x80\x9F\xFF", L"caf\u00E9 \u0080\u009F\u00FF"},
      {TFileEncoding::Windows1252, "caf\xE9 \x80\x8A\x9F\xA0\xFF", L"caf\u00E9 \u20AC\u0160\u0178\u00A0\u00FF"},
      {TFileEncoding::Utf16Le, "c\0\xE9\0-N=\xD8\0\xDE"s, L"c\u00E9\u4E2D\U0001F600"},
      {TFileEncoding::Utf16Le, "", L""},
      {TFileEncoding::Ascii, "port=\"8080\" \x01\x7F", L"port=\"8080\" \u0001\u007F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(FileEncodingName(c.encoding)));
    EXPECT_EQ(DecodeText(c.bytes, c.encoding), c.text);
    EXPECT_EQ(EncodeText(c.text, c.encoding), c.bytes);
  }
}

// One offset per UTF-16 unit plus a final one for the end of input. For the UTF-8 case: 'a' at 0,
// the two-byte character at 1, both units of the four-byte character at 3, 'z' at 7, end at 8.
TEST(FileEncoding, DecodingGivesTheByteOffsetOfEveryUnit) {
  std::vector<size_t> offsets;
  EXPECT_EQ(DecodeText("a\xC3\xA9\xF0\x9F\x98\x80z", TFileEncoding::Utf8, &offsets), L"a\u00E9\U0001F600z");
  EXPECT_EQ(offsets, (std::vector<size_t>{0, 1, 3, 3, 7, 8}));
  EXPECT_EQ(DecodeText("a\0=\xD8\0\xDEz\0"s, TFileEncoding::Utf16Le, &offsets), L"a\U0001F600z");
  EXPECT_EQ(offsets, (std::vector<size_t>{0, 2, 2, 6, 8}));
}

TEST(FileEncoding, BytesOutsideTheEncodingAreRefusedWithTheirOffset) {
  struct Case {
    TFileEncoding encoding;
    std::string bytes;
    size_t offset;
  } cases[] = {
      {TFileEncoding::Utf8, "ab\xC0\xAF", 2},              // overlong "/"
      {TFileEncoding::Utf8, "ab\xED\xA0\x80", 2},          // a surrogate
      {TFileEncoding::Utf8, "abc\xE4\xB8", 3},             // cut inside a character
      {TFileEncoding::Utf8, "\x80", 0},                    // a lone continuation byte
      {TFileEncoding::Utf8, "a\xF4\x90\x80\x80", 1},       // past U+10FFFF
      {TFileEncoding::Utf8, "a\xFF", 1},
      {TFileEncoding::Windows1252, "ab\x81", 2},           // undefined in windows-1252
      {TFileEncoding::Windows1252, "\x9D", 0},
      {TFileEncoding::Ascii, "ab\x80", 2},                 // US-ASCII ends at 0x7F
      {TFileEncoding::Ascii, "\xE9", 0},
      {TFileEncoding::Utf16Le, "a\0b"s, 2},                // odd length
      {TFileEncoding::Utf16Le, "a\0\x00\xDC"s, 2},         // a low surrogate alone
      {TFileEncoding::Utf16Le, "=\xD8z\0"s, 0},            // a high surrogate without its pair
      {TFileEncoding::Utf16Le, "a\0=\xD8"s, 2},
  };
  // The trailing space after the number keeps offset 2 from matching a message about offset 20;
  // the offset is where the bad sequence starts, so a character cut at the end reports 3, not 5.
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(FileEncodingName(c.encoding)) + " at " + std::to_string(c.offset));
    try {
      DecodeText(c.bytes, c.encoding);
      // ADD_FAILURE, unlike FAIL, does not return from the test, so the remaining cases still run.
      ADD_FAILURE() << "decoded";
    } catch (const TError& e) {
      EXPECT_NE(e.Message().find(L"offset " + std::to_wstring(c.offset) + L" "), std::wstring::npos) << e.what();
      EXPECT_NE(e.Message().find(FileEncodingName(c.encoding)), std::wstring::npos) << e.what();
    }
  }
}

TEST(FileEncoding, CharactersTheEncodingCannotHoldAreRefused) {
  struct Case {
    TFileEncoding encoding;
    std::wstring text;
    const wchar_t* named;
  } cases[] = {
      {TFileEncoding::Latin1, L"8443\u20AC", L"U+20AC"},
      {TFileEncoding::Latin1, L"\U0001F600", L"U+1F600"},
      {TFileEncoding::Windows1252, L"\u0100", L"U+0100"},
      {TFileEncoding::Windows1252, L"\u0081", L"U+0081"},  // a byte windows-1252 leaves undefined
      {TFileEncoding::Ascii, L"8443\u0080", L"U+0080"},
      {TFileEncoding::Utf8, L"a\xD800", L"U+D800"},
      {TFileEncoding::Utf16Le, L"\xDC00z", L"U+DC00"},
  };
  // Lone surrogates are refused even by the Unicode encoders, and U+0081, which Latin1 takes, is
  // refused by Windows1252.
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.named));
    try {
      EncodeText(c.text, c.encoding);
      ADD_FAILURE() << "encoded";
    } catch (const TError& e) {
      EXPECT_NE(e.Message().find(c.named), std::wstring::npos) << e.what();
    }
  }
}
