#pragma once
// Small XML files (server.xml) read with expat into a tree that remembers where each node lies in the file's
// bytes, so that a rewrite changes only the bytes of what changed (see ByteSplice.h) and keeps everything else:
// declaration, encoding, byte-order mark, comments, line ends, tag layout, attribute order and quoting.
// The expat session is the one every reader here runs (ExpatSession.h): a document type declaration is refused
// (expat is built without DTD support, and with it without the limits on entity expansion), and so is UTF-16 with
// an unpaired surrogate. Every failure raises TError, with the line and column of a fault of the document.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ByteSplice.h"
#include "TextEncoding.h"

struct TXmlNode {
  enum class TKind { Element, Text, Comment, ProcessingInstruction, CData };

  TKind Kind = TKind::Element;
  std::wstring Name;                                               // elements and processing instructions
  std::vector<std::pair<std::wstring, std::wstring>> Attributes;  // elements, in document order
  bool WhitespaceOnly = false;  // text of nothing but blanks, tabs and line breaks: the indentation between tags
  TByteRange Range;             // the node's bytes, from its first to its last
  TByteRange StartTag;          // elements: the start tag's bytes (the whole tag of an empty element)
  std::vector<TXmlNode> Children;

  bool IsElement(std::wstring_view name) const { return Kind == TKind::Element && Name == name; }
  // The attribute's value as a parser reads it, or nothing when the element has no such attribute.
  std::optional<std::wstring> Attribute(std::wstring_view name) const;
  // The first child element with exactly this name.
  const TXmlNode* FirstChildElement(std::wstring_view name) const;
  // The child nodes as a DOM that drops whitespace-only text between elements counts them: every other node,
  // comments included.
  std::vector<const TXmlNode*> CountedChildren() const;
};

struct TXmlDocument {
  std::string Bytes;  // the whole file
  // The encoding the bytes are written in when it is one we can write back (UTF-8 with or without byte-order
  // mark, ISO-8859-1, windows-1252, US-ASCII, UTF-16 LE with byte-order mark), else nothing.
  std::optional<TFileEncoding> Encoding;
  std::wstring EncodingName;  // as declared or found, for messages
  TXmlNode Root;              // the document element

  // Parses the whole document; `source` names it in error messages (with line and column).
  static TXmlDocument Parse(std::string bytes, const std::wstring& source);
  static TXmlDocument LoadFile(const std::wstring& path);

  // Encoding, or TError naming the file and its encoding when it is not one we can write.
  TFileEncoding WritableEncoding(const std::wstring& source) const;
};
