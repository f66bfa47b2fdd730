#include <gtest/gtest.h>

#include "TextEncoding.h"

using namespace std::string_literals;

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
  EXPECT_EQ(SplitLines(L"a\r\nb\nc\rd\r\n"), (std::vector<std::wstring>{L"a", L"b", L"c", L"d"}));
  EXPECT_EQ(SplitLines(L"a\n\nb"), (std::vector<std::wstring>{L"a", L"", L"b"}));
  EXPECT_TRUE(SplitLines(L"").empty());
}

TEST(TextEncoding, Utf8RoundTripKeepsNonAscii) {
  std::wstring text = L"\u00C5ngstr\u00F6m \u4E2D\u6587 \U0001F600";
  EXPECT_EQ(Utf8ToWide(WideToUtf8(text)), text);
  EXPECT_TRUE(EqualsNoCase(L"TOMCAT9", L"tomcat9"));
}
