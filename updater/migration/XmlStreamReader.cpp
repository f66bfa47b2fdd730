#include "migration/XmlStreamReader.h"

#include <windows.h>

#include <expat.h>

#include <algorithm>
#include <cwchar>
#include <cstring>
#include <exception>

#include "Errors.h"
#include "Handles.h"
#include "TextEncoding.h"

namespace {

constexpr int kBlockSize = 1 << 20;

// Appends text with every line break (CR, LF or CR LF) written as CR LF. expat gives a line break of the document
// as LF, and a character reference &#13; as CR.
void AppendWithCrLf(std::string& out, std::string_view text) {
  while (!text.empty()) {
    size_t at = 0;
    while (at < text.size() && text[at] != '\r' && text[at] != '\n') ++at;
    out.append(text.data(), at);
    if (at == text.size()) return;
    out += "\r\n";
    at += (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ? 2 : 1;
    text.remove_prefix(at);
  }
}

bool HasLineBreak(const std::string& text) {
  return std::memchr(text.data(), '\n', text.size()) || std::memchr(text.data(), '\r', text.size());
}

// Finds the first unpaired surrogate of a UTF-16 document, which expat does not: it takes a high surrogate and
// whatever code unit follows for one character. The document is seen in blocks of any size, as the parser gets
// it; it is UTF-16 when expat would read it so (a byte-order mark, or a zero byte among the first two), big-endian
// when its first byte is FE or zero. Anything else passes untouched.
class TSurrogateCheck {
public:
  // Where in `data` the first unpaired surrogate begins (its offset, or 0 when it is a high surrogate at the end
  // of an earlier block), or npos when there is none so far. `final` marks the document's last block.
  size_t Scan(const char* data, size_t length, bool final) {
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

  TXmlParseResult Fault() const {
    TXmlParseResult result;
    result.ok = false;
    wchar_t unit[8];
    swprintf(unit, 8, L"%04X", static_cast<unsigned>(_badUnit));
    result.reason = L"an unpaired UTF-16 surrogate (U+" + std::wstring(unit) + L")";
    result.line = _badLine;
    result.column = _badColumn;
    return result;
  }

private:
  enum class TKind { Unknown, Other, Utf16Le, Utf16Be };

  void Decide() {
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
  bool Unit(char byte) {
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

  TKind _kind = TKind::Unknown;
  std::string _lead;  // the first two bytes, which decide the kind
  bool _odd = false;  // the first byte of a code unit is in _oddByte
  char _oddByte = 0;
  bool _firstUnit = true;
  bool _afterCr = false;
  bool _pendingHigh = false;
  uint64_t _line = 1;
  uint64_t _column = 0;  // characters since the line's start
  uint64_t _highLine = 0, _highColumn = 0;
  char16_t _highUnit = 0;
  uint64_t _badLine = 0, _badColumn = 0;
  char16_t _badUnit = 0;
};

// One parse: the expat parser, the handler, the text node being gathered and what stopped the parse. While it
// lives, `current` (the reader's) holds the parser, for the position of the event being reported.
class TExpatSession {
public:
  TExpatSession(TSaxHandler& handler, void*& current)
      : _handler(handler), _current(current), _parser(XML_ParserCreate(nullptr)) {
    if (!_parser) throw TError(L"The XML parser cannot be created: out of memory");
    _current = _parser;
    XML_SetUserData(_parser, this);
    XML_SetElementHandler(_parser, &TExpatSession::OnStart, &TExpatSession::OnEnd);
    ListenForText();
    XML_SetCommentHandler(_parser, &TExpatSession::OnComment);
    XML_SetProcessingInstructionHandler(_parser, &TExpatSession::OnProcessingInstruction);
    XML_SetStartDoctypeDeclHandler(_parser, &TExpatSession::OnDoctype);
  }
  ~TExpatSession() {
    _current = nullptr;
    XML_ParserFree(_parser);
  }
  TExpatSession(const TExpatSession&) = delete;
  TExpatSession& operator=(const TExpatSession&) = delete;

  XML_Parser Parser() const { return _parser; }

  // Hands a block to the parser; false when the parse has ended with a fault. A handler's exception is raised
  // again here.
  bool Feed(const char* data, int length, bool final) {
    enum XML_Status status = XML_Parse(_parser, data, length, final);
    return Check(status);
  }
  // The same for a block written into the parser's own buffer (XML_GetBuffer).
  bool FeedBuffer(int length, bool final) { return Check(XML_ParseBuffer(_parser, length, final)); }

  TXmlParseResult Fault() const {
    TXmlParseResult result;
    result.ok = false;
    if (!_refusal.empty()) {
      result.reason = _refusal;
      result.line = _refusalLine;
      result.column = _refusalColumn;
      return result;
    }
    enum XML_Error code = XML_GetErrorCode(_parser);
    if (code == XML_ERROR_NO_ELEMENTS && _sawRoot)
      result.reason = L"the document ends inside an element";
    else
      result.reason = Utf8ToWide(XML_ErrorString(code));
    result.line = XML_GetCurrentLineNumber(_parser);
    result.column = XML_GetCurrentColumnNumber(_parser) + 1;
    return result;
  }

private:
  bool Check(enum XML_Status status) {
    if (_error) std::rethrow_exception(_error);
    return status != XML_STATUS_ERROR && _refusal.empty();
  }

  static TExpatSession& Of(void* data) { return *static_cast<TExpatSession*>(data); }

  // Runs a handler call; an exception stops the parser and is kept to be raised once expat has returned, since
  // it must not pass through expat's frames.
  template <typename F>
  void Guarded(F&& call) {
    if (_error || !_refusal.empty()) return;  // expat may still report a little after being stopped
    try {
      call();
    } catch (...) {
      _error = std::current_exception();
      XML_StopParser(_parser, XML_FALSE);
    }
  }

  void EndText() {
    if (!_inText) return;
    _inText = false;
    if (!_gathering) return;
    if (_sink) {
      std::string_view text(*_sink);
      text.remove_prefix(_sinkStart);
      _sink = nullptr;
      _handler.SAXCharacters(text);
    } else if (!HasLineBreak(_text)) {
      _handler.SAXCharacters(_text);
    } else {
      _lines.clear();
      AppendWithCrLf(_lines, _text);
      _handler.SAXCharacters(_lines);
    }
  }

  static void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    TExpatSession& self = Of(data);
    self.Guarded([&] {
      self.EndText();
      self._sawRoot = true;
      TXmlAttributes list(attributes);
      self._handler.SAXStartElement(name, list);
      self.ListenForText();
    });
  }
  static void XMLCALL OnEnd(void* data, const XML_Char* name) {
    TExpatSession& self = Of(data);
    self.Guarded([&] {
      self.EndText();
      self._handler.SAXEndElement(name);
      self.ListenForText();
    });
  }
  // Text the handler does not want after an element's tag (most of a dump: the white space between elements, the
  // tables it skips) is not even reported by expat: the character handler is set only while text is wanted.
  void ListenForText() {
    bool wanted = _handler.SAXWantsCharacters();
    if (wanted == _listening) return;
    _listening = wanted;
    XML_SetCharacterDataHandler(_parser, wanted ? &TExpatSession::OnCharacters : nullptr);
  }
  static void XMLCALL OnCharacters(void* data, const XML_Char* text, int length) {
    TExpatSession& self = Of(data);
    self.Guarded([&] {
      if (!self._inText) {
        self._inText = true;
        self._gathering = self._handler.SAXWantsCharacters();
        self._sink = self._gathering ? self._handler.SAXTextSink() : nullptr;
        if (self._sink) self._sinkStart = self._sink->size();
        self._text.clear();
      }
      if (self._gathering) (self._sink ? *self._sink : self._text).append(text, static_cast<size_t>(length));
    });
  }
  static void XMLCALL OnComment(void* data, const XML_Char*) {
    TExpatSession& self = Of(data);
    self.Guarded([&] { self.EndText(); });
  }
  static void XMLCALL OnProcessingInstruction(void* data, const XML_Char*, const XML_Char*) {
    TExpatSession& self = Of(data);
    self.Guarded([&] { self.EndText(); });
  }
  static void XMLCALL OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    TExpatSession& self = Of(data);
    if (self._error || !self._refusal.empty()) return;
    self._refusal = L"a document type declaration is not accepted";
    self._refusalLine = XML_GetCurrentLineNumber(self._parser);
    self._refusalColumn = XML_GetCurrentColumnNumber(self._parser) + 1;
    XML_StopParser(self._parser, XML_FALSE);
  }

  TSaxHandler& _handler;
  void*& _current;
  XML_Parser _parser;
  std::string _text;
  std::string _lines;
  std::string* _sink = nullptr;  // the handler's string that the text node being read goes to
  size_t _sinkStart = 0;
  bool _inText = false;
  bool _gathering = false;
  bool _listening = false;  // the character handler is set
  bool _sawRoot = false;
  std::exception_ptr _error;
  std::wstring _refusal;
  uint64_t _refusalLine = 0;
  uint64_t _refusalColumn = 0;
};

}  // namespace

const char* TXmlAttributes::Find(std::string_view qualifiedName) const {
  for (const char** pair = _pairs; pair && *pair; pair += 2) {
    if (qualifiedName == pair[0]) return pair[1];
  }
  return nullptr;
}

std::string_view TXmlAttributes::View(std::string_view qualifiedName) const {
  const char* value = Find(qualifiedName);
  return value ? std::string_view(value) : std::string_view();
}

TXmlParseResult TSaxReader::ParseFile(const std::wstring& fileName, TSaxHandler& handler) {
  _bytesRead = 0;
  TUniqueFile file(CreateFileW(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) ThrowLastError(L"CreateFileW", fileName);
  TExpatSession session(handler, _parser);
  TSurrogateCheck surrogates;
  for (;;) {
    // The block is read straight into the parser's buffer.
    void* buffer = XML_GetBuffer(session.Parser(), kBlockSize);
    if (!buffer) throw TError(L"The XML parser is out of memory reading " + fileName);
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, kBlockSize, &got, nullptr)) ThrowLastError(L"ReadFile", fileName);
    _bytesRead += got;
    bool final = got == 0;
    size_t unpaired = surrogates.Scan(static_cast<const char*>(buffer), got, final);
    if (unpaired != std::string_view::npos) {
      // What comes before it is parsed first, so a fault there is the one reported.
      if (unpaired > 0 && !session.FeedBuffer(static_cast<int>(unpaired), false)) return session.Fault();
      return surrogates.Fault();
    }
    if (!session.FeedBuffer(static_cast<int>(got), final)) return session.Fault();
    if (OnProgress) OnProgress(_bytesRead);
    if (final) return {};
  }
}

TXmlParseResult TSaxReader::ParseBytes(std::string_view bytes, TSaxHandler& handler) {
  _bytesRead = 0;
  TExpatSession session(handler, _parser);
  TSurrogateCheck surrogates;
  do {
    int length = static_cast<int>(std::min<size_t>(bytes.size(), kBlockSize));
    _bytesRead += static_cast<uint64_t>(length);
    bool final = static_cast<size_t>(length) == bytes.size();
    size_t unpaired = surrogates.Scan(bytes.data(), static_cast<size_t>(length), final);
    if (unpaired != std::string_view::npos) {
      if (unpaired > 0 && !session.Feed(bytes.data(), static_cast<int>(unpaired), false)) return session.Fault();
      return surrogates.Fault();
    }
    if (!session.Feed(bytes.data(), length, final)) return session.Fault();
    bytes.remove_prefix(static_cast<size_t>(length));
  } while (!bytes.empty());
  return {};
}

uint64_t TSaxReader::CurrentLine() const {
  return _parser ? XML_GetCurrentLineNumber(static_cast<XML_Parser>(_parser)) : 0;
}

uint64_t TSaxReader::CurrentColumn() const {
  return _parser ? XML_GetCurrentColumnNumber(static_cast<XML_Parser>(_parser)) + 1 : 0;
}
