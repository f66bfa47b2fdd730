/*
 * Wraps the MSXML 6 DOM through COM. TXmlDocument::Parse creates a DOMDocument60, sets it to keep
 * whitespace and to neither resolve externals nor validate, loads the bytes from a memory stream,
 * and refuses a document type or a missing root. TXmlNode holds one counted IXMLDOMNode reference
 * and turns each DOM call's HRESULT into a TError through Check, where S_FALSE with a null
 * out-pointer means "none". Serialize saves into a memory stream and restores the line breaks and
 * byte-order mark that Parse recorded in _crlf and _utf8Bom. COM must be initialized on the
 * calling thread, for instance by a TComScope, before Parse and while documents and nodes are
 * used.
 */
#include "XmlDom.h"

#include <shlwapi.h>

#include <algorithm>
#include <new>

#include "Errors.h"
#include "TextEncoding.h"

#if defined(__MINGW32__)
EXTERN_C const CLSID CLSID_DOMDocument60 = {0x88d96a05, 0xf192, 0x11d4, {0xa6, 0x5f, 0x00, 0x40, 0x96, 0x32, 0x51, 0xe5}};
EXTERN_C const IID IID_IXMLDOMDocument2 = {0x2933bf95, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
#endif

namespace {

// A BSTR that frees itself.
class TBstr {
public:
  TBstr() = default;
  // SysAllocStringLen copies exactly size characters, so embedded nulls survive; a null result
  // means no memory and is raised as bad_alloc.
  explicit TBstr(const std::wstring& text) : _s(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {
    if (!_s) throw std::bad_alloc();
  }
  ~TBstr() { SysFreeString(_s); }
  TBstr(const TBstr&) = delete;
  TBstr& operator=(const TBstr&) = delete;
  BSTR get() const { return _s; }
  // Frees the held string before handing out its address, so reusing a TBstr as an out-parameter
  // does not leak the earlier value.
  BSTR* put() {
    SysFreeString(_s);
    _s = nullptr;
    return &_s;
  }
  // Uses SysStringLen rather than the terminating null, so a value with embedded nulls comes back
  // whole; a null BSTR, which COM uses for an empty string, gives an empty string.
  std::wstring str() const { return _s ? std::wstring(_s, SysStringLen(_s)) : std::wstring(); }

private:
  BSTR _s = nullptr;
};

// A VARIANT that clears itself.
class TVariant {
public:
  TVariant() { VariantInit(&_v); }
  // VariantClear releases what the variant owns, the BSTR or interface reference the callers put
  // in it; that is why callers AddRef or allocate before storing into it.
  ~TVariant() { VariantClear(&_v); }
  TVariant(const TVariant&) = delete;
  TVariant& operator=(const TVariant&) = delete;
  VARIANT* put() { return &_v; }
  VARIANT& get() { return _v; }

private:
  VARIANT _v;
};

// Raises TError for a failed DOM call.
void Check(HRESULT hr, const wchar_t* api) {
  // The HRESULT is passed as the error code; S_FALSE and other success codes pass unchanged.
  if (FAILED(hr)) ThrowLastError(api, {}, static_cast<DWORD>(hr));
}

// A DOM call that hands back a node: S_FALSE with no node means "none".
std::optional<TXmlNode> Optional(HRESULT hr, IXMLDOMNode* node, const wchar_t* api) {
  // Check lets S_FALSE through, so the null node decides: getters such as get_nextSibling answer
  // S_FALSE with no node at the end. A non-null node arrives with a reference the callee added,
  // which `owned` adopts without another AddRef.
  Check(hr, api);
  if (!node) return std::nullopt;
  TComPtr<IXMLDOMNode> owned;
  *owned.put() = node;
  return TXmlNode(std::move(owned));
}

template <typename I>
TComPtr<I> QueryAs(IUnknown* from, REFIID iid, const wchar_t* api) {
  TComPtr<I> to;
  // The result holds the reference QueryInterface added; a missing interface raises TError instead
  // of giving null.
  Check(from->QueryInterface(iid, to.put_void()), api);
  return to;
}

TComPtr<IXMLDOMElement> AsElement(IXMLDOMNode* node) {
  return QueryAs<IXMLDOMElement>(node, IID_IXMLDOMElement, L"IXMLDOMNode::QueryInterface(IXMLDOMElement)");
}

TComPtr<IXMLDOMNodeList> ChildList(IXMLDOMNode* node) {
  // Each call asks the DOM for a fresh child list, so callers that loop over indices ask for it
  // once per index.
  TComPtr<IXMLDOMNodeList> list;
  Check(node->get_childNodes(list.put()), L"IXMLDOMNode::get_childNodes");
  return list;
}

bool StartsWith(std::string_view bytes, std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; }

bool IsUtf16(std::string_view bytes) { return StartsWith(bytes, "\xFF\xFE") || StartsWith(bytes, "\xFE\xFF"); }

}  // namespace

TComScope::TComScope() {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // S_OK and S_FALSE (already initialized in this apartment) both need a matching CoUninitialize.
  // RPC_E_CHANGED_MODE means the thread already runs in the multithreaded apartment, which is kept
  // and not uninitialized. Any other failure raises.
  if (SUCCEEDED(hr))
    _uninitialize = true;
  else if (hr != RPC_E_CHANGED_MODE)
    ThrowLastError(L"CoInitializeEx", {}, static_cast<DWORD>(hr));
}

TComScope::~TComScope() {
  if (_uninitialize) CoUninitialize();
}

TXmlNode::TXmlNode(const TXmlNode& other) {
  if (other._node) {
    // AddRef before storing the raw pointer gives the copy its own reference; a copy of an empty
    // node stays empty.
    other._node->AddRef();
    *_node.put() = other._node.get();
  }
}

TXmlNode& TXmlNode::operator=(const TXmlNode& other) {
  // Builds a copy first, then move-assigns it; self-assignment is skipped.
  if (this != &other) *this = TXmlNode(other);
  return *this;
}

DOMNodeType TXmlNode::Type() const {
  DOMNodeType type = NODE_INVALID;
  Check(_node->get_nodeType(&type), L"IXMLDOMNode::get_nodeType");
  return type;
}

std::wstring TXmlNode::Name() const {
  TBstr name;
  Check(_node->get_nodeName(name.put()), L"IXMLDOMNode::get_nodeName");
  return name.str();
}

std::wstring TXmlNode::Value() const {
  TVariant value;
  // Elements and the document answer a null variant from get_nodeValue, so they give an empty
  // string, as does any value that is not a string.
  Check(_node->get_nodeValue(value.put()), L"IXMLDOMNode::get_nodeValue");
  return value.get().vt == VT_BSTR && value.get().bstrVal ? std::wstring(value.get().bstrVal, SysStringLen(value.get().bstrVal))
                                                          : std::wstring();
}

bool TXmlNode::IsWhitespace() const {
  // Only text nodes count; a comment or CDATA section holding only blanks gives false.
  if (Type() != NODE_TEXT) return false;
  return Value().find_first_not_of(L" \t\r\n") == std::wstring::npos;
}

std::optional<std::wstring> TXmlNode::Attribute(const std::wstring& name) const {
  if (!IsElement()) return std::nullopt;
  TBstr bname(name);
  TVariant value;
  HRESULT hr = AsElement(_node.get())->getAttribute(bname.get(), value.put());
  Check(hr, L"IXMLDOMElement::getAttribute");
  // getAttribute answers S_FALSE with a null variant when the attribute is missing. That passes
  // Check and is told apart here, so an absent attribute gives nothing while a present empty one
  // gives an empty string.
  if (hr != S_OK || value.get().vt != VT_BSTR) return std::nullopt;
  return value.get().bstrVal ? std::wstring(value.get().bstrVal, SysStringLen(value.get().bstrVal)) : std::wstring();
}

// There is no IsElement check here: on a node that is not an element, AsElement's QueryInterface
// raises TError.
void TXmlNode::SetAttribute(const std::wstring& name, const std::wstring& value) {
  TBstr bname(name);
  TVariant v;
  v.get().vt = VT_BSTR;
  // The BSTR goes into the variant at once, so TVariant frees it when v leaves scope, whether
  // setAttribute succeeds or raises.
  v.get().bstrVal = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
  if (!v.get().bstrVal) throw std::bad_alloc();
  Check(AsElement(_node.get())->setAttribute(bname.get(), v.get()), L"IXMLDOMElement::setAttribute");
}

long TXmlNode::ChildCount() const {
  long length = 0;
  Check(ChildList(_node.get())->get_length(&length), L"IXMLDOMNodeList::get_length");
  return length;
}

TXmlNode TXmlNode::Child(long index) const {
  IXMLDOMNode* child = nullptr;
  // An index past the end makes get_item answer S_FALSE with no node; Optional turns that into
  // nothing, and it becomes a TError here. Example: Child(3) on a node with three children raises.
  HRESULT hr = ChildList(_node.get())->get_item(index, &child);
  auto node = Optional(hr, child, L"IXMLDOMNodeList::get_item");
  if (!node) throw TError(L"No child node at index " + std::to_wstring(index));
  return *node;
}

std::optional<TXmlNode> TXmlNode::FirstChildElement(const std::wstring& name) const {
  // Counts once, then fetches each child by index, skipping text, comments and elements with other
  // names; the name comparison is exact, prefix included.
  long count = ChildCount();
  for (long i = 0; i < count; ++i) {
    TXmlNode child = Child(i);
    if (child.IsElement() && child.Name() == name) return child;
  }
  return std::nullopt;
}

std::optional<TXmlNode> TXmlNode::PreviousSibling() const {
  IXMLDOMNode* sibling = nullptr;
  HRESULT hr = _node->get_previousSibling(&sibling);
  return Optional(hr, sibling, L"IXMLDOMNode::get_previousSibling");
}

std::optional<TXmlNode> TXmlNode::NextSibling() const {
  IXMLDOMNode* sibling = nullptr;
  HRESULT hr = _node->get_nextSibling(&sibling);
  return Optional(hr, sibling, L"IXMLDOMNode::get_nextSibling");
}

void TXmlNode::InsertBefore(const TXmlNode& child, const std::optional<TXmlNode>& before) {
  // `inserted` only receives the node the DOM hands back, so that reference is released; the node
  // placed in the tree is `child`.
  TComPtr<IXMLDOMNode> inserted;
  if (before) {
    TVariant ref;
    ref.get().vt = VT_UNKNOWN;
    // The variant takes its own reference to the reference node, which TVariant releases.
    ref.get().punkVal = before->get();
    ref.get().punkVal->AddRef();
    Check(_node->insertBefore(child.get(), ref.get(), inserted.put()), L"IXMLDOMNode::insertBefore");
  } else {
    // With no `before`, the child is appended as the last child.
    Check(_node->appendChild(child.get(), inserted.put()), L"IXMLDOMNode::appendChild");
  }
}

void TXmlNode::RemoveChild(const TXmlNode& child) {
  TComPtr<IXMLDOMNode> removed;
  // The removed node the DOM hands back is released with `removed`; the caller's TXmlNode keeps
  // its own reference.
  Check(_node->removeChild(child.get(), removed.put()), L"IXMLDOMNode::removeChild");
}

TXmlDocument TXmlDocument::Parse(std::string_view bytes, const std::wstring& source) {
  TXmlDocument result;
  result._source = source;
  size_t lf = bytes.find('\n');
  // Only the first line break decides the style. For "<a/>\r\n<b/>", lf is 5 and bytes[4] is CR,
  // so _crlf is true. A file with no line break, or one that starts with LF, keeps LF.
  result._crlf = lf != std::string_view::npos && lf > 0 && bytes[lf - 1] == '\r';
  result._utf8Bom = StartsWith(bytes, "\xEF\xBB\xBF");

  Check(CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2, result._doc.put_void()),
        L"CoCreateInstance(DOMDocument60)");
  IXMLDOMDocument2* doc = result._doc.get();
  // A synchronous load returns only after the whole document is parsed. Keeping whitespace leaves
  // indentation text nodes in the tree for rewrites. External entities are not fetched and no
  // validation is done.
  Check(doc->put_async(VARIANT_FALSE), L"IXMLDOMDocument::put_async");
  Check(doc->put_preserveWhiteSpace(VARIANT_TRUE), L"IXMLDOMDocument::put_preserveWhiteSpace");
  Check(doc->put_resolveExternals(VARIANT_FALSE), L"IXMLDOMDocument::put_resolveExternals");
  Check(doc->put_validateOnParse(VARIANT_FALSE), L"IXMLDOMDocument::put_validateOnParse");
  {
    TBstr name(L"ProhibitDTD");
    TVariant on;
    on.get().vt = VT_BOOL;
    on.get().boolVal = VARIANT_TRUE;
    // ProhibitDTD makes the parser reject a document type declaration; the doctype check after
    // load backs it up.
    Check(doc->setProperty(name.get(), on.get()), L"IXMLDOMDocument2::setProperty(ProhibitDTD)");
  }

  TComPtr<IStream> stream;
  *stream.put() = SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
  if (!stream) throw std::bad_alloc();
  TVariant input;
  input.get().vt = VT_UNKNOWN;
  input.get().punkVal = stream.get();
  // The variant takes its own reference, released by TVariant, while `stream` keeps the first.
  input.get().punkVal->AddRef();
  VARIANT_BOOL loaded = VARIANT_FALSE;
  HRESULT hr = doc->load(input.get(), &loaded);
  // load can succeed as a call and still report VARIANT_FALSE for malformed XML, so both are
  // checked; in that case S_FALSE becomes the error code.
  if (FAILED(hr) || loaded != VARIANT_TRUE) {
    std::wstring message = L"Cannot parse '" + source + L"' as XML";
    TComPtr<IXMLDOMParseError> error;
    // The parse-error details are optional: if they cannot be read, the message names only the
    // source.
    if (SUCCEEDED(doc->get_parseError(error.put())) && error) {
      TBstr reason;
      long line = 0, column = 0;
      error->get_reason(reason.put());
      error->get_line(&line);
      error->get_linepos(&column);
      std::wstring text = reason.str();
      while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
      if (!text.empty()) message += L": " + text;
      // The position is added only when the line is above zero.
      if (line > 0) message += L" (line " + std::to_wstring(line) + L", column " + std::to_wstring(column) + L")";
    }
    throw TError(message, L"IXMLDOMDocument::load", static_cast<DWORD>(FAILED(hr) ? hr : S_FALSE));
  }
  // Wine's MSXML ignores ProhibitDTD; refusing a parsed document type keeps the rule the same everywhere.
  TComPtr<IXMLDOMDocumentType> doctype;
  if (SUCCEEDED(doc->get_doctype(doctype.put())) && doctype)
    throw TError(L"'" + source + L"' has a document type declaration, which is not allowed", L"IXMLDOMDocument::load");
  TComPtr<IXMLDOMElement> root;
  if (FAILED(doc->get_documentElement(root.put())) || !root)
    throw TError(L"'" + source + L"' has no document element", L"IXMLDOMDocument::get_documentElement");
  return result;
}

TXmlDocument TXmlDocument::LoadFile(const std::wstring& path) {
  TUniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) ThrowLastError(L"CreateFileW", path);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) ThrowLastError(L"GetFileSizeEx", path);
  // Files over 64 MiB are refused before reading, which also keeps the size within the DWORD that
  // ReadFile takes.
  if (size.QuadPart > 64 * 1024 * 1024) throw TError(L"'" + path + L"' is too large for an XML settings file");
  std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
  DWORD read = 0;
  // An empty file skips ReadFile and parses zero bytes, which Parse rejects.
  if (!bytes.empty() && !ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr))
    ThrowLastError(L"ReadFile", path);
  // One ReadFile call; `read` can be less than the size if the file shrank, and only the bytes
  // read are parsed.
  bytes.resize(read);
  return Parse(bytes, path);
}

TXmlNode TXmlDocument::DocumentElement() const {
  TComPtr<IXMLDOMElement> root;
  Check(_doc->get_documentElement(root.put()), L"IXMLDOMDocument::get_documentElement");
  if (!root) throw TError(L"'" + _source + L"' has no document element");
  // The element interface is converted to IXMLDOMNode so it fits a TXmlNode.
  return TXmlNode(QueryAs<IXMLDOMNode>(root.get(), IID_IXMLDOMNode, L"IXMLDOMElement::QueryInterface(IXMLDOMNode)"));
}

TXmlNode TXmlDocument::CreateElement(const std::wstring& name) const {
  TBstr bname(name);
  TComPtr<IXMLDOMElement> element;
  Check(_doc->createElement(bname.get(), element.put()), L"IXMLDOMDocument::createElement");
  // The new node belongs to this document but is not in the tree until InsertBefore places it.
  return TXmlNode(QueryAs<IXMLDOMNode>(element.get(), IID_IXMLDOMNode, L"IXMLDOMElement::QueryInterface(IXMLDOMNode)"));
}

TXmlNode TXmlDocument::CreateText(const std::wstring& text) const {
  TBstr btext(text);
  TComPtr<IXMLDOMText> node;
  Check(_doc->createTextNode(btext.get(), node.put()), L"IXMLDOMDocument::createTextNode");
  return TXmlNode(QueryAs<IXMLDOMNode>(node.get(), IID_IXMLDOMNode, L"IXMLDOMText::QueryInterface(IXMLDOMNode)"));
}

std::string TXmlDocument::Serialize() const {
  TComPtr<IStream> stream;
  // TRUE makes the stream free its memory block when the last reference goes.
  Check(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), L"CreateStreamOnHGlobal");
  TVariant output;
  output.get().vt = VT_UNKNOWN;
  output.get().punkVal = stream.get();
  output.get().punkVal->AddRef();
  Check(_doc->save(output.get()), L"IXMLDOMDocument::save");

  STATSTG stat{};
  Check(stream->Stat(&stat, STATFLAG_NONAME), L"IStream::Stat");
  LARGE_INTEGER start{};
  // save leaves the position at the end, so it is moved back to the start before reading; Stat
  // gave the length.
  Check(stream->Seek(start, STREAM_SEEK_SET, nullptr), L"IStream::Seek");
  std::string saved(static_cast<size_t>(stat.cbSize.QuadPart), '\0');
  ULONG read = 0;
  if (!saved.empty()) Check(stream->Read(saved.data(), static_cast<ULONG>(saved.size()), &read), L"IStream::Read");
  saved.resize(read);

  // LF and CR LF are single bytes in every encoding a declaration names except UTF-16, which is left as saved.
  if (IsUtf16(saved)) return saved;
  std::string bytes;
  // Room for one added CR every 16 bytes plus a 3-byte mark; the string grows further if needed.
  bytes.reserve(saved.size() + saved.size() / 16 + 3);
  // The mark is added only when the loaded bytes had one and the saved bytes lack it, so it never
  // appears twice.
  if (_utf8Bom && !StartsWith(saved, "\xEF\xBB\xBF")) bytes = "\xEF\xBB\xBF";
  for (size_t i = 0; i < saved.size(); ++i) {
    // With _crlf, each LF gets a CR before it unless one is already there: "<a>\n</a>" becomes
    // "<a>\r\n</a>", while an existing "\r\n" stays as it is.
    if (_crlf && saved[i] == '\n' && (i == 0 || saved[i - 1] != '\r')) bytes += '\r';
    bytes += saved[i];
  }
  return bytes;
}

void TXmlDocument::SaveFile(const std::wstring& path) const { ReplaceFileContents(path, Serialize()); }
