#pragma once
// A streaming XML reader on expat (built into the program), for documents too large to hold in memory.
//
// Events, all in UTF-8 whatever the document's encoding: start of an element (qualified name and attributes,
// prefixes taken literally, no namespace resolution), end of an element (also for an empty-element tag), and
// the text of each text node in one piece, with entity and character references replaced and every line break
// (CR, LF or CR LF) given as CR LF. A comment or processing instruction ends a text node. The expat session is the
// one every reader here runs (ExpatSession.h): a document type declaration is refused, and UTF-16 with an unpaired
// surrogate, with the position of the first.
//
// A large document can also be read in pieces, each by a parser of its own (see TXmlPiece), so that several
// threads share the parsing.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Handles.h"

// The attributes of the element being started. The views it gives are valid until the handler returns.
class TXmlAttributes {
public:
  // `pairs`: expat's list of name and value, ending with a null name.
  explicit TXmlAttributes(const char** pairs) : _pairs(pairs) {}
  bool Has(std::string_view qualifiedName) const { return Find(qualifiedName) != nullptr; }
  // Empty when the attribute is missing.
  std::string_view View(std::string_view qualifiedName) const;
  // Each attribute's name and value in turn, for a handler that looks for several in one pass (a document has no
  // attribute twice on one element).
  template <typename Visit>
  void ForEach(Visit&& visit) const {
    for (const char** pair = _pairs; pair && *pair; pair += 2) visit(pair[0], pair[1]);
  }

private:
  const char* Find(std::string_view qualifiedName) const;
  const char** _pairs;
};

class TSaxHandler {
public:
  virtual ~TSaxHandler() = default;
  virtual void SAXStartElement(std::string_view aName, const TXmlAttributes& aAttributes) = 0;
  virtual void SAXEndElement(std::string_view aName) = 0;
  virtual void SAXCharacters(std::string_view aText) = 0;
  // Asked when a text node starts, and after each tag: whether SAXCharacters would use text there. When not, its
  // text is not gathered, nor even reported by expat while the answer after the last tag stands.
  virtual bool SAXWantsCharacters() const { return true; }
  // Asked when a wanted text node starts: a string to which the reader appends the node's text as it comes, in
  // place of gathering it itself. SAXCharacters then gets those appended bytes, with every line break of the
  // document as LF and a reference &#13; as CR (not yet written as CR LF). nullptr: the reader gathers the text.
  virtual std::string* SAXTextSink() { return nullptr; }
  // Reading a piece followed by another: the start tag of the element that begins the next piece has been reached
  // (and is not reported). The handler's state now is the one the next piece starts from.
  virtual void SAXBoundary() {}
};

// A piece of a document read by a parser of its own: the bytes [begin, end) of the file, after `prefix`, start
// tags that open again the elements open at `begin` (empty for the piece that starts the document), whose events
// the handler does not see. A piece followed by another (`last` false) ends where a start tag begins, at `end`:
// the parser reads on up to `tagEnd`, the end of that tag, and only when it finds the tag's start element there
// is the boundary real (not, say, text inside a comment), which SAXBoundary tells the handler. Pieces are read
// as UTF-8, without the UTF-16 check: only a document that is UTF-8 from its first piece on can be split.
struct TXmlPiece {
  uint64_t begin = 0;
  uint64_t end = 0;
  uint64_t tagEnd = 0;
  std::string prefix;
  bool last = true;
};

// Where the reading stopped: ok, or the fault in the document and its position (1-based).
struct TXmlParseResult {
  bool ok = true;
  std::wstring reason;
  uint64_t line = 0;
  uint64_t column = 0;
};

class TSaxReader {
public:
  TSaxReader();
  ~TSaxReader();
  TSaxReader(const TSaxReader&) = delete;
  TSaxReader& operator=(const TSaxReader&) = delete;

  // Called after each block of input with the number of bytes read so far.
  std::function<void(uint64_t bytesRead)> OnProgress;

  // Parses a file; the encoding comes from the document (UTF-8, UTF-16, ISO-8859-1, US-ASCII). A file that cannot
  // be opened or read raises TError. A fault of the document, including bytes that are not in its encoding, a
  // document type declaration and a document cut short anywhere, ends the reading and is given back in the
  // result. Exceptions raised by the handler pass through, and the reading ends there.
  TXmlParseResult ParseFile(const std::wstring& fileName, TSaxHandler& handler);
  TXmlParseResult ParseBytes(std::string_view bytes, TSaxHandler& handler);
  // Parses one piece of a file. A piece followed by another whose boundary is not found where it should be is
  // a fault of the result like any other.
  TXmlParseResult ParsePiece(const std::wstring& fileName, const TXmlPiece& piece, TSaxHandler& handler);

  // Bytes handed to the parser by the last parse.
  uint64_t BytesRead() const noexcept { return _bytesRead; }
  // Position of the event being reported, for a handler's own error messages (1-based; 0 outside a parse).
  uint64_t CurrentLine() const;
  uint64_t CurrentColumn() const;
  // The names of the elements open around the event being reported, outermost first (the prefix's included);
  // false when more than kKeptDepth are open, as the reader keeps no more names than that.
  static constexpr size_t kKeptDepth = 3;
  bool OpenElements(std::vector<std::string>& names) const;

private:
  class TStreamSession* _session = nullptr;  // the session of the parse under way
  std::unique_ptr<class TExpatParser> _parser;  // kept from one parse to the next
  TUniqueFile _pieceFile;  // the file of the last piece read, kept open for the next
  std::wstring _pieceFileName;
  uint64_t _bytesRead = 0;
};
