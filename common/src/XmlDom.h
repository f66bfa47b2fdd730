#pragma once
// A thin layer over the platform's MSXML 6 DOM for the small XML files the programs read and rewrite in place.
// Documents keep their whitespace (so a rewrite keeps the file's indentation), comments and XML declaration;
// DTDs are refused. Every failure raises TError.
#include <windows.h>

#if defined(__MINGW32__)
#include <msxml2.h>
// mingw's headers and import libraries lack these two; XmlDom.cpp defines them.
EXTERN_C const CLSID CLSID_DOMDocument60;
EXTERN_C const IID IID_IXMLDOMDocument2;
#else
#include <msxml6.h>
#endif

#include <optional>
#include <string>
#include <string_view>

#include "FileUtils.h"
#include "Handles.h"

// COM for the calling thread while the object lives (apartment-threaded). A thread that already runs COM in the
// multithreaded apartment keeps it; MSXML works in either.
class TComScope {
public:
  TComScope();
  ~TComScope();
  TComScope(const TComScope&) = delete;
  TComScope& operator=(const TComScope&) = delete;

private:
  bool _uninitialize = false;
};

// One node of a document. Copies share the node.
class TXmlNode {
public:
  explicit TXmlNode(TComPtr<IXMLDOMNode> node) : _node(std::move(node)) {}
  TXmlNode(const TXmlNode& other);
  TXmlNode& operator=(const TXmlNode& other);
  TXmlNode(TXmlNode&&) noexcept = default;
  TXmlNode& operator=(TXmlNode&&) noexcept = default;

  IXMLDOMNode* get() const noexcept { return _node.get(); }
  DOMNodeType Type() const;
  // "#text", "#comment" and so on for nodes other than elements.
  std::wstring Name() const;
  bool IsElement() const { return Type() == NODE_ELEMENT; }
  // A text node holding nothing but blanks, tabs and line breaks: the indentation between elements.
  bool IsWhitespace() const;
  std::wstring Value() const;  // text of a text or comment node

  // The attribute's value, or nothing when the node has no such attribute (or is not an element).
  std::optional<std::wstring> Attribute(const std::wstring& name) const;
  // Sets or adds an attribute; a new one goes after the existing ones.
  void SetAttribute(const std::wstring& name, const std::wstring& value);

  long ChildCount() const;
  TXmlNode Child(long index) const;
  // The first child element with exactly this name.
  std::optional<TXmlNode> FirstChildElement(const std::wstring& name) const;
  std::optional<TXmlNode> PreviousSibling() const;
  std::optional<TXmlNode> NextSibling() const;

  // Inserts child before the child node `before`, or at the end when there is none.
  void InsertBefore(const TXmlNode& child, const std::optional<TXmlNode>& before);
  void RemoveChild(const TXmlNode& child);

private:
  TComPtr<IXMLDOMNode> _node;
};

class TXmlDocument {
public:
  // Parses a document from the bytes of a file; `source` names it in error messages. The bytes' line-break style
  // and byte-order mark are remembered for Save.
  static TXmlDocument Parse(std::string_view bytes, const std::wstring& source);
  // Reads and parses the file.
  static TXmlDocument LoadFile(const std::wstring& path);

  TXmlNode DocumentElement() const;
  TXmlNode CreateElement(const std::wstring& name) const;
  TXmlNode CreateText(const std::wstring& text) const;

  // The document as bytes in the encoding its declaration names, with the loaded bytes' byte-order mark and, when
  // they used CR LF line breaks, CR LF line breaks again (the parser turns them into LF).
  std::string Serialize() const;
  // Serialize() written over the file through a temporary file beside it (see ReplaceFileContents).
  void SaveFile(const std::wstring& path) const;

private:
  TComPtr<IXMLDOMDocument2> _doc;
  std::wstring _source;
  bool _crlf = false;
  bool _utf8Bom = false;
};


