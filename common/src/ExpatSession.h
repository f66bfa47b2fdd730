#pragma once
// One expat parse as every XML reader here runs it (the tree of a settings file in XmlTree.h, the stream of a
// database dump in the Updater): the parser's owner, the guard that keeps a handler's exception out of expat's C
// frames, the refusal of a document type declaration (without one no entity can be declared, so no entity
// expansion can grow without bound), the check of UTF-16 for unpaired surrogates before expat sees the bytes
// (expat would pair a high surrogate with whatever code unit follows), and the fault with its line and column.
// A reader sets its own handlers on Parser(); they find the session through their user data (Of) and their reader
// through Owner(), and run their work inside Guarded.
#include <expat.h>

#include <cstdint>
#include <exception>
#include <string>

#include "Utf16Surrogates.h"

struct TXmlFault {
  enum class TKind { Malformed, DocumentType, Surrogate, Refused };
  TKind kind = TKind::Malformed;
  std::wstring reason;  // as a parser words it: "mismatched tag", "the document ends inside an element", ...
  uint64_t line = 0;    // 1-based, counted as expat counts
  uint64_t column = 0;
};

// An expat parser kept for several parses: made for the first, reset for each later one, which keeps its buffer.
class TExpatParser {
public:
  TExpatParser() = default;
  ~TExpatParser();
  TExpatParser(const TExpatParser&) = delete;
  TExpatParser& operator=(const TExpatParser&) = delete;

  // The parser, ready for a new document; raises TError when it cannot be made or reset.
  XML_Parser Fresh();

private:
  XML_Parser _parser = nullptr;
};

class TExpatSession {
public:
  // Starts a parse on `parser` (made ready for a new document) for handlers whose reader is `owner`.
  TExpatSession(TExpatParser& parser, void* owner);
  TExpatSession(const TExpatSession&) = delete;
  TExpatSession& operator=(const TExpatSession&) = delete;

  XML_Parser Parser() const { return _parser; }
  void* Owner() const { return _owner; }
  // The session of a handler call, from its user data.
  static TExpatSession& Of(void* userData) { return *static_cast<TExpatSession*>(userData); }

  // Runs a handler's work unless the parse is ending (expat may report a little after being stopped). An exception
  // stops the parser and is kept, to be raised again by Feed once expat has returned.
  template <typename Work>
  void Guarded(Work&& work) {
    if (Ending()) return;
    try {
      work();
    } catch (...) {
      _error = std::current_exception();
      XML_StopParser(_parser, XML_FALSE);
    }
  }
  bool Ending() const { return _error || _faulted || _finished; }

  // Stops the parse at the event being reported, with `reason` as the document's fault there.
  void Refuse(const std::wstring& reason);
  // Stops the parse without a fault: the reader has read all it wants.
  void Finish();
  bool Finished() const { return _finished; }
  // Tells the session that an element has started (a reader's start handler calls it), so that a document that
  // ends without a fault of its own is known to end inside an element.
  void ElementStarted() { _sawRoot = true; }

  // Parses the next bytes of the document (`final` for its last ones); false once the parse has ended with a
  // fault (Fault() tells it). A handler's exception is raised here. UTF-16 is checked first: with an unpaired
  // surrogate, only the bytes before it are parsed, so that a fault there is the one reported.
  bool Feed(const char* data, size_t length, bool final);
  // The same for bytes written into Buffer(length).
  void* Buffer(int length);
  bool FeedBuffer(int length, bool final);

  // The fault that ended the parse. A document cut short inside an element is said so.
  TXmlFault Fault() const;
  // Position of the event being reported (1-based).
  uint64_t Line() const;
  uint64_t Column() const;

private:
  bool Parse(const char* data, int length, bool final);
  bool Parsed(XML_Status status);
  void Stop(TXmlFault::TKind kind, const std::wstring& reason, uint64_t line, uint64_t column);
  static void XMLCALL OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int);

  XML_Parser _parser;
  void* _owner;
  void* _buffer = nullptr;  // of the last Buffer call
  TSurrogateCheck _surrogates;
  std::exception_ptr _error;
  bool _faulted = false;  // stopped with _fault
  bool _finished = false;
  bool _sawRoot = false;
  TXmlFault _fault;
};
