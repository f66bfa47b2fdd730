#pragma once
// Edits to a file's bytes that leave every byte outside them as it was: a rewrite of a configuration file that
// changes only what changed, in the file's own encoding.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TextEncoding.h"

// A byte range [Begin, End) of the original bytes.
struct TByteRange {
  size_t Begin = 0;
  size_t End = 0;

  bool operator==(const TByteRange&) const = default;
};

// The value of attribute `name` in the start tag that the bytes [tag.Begin, tag.End) hold (the quotes excluded),
// or nothing when the tag has no such attribute. The name matches exactly. Raises TError when the bytes are not a
// start tag in that encoding.
std::optional<TByteRange> FindAttributeValue(std::string_view bytes, TByteRange tag, TFileEncoding encoding,
                                             std::wstring_view name);

// Text as an attribute value between double quotes: "&", "<", the quote and the characters a parser would turn
// into blanks are written as references.
std::wstring EscapeAttributeValue(std::wstring_view value);

// Collects edits addressed by offsets into the original bytes and gives the edited bytes. Edits may touch but
// not overlap, with two exceptions that follow from editing a tree: a replacement of the very range of an earlier
// replacement supersedes it, and a removal swallows the edits inside its range (as do later edits inside it).
// Edits at the same offset come out in the order they were made. An overlap beyond that raises TError.
class TByteSplice {
public:
  TByteSplice(std::string_view original, TFileEncoding encoding) : _original(original), _encoding(encoding) {}

  TFileEncoding Encoding() const { return _encoding; }

  void Replace(TByteRange range, std::string bytes);
  void Insert(size_t offset, std::string bytes);
  void Remove(TByteRange range);
  // Removes the range together with the blanks, tabs and line breaks right in front of it.
  void RemoveWithLeadingWhitespace(TByteRange range);

  // Where the run of blanks, tabs and line breaks that ends at `offset` begins (offset itself when there is none).
  size_t WhitespaceBefore(size_t offset) const;

  // Sets attribute `name` of the start tag [tag.Begin, tag.End) to `value`, escaped and encoded: only the value's
  // bytes change, or, when the tag lacks the attribute, ` name="value"` goes after its last attribute. Raises
  // TError when the encoding cannot hold a character of the value.
  void SetAttribute(TByteRange tag, std::wstring_view name, std::wstring_view value);

  std::string Result() const;

private:
  struct TEdit {
    TByteRange Range;
    std::string Bytes;
  };

  void Add(TByteRange range, std::string bytes);

  std::string_view _original;
  TFileEncoding _encoding;
  std::vector<TEdit> _edits;  // in the order they were made
};
