/*
 * Builds a read-only tree of an XML file with expat, recording for each element, comment,
 * processing instruction, CDATA section and text run its byte range in the original bytes, which
 * the document keeps in Bytes. TTreeBuilder registers expat handlers through a TExpatSession. Each
 * handler works on a stack of open elements: it closes a pending text run when the next markup
 * begins, and attaches each finished node to its parent, or makes it the root when the stack
 * empties. Parse feeds the bytes in slices and turns a parser fault into TError. It then decides,
 * from the byte-order mark and the declared encoding, whether the file can be written back.
 */
#include "XmlTree.h"

#include <windows.h>

#include <algorithm>

#include "Errors.h"
#include "ExpatSession.h"
#include "Handles.h"

namespace {

// expat passes null for absent strings; they become empty strings.
std::wstring FromUtf8(const XML_Char* text) { return text ? Utf8ToWide(text) : std::wstring(); }

// windows-1252, which expat does not know, through its unknown-encoding handler: one character for each byte,
// and the five bytes windows-1252 leaves undefined are malformed.
int XMLCALL UnknownEncoding(void*, const XML_Char* name, XML_Encoding* info) {
  // Any other unknown name fails, so expat reports the encoding as unsupported; the name is
  // compared without regard to case.
  if (!EqualsNoCase(FromUtf8(name), L"windows-1252")) return XML_STATUS_ERROR;
  // Each map entry is the code point for that byte; with no convert function, every byte is one
  // character.
  for (int byte = 0; byte < 256; ++byte) info->map[byte] = Windows1252CodePoint(static_cast<unsigned char>(byte));
  info->data = nullptr;
  info->convert = nullptr;
  info->release = nullptr;
  return XML_STATUS_OK;
}

class TTreeBuilder {
public:
  // _session is declared before _parser, so it exists when _parser is taken from it; every handler
  // is set before any byte is fed.
  explicit TTreeBuilder(TExpatParser& parser) : _session(parser, this), _parser(_session.Parser()) {
    XML_SetXmlDeclHandler(_parser, &TTreeBuilder::OnXmlDecl);
    XML_SetElementHandler(_parser, &TTreeBuilder::OnStart, &TTreeBuilder::OnEnd);
    XML_SetCharacterDataHandler(_parser, &TTreeBuilder::OnText);
    XML_SetCommentHandler(_parser, &TTreeBuilder::OnComment);
    XML_SetProcessingInstructionHandler(_parser, &TTreeBuilder::OnInstruction);
    XML_SetCdataSectionHandler(_parser, &TTreeBuilder::OnCDataStart, &TTreeBuilder::OnCDataEnd);
    XML_SetUnknownEncodingHandler(_parser, &UnknownEncoding, nullptr);
  }

  std::optional<std::wstring> DeclaredEncoding() const { return _declaredEncoding; }
  std::optional<TXmlNode>& Root() { return _root; }
  TExpatSession& Session() { return _session; }

private:
  // What is open while the parser is inside an element.
  struct TOpen {
    TXmlNode Node;
    size_t Cursor = 0;       // end of the last markup inside it: where a text node would begin
    bool TextOpen = false;   // the last child is a text node that has not ended yet
  };

  // Index is the byte offset where the current event begins, counted from the first byte fed; End
  // adds the event's byte count. For "<a>" at offset 0, Index is 0 and End is 3.
  size_t Index() const { return static_cast<size_t>(XML_GetCurrentByteIndex(_parser)); }
  size_t End() const { return Index() + static_cast<size_t>(XML_GetCurrentByteCount(_parser)); }

  // Runs a handler's work on the builder inside the session's guard.
  template <typename Work>
  static void Guard(void* data, Work&& work) {
    TExpatSession& session = TExpatSession::Of(data);
    session.Guarded([&] { work(*static_cast<TTreeBuilder*>(session.Owner())); });
  }

  // Ends the text node in progress at `offset`, where markup begins.
  void EndText(size_t offset) {
    // Nothing to do at the top level or when the last child is not an unfinished text run;
    // otherwise the run ends where the markup begins.
    if (_open.empty() || !_open.back().TextOpen) return;
    _open.back().Node.Children.back().Range.End = offset;
    _open.back().TextOpen = false;
  }

  void AddMarkup(TXmlNode node) {
    if (_open.empty()) return;  // before or after the document element
    // The text run before this markup ends where the markup starts, and the next run would begin
    // where it ends.
    EndText(node.Range.Begin);
    _open.back().Cursor = node.Range.End;
    _open.back().Node.Children.push_back(std::move(node));
  }

  static void XMLCALL OnXmlDecl(void* data, const XML_Char*, const XML_Char* encoding, int) {
    Guard(data, [&](TTreeBuilder& self) {
      // Only the encoding pseudo-attribute is kept; with none, WritableEncodingOf treats the file
      // as UTF-8 unless a mark says otherwise.
      if (encoding) self._declaredEncoding = FromUtf8(encoding);
    });
  }

  static void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    Guard(data, [&](TTreeBuilder& self) {
      self._session.ElementStarted();
      TOpen open;
      open.Node.Kind = TXmlNode::TKind::Element;
      open.Node.Name = FromUtf8(name);
      // expat passes attributes as a null-terminated list of name and value pairs, in document
      // order.
      for (const XML_Char** a = attributes; *a; a += 2) open.Node.Attributes.emplace_back(FromUtf8(a[0]), FromUtf8(a[1]));
      // For "<a x='1'>" at offset 10, the start tag spans 10 to 19 and a first text child would
      // begin at 19.
      open.Node.StartTag = {self.Index(), self.End()};
      open.Node.Range.Begin = self.Index();
      open.Cursor = self.End();
      // A text run in the parent ends where this start tag begins.
      if (!self._open.empty()) self.EndText(self.Index());
      self._open.push_back(std::move(open));
    });
  }

  static void XMLCALL OnEnd(void* data, const XML_Char*) {
    Guard(data, [&](TTreeBuilder& self) {
      // For an empty element the end event sits at the tag's end, with no bytes of its own.
      self.EndText(self.Index());
      // The element leaves the stack before its end is recorded; what remains on the stack decides
      // whether it is the root or a child.
      TXmlNode node = std::move(self._open.back().Node);
      self._open.pop_back();
      // Range.End is the end of the end tag, or of the tag itself for an empty element.
      node.Range.End = self.End();
      if (self._open.empty()) {
        self._root = std::move(node);
      } else {
        // The parent's next text begins after this element.
        self._open.back().Cursor = node.Range.End;
        self._open.back().Node.Children.push_back(std::move(node));
      }
    });
  }

  static void XMLCALL OnText(void* data, const XML_Char* text, int length) {
    Guard(data, [&](TTreeBuilder& self) {
      // Character data outside the document element is dropped, as is data inside a CDATA section,
      // which is recorded whole as one node.
      if (self._open.empty() || self._inCData) return;
      TOpen& open = self._open.back();
      // expat may deliver one run in several calls, so only the first opens a text node. It starts
      // at the cursor rather than at this call's index, and EndText sets its end later.
      if (!open.TextOpen) {
        TXmlNode node;
        node.Kind = TXmlNode::TKind::Text;
        node.WhitespaceOnly = true;
        // For "<a> x <b/></a>", the run opens at 3 and EndText at <b/>'s start gives the range 3
        // to 6.
        node.Range = {open.Cursor, open.Cursor};
        open.Node.Children.push_back(std::move(node));
        open.TextOpen = true;
      }
      TXmlNode& node = open.Node.Children.back();
      // WhitespaceOnly starts true and turns false at the first other character in any piece;
      // after that, later pieces are not scanned.
      for (int i = 0; i < length && node.WhitespaceOnly; ++i)
        node.WhitespaceOnly = text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n';
    });
  }

  static void XMLCALL OnComment(void* data, const XML_Char*) {
    Guard(data, [&](TTreeBuilder& self) {
      TXmlNode node;
      node.Kind = TXmlNode::TKind::Comment;
      // The range covers the whole comment; AddMarkup drops comments outside the document element.
      node.Range = {self.Index(), self.End()};
      self.AddMarkup(std::move(node));
    });
  }

  static void XMLCALL OnInstruction(void* data, const XML_Char* target, const XML_Char*) {
    Guard(data, [&](TTreeBuilder& self) {
      TXmlNode node;
      node.Kind = TXmlNode::TKind::ProcessingInstruction;
      // Only the target is kept as the name; the instruction's data remains only in the byte
      // range.
      node.Name = FromUtf8(target);
      node.Range = {self.Index(), self.End()};
      self.AddMarkup(std::move(node));
    });
  }

  static void XMLCALL OnCDataStart(void* data) {
    Guard(data, [&](TTreeBuilder& self) {
      self._inCData = true;
      // The section begins at its opening marker; OnText ignores its characters while _inCData is
      // set.
      self._cdataBegin = self.Index();
    });
  }

  static void XMLCALL OnCDataEnd(void* data) {
    Guard(data, [&](TTreeBuilder& self) {
      self._inCData = false;
      TXmlNode node;
      node.Kind = TXmlNode::TKind::CData;
      // The node spans from the opening marker to the end of the closing one.
      node.Range = {self._cdataBegin, self.End()};
      self.AddMarkup(std::move(node));
    });
  }

  TExpatSession _session;
  XML_Parser _parser;
  // Elements whose end has not been seen yet, innermost last.
  std::vector<TOpen> _open;
  std::optional<TXmlNode> _root;
  std::optional<std::wstring> _declaredEncoding;
  bool _inCData = false;
  size_t _cdataBegin = 0;
};

bool StartsWith(std::string_view bytes, std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; }

// The encoding we write the bytes back in: from the byte-order mark, else from the declaration (UTF-8 when there
// is none). A mark and a declaration that disagree, UTF-16 without a mark or big-endian, and every other
// encoding are not written.
std::optional<TFileEncoding> WritableEncodingOf(std::string_view bytes, const std::optional<std::wstring>& declared,
                                                std::wstring& name) {
  auto declares = [&](std::initializer_list<const wchar_t*> names) {
    // No declaration counts as declaring every name, so a mark alone decides.
    if (!declared) return true;
    return std::any_of(names.begin(), names.end(), [&](const wchar_t* n) { return EqualsNoCase(*declared, n); });
  };
  name = declared.value_or(L"UTF-8");
  if (StartsWith(bytes, "\xEF\xBB\xBF")) {
    // A UTF-8 mark with a declaration of another encoding is refused.
    if (!declares({L"UTF-8"})) return std::nullopt;
    return TFileEncoding::Utf8;
  }
  if (StartsWith(bytes, "\xFF\xFE")) {
    // Example: a file starting with this mark and no declaration gets the name UTF-16 and Utf16Le;
    // one declaring windows-1252 is refused.
    name = declared.value_or(L"UTF-16");
    if (!declares({L"UTF-16", L"UTF-16LE"})) return std::nullopt;
    return TFileEncoding::Utf16Le;
  }
  // A zero byte followed by '<', or the other mark, is named big-endian and refused.
  if (StartsWith(bytes, "\xFE\xFF") || StartsWith(bytes, std::string_view("\0<", 2))) {
    name = L"UTF-16 big-endian";
    return std::nullopt;
  }
  // '<' followed by a zero byte is named UTF-16 without a mark and refused.
  if (StartsWith(bytes, std::string_view("<\0", 2))) {
    name = L"UTF-16 without a byte-order mark";
    return std::nullopt;
  }
  // No mark was seen. With no declaration, declares is true and the result is UTF-8, so `declared`
  // is set whenever the lines below dereference it.
  if (declares({L"UTF-8"})) return TFileEncoding::Utf8;
  if (EqualsNoCase(*declared, L"ISO-8859-1")) return TFileEncoding::Latin1;
  if (EqualsNoCase(*declared, L"windows-1252")) return TFileEncoding::Windows1252;
  if (EqualsNoCase(*declared, L"US-ASCII")) return TFileEncoding::Ascii;
  // Any other declared encoding is refused, and `name` keeps the declared name for the message.
  return std::nullopt;
}

void CountedChildrenOf(const TXmlNode& node, std::vector<const TXmlNode*>& counted) {
  // Whitespace-only text runs are skipped; every other child, text with content included, is
  // counted. The pointers point into node.Children and stay valid while that vector is unchanged.
  for (const auto& child : node.Children)
    if (!(child.Kind == TXmlNode::TKind::Text && child.WhitespaceOnly)) counted.push_back(&child);
}

}  // namespace

std::optional<std::wstring> TXmlNode::Attribute(std::wstring_view name) const {
  // Linear search; the first matching attribute in document order is returned.
  for (const auto& [key, value] : Attributes)
    if (key == name) return value;
  return std::nullopt;
}

const TXmlNode* TXmlNode::FirstChildElement(std::wstring_view name) const {
  // Returns a pointer into Children, or null when no child element has the name.
  for (const auto& child : Children)
    if (child.IsElement(name)) return &child;
  return nullptr;
}

std::vector<const TXmlNode*> TXmlNode::CountedChildren() const {
  std::vector<const TXmlNode*> counted;
  CountedChildrenOf(*this, counted);
  return counted;
}

TXmlDocument TXmlDocument::Parse(std::string bytes, const std::wstring& source) {
  TExpatParser parser;
  TTreeBuilder builder(parser);
  TExpatSession& session = builder.Session();
  // In slices, since expat takes an int length; the byte index it reports counts from the first slice.
  const size_t slice = 1u << 24;
  size_t pos = 0;
  bool parsed = true;
  do {
    // Each Feed passes at most 16 MiB and marks the last slice as final. Empty bytes still make
    // one final call of length zero, which fails for lack of a document element.
    size_t take = std::min(slice, bytes.size() - pos);
    parsed = session.Feed(bytes.data() + pos, take, pos + take == bytes.size());
    pos += take;
  } while (parsed && pos < bytes.size());

  if (!parsed || !builder.Root()) {
    // Either failure is reported from the session's fault, with its line and column.
    TXmlFault fault = session.Fault();
    std::wstring where = L"line " + std::to_wstring(fault.line) + L", column " + std::to_wstring(fault.column);
    if (fault.kind == TXmlFault::TKind::DocumentType)
      throw TError(L"'" + source + L"' has a document type declaration, which is not accepted (" + where + L")");
    throw TError(L"'" + source + L"' is not well-formed XML: " + fault.reason + L" (" + where + L")");
  }

  TXmlDocument document;
  // The encoding is decided from the bytes before they move into Bytes; the ranges in Root index
  // into those same bytes.
  document.Encoding = WritableEncodingOf(bytes, builder.DeclaredEncoding(), document.EncodingName);
  document.Root = std::move(*builder.Root());
  document.Bytes = std::move(bytes);
  return document;
}

TXmlDocument TXmlDocument::LoadFile(const std::wstring& path) {
  TUniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) ThrowLastError(L"CreateFileW", path);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) ThrowLastError(L"GetFileSizeEx", path);
  // Files over 64 MiB are refused before reading; a single ReadFile follows, and only the bytes it
  // read are parsed.
  if (size.QuadPart > 64 * 1024 * 1024) throw TError(L"'" + path + L"' is too large for an XML settings file");
  std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
  DWORD read = 0;
  if (!bytes.empty() && !ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr))
    ThrowLastError(L"ReadFile", path);
  bytes.resize(read);
  return Parse(std::move(bytes), path);
}

TFileEncoding TXmlDocument::WritableEncoding(const std::wstring& source) const {
  // This raises only here, not at parse time, so a file in an encoding that cannot be written can
  // still be read; the message names the encoding that WritableEncodingOf found.
  if (!Encoding)
    throw TError(L"'" + source + L"' is written in " + EncodingName +
                 L", which cannot be written back; use UTF-8, UTF-16 with a byte-order mark, ISO-8859-1, windows-1252 or US-ASCII");
  return *Encoding;
}
