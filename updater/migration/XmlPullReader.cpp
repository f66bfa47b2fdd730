#include "migration/XmlPullReader.h"

#include <objidl.h>
#include <xmllite.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "Errors.h"
#include "Handles.h"

namespace {

const IID kIidXmlReader = {0x7279fc81, 0x709d, 0x4095, {0xb6, 0x3d, 0x69, 0xfe, 0x4b, 0x0d, 0x90, 0x30}};

using TCreateXmlReader = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);

// xmllite.dll has no import library here; it is loaded once and kept for the life of the process.
TCreateXmlReader CreateXmlReaderFunction() {
  static TCreateXmlReader function = [] {
    HMODULE module = LoadLibraryW(L"xmllite.dll");
    if (!module) ThrowLastError(L"LoadLibraryW", L"xmllite.dll");
    auto address = reinterpret_cast<TCreateXmlReader>(
        reinterpret_cast<void*>(GetProcAddress(module, "CreateXmlReader")));
    if (!address) ThrowLastError(L"GetProcAddress", L"CreateXmlReader");
    return address;
  }();
  return function;
}

// How many of the first n bytes to hand out. Wine's reader converts all it holds but the last byte when that byte
// is not ASCII, and keeps that byte for later; a read that ends inside a sequence, or right after a complete
// multi-byte one, then breaks a character. So a read ends just after an ASCII byte, or, in a stretch without any,
// just after a lead byte (everything before it is whole and the lead byte starts the next read's character).
// Never 0 for n > 0.
size_t Utf8SafeLength(const char* data, size_t n) {
  for (size_t i = n; i > 0; --i) {
    if (static_cast<unsigned char>(data[i - 1]) < 0x80) return i;
  }
  for (size_t i = n; i > 0; --i) {
    if (static_cast<unsigned char>(data[i - 1]) >= 0xC0) return i;
  }
  return n;
}

// A byte-order mark of UTF-16, or a first "<" as a UTF-16 code unit.
bool LooksLikeUtf16(const char* data, size_t n) {
  if (n < 2) return false;
  auto b0 = static_cast<unsigned char>(data[0]), b1 = static_cast<unsigned char>(data[1]);
  return (b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF) || (b0 == '<' && b1 == 0) || (b0 == 0 && b1 == '<');
}

// The reader's input: a file or a block of memory, handed out in reads that never end inside a UTF-8 sequence
// (Wine's reader fails on a character split across two reads; on Windows this is merely harmless).
class TUtf8SafeStream : public IStream {
public:
  explicit TUtf8SafeStream(HANDLE file) : _file(file), _buffer(kBufferSize) {}
  explicit TUtf8SafeStream(std::string_view bytes) : _memory(bytes), _eof(true) {}

  uint64_t BytesRead() const { return _bytesRead; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream) {
      *object = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&_refs); }
  // The stream lives on the parser's stack; the count only keeps COM's rules.
  ULONG STDMETHODCALLTYPE Release() override { return InterlockedDecrement(&_refs); }

  HRESULT STDMETHODCALLTYPE Read(void* target, ULONG size, ULONG* readCount) override {
    if (readCount) *readCount = 0;
    if (!target) return STG_E_INVALIDPOINTER;
    const char* data;
    size_t available;
    if (_file) {
      // Keep at least a full request at hand, so a read can end where the reader is safe.
      if (_end - _pos < size && !_eof && !Refill()) return STG_E_READFAULT;
      data = _buffer.data() + _pos;
      available = _end - _pos;
    } else {
      data = _memory.data() + _pos;
      available = _memory.size() - _pos;
    }
    if (!_checked && (available >= 2 || _eof)) {
      _checked = true;
      _trim = !LooksLikeUtf16(data, available);
    }
    size_t take = std::min<size_t>(size, available);
    if (_trim && (take < available || !_eof)) take = Utf8SafeLength(data, take);
    std::memcpy(target, data, take);
    _pos += take;
    _bytesRead += take;
    if (readCount) *readCount = static_cast<ULONG>(take);
    return take == size ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

private:
  static constexpr size_t kBufferSize = 256 * 1024;

  // Keeps the unread bytes (at most a partial sequence) and reads up to a full buffer behind them.
  bool Refill() {
    size_t left = _end - _pos;
    std::memmove(_buffer.data(), _buffer.data() + _pos, left);
    _pos = 0;
    _end = left;
    while (_end < _buffer.size() && !_eof) {
      DWORD got = 0;
      if (!ReadFile(_file, _buffer.data() + _end, static_cast<DWORD>(_buffer.size() - _end), &got, nullptr))
        return false;
      if (got == 0) _eof = true;
      _end += got;
    }
    return true;
  }

  LONG _refs = 1;
  HANDLE _file = nullptr;
  std::vector<char> _buffer;
  std::string_view _memory;
  size_t _pos = 0;
  size_t _end = 0;
  bool _eof = false;
  bool _checked = false;
  bool _trim = true;  // off for UTF-16, where cutting at a byte that looks like UTF-8 could split a code unit
  uint64_t _bytesRead = 0;
};

TUniqueFile OpenInput(const std::wstring& fileName) {
  TUniqueFile file(CreateFileW(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) ThrowLastError(L"CreateFileW", fileName);
  return file;
}

TComPtr<IXmlReader> CreateReader(IStream* input) {
  TComPtr<IXmlReader> reader;
  HRESULT hr = CreateXmlReaderFunction()(kIidXmlReader, reader.put_void(), nullptr);
  if (FAILED(hr)) throw TError(L"The XML reader cannot be created", L"CreateXmlReader", static_cast<DWORD>(hr));
  hr = reader->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit);
  if (SUCCEEDED(hr)) hr = reader->SetInput(input);
  if (FAILED(hr)) throw TError(L"The XML reader cannot be set up", L"IXmlReader", static_cast<DWORD>(hr));
  return reader;
}

// Appends text with every line break (CR, LF or CR LF) written as CR LF.
void AppendWithCrLf(std::wstring& out, const wchar_t* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    wchar_t c = text[i];
    if (c == L'\r') {
      out += L"\r\n";
      if (i + 1 < length && text[i + 1] == L'\n') ++i;
    } else if (c == L'\n') {
      out += L"\r\n";
    } else {
      out += c;
    }
  }
}

std::wstring HexCode(HRESULT hr) {
  wchar_t text[16];
  swprintf(text, std::size(text), L"0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

}  // namespace

const std::pair<std::wstring, std::wstring>* TXmlAttributes::Find(std::wstring_view qualifiedName) const {
  if (!_loaded) {
    _loaded = true;
    HRESULT hr = _reader->MoveToFirstAttribute();
    while (hr == S_OK) {
      // Prefix and local name are read apart: asking for the qualified name makes the reader build it each time.
      const wchar_t *prefix = nullptr, *local = nullptr, *value = nullptr;
      UINT prefixLength = 0, localLength = 0, valueLength = 0;
      if (FAILED(_reader->GetPrefix(&prefix, &prefixLength)) || FAILED(_reader->GetLocalName(&local, &localLength)) ||
          FAILED(_reader->GetValue(&value, &valueLength)))
        break;
      if (_count == _items.size()) _items.emplace_back();
      std::wstring& name = _items[_count].first;
      name.assign(prefix, prefixLength);
      if (prefixLength > 0) name += L':';
      name.append(local, localLength);
      _items[_count].second.assign(value, valueLength);
      ++_count;
      hr = _reader->MoveToNextAttribute();
    }
    _reader->MoveToElement();
  }
  for (size_t i = 0; i < _count; ++i) {
    if (_items[i].first == qualifiedName) return &_items[i];
  }
  return nullptr;
}

UINT TXmlAttributes::Count() const {
  if (_loaded) return static_cast<UINT>(_count);
  UINT count = 0;
  return SUCCEEDED(_reader->GetAttributeCount(&count)) ? count : 0;
}

bool TXmlAttributes::OnlyAttributeIs(std::wstring_view qualifiedName) const {
  if (_loaded) return _count == 1 && _items[0].first == qualifiedName;
  UINT count = 0;
  if (FAILED(_reader->GetAttributeCount(&count)) || count != 1) return false;
  const wchar_t *prefix = nullptr, *local = nullptr;
  UINT prefixLength = 0, localLength = 0;
  bool same = _reader->MoveToFirstAttribute() == S_OK && SUCCEEDED(_reader->GetPrefix(&prefix, &prefixLength)) &&
              SUCCEEDED(_reader->GetLocalName(&local, &localLength));
  if (same) {
    std::wstring_view wantedPrefix, wantedLocal = qualifiedName;
    if (size_t colon = qualifiedName.find(L':'); colon != std::wstring_view::npos) {
      wantedPrefix = qualifiedName.substr(0, colon);
      wantedLocal = qualifiedName.substr(colon + 1);
    }
    same = std::wstring_view(prefix, prefixLength) == wantedPrefix && std::wstring_view(local, localLength) == wantedLocal;
  }
  _reader->MoveToElement();
  return same;
}

std::wstring_view TXmlAttributes::View(std::wstring_view qualifiedName) const {
  const auto* item = Find(qualifiedName);
  return item ? std::wstring_view(item->second) : std::wstring_view();
}

TXmlParseResult TSaxReader::ParseFile(const std::wstring& fileName, TSaxHandler& handler) {
  TUniqueFile file = OpenInput(fileName);
  TUtf8SafeStream stream(file.get());
  // Counted also when a handler raises.
  struct TCount {
    TSaxReader& owner;
    TUtf8SafeStream& stream;
    ~TCount() { owner._bytesRead = stream.BytesRead(); }
  } count{*this, stream};
  return Parse(&stream, handler);
}

TXmlParseResult TSaxReader::ParseBytes(std::string_view bytes, TSaxHandler& handler) {
  TUtf8SafeStream stream(bytes);
  // Counted also when a handler raises.
  struct TCount {
    TSaxReader& owner;
    TUtf8SafeStream& stream;
    ~TCount() { owner._bytesRead = stream.BytesRead(); }
  } count{*this, stream};
  return Parse(&stream, handler);
}

UINT TSaxReader::CurrentLine() const {
  UINT line = 0;
  if (_current) _current->GetLineNumber(&line);
  return line;
}

UINT TSaxReader::CurrentColumn() const {
  UINT column = 0;
  if (_current) _current->GetLinePosition(&column);
  return column;
}

namespace {

// Wine's reader, given a document cut short after white space, returns the same text node again and again
// without reading further. A text node at the very place of the one before it means the input has ended.
class TStallGuard {
public:
  bool Stalled(IXmlReader* reader, XmlNodeType type) {
    UINT line = 0, column = 0;
    reader->GetLineNumber(&line);
    reader->GetLinePosition(&column);
    bool text = type == XmlNodeType_Whitespace || type == XmlNodeType_Text;
    bool same = text && _wasText && line == _line && column == _column;
    _wasText = text;
    _line = line;
    _column = column;
    return same;
  }

private:
  bool _wasText = false;
  UINT _line = 0;
  UINT _column = 0;
};

}  // namespace

TXmlParseResult TSaxReader::Parse(IStream* input, TSaxHandler& handler) {
  TComPtr<IXmlReader> reader = CreateReader(input);
  struct TCurrent {
    TSaxReader& owner;
    ~TCurrent() { owner._current = nullptr; }
  } current{*this};
  _current = reader.get();

  TXmlParseResult result;
  std::wstring text, elementName;
  int depth = 0;
  bool sawRoot = false;
  XmlNodeType type;
  HRESULT hr;
  TStallGuard stall;
  while ((hr = reader->Read(&type)) == S_OK) {
    if (stall.Stalled(reader.get(), type)) {
      hr = S_FALSE;  // the end of the input; the depth check below reports a document cut short
      break;
    }
    switch (type) {
      case XmlNodeType_Element: {
        const wchar_t* name = nullptr;
        UINT length = 0;
        if (FAILED(hr = reader->GetQualifiedName(&name, &length))) break;
        // Asked before any attribute is visited: on an attribute the reader answers false.
        bool empty = reader->IsEmptyElement();
        // Kept apart from the reader's buffer, which visiting the attributes may reuse.
        elementName.assign(name, length);
        sawRoot = true;
        TXmlAttributes attributes(reader.get(), _attributeStorage);
        handler.SAXStartElement(elementName, attributes);
        if (empty)
          handler.SAXEndElement(elementName);
        else
          ++depth;
        break;
      }
      case XmlNodeType_EndElement: {
        const wchar_t* name = nullptr;
        UINT length = 0;
        if (FAILED(hr = reader->GetQualifiedName(&name, &length))) break;
        --depth;
        handler.SAXEndElement(std::wstring_view(name, length));
        break;
      }
      case XmlNodeType_Text:
      case XmlNodeType_CDATA:
      case XmlNodeType_Whitespace: {
        if (!handler.SAXWantsCharacters()) break;
        const wchar_t* value = nullptr;
        UINT length = 0;
        if (FAILED(hr = reader->GetValue(&value, &length))) break;
        if (!std::wmemchr(value, L'\r', length) && !std::wmemchr(value, L'\n', length)) {
          handler.SAXCharacters(std::wstring_view(value, length));
        } else {
          text.clear();
          AppendWithCrLf(text, value, length);
          handler.SAXCharacters(text);
        }
        break;
      }
      default:
        break;
    }
    if (FAILED(hr)) break;
  }
  if (FAILED(hr)) {
    result.ok = false;
    result.error = hr;
    result.reason = L"the document is not well-formed XML (" + HexCode(hr) + L")";
  } else if (depth > 0 || !sawRoot) {
    // The reader may take the end of the input for the end of the document; a dump cut short is still a fault.
    result.ok = false;
    result.error = E_FAIL;
    result.reason = sawRoot ? L"the document ends inside an element" : L"the document has no root element";
  }
  if (!result.ok) {
    reader->GetLineNumber(&result.line);
    reader->GetLinePosition(&result.column);
  }
  return result;
}

uint64_t ReadAllNodes(const std::wstring& fileName) {
  TUniqueFile file = OpenInput(fileName);
  TUtf8SafeStream stream(file.get());
  TComPtr<IXmlReader> reader = CreateReader(&stream);
  uint64_t nodes = 0;
  XmlNodeType type;
  HRESULT hr;
  TStallGuard stall;
  while ((hr = reader->Read(&type)) == S_OK && !stall.Stalled(reader.get(), type)) ++nodes;
  if (FAILED(hr)) throw TError(L"The document is not well-formed XML: " + fileName, L"IXmlReader::Read", hr);
  return nodes;
}
