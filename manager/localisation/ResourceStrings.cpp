/*
 * Holds the string table as an immutable TEntries snapshot behind a shared_ptr. Readers take the
 * current snapshot under _lock and then use it without the lock. Every change builds a new
 * snapshot and publishes it whole. Entries come from language files read line by line as
 * name=value, with names compared without case in the user locale. The first matching name wins.
 * The same ANSI line writer serves both SaveToFileAsANSI and the language template.
 */
#include "localisation/ResourceStrings.h"

#include <shlwapi.h>

#include "Errors.h"
#include "FileUtils.h"
#include "Handles.h"
#include "TextEncoding.h"
#include "localisation/Language.h"

namespace {

// Every control character counts as blank, not just space, so Trim also strips tabs and a stray
// CR.
bool IsBlank(wchar_t c) { return c <= L' '; }

std::wstring Trim(std::wstring_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return std::wstring(text.substr(begin, end - begin));
}

// "\n" in a value stands for a line break, which the table holds as LF followed by CR.
std::wstring ExpandLineBreaks(std::wstring value) {
  // The search skips past the two characters it inserted, so it never rescans its own output. For
  // example, a file value of a\nb becomes a, LF, CR, b.
  for (size_t at = 0; (at = value.find(L"\\n", at)) != std::wstring::npos; at += 2) value.replace(at, 2, L"\n\r");
  return value;
}

// The inverse for writing: LF CR, CR LF, LF or CR each become "\n".
std::wstring EscapeLineBreaks(std::wstring_view value) {
  std::wstring result;
  for (size_t i = 0; i < value.size(); ++i) {
    wchar_t c = value[i];
    if (c != L'\n' && c != L'\r') {
      result.push_back(c);
      continue;
    }
    // A pair of two different break characters folds into one "\n", so LF CR (as ExpandLineBreaks
    // writes it) and CR LF each give one escape. LF LF gives two.
    if (i + 1 < value.size() && (value[i + 1] == L'\n' || value[i + 1] == L'\r') && value[i + 1] != c) ++i;
    result += L"\\n";
  }
  return result;
}

bool SameKey(std::wstring_view a, std::wstring_view b) {
  return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()), b.data(),
                        static_cast<int>(b.size())) == CSTR_EQUAL;
}

}  // namespace

// Names and values are appended in pairs, so the vectors stay the same length unless an exception
// falls between the two push_backs. Duplicate names are kept, and Find returns the first of them.
void ParseLanguageFile(std::string_view bytes, std::vector<std::wstring>& names, std::vector<std::wstring>& values) {
  std::wstring text = DecodeWithBomOrAnsi(bytes);
  // Text after the first NUL is cut, so trailing zero bytes in the data never become lines.
  if (size_t nul = text.find(L'\0'); nul != std::wstring::npos) text.resize(nul);
  for (const std::wstring& line : SplitLines(text)) {
    // Only a # in the very first column marks a comment. A line starting with blanks and then # is
    // parsed as a name.
    if (line.empty() || line[0] == L'#') continue;
    size_t equals = line.find(L'=');
    if (equals == std::wstring::npos) continue;  // a line blank after trimming has no "=" either
    std::wstring name = Trim(std::wstring_view(line).substr(0, equals));
    std::wstring value = ExpandLineBreaks(Trim(std::wstring_view(line).substr(equals + 1)));
    names.push_back(std::move(name));
    values.push_back(std::move(value));
  }
}

// CREATE_ALWAYS truncates an existing file. A short write raises, but the file already created
// stays on disk.
void WriteAnsiLines(const std::wstring& fileName, const std::vector<std::wstring>& lines) {
  std::wstring text;
  for (const std::wstring& line : lines) text += line + L"\r\n";
  std::string bytes = WideToAnsi(text);
  TUniqueFile file(CreateFileW(fileName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) ThrowLastError(L"CreateFileW", fileName);
  DWORD written = 0;
  if (!bytes.empty() && (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
                         written != bytes.size()))
    ThrowLastError(L"WriteFile", fileName);
}

const std::wstring* TResourceStrings::TEntries::Find(std::wstring_view name) const {
  for (size_t i = 0; i < _names.size(); ++i)
    if (SameKey(_names[i], name)) return &_values[i];
  return nullptr;
}

TResourceStrings& ResourceStrings() {
  static TResourceStrings table;
  return table;
}

TResourceStrings::TResourceStrings() : _entries(std::make_shared<const TEntries>()) {}

// The lock guards only the pointer copy. The returned snapshot stays valid for the caller even
// after Publish replaces it.
std::shared_ptr<const TResourceStrings::TEntries> TResourceStrings::Current() const {
  TExclusiveLock guard(_lock);
  return _entries;
}

void TResourceStrings::Publish(std::shared_ptr<const TEntries> entries) {
  TExclusiveLock guard(_lock);
  _entries = std::move(entries);
}

void TResourceStrings::Clear() { Publish(std::make_shared<const TEntries>()); }

std::wstring TResourceStrings::GetString(std::wstring_view name, std::wstring_view defaultValue) const {
  auto entries = Current();
  const std::wstring* value = entries->Find(name);
  return value ? *value : std::wstring(defaultValue);
}

void TResourceStrings::SetString(std::wstring_view name, std::wstring_view value) {
  // Each call copies the whole table. Only the first matching name gets the new value, and an
  // unknown name is appended at the end.
  auto changed = std::make_shared<TEntries>(*Current());
  bool found = false;
  for (size_t i = 0; i < changed->_names.size() && !found; ++i)
    if (SameKey(changed->_names[i], name)) {
      changed->_values[i] = value;
      found = true;
    }
  if (!found) {
    changed->_names.emplace_back(name);
    changed->_values.emplace_back(value);
  }
  Publish(std::move(changed));
}

bool TResourceStrings::StringExists(std::wstring_view name) const { return Current()->Find(name) != nullptr; }

size_t TResourceStrings::Count() const { return Current()->_names.size(); }

std::vector<std::pair<std::wstring, std::wstring>> TResourceStrings::Entries() const {
  auto entries = Current();
  std::vector<std::pair<std::wstring, std::wstring>> result;
  for (size_t i = 0; i < entries->_names.size(); ++i) result.emplace_back(entries->_names[i], entries->_values[i]);
  return result;
}

bool TResourceStrings::LoadFromFile(const std::wstring& fileName) {
  TComPtr<IStream> stream;
  if (FAILED(SHCreateStreamOnFileEx(fileName.c_str(), STGM_READ | STGM_SHARE_DENY_NONE, FILE_ATTRIBUTE_NORMAL, FALSE,
                                    nullptr, stream.put())))
    return false;
  return LoadFromStream(*stream.get());
}

bool TResourceStrings::LoadFromStream(IStream& stream) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ULONG read = 0;
    HRESULT result = stream.Read(buffer, sizeof buffer, &read);
    if (FAILED(result)) {
      Clear();
      return false;
    }
    bytes.append(buffer, read);
    // S_FALSE or zero bytes ends the stream. On a failed read, whatever was read so far is
    // discarded and the table is emptied.
    if (result == S_FALSE || read == 0) break;
  }
  auto loaded = std::make_shared<TEntries>();
  bool complete = true;
  try {
    ParseLanguageFile(bytes, loaded->_names, loaded->_values);
  } catch (const std::exception&) {
    complete = false;
    // This trims both vectors to the shorter length, so no name is left without a value. The lines
    // parsed before the exception are still published.
    loaded->_names.resize(std::min(loaded->_names.size(), loaded->_values.size()));
    loaded->_values.resize(loaded->_names.size());
  }
  Publish(std::move(loaded));
  return complete;
}

void TResourceStrings::SaveToFileAsANSI(const std::wstring& fileName) const {
  auto entries = Current();
  std::vector<std::wstring> lines;
  for (size_t i = 0; i < entries->_names.size(); ++i)
    lines.push_back(entries->_names[i] + L" = " + EscapeLineBreaks(entries->_values[i]));
  WriteAnsiLines(fileName, lines);
}

void LoadBuiltInStrings() {
  std::string_view bytes = RawResource(nullptr, L"LANGFILE");
  TComPtr<IStream> stream(
      SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size())));
  if (!stream) throw TError(L"Cannot read the resource LANGFILE");
  // The result is ignored, so a partly parsed resource still publishes the entries it read.
  ResourceStrings().LoadFromStream(*stream.get());
}
