/*
 * Runs one expat parse per session over a reused parser. TExpatParser makes or resets the parser,
 * and the session installs itself as user data and refuses any doctype. Feed and FeedBuffer pass
 * bytes through the surrogate check into expat. A handler's exception, a refusal or Finish each
 * set a flag and stop the parser, and Parsed turns expat's status and those flags into one result.
 */
#include "ExpatSession.h"

#include "Errors.h"
#include "TextEncoding.h"

TExpatParser::~TExpatParser() {
  if (_parser) XML_ParserFree(_parser);
}

XML_Parser TExpatParser::Fresh() {
  if (_parser) {
    // A reset with a null encoding keeps the parser's buffer but clears its handlers, so each new
    // session installs its handlers again.
    if (!XML_ParserReset(_parser, nullptr)) throw TError(L"The XML parser cannot be reset");
  } else {
    _parser = XML_ParserCreate(nullptr);
    if (!_parser) throw TError(L"The XML parser cannot be created: out of memory");
  }
  return _parser;
}

TExpatSession::TExpatSession(TExpatParser& parser, void* owner) : _parser(parser.Fresh()), _owner(owner) {
  XML_SetUserData(_parser, this);
  XML_SetStartDoctypeDeclHandler(_parser, &TExpatSession::OnDoctype);
}

void XMLCALL TExpatSession::OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  TExpatSession& self = Of(data);
  if (self.Ending()) return;
  self.Stop(TXmlFault::TKind::DocumentType, L"a document type declaration is not accepted", self.Line(),
            self.Column());
}

void TExpatSession::Refuse(const std::wstring& reason) {
  if (!Ending()) Stop(TXmlFault::TKind::Refused, reason, Line(), Column());
}

void TExpatSession::Finish() {
  if (Ending()) return;
  _finished = true;
  // A non-resumable stop makes expat return an error status; _finished makes Parsed count that
  // status as success.
  XML_StopParser(_parser, XML_FALSE);
}

void TExpatSession::Stop(TXmlFault::TKind kind, const std::wstring& reason, uint64_t line, uint64_t column) {
  _faulted = true;
  _fault.kind = kind;
  _fault.reason = reason;
  _fault.line = line;
  _fault.column = column;
  XML_StopParser(_parser, XML_FALSE);
}

bool TExpatSession::Feed(const char* data, size_t length, bool final) {
  size_t unpaired = _surrogates.Scan(data, length, final);
  if (unpaired != std::string::npos) {
    // With an unpaired surrogate at byte 10, bytes 0 to 9 are parsed first as not final, so a
    // fault earlier in the text is the one reported; the surrogate fault is recorded only after
    // that.
    if (unpaired > 0 && !Parse(data, static_cast<int>(unpaired), false)) return false;
    Stop(TXmlFault::TKind::Surrogate, _surrogates.Reason(), _surrogates.Line(), _surrogates.Column());
    return false;
  }
  return Parse(data, static_cast<int>(length), final);
}

void* TExpatSession::Buffer(int length) {
  _buffer = XML_GetBuffer(_parser, length);
  if (!_buffer) throw TError(L"The XML parser is out of memory");
  return _buffer;
}

bool TExpatSession::FeedBuffer(int length, bool final) {
  size_t unpaired = _surrogates.Scan(static_cast<const char*>(_buffer), static_cast<size_t>(length), final);
  if (unpaired != std::string::npos) {
    if (unpaired > 0 && !Parsed(XML_ParseBuffer(_parser, static_cast<int>(unpaired), XML_FALSE))) return false;
    Stop(TXmlFault::TKind::Surrogate, _surrogates.Reason(), _surrogates.Line(), _surrogates.Column());
    return false;
  }
  return Parsed(XML_ParseBuffer(_parser, length, final));
}

bool TExpatSession::Parse(const char* data, int length, bool final) {
  return Parsed(XML_Parse(_parser, data, length, final));
}

bool TExpatSession::Parsed(XML_Status status) {
  if (_error) std::rethrow_exception(_error);
  // A kept handler exception is raised before anything else; after that, a finished parse
  // overrides expat's error status from the stop.
  if (_finished) return true;
  return status != XML_STATUS_ERROR && !_faulted;
}

TXmlFault TExpatSession::Fault() const {
  if (_faulted) return _fault;
  TXmlFault fault;
  XML_Error code = XML_GetErrorCode(_parser);
  // Expat gives this code for a document with no element at all; once an element has started, the
  // same code means that the input ended inside it.
  fault.reason = code == XML_ERROR_NO_ELEMENTS && _sawRoot ? L"the document ends inside an element"
                                                            : Utf8ToWide(XML_ErrorString(code));
  fault.line = Line();
  fault.column = Column();
  return fault;
}

uint64_t TExpatSession::Line() const { return XML_GetCurrentLineNumber(_parser); }

// Expat counts columns from 0; adding 1 gives the 1-based column that the fault reports.
uint64_t TExpatSession::Column() const { return XML_GetCurrentColumnNumber(_parser) + 1; }
