#include "Utf16Surrogates.h"

#include <cwchar>
#include <string_view>

size_t TSurrogateCheck::Scan(const char* data, size_t length, bool final) {
  size_t at = 0;
  if (_kind == TKind::Unknown) {
    while (_lead.size() < 2 && at < length) _lead += data[at++];
    if (_lead.size() < 2 && !final) return std::string_view::npos;
    Decide();
    if (_kind != TKind::Utf16Le && _kind != TKind::Utf16Be) return std::string_view::npos;
    // The first two bytes were kept back: they are the first code unit.
    _odd = true;
    _oddByte = _lead[0];
    if (Unit(_lead[1])) return 0;
  }
  if (_kind == TKind::Other) return std::string_view::npos;
  for (; at < length; ++at) {
    if (!_odd) {
      _oddByte = data[at];
      _odd = true;
    } else if (Unit(data[at])) {
      return at > 0 ? at - 1 : 0;  // where the unit that shows the fault begins
    }
  }
  if (final && _pendingHigh) {
    _badLine = _highLine;
    _badColumn = _highColumn;
    _badUnit = _highUnit;
    return 0;
  }
  return std::string_view::npos;
}

std::wstring TSurrogateCheck::Reason() const {
  wchar_t unit[8];
  swprintf(unit, 8, L"%04X", static_cast<unsigned>(_badUnit));
  return L"an unpaired UTF-16 surrogate (U+" + std::wstring(unit) + L")";
}

void TSurrogateCheck::Decide() {
  if (_lead.size() < 2) {
    _kind = TKind::Other;
    return;
  }
  auto first = static_cast<unsigned char>(_lead[0]), second = static_cast<unsigned char>(_lead[1]);
  if ((first == 0xFE && second == 0xFF) || first == 0)
    _kind = TKind::Utf16Be;
  else if ((first == 0xFF && second == 0xFE) || second == 0)
    _kind = TKind::Utf16Le;
  else
    _kind = TKind::Other;
}

// Takes the code unit whose second byte is `byte`; true when it shows an unpaired surrogate, whose position is
// then kept. Lines and columns count as expat does: CR, LF and CR LF end a line, a pair is one character.
bool TSurrogateCheck::Unit(char byte) {
  _odd = false;
  auto a = static_cast<unsigned char>(_oddByte), b = static_cast<unsigned char>(byte);
  char16_t unit = static_cast<char16_t>(_kind == TKind::Utf16Be ? (a << 8 | b) : (b << 8 | a));
  bool low = unit >= 0xDC00 && unit <= 0xDFFF;
  if (_pendingHigh) {
    _pendingHigh = false;
    if (!low) {
      _badLine = _highLine;
      _badColumn = _highColumn;
      _badUnit = _highUnit;
      return true;
    }
    return false;  // the pair was counted as one character at its high surrogate
  }
  if (low) {
    _badLine = _line;
    _badColumn = _column + 1;
    _badUnit = unit;
    return true;
  }
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    _pendingHigh = true;
    _highLine = _line;
    _highColumn = _column + 1;
    _highUnit = unit;
    ++_column;
  } else if (unit == u'\n') {
    if (!_afterCr) ++_line;
    _column = 0;
  } else if (unit == u'\r') {
    ++_line;
    _column = 0;
  } else if (!(unit == 0xFEFF && _firstUnit)) {
    ++_column;
  }
  _afterCr = unit == u'\r';
  _firstUnit = false;
  return false;
}
