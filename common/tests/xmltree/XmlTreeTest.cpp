/*
 * Tests TXmlDocument::Parse: each child node keeps its kind, its start tag and whole range as byte
 * offsets into the file, and its whitespace-only flag, in every encoding the test writes;
 * malformed input, document type declarations and unpaired UTF-16 surrogates raise TError naming
 * the file and the place; a surrogate pair and Windows-1252 text decode to the right characters.
 * ReplaceAll puts the encoding's name into the declaration, and Utf16LeFile writes code units as
 * they are, so single surrogates reach the parser.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "Errors.h"
#include "TextEncoding.h"
#include "XmlTree.h"

namespace {

using TKind = TXmlNode::TKind;

std::wstring ReplaceAll(std::wstring text, const std::wstring& from, const std::wstring& to) {
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // replaced again.
  for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The bytes of UTF-16 LE with a byte-order mark, code unit by code unit, so that surrogates can stand alone.
std::string Utf16LeFile(std::u16string_view units) {
  std::string bytes = "\xFF\xFE";
  for (char16_t unit : units) {
    // Low byte first: the unit 0xD800 becomes the bytes 00 D8.
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

}  // namespace

// Every kind of child node with the bytes it spans, in each encoding we write back: the spans are byte offsets
// into the file, whatever the width of its characters.
TEST(XmlTree, ChildNodesKnowTheirBytesInEveryEncoding) {
  const std::wstring document =
      L"<?xml version=\"1.0\" encoding=\"{ENC}\"?>\r\n"
      L"<!-- before -->\r\n"
      L"<R a=\"\u00E9\">\r\n"
      L"  <!-- c\u00E9 -->\r\n"
      L"  <?pi x?>\r\n"
      L"  text &amp; more\r\n"
      L"  <![CDATA[ <x> ]]>\r\n"
      L"  <E b='2'\r\n"
      L"     c=\"\u00E9\">in<In/></E>\r\n"
      L"  <F/></R>\r\n";
  struct Expected {
    TKind kind;
    std::wstring text;
    bool whitespaceOnly;
  };
  // Ten children of R, in file order; the text with "&amp;" is compared as raw bytes, so the
  // entity stays as written.
  const std::vector<Expected> children = {
      {TKind::Text, L"\r\n  ", true},
      {TKind::Comment, L"<!-- c\u00E9 -->", false},
      {TKind::Text, L"\r\n  ", true},
      {TKind::ProcessingInstruction, L"<?pi x?>", false},
      {TKind::Text, L"\r\n  text &amp; more\r\n  ", false},
      {TKind::CData, L"<![CDATA[ <x> ]]>", false},
      {TKind::Text, L"\r\n  ", true},
      {TKind::Element, L"<E b='2'\r\n     c=\"\u00E9\">in<In/></E>", false},
      {TKind::Text, L"\r\n  ", true},
      {TKind::Element, L"<F/>", false},
  };
  struct Case {
    TFileEncoding encoding;
    const char* bom;
  } cases[] = {
      {TFileEncoding::Utf8, ""},
      {TFileEncoding::Utf8, "\xEF\xBB\xBF"},
      {TFileEncoding::Latin1, ""},
      {TFileEncoding::Windows1252, ""},
      {TFileEncoding::Utf16Le, "\xFF\xFE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(FileEncodingName(c.encoding)) + (*c.bom ? " with byte-order mark" : ""));
    std::string bom = c.bom;
    // The mark, if any, comes before the encoded document, whose declaration names that same
    // encoding.
    TXmlDocument doc = TXmlDocument::Parse(
        bom + EncodeText(ReplaceAll(document, L"{ENC}", FileEncodingName(c.encoding)), c.encoding), L"x.xml");
    ASSERT_EQ(doc.Encoding, c.encoding);
    auto text = [&](TByteRange range) {
      // Ranges are half-open, Begin to End, in bytes of the file, so decoding them needs the
      // file's encoding.
      return DecodeText(std::string_view(doc.Bytes).substr(range.Begin, range.End - range.Begin), c.encoding);
    };
    EXPECT_EQ(doc.Root.Name, L"R");
    EXPECT_EQ(doc.Root.Attribute(L"a"), L"\u00E9");
    EXPECT_EQ(text(doc.Root.StartTag), L"<R a=\"\u00E9\">");
    ASSERT_EQ(doc.Root.Children.size(), children.size());
    for (size_t i = 0; i < children.size(); ++i) {
      SCOPED_TRACE(i);
      const TXmlNode& child = doc.Root.Children[i];
      EXPECT_EQ(child.Kind, children[i].kind);
      EXPECT_EQ(text(child.Range), children[i].text);
      EXPECT_EQ(child.WhitespaceOnly, children[i].whitespaceOnly);
    }
    const TXmlNode& e = doc.Root.Children[7];
    EXPECT_EQ(text(e.StartTag), L"<E b='2'\r\n     c=\"\u00E9\">");
    EXPECT_EQ(e.Attributes, (std::vector<std::pair<std::wstring, std::wstring>>{{L"b", L"2"}, {L"c", L"\u00E9"}}));
    ASSERT_EQ(e.Children.size(), 2u);
    // Children[0] is the text "in"; the empty element In follows it.
    EXPECT_EQ(text(e.Children[1].StartTag), L"<In/>");
    // For an empty element the start tag is the whole node.
    EXPECT_EQ(doc.Root.Children[9].StartTag, doc.Root.Children[9].Range);
    // A processing instruction's Name is its target.
    EXPECT_EQ(doc.Root.Children[3].Name, L"pi");

    // A DOM that drops the indentation counts the comment first and the empty element last.
    auto counted = doc.Root.CountedChildren();
    // Six is the ten children less the four whitespace-only texts.
    ASSERT_EQ(counted.size(), 6u);
    EXPECT_EQ(counted.front(), &doc.Root.Children[1]);
    EXPECT_EQ(counted.back(), &doc.Root.Children[9]);
    EXPECT_EQ(doc.Root.FirstChildElement(L"F"), &doc.Root.Children[9]);
    // Names are matched case by case: "f" finds nothing.
    EXPECT_EQ(doc.Root.FirstChildElement(L"f"), nullptr);
  }
}

TEST(XmlTree, MalformedInputAndDtdAreRefusedWithWhere) {
  struct Case {
    std::string bytes;
    const wchar_t* message;  // a part of the error's text
  } cases[] = {
      {"", L"not well-formed"},
      {"<a>\n  <b></a>", L"line 2, column 8"},
      {"<a/>\n<b/>", L"line 2"},
      {"<a>caf\xE9</a>", L"not well-formed"},                                           // not UTF-8
      {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\x81</a>", L"not well-formed"},  // undefined there
      {"<?xml version=\"1.0\" encoding=\"KOI8-R\"?><a/>", L"not well-formed"},
      {"<a>&e;</a>", L"not well-formed"},
      {"<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ENTITY e \"v\">]><a>&e;</a>", L"document type declaration"},
      {"<!DOCTYPE a SYSTEM \"a.dtd\"><a/>", L"document type declaration"},
      // UTF-16 surrogates without their pair: expat alone would join a high one to whatever follows.
      {Utf16LeFile(u"<a>\n x\xD800z</a>"), L"an unpaired UTF-16 surrogate (U+D800) (line 2, column 3)"},
      {Utf16LeFile(u"<a v=\"\xDC00\"/>"), L"an unpaired UTF-16 surrogate (U+DC00) (line 1, column 7)"},
      {Utf16LeFile(u"<a/>\xD83D"), L"an unpaired UTF-16 surrogate (U+D83D) (line 1, column 5)"},
      {Utf16LeFile(u"<a></b>\xD800z"), L"mismatched tag"},  // a fault before it is the one reported
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    // Only TError is caught; any other exception fails the test through gtest itself.
    try {
      TXmlDocument::Parse(c.bytes, L"conf\\x.xml");
      ADD_FAILURE() << "parsed";
    } catch (const TError& e) {
      // The message names the file given to Parse as well as the fault.
      EXPECT_NE(e.Message().find(L"conf\\x.xml"), std::wstring::npos) << e.what();
      EXPECT_NE(e.Message().find(c.message), std::wstring::npos) << e.what();
    }
  }
}

TEST(XmlTree, Utf16SurrogatePairIsReadAsOneCharacter) {
  // 0xD83D followed by 0xDE00 is one pair, which decodes to U+1F600.
  TXmlDocument doc = TXmlDocument::Parse(Utf16LeFile(u"<a v=\"\xD83D\xDE00\"/>"), L"x.xml");
  EXPECT_EQ(doc.Root.Attribute(L"v"), std::wstring(L"\U0001F600"));
  EXPECT_EQ(doc.Encoding, TFileEncoding::Utf16Le);
}

TEST(XmlTree, Windows1252ComesInThroughTheUnknownEncodingHandler) {
  TXmlDocument doc = TXmlDocument::Parse(
      "<?xml version=\"1.0\" encoding=\"Windows-1252\"?><a v=\"\x80\x92\xE9\"/>", L"x.xml");
  EXPECT_EQ(doc.Encoding, TFileEncoding::Windows1252);
  // 0x80, 0x92 and 0xE9 map to the euro sign, the right single quotation mark and é under
  // Windows-1252.
  EXPECT_EQ(doc.Root.Attribute(L"v"), L"\u20AC\u2019\u00E9");
}
