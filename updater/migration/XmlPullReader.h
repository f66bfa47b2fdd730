#pragma once
// A small event interface over the platform's XmlLite pull reader, for documents too large to hold in memory.
//
// Events: start of an element (qualified name and attributes, prefixes taken literally, no namespace
// resolution), end of an element (also for an empty-element tag), and the text of each text node in one piece,
// with entity and character references replaced and every line break (CR, LF or CR LF) given as CR LF.
// DTD processing is prohibited.
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct IXmlReader;

// The attributes of the element being started, read from the reader only when first asked for. The views it
// gives are valid until the handler returns.
class TXmlAttributes {
public:
  using TItems = std::vector<std::pair<std::wstring, std::wstring>>;
  // `storage` is reused from element to element, so reading attributes allocates little.
  TXmlAttributes(IXmlReader* reader, TItems& storage) : _reader(reader), _items(storage) {}
  bool Has(std::wstring_view qualifiedName) const { return Find(qualifiedName) != nullptr; }
  // The number of attributes, without reading them.
  UINT Count() const;
  // Whether the element has exactly one attribute and it is named so; reads no value.
  bool OnlyAttributeIs(std::wstring_view qualifiedName) const;
  // Empty when the attribute is missing.
  std::wstring_view View(std::wstring_view qualifiedName) const;
  std::wstring Value(std::wstring_view qualifiedName) const { return std::wstring(View(qualifiedName)); }

private:
  const std::pair<std::wstring, std::wstring>* Find(std::wstring_view qualifiedName) const;
  IXmlReader* _reader;
  TItems& _items;
  mutable size_t _count = 0;
  mutable bool _loaded = false;
};

class TSaxHandler {
public:
  virtual ~TSaxHandler() = default;
  virtual void SAXStartElement(std::wstring_view aName, const TXmlAttributes& aAttributes) = 0;
  virtual void SAXEndElement(std::wstring_view aName) = 0;
  virtual void SAXCharacters(std::wstring_view aText) = 0;
  // Whether SAXCharacters would use text arriving now; when not, the reader does not fetch it.
  virtual bool SAXWantsCharacters() const { return true; }
};

// Where the reading stopped: ok, or the fault in the document and its position (1-based).
struct TXmlParseResult {
  bool ok = true;
  HRESULT error = S_OK;
  std::wstring reason;
  UINT line = 0;
  UINT column = 0;
};

class TSaxReader {
public:
  // Parses a file; the character encoding comes from the document. A file that cannot be opened, or a failure
  // to create the reader, raises TError; a fault inside the document ends the reading and is given back in the
  // result, as is a document that ends inside an element. Exceptions raised by the handler pass through.
  TXmlParseResult ParseFile(const std::wstring& fileName, TSaxHandler& handler);
  TXmlParseResult ParseBytes(std::string_view bytes, TSaxHandler& handler);

  // Bytes handed to the reader by the last parse.
  uint64_t BytesRead() const noexcept { return _bytesRead; }
  // Position of the node being reported, for a handler's own error messages.
  UINT CurrentLine() const;
  UINT CurrentColumn() const;

private:
  TXmlParseResult Parse(struct IStream* input, TSaxHandler& handler);
  IXmlReader* _current = nullptr;
  uint64_t _bytesRead = 0;
  TXmlAttributes::TItems _attributeStorage;
};

// Reads every node of a file with the platform reader and nothing else, for comparing its speed with a
// converter's. Gives the number of nodes; raises TError when the file cannot be opened or the document has a fault.
uint64_t ReadAllNodes(const std::wstring& fileName);
