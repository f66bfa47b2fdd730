#pragma once
// The manager's string table: every text it shows, and a few installation-dependent settings, looked up by key
// with a default the caller passes. Filled from the built-in LANGFILE resource at start-up and replaced by a
// language file when the settings are confirmed.
#include <windows.h>
#include <objidl.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Threads.h"

class TForm;

class TResourceStrings {
public:
  TResourceStrings();

  void Clear();
  // The value of the first entry whose key matches without regard to letter case (user locale); the default when
  // there is none. An entry with an empty value gives the empty text.
  std::wstring GetString(std::wstring_view name, std::wstring_view defaultValue) const;
  // Changes the first entry with that key, or appends one.
  void SetString(std::wstring_view name, std::wstring_view value);
  bool StringExists(std::wstring_view name) const;
  size_t Count() const;
  // The entries in table order, key and value.
  std::vector<std::pair<std::wstring, std::wstring>> Entries() const;

  // False, with the table untouched, when the file cannot be opened; otherwise LoadFromStream's result.
  bool LoadFromFile(const std::wstring& fileName);
  // Replaces the table with the language file read from the rest of the stream. False when reading failed part
  // way; the table then holds the entries read before the failure.
  bool LoadFromStream(IStream& stream);
  // One line "key = value" per entry, CR LF after each, in the ANSI code page without a byte-order mark. Line
  // breaks inside a value are written as "\n", so the file reads back as the same table. Raises TError.
  void SaveToFileAsANSI(const std::wstring& fileName) const;

  // Replaces the texts of a form from the table (the form's caption, then its components in order).
  void TranslateForm(TForm& form) const;
  // TranslateForm for every form that exists, in creation order.
  void TranslateAllForms() const;

private:
  struct TEntries {
    std::vector<std::wstring> _names;
    std::vector<std::wstring> _values;
    const std::wstring* Find(std::wstring_view name) const;
  };
  // Worker threads read the table while the interface thread may replace it. Readers take a reference to the
  // current entries, which never change once published; every change builds a new set of entries apart and swaps
  // it in. The lock guards only that pointer, never a lookup.
  std::shared_ptr<const TEntries> Current() const;
  void Publish(std::shared_ptr<const TEntries> entries);

  mutable TLock _lock;
  std::shared_ptr<const TEntries> _entries;
};

// The one string table of the process.
TResourceStrings& ResourceStrings();

// Parses a language file's bytes by the file rules (encoding by byte-order mark or ANSI, three line ends, NUL
// ends the text, comments in the first column, first "=" splits, "\n" becomes LF CR) and appends the entries.
void ParseLanguageFile(std::string_view bytes, std::vector<std::wstring>& names, std::vector<std::wstring>& values);

// Writes the lines, each followed by CR LF, in the ANSI code page without a byte-order mark, replacing the file.
// Raises TError.
void WriteAnsiLines(const std::wstring& fileName, const std::vector<std::wstring>& lines);
