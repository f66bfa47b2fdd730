#include "LineCollector.h"

namespace {

size_t Utf8SequenceLength(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// How many bytes at the end of a UTF-8 piece belong to a sequence that continues in the next piece.
size_t Utf8CutTail(const std::string& bytes) {
  size_t n = bytes.size();
  for (size_t back = 1; back <= 4 && back <= n; ++back) {
    auto c = static_cast<unsigned char>(bytes[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // continuation byte: look further back for the lead
    return c >= 0xC0 && Utf8SequenceLength(c) > back ? back : 0;
  }
  return 0;
}

// 1 when the piece ends with the lead byte of a double-byte character of the ANSI code page.
size_t AnsiCutTail(const std::string& bytes) {
  static const bool doubleByte = [] {
    CPINFO info{};
    return GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1;
  }();
  if (!doubleByte) return 0;
  size_t i = 0;
  while (i < bytes.size()) i += IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(bytes[i])) ? 2 : 1;
  return i > bytes.size() ? 1 : 0;
}

void AppendDecoded(std::wstring& out, const char* bytes, size_t size, UINT codePage) {
  while (size > 0) {
    int take = static_cast<int>(size < (1u << 28) ? size : (1u << 28));
    int n = MultiByteToWideChar(codePage, 0, bytes, take, nullptr, 0);
    size_t old = out.size();
    out.resize(old + static_cast<size_t>(n));
    if (n) MultiByteToWideChar(codePage, 0, bytes, take, out.data() + old, n);
    bytes += take;
    size -= static_cast<size_t>(take);
  }
}

}  // namespace

void TLineCollector::Feed(const char* data, size_t size) {
  _pending.append(data, size);
  DecodeReady(false);
}

std::vector<std::wstring> TLineCollector::Finish() {
  DecodeReady(true);
  if (!_line.empty()) _lines.push_back(std::move(_line));
  std::vector<std::wstring> lines = std::move(_lines);
  *this = TLineCollector();
  return lines;
}

void TLineCollector::DecodeReady(bool final) {
  if (_encoding == TEncoding::Unknown) {
    // A byte-order mark decides the encoding; wait until the first bytes can no longer begin one.
    auto startsWith = [&](std::string_view mark) { return std::string_view(_pending).substr(0, mark.size()) == mark; };
    auto couldBegin = [&](std::string_view mark) { return _pending.size() < mark.size() && mark.starts_with(_pending); };
    if (startsWith("\xEF\xBB\xBF")) {
      _encoding = TEncoding::Utf8;
      _pending.erase(0, 3);
    } else if (startsWith("\xFF\xFE")) {
      _encoding = TEncoding::Utf16Le;
      _pending.erase(0, 2);
    } else if (startsWith("\xFE\xFF")) {
      _encoding = TEncoding::Utf16Be;
      _pending.erase(0, 2);
    } else if (!final && (couldBegin("\xEF\xBB\xBF") || couldBegin("\xFF\xFE") || couldBegin("\xFE\xFF"))) {
      return;
    } else {
      _encoding = TEncoding::Ansi;
    }
  }

  std::wstring text;
  size_t keep = 0;
  switch (_encoding) {
    case TEncoding::Utf16Le:
    case TEncoding::Utf16Be: {
      keep = _pending.size() % 2;  // an odd last byte waits for its partner (and is dropped at the end)
      size_t units = _pending.size() / 2;
      text.resize(units);
      bool big = _encoding == TEncoding::Utf16Be;
      for (size_t i = 0; i < units; ++i) {
        auto a = static_cast<unsigned char>(_pending[2 * i]), b = static_cast<unsigned char>(_pending[2 * i + 1]);
        text[i] = static_cast<wchar_t>(big ? (a << 8 | b) : (b << 8 | a));
      }
      break;
    }
    case TEncoding::Utf8:
      keep = final ? 0 : Utf8CutTail(_pending);
      AppendDecoded(text, _pending.data(), _pending.size() - keep, CP_UTF8);
      break;
    default:
      keep = final ? 0 : AnsiCutTail(_pending);
      AppendDecoded(text, _pending.data(), _pending.size() - keep, CP_ACP);
      break;
  }
  _pending.erase(0, _pending.size() - keep);
  if (final) _pending.clear();
  AddText(text.data(), text.size());
}

void TLineCollector::AddText(const wchar_t* text, size_t size) {
  if (size == 0) return;
  size_t i = 0;
  if (_afterCr && text[0] == L'\n') i = 1;  // the LF of a CR LF cut between two pieces
  _afterCr = false;
  while (i < size) {
    size_t start = i;
    while (i < size && text[i] != L'\r' && text[i] != L'\n') ++i;
    _line.append(text + start, i - start);
    if (i == size) break;
    // A copy of exactly the line's length, so kept lines hold no spare capacity.
    _lines.emplace_back(_line.data(), _line.size());
    _line.clear();
    if (text[i] == L'\r') {
      if (i + 1 == size) {
        _afterCr = true;
        ++i;
        break;
      }
      if (text[i + 1] == L'\n') ++i;
    }
    ++i;
  }
}
