#include "migration/XmlStreamReader.h"

#include <windows.h>

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <exception>

#include "Errors.h"
#include "Handles.h"
#include "TextEncoding.h"
#include "Utf16Surrogates.h"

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

TXmlParseResult SurrogateFault(const TSurrogateCheck& surrogates) {
  TXmlParseResult result;
  result.ok = false;
  result.reason = surrogates.Reason();
  result.line = surrogates.Line();
  result.column = surrogates.Column();
  return result;
}

}  // namespace

// One parse: the expat parser, the handler, the text node being gathered and what stopped the parse. While it
// lives, the reader's `current` points to it, for the position of the event being reported.
class TStreamSession {
public:
  // `parser`: the reader's, made on its first parse and reset for each later one, which keeps its buffer.
  TStreamSession(TSaxHandler& handler, TStreamSession*& current, void*& parser)
      : _handler(handler), _current(current), _parser(Prepared(parser)) {
    _current = this;
    XML_SetUserData(_parser, this);
    XML_SetElementHandler(_parser, &TStreamSession::OnStart, &TStreamSession::OnEnd);
    ListenForText();
    XML_SetCommentHandler(_parser, &TStreamSession::OnComment);
    XML_SetProcessingInstructionHandler(_parser, &TStreamSession::OnProcessingInstruction);
    XML_SetStartDoctypeDeclHandler(_parser, &TStreamSession::OnDoctype);
  }
  ~TStreamSession() { _current = nullptr; }
  TStreamSession(const TStreamSession&) = delete;
  TStreamSession& operator=(const TStreamSession&) = delete;

  XML_Parser Parser() const { return _parser; }

  // Hands a block to the parser; false when the parse has ended with a fault. A handler's exception is raised
  // again here.
  bool Feed(const char* data, int length, bool final) {
    enum XML_Status status = XML_Parse(_parser, data, length, final);
    return Check(status);
  }
  // The same for a block written into the parser's own buffer (XML_GetBuffer).
  bool FeedBuffer(int length, bool final) { return Check(XML_ParseBuffer(_parser, length, final)); }

  // Start tags that open the elements a piece begins inside: parsed, their names kept, the handler told nothing.
  bool FeedPrefix(std::string_view prefix) {
    _inPrefix = true;
    bool fed = Feed(prefix.data(), static_cast<int>(prefix.size()), false);
    _inPrefix = false;
    ListenForText();
    return fed;
  }
  // From now on the events at or past byte `boundary` of the file (`bias` turns the parser's byte index into the
  // file's) are not the handler's: the first must be a start tag right there.
  void WatchBoundary(uint64_t boundary, int64_t bias) {
    _boundary = boundary;
    _bias = bias;
    _watching = true;
    // The tag is read whole at once: a parse deferred in wait for more input would not reach it.
    XML_SetReparseDeferralEnabled(_parser, XML_FALSE);
  }
  bool BoundaryReached() const { return _boundaryReached; }

  bool OpenElements(std::vector<std::string>& names) const {
    if (_depth > TSaxReader::kKeptDepth) return false;
    names.assign(_names, _names + _depth);
    return true;
  }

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
    if (_watching)
      result.reason = L"the piece does not end before a start tag";
    else if (code == XML_ERROR_NO_ELEMENTS && _sawRoot)
      result.reason = L"the document ends inside an element";
    else
      result.reason = Utf8ToWide(XML_ErrorString(code));
    result.line = XML_GetCurrentLineNumber(_parser);
    result.column = XML_GetCurrentColumnNumber(_parser) + 1;
    return result;
  }

private:
  static XML_Parser Prepared(void*& parser) {
    if (parser) {
      if (!XML_ParserReset(static_cast<XML_Parser>(parser), nullptr))
        throw TError(L"The XML parser cannot be reset");
    } else {
      parser = XML_ParserCreate(nullptr);
      if (!parser) throw TError(L"The XML parser cannot be created: out of memory");
    }
    return static_cast<XML_Parser>(parser);
  }

  bool Check(enum XML_Status status) {
    if (_error) std::rethrow_exception(_error);
    if (_boundaryReached) return true;
    return status != XML_STATUS_ERROR && _refusal.empty() && !_watching;
  }

  static TStreamSession& Of(void* data) { return *static_cast<TStreamSession*>(data); }

  // Runs a handler call; an exception stops the parser and is kept to be raised once expat has returned, since
  // it must not pass through expat's frames.
  template <typename F>
  void Guarded(F&& call) {
    if (_error || !_refusal.empty() || _boundaryReached) return;  // expat may still report a little after a stop
    try {
      call();
    } catch (...) {
      _error = std::current_exception();
      XML_StopParser(_parser, XML_FALSE);
    }
  }

  // While the tail past a piece's end is read: true when the event lies before the boundary and is the
  // handler's. The start tag at the boundary ends the parse there; anything else past it ends it unreached.
  bool BeforeBoundary(bool start) {
    if (!_watching) return true;
    uint64_t at = static_cast<uint64_t>(static_cast<int64_t>(XML_GetCurrentByteIndex(_parser)) + _bias);
    if (at < _boundary) return true;
    if (start && at == _boundary) {
      _handler.SAXBoundary();
      _boundaryReached = true;
    }
    XML_StopParser(_parser, XML_FALSE);
    return false;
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
    TStreamSession& self = Of(data);
    self.Guarded([&] {
      if (!self.BeforeBoundary(true)) return;
      // Names are kept only as deep as a boundary may lie: most elements of a dump are deeper.
      if (++self._depth <= TSaxReader::kKeptDepth) self._names[self._depth - 1].assign(name);
      self._sawRoot = true;
      if (self._inPrefix) return;
      self.EndText();
      TXmlAttributes list(attributes);
      self._handler.SAXStartElement(name, list);
      self.ListenForText();
    });
  }
  static void XMLCALL OnEnd(void* data, const XML_Char* name) {
    TStreamSession& self = Of(data);
    self.Guarded([&] {
      if (!self.BeforeBoundary(false)) return;
      self.EndText();
      self._handler.SAXEndElement(name);
      --self._depth;
      self.ListenForText();
    });
  }
  // Text the handler does not want after an element's tag (most of a dump: the white space between elements, the
  // tables it skips) is not even reported by expat: the character handler is set only while text is wanted.
  void ListenForText() {
    bool wanted = _handler.SAXWantsCharacters();
    if (wanted == _listening) return;
    _listening = wanted;
    XML_SetCharacterDataHandler(_parser, wanted ? &TStreamSession::OnCharacters : nullptr);
  }
  static void XMLCALL OnCharacters(void* data, const XML_Char* text, int length) {
    TStreamSession& self = Of(data);
    self.Guarded([&] {
      if (!self.BeforeBoundary(false)) return;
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
    TStreamSession& self = Of(data);
    self.Guarded([&] {
      if (self.BeforeBoundary(false)) self.EndText();
    });
  }
  static void XMLCALL OnProcessingInstruction(void* data, const XML_Char*, const XML_Char*) {
    TStreamSession& self = Of(data);
    self.Guarded([&] {
      if (self.BeforeBoundary(false)) self.EndText();
    });
  }
  static void XMLCALL OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    TStreamSession& self = Of(data);
    if (self._error || !self._refusal.empty()) return;
    self._refusal = L"a document type declaration is not accepted";
    self._refusalLine = XML_GetCurrentLineNumber(self._parser);
    self._refusalColumn = XML_GetCurrentColumnNumber(self._parser) + 1;
    XML_StopParser(self._parser, XML_FALSE);
  }

  TSaxHandler& _handler;
  TStreamSession*& _current;
  XML_Parser _parser;
  std::string _text;
  std::string _lines;
  std::string* _sink = nullptr;  // the handler's string that the text node being read goes to
  size_t _sinkStart = 0;
  bool _inText = false;
  bool _gathering = false;
  bool _listening = false;  // the character handler is set
  bool _sawRoot = false;
  bool _inPrefix = false;
  size_t _depth = 0;  // elements open
  std::string _names[TSaxReader::kKeptDepth];  // the names of the outermost ones
  bool _watching = false;
  bool _boundaryReached = false;
  uint64_t _boundary = 0;
  int64_t _bias = 0;
  std::exception_ptr _error;
  std::wstring _refusal;
  uint64_t _refusalLine = 0;
  uint64_t _refusalColumn = 0;
};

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
  TStreamSession session(handler, _session, _expat);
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
      return SurrogateFault(surrogates);
    }
    if (!session.FeedBuffer(static_cast<int>(got), final)) return session.Fault();
    if (OnProgress) OnProgress(_bytesRead);
    if (final) return {};
  }
}

TXmlParseResult TSaxReader::ParseBytes(std::string_view bytes, TSaxHandler& handler) {
  _bytesRead = 0;
  TStreamSession session(handler, _session, _expat);
  TSurrogateCheck surrogates;
  do {
    int length = static_cast<int>(std::min<size_t>(bytes.size(), kBlockSize));
    _bytesRead += static_cast<uint64_t>(length);
    bool final = static_cast<size_t>(length) == bytes.size();
    size_t unpaired = surrogates.Scan(bytes.data(), static_cast<size_t>(length), final);
    if (unpaired != std::string_view::npos) {
      if (unpaired > 0 && !session.Feed(bytes.data(), static_cast<int>(unpaired), false)) return session.Fault();
      return SurrogateFault(surrogates);
    }
    if (!session.Feed(bytes.data(), length, final)) return session.Fault();
    bytes.remove_prefix(static_cast<size_t>(length));
  } while (!bytes.empty());
  return {};
}

TXmlParseResult TSaxReader::ParsePiece(const std::wstring& fileName, const TXmlPiece& piece, TSaxHandler& handler) {
  _bytesRead = 0;
  if (!_pieceFile || fileName != _pieceFileName) {
    _pieceFile.reset(CreateFileW(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!_pieceFile) ThrowLastError(L"CreateFileW", fileName);
    _pieceFileName = fileName;
  }
  HANDLE file = _pieceFile.get();
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(piece.begin);
  if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) ThrowLastError(L"SetFilePointerEx", fileName);
  TStreamSession session(handler, _session, _expat);
  if (!piece.prefix.empty() && !session.FeedPrefix(piece.prefix)) return session.Fault();
  // Reads `count` bytes of the file straight into the parser's buffer and parses them.
  auto feed = [&](uint64_t count, bool final) {
    do {
      DWORD want = static_cast<DWORD>(std::min<uint64_t>(count, kBlockSize));
      void* buffer = XML_GetBuffer(session.Parser(), static_cast<int>(want));
      if (!buffer) throw TError(L"The XML parser is out of memory reading " + fileName);
      DWORD got = 0;
      if (!ReadFile(file, buffer, want, &got, nullptr)) ThrowLastError(L"ReadFile", fileName);
      if (got != want) throw TError(L"The file " + fileName + L" became shorter while it was read");
      _bytesRead += got;
      count -= got;
      if (!session.FeedBuffer(static_cast<int>(got), final && count == 0)) return false;
    } while (count > 0);
    return true;
  };
  if (piece.last) return feed(piece.end - piece.begin, true) ? TXmlParseResult{} : session.Fault();
  if (!feed(piece.end - piece.begin, false)) return session.Fault();
  session.WatchBoundary(piece.end, static_cast<int64_t>(piece.begin) - static_cast<int64_t>(piece.prefix.size()));
  feed(piece.tagEnd - piece.end, false);
  return session.BoundaryReached() ? TXmlParseResult{} : session.Fault();
}

TSaxReader::TSaxReader() = default;

TSaxReader::~TSaxReader() {
  if (_expat) XML_ParserFree(static_cast<XML_Parser>(_expat));
}

uint64_t TSaxReader::CurrentLine() const {
  return _session ? XML_GetCurrentLineNumber(_session->Parser()) : 0;
}

uint64_t TSaxReader::CurrentColumn() const {
  return _session ? XML_GetCurrentColumnNumber(_session->Parser()) + 1 : 0;
}

bool TSaxReader::OpenElements(std::vector<std::string>& names) const {
  return _session && _session->OpenElements(names);
}
