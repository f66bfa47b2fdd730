#include "migration/XmlStreamReader.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "Errors.h"
#include "ExpatSession.h"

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

TXmlParseResult ResultOf(const TXmlFault& fault) {
  TXmlParseResult result;
  result.ok = false;
  result.reason = fault.reason;
  result.line = fault.line;
  result.column = fault.column;
  return result;
}

}  // namespace

// One parse of the stream: the expat session, the handler, the text node being gathered, the names of the
// outermost open elements, and the boundary a piece ends at. While it lives, the reader's `current` points to it,
// for the position of the event being reported.
class TStreamSession {
public:
  TStreamSession(TSaxHandler& handler, TStreamSession*& current, TExpatParser& parser)
      : _handler(handler), _current(current), _expat(parser, this) {
    _current = this;
    XML_Parser expat = _expat.Parser();
    XML_SetElementHandler(expat, &TStreamSession::OnStart, &TStreamSession::OnEnd);
    ListenForText();
    XML_SetCommentHandler(expat, &TStreamSession::OnComment);
    XML_SetProcessingInstructionHandler(expat, &TStreamSession::OnProcessingInstruction);
  }
  ~TStreamSession() { _current = nullptr; }
  TStreamSession(const TStreamSession&) = delete;
  TStreamSession& operator=(const TStreamSession&) = delete;

  TExpatSession& Expat() { return _expat; }
  const TExpatSession& Expat() const { return _expat; }

  // Start tags that open the elements a piece begins inside: parsed, their names kept, the handler told nothing.
  bool FeedPrefix(std::string_view prefix) {
    _inPrefix = true;
    bool fed = _expat.Feed(prefix.data(), prefix.size(), false);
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
    XML_SetReparseDeferralEnabled(_expat.Parser(), XML_FALSE);
  }

  bool OpenElements(std::vector<std::string>& names) const {
    if (_depth > TSaxReader::kKeptDepth) return false;
    names.assign(_names, _names + _depth);
    return true;
  }

private:
  static TStreamSession& Of(void* data) { return *static_cast<TStreamSession*>(TExpatSession::Of(data).Owner()); }

  // While the tail past a piece's end is read: true when the event lies before the boundary and is the
  // handler's. The start tag at the boundary finishes the parse there; anything else past it is a fault.
  bool BeforeBoundary(bool start) {
    if (!_watching) return true;
    uint64_t at = static_cast<uint64_t>(static_cast<int64_t>(XML_GetCurrentByteIndex(_expat.Parser())) + _bias);
    if (at < _boundary) return true;
    if (start && at == _boundary) {
      _handler.SAXBoundary();
      _expat.Finish();
    } else {
      _expat.Refuse(L"the piece does not end before a start tag");
    }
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
    self._expat.Guarded([&] {
      if (!self.BeforeBoundary(true)) return;
      // Names are kept only as deep as a boundary may lie: most elements of a dump are deeper.
      if (++self._depth <= TSaxReader::kKeptDepth) self._names[self._depth - 1].assign(name);
      self._expat.ElementStarted();
      if (self._inPrefix) return;
      self.EndText();
      TXmlAttributes list(attributes);
      self._handler.SAXStartElement(name, list);
      self.ListenForText();
    });
  }
  static void XMLCALL OnEnd(void* data, const XML_Char* name) {
    TStreamSession& self = Of(data);
    self._expat.Guarded([&] {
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
    XML_SetCharacterDataHandler(_expat.Parser(), wanted ? &TStreamSession::OnCharacters : nullptr);
  }
  static void XMLCALL OnCharacters(void* data, const XML_Char* text, int length) {
    TStreamSession& self = Of(data);
    self._expat.Guarded([&] {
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
    self._expat.Guarded([&] {
      if (self.BeforeBoundary(false)) self.EndText();
    });
  }
  static void XMLCALL OnProcessingInstruction(void* data, const XML_Char*, const XML_Char*) {
    TStreamSession& self = Of(data);
    self._expat.Guarded([&] {
      if (self.BeforeBoundary(false)) self.EndText();
    });
  }

  TSaxHandler& _handler;
  TStreamSession*& _current;
  TExpatSession _expat;
  std::string _text;
  std::string _lines;
  std::string* _sink = nullptr;  // the handler's string that the text node being read goes to
  size_t _sinkStart = 0;
  bool _inText = false;
  bool _gathering = false;
  bool _listening = false;  // the character handler is set
  bool _inPrefix = false;
  size_t _depth = 0;  // elements open
  std::string _names[TSaxReader::kKeptDepth];  // the names of the outermost ones
  bool _watching = false;
  uint64_t _boundary = 0;
  int64_t _bias = 0;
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

TSaxReader::TSaxReader() : _parser(std::make_unique<TExpatParser>()) {}

TSaxReader::~TSaxReader() = default;

TXmlParseResult TSaxReader::ParseFile(const std::wstring& fileName, TSaxHandler& handler) {
  _bytesRead = 0;
  TUniqueFile file(CreateFileW(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) ThrowLastError(L"CreateFileW", fileName);
  TStreamSession session(handler, _session, *_parser);
  TExpatSession& expat = session.Expat();
  for (;;) {
    // The block is read straight into the parser's buffer.
    void* buffer = expat.Buffer(kBlockSize);
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, kBlockSize, &got, nullptr)) ThrowLastError(L"ReadFile", fileName);
    _bytesRead += got;
    bool final = got == 0;
    if (!expat.FeedBuffer(static_cast<int>(got), final)) return ResultOf(expat.Fault());
    if (OnProgress) OnProgress(_bytesRead);
    if (final) return {};
  }
}

TXmlParseResult TSaxReader::ParseBytes(std::string_view bytes, TSaxHandler& handler) {
  _bytesRead = 0;
  TStreamSession session(handler, _session, *_parser);
  TExpatSession& expat = session.Expat();
  do {
    size_t length = std::min<size_t>(bytes.size(), kBlockSize);
    _bytesRead += length;
    if (!expat.Feed(bytes.data(), length, length == bytes.size())) return ResultOf(expat.Fault());
    bytes.remove_prefix(length);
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
  TStreamSession session(handler, _session, *_parser);
  TExpatSession& expat = session.Expat();
  if (!piece.prefix.empty() && !session.FeedPrefix(piece.prefix)) return ResultOf(expat.Fault());
  // Reads `count` bytes of the file straight into the parser's buffer and parses them.
  auto feed = [&](uint64_t count, bool final) {
    do {
      DWORD want = static_cast<DWORD>(std::min<uint64_t>(count, kBlockSize));
      void* buffer = expat.Buffer(static_cast<int>(want));
      DWORD got = 0;
      if (!ReadFile(file, buffer, want, &got, nullptr)) ThrowLastError(L"ReadFile", fileName);
      if (got != want) throw TError(L"The file " + fileName + L" became shorter while it was read");
      _bytesRead += got;
      count -= got;
      if (!expat.FeedBuffer(static_cast<int>(got), final && count == 0)) return false;
    } while (count > 0);
    return true;
  };
  if (piece.last) return feed(piece.end - piece.begin, true) ? TXmlParseResult{} : ResultOf(expat.Fault());
  if (!feed(piece.end - piece.begin, false)) return ResultOf(expat.Fault());
  session.WatchBoundary(piece.end, static_cast<int64_t>(piece.begin) - static_cast<int64_t>(piece.prefix.size()));
  if (!feed(piece.tagEnd - piece.end, false)) return ResultOf(expat.Fault());
  if (expat.Finished()) return {};
  TXmlParseResult missed;
  missed.ok = false;
  missed.reason = L"the piece does not end before a start tag";
  return missed;
}

uint64_t TSaxReader::CurrentLine() const { return _session ? _session->Expat().Line() : 0; }

uint64_t TSaxReader::CurrentColumn() const { return _session ? _session->Expat().Column() : 0; }

bool TSaxReader::OpenElements(std::vector<std::string>& names) const {
  return _session && _session->OpenElements(names);
}
