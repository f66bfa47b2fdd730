/*
 * Reads XML start tags straight from a file's bytes and collects edits to those bytes. ScanTag
 * decodes a tag in the file's encoding while keeping each character's byte offset. It then walks
 * the element name and each name="value" pair, and reports where the wanted value lies and where a
 * new attribute would go; FindAttributeValue and SetAttribute both rely on it. TByteSplice gathers
 * edits through Add, which keeps them from overlapping, and Result sorts them by offset and copies
 * the untouched bytes between them. Every edit is addressed in offsets of the original bytes, so
 * making one edit never shifts the offsets of the next.
 */
#include "ByteSplice.h"

#include <algorithm>

#include "Errors.h"

namespace {

bool IsXmlWhitespace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

// A start tag read for its attributes: where each value lies, and where a new attribute would go.
struct TTagScan {
  // Only the first attribute with the name counts; a repeat of it later in the same tag is
  // skipped.
  std::optional<TByteRange> Value;  // the value of the attribute looked for
  size_t AttributesEnd = 0;         // just after the last attribute (or the element name)
};

TTagScan ScanTag(std::string_view bytes, TByteRange tag, TFileEncoding encoding, std::wstring_view name) {
  if (tag.Begin > tag.End || tag.End > bytes.size()) throw TError(L"A start tag lies outside the file");
  std::vector<size_t> offsets;
  std::wstring text = DecodeText(bytes.substr(tag.Begin, tag.End - tag.Begin), encoding, &offsets);
  auto bad = [&]() -> TError { return TError(L"The bytes at offset " + std::to_wstring(tag.Begin) + L" are not a start tag"); };
  auto at = [&](size_t i) { return tag.Begin + offsets[i]; };

  if (text.empty() || text[0] != L'<') throw bad();
  size_t i = 1;
  auto nameEnd = [&] {
    while (i < text.size() && !IsXmlWhitespace(text[i]) && text[i] != L'/' && text[i] != L'>' && text[i] != L'=') ++i;
  };
  nameEnd();
  if (i == 1) throw bad();

  TTagScan scan;
  // Starts just after the element name, so in <item/> a new attribute goes right after "item" and
  // gives <item name="v"/>.
  scan.AttributesEnd = at(i);
  for (;;) {
    while (i < text.size() && IsXmlWhitespace(text[i])) ++i;
    // Running out of text before a "/" or ">" means the tag is never closed.
    if (i == text.size()) throw bad();
    if (text[i] == L'/' || text[i] == L'>') break;
    size_t nameBegin = i;
    nameEnd();
    if (i == nameBegin) throw bad();
    std::wstring_view attribute = std::wstring_view(text).substr(nameBegin, i - nameBegin);
    while (i < text.size() && IsXmlWhitespace(text[i])) ++i;
    if (i == text.size() || text[i] != L'=') throw bad();
    ++i;
    while (i < text.size() && IsXmlWhitespace(text[i])) ++i;
    if (i == text.size() || (text[i] != L'"' && text[i] != L'\'')) throw bad();
    // The value ends at the next quote of the kind that opened it, so name='a"b' holds a"b.
    size_t close = text.find(text[i], i + 1);
    if (close == std::wstring::npos) throw bad();
    if (attribute == name && !scan.Value) scan.Value = TByteRange{at(i + 1), at(close)};
    i = close + 1;
    scan.AttributesEnd = at(i);
  }
  return scan;
}

}  // namespace

std::optional<TByteRange> FindAttributeValue(std::string_view bytes, TByteRange tag, TFileEncoding encoding,
                                             std::wstring_view name) {
  return ScanTag(bytes, tag, encoding, name).Value;
}

std::wstring EscapeAttributeValue(std::wstring_view value) {
  std::wstring escaped;
  escaped.reserve(value.size());
  for (wchar_t c : value) {
    switch (c) {
      case L'&': escaped += L"&amp;"; break;
      case L'<': escaped += L"&lt;"; break;
      case L'"': escaped += L"&quot;"; break;
      case L'\t': escaped += L"&#9;"; break;
      case L'\n': escaped += L"&#10;"; break;
      case L'\r': escaped += L"&#13;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

void TByteSplice::Replace(TByteRange range, std::string bytes) { Add(range, std::move(bytes)); }

void TByteSplice::Insert(size_t offset, std::string bytes) { Add({offset, offset}, std::move(bytes)); }

void TByteSplice::Remove(TByteRange range) { Add(range, {}); }

void TByteSplice::RemoveWithLeadingWhitespace(TByteRange range) { Remove({WhitespaceBefore(range.Begin), range.End}); }

size_t TByteSplice::WhitespaceBefore(size_t offset) const {
  // Whitespace is ASCII in every encoding here, and no byte of a longer UTF-8 sequence is ASCII; in UTF-16 a
  // blank is the unit, low byte first.
  size_t width = _encoding == TFileEncoding::Utf16Le ? 2 : 1;
  auto isBlank = [&](size_t at) {
    // A UTF-16 unit is blank only when its high byte is zero: with bytes 20 00 78 00 and offset 2,
    // the check reads bytes 0 and 1 and steps back to 0.
    if (width == 2 && _original[at + 1] != '\0') return false;
    char c = _original[at];
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
  };
  offset = std::min(offset, _original.size());
  while (offset >= width && isBlank(offset - width)) offset -= width;
  return offset;
}

void TByteSplice::SetAttribute(TByteRange tag, std::wstring_view name, std::wstring_view value) {
  TTagScan scan = ScanTag(_original, tag, _encoding, name);
  std::wstring escaped = EscapeAttributeValue(value);
  if (scan.Value)
    Replace(*scan.Value, EncodeText(escaped, _encoding));
  else
    Insert(scan.AttributesEnd, EncodeText(L" " + std::wstring(name) + L"=\"" + escaped + L"\"", _encoding));
}

void TByteSplice::Add(TByteRange range, std::string bytes) {
  if (range.Begin > range.End || range.End > _original.size()) throw TError(L"An edit lies outside the file");
  // A removal is a non-empty range with no bytes; only removals swallow the edits inside them.
  bool isRemoval = range.Begin < range.End && bytes.empty();
  // Inside a range, for an insertion: strictly inside, so that text may go right before or after a removed one.
  auto inside = [](TByteRange inner, TByteRange outer) {
    if (inner.Begin == inner.End) return inner.Begin > outer.Begin && inner.End < outer.End;
    return inner.Begin >= outer.Begin && inner.End <= outer.End;
  };
  for (auto it = _edits.begin(); it != _edits.end();) {
    TByteRange other = it->Range;
    bool otherIsRemoval = other.Begin < other.End && it->Bytes.empty();
    // Two insertions at one offset share an empty range, so they are not merged here; both are
    // kept in the order they were made.
    if (range.Begin < range.End && range == other) {
      it->Bytes = std::move(bytes);
      return;
    }
    // An edit inside an earlier removal is dropped without error, since its bytes go anyway.
    if (otherIsRemoval && inside(range, other)) return;
    if (isRemoval && inside(other, range)) {
      it = _edits.erase(it);
      continue;
    }
    bool overlaps = range.Begin < other.End && other.Begin < range.End;
    // Insertions have empty ranges, which never overlap anything, so they are checked apart: with
    // a replacement of [4, 8), an insertion at 6 raises, while one at 4 or 8 does not.
    bool insertionInside = (range.Begin == range.End && inside(range, other)) ||
                           (other.Begin == other.End && inside(other, range));
    if (overlaps || insertionInside) throw TError(L"Two edits of the file overlap");
    ++it;
  }
  _edits.push_back({range, std::move(bytes)});
}

std::string TByteSplice::Result() const {
  std::vector<const TEdit*> ordered;
  for (const auto& edit : _edits) ordered.push_back(&edit);
  // An insertion at the start of a replaced range goes before the replacement.
  std::stable_sort(ordered.begin(), ordered.end(), [](const TEdit* a, const TEdit* b) {
    return a->Range.Begin != b->Range.Begin ? a->Range.Begin < b->Range.Begin : a->Range.End < b->Range.End;
  });
  std::string result;
  size_t size = _original.size();
  // The sum also counts removed bytes, so it is an upper bound and one allocation is enough.
  for (const TEdit* edit : ordered) size += edit->Bytes.size();
  result.reserve(size);
  size_t pos = 0;
  for (const TEdit* edit : ordered) {
    // Edits never overlap, so each begins at or after pos, the end of the one before it.
    result.append(_original, pos, edit->Range.Begin - pos);
    result += edit->Bytes;
    pos = edit->Range.End;
  }
  result.append(_original, pos);
  return result;
}
