#include <gtest/gtest.h>

#include <string>

#include "ByteSplice.h"
#include "Errors.h"
#include "TextEncoding.h"

namespace {

const TFileEncoding kAllEncodings[] = {TFileEncoding::Utf8, TFileEncoding::Latin1, TFileEncoding::Windows1252,
                                       TFileEncoding::Utf16Le};

TByteRange WholeTag(const std::string& bytes, TFileEncoding encoding, const std::wstring& before) {
  size_t begin = EncodeText(before, encoding).size();
  return {begin, bytes.size()};
}

}  // namespace

// A multi-line tag with both kinds of quotes, non-ASCII values and look-alike names: only the value's bytes
// change, in the file's own encoding.
TEST(ByteSplice, SetAttributeChangesOnlyTheValueInEveryEncoding) {
  const std::wstring head = L"<Service name=\"Caf\u00E9\">\r\n  ";
  const std::wstring tag =
      L"<Connector\r\n      xport=\"1\" portX='2'\r\n      port = '8080' note=\"\u00E9t\u00E9 port=&quot;9&quot;\"\r\n      />";
  const std::wstring edited =
      L"<Connector\r\n      xport=\"1\" portX='2'\r\n      port = '8081' note=\"\u00E9t\u00E9 port=&quot;9&quot;\"\r\n      />";
  for (TFileEncoding encoding : kAllEncodings) {
    SCOPED_TRACE(WideToUtf8(FileEncodingName(encoding)));
    std::string bytes = EncodeText(head + tag, encoding);
    TByteSplice splice(bytes, encoding);
    TByteRange tagRange = WholeTag(bytes, encoding, head);
    auto value = FindAttributeValue(bytes, tagRange, encoding, L"port");
    ASSERT_TRUE(value);
    EXPECT_EQ(DecodeText(bytes.substr(value->Begin, value->End - value->Begin), encoding), L"8080");
    splice.SetAttribute(tagRange, L"port", L"8081");
    EXPECT_EQ(splice.Result(), EncodeText(head + edited, encoding));
  }
}

TEST(ByteSplice, SetAttributeAddsAMissingOneAfterTheLastAttribute) {
  struct Case {
    std::wstring tag;
    std::wstring value;
    std::wstring expected;
  } cases[] = {
      {L"<Connector protocol=\"HTTP/1.1\"\n  />", L"8080", L"<Connector protocol=\"HTTP/1.1\" port=\"8080\"\n  />"},
      {L"<Connector>", L"8080", L"<Connector port=\"8080\">"},
      {L"<Connector/>", L"a&b<\"c\"\t", L"<Connector port=\"a&amp;b&lt;&quot;c&quot;&#9;\"/>"},
  };
  for (TFileEncoding encoding : kAllEncodings) {
    for (const auto& c : cases) {
      SCOPED_TRACE(WideToUtf8(FileEncodingName(encoding) + (L" " + c.tag)));
      std::string bytes = EncodeText(c.tag, encoding);
      TByteSplice splice(bytes, encoding);
      splice.SetAttribute({0, bytes.size()}, L"port", c.value);
      EXPECT_EQ(splice.Result(), EncodeText(c.expected, encoding));
    }
  }
}

TEST(ByteSplice, ValueTheEncodingCannotHoldIsRefused) {
  std::string bytes = EncodeText(L"<Connector port=\"8080\"/>", TFileEncoding::Latin1);
  TByteSplice splice(bytes, TFileEncoding::Latin1);
  EXPECT_THROW(splice.SetAttribute({0, bytes.size()}, L"port", L"80\u4E2D"), TError);
  EXPECT_EQ(splice.Result(), bytes);
}

TEST(ByteSplice, BytesThatAreNotAStartTagRaise) {
  for (const char* tag : {"", "Connector port=\"1\"/>", "<Connector port=\"1/>", "<Connector port/>",
                          "<Connector port=1/>", "<Connector port=\"1\"", "<>"}) {
    SCOPED_TRACE(tag);
    std::string bytes = tag;
    EXPECT_THROW(FindAttributeValue(bytes, {0, bytes.size()}, TFileEncoding::Utf8, L"port"), TError);
  }
}

// Text inserted with a copy of the indentation in front of its neighbour, then removed with the whitespace in
// front of it: the original bytes come back, in every encoding.
TEST(ByteSplice, InsertThenRemoveWithLeadingWhitespaceGivesTheOriginalBack) {
  const std::wstring before = L"<S>\r\n\r\n    <A/>\r\n    <!-- \u00E9 -->\r\n</S>";
  const std::wstring inserted = L"<New x=\"\u00E9\"/>";
  const std::wstring after = L"<S>\r\n\r\n    <A/>\r\n\r\n    " + inserted + L"\r\n    <!-- \u00E9 -->\r\n</S>";
  for (TFileEncoding encoding : kAllEncodings) {
    SCOPED_TRACE(WideToUtf8(FileEncodingName(encoding)));
    std::string bytes = EncodeText(before, encoding);
    size_t childBegin = EncodeText(L"<S>\r\n\r\n    ", encoding).size();
    size_t childEnd = childBegin + EncodeText(L"<A/>", encoding).size();
    TByteSplice insert(bytes, encoding);
    EXPECT_EQ(insert.WhitespaceBefore(childBegin), EncodeText(L"<S>", encoding).size());
    std::string indent = bytes.substr(insert.WhitespaceBefore(childBegin), childBegin - insert.WhitespaceBefore(childBegin));
    insert.Insert(childEnd, indent + EncodeText(inserted, encoding));
    std::string edited = insert.Result();
    EXPECT_EQ(edited, EncodeText(after, encoding));

    size_t newBegin = childEnd + indent.size();
    TByteSplice remove(edited, encoding);
    remove.RemoveWithLeadingWhitespace({newBegin, newBegin + EncodeText(inserted, encoding).size()});
    EXPECT_EQ(remove.Result(), bytes);
  }
}

// Whitespace is told by the whole character: a UTF-16 unit whose low byte is a blank, or a UTF-8 byte that ends a
// longer sequence, is not whitespace.
TEST(ByteSplice, WhitespaceBeforeStopsAtTheFirstOtherCharacter) {
  std::string utf16 = EncodeText(L"x\u4E20 \t", TFileEncoding::Utf16Le);  // U+4E20 is 0x20 0x4E
  EXPECT_EQ(TByteSplice(utf16, TFileEncoding::Utf16Le).WhitespaceBefore(utf16.size()), 4u);
  std::string utf8 = "\xE3\x80\x80\r\n";  // U+3000, an ideographic space, is not XML whitespace
  EXPECT_EQ(TByteSplice(utf8, TFileEncoding::Utf8).WhitespaceBefore(utf8.size()), 3u);
  EXPECT_EQ(TByteSplice(" \n", TFileEncoding::Latin1).WhitespaceBefore(2), 0u);
  EXPECT_EQ(TByteSplice("a", TFileEncoding::Latin1).WhitespaceBefore(1), 1u);
}

TEST(ByteSplice, EditsOfATreeCombineAndRealOverlapsRaise) {
  const std::string original = "0123456789";
  {
    // A later replacement of the same range wins; a removal swallows an edit inside it, made before or after.
    TByteSplice splice(original, TFileEncoding::Utf8);
    splice.Replace({1, 2}, "a");
    splice.Replace({1, 2}, "b");
    splice.Replace({5, 6}, "x");
    splice.Remove({4, 8});
    splice.Replace({6, 7}, "y");
    splice.Insert(5, "z");
    EXPECT_EQ(splice.Result(), "0b2389");
  }
  {
    // Insertions at a removal's edges stay, in the order they were made, before a replacement at that offset.
    TByteSplice splice(original, TFileEncoding::Utf8);
    splice.Remove({2, 4});
    splice.Insert(4, "a");
    splice.Insert(4, "b");
    splice.Insert(2, "c");
    splice.Replace({4, 5}, "R");
    splice.Insert(10, "!");
    EXPECT_EQ(splice.Result(), "01cabR56789!");
  }
  TByteSplice splice(original, TFileEncoding::Utf8);
  splice.Replace({2, 5}, "x");
  EXPECT_THROW(splice.Replace({4, 6}, "y"), TError);
  EXPECT_THROW(splice.Insert(3, "y"), TError);
  EXPECT_THROW(splice.Remove({3, 4}), TError);
  EXPECT_THROW(splice.Insert(11, "y"), TError);
  EXPECT_EQ(splice.Result(), "01x56789");
}
