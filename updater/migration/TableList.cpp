/*
 * Builds the list of tables to migrate from an XML resource of editions and from command-line
 * switches. ParseEditionTables feeds the resource bytes through a SAX handler that collects
 * edition names and their table names by element depth. BuildTableList picks an edition by the
 * custom switch value and otherwise falls back to "ot" or "qn", logging the key it settles on.
 * TTableList matches names with EqualsNoCase and can write them back as comma text.
 */
#include "migration/TableList.h"

#include <windows.h>

#include "Errors.h"
#include "FileUtils.h"
#include "TextEncoding.h"
#include "migration/XmlStreamReader.h"

namespace {

bool IsSwitchCharacter(wchar_t c) { return c == L'-' || c == L'/'; }

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool HasExactSwitch(const std::vector<std::wstring>& args, std::wstring_view name) {
  for (const auto& arg : args) {
    // Only an argument that is exactly one switch character plus the name matches, so "-other" or
    // "-ot:x" is not taken as "-ot".
    if (arg.size() == name.size() + 1 && IsSwitchCharacter(arg[0]) && EqualsNoCase(arg.substr(1), name)) return true;
  }
  return false;
}

// Gathers the editions: each child of the root is an edition, each child of an edition one of its tables.
class TEditionsHandler : public TSaxHandler {
public:
  std::vector<std::pair<std::wstring, std::vector<std::wstring>>> editions;

  void SAXStartElement(std::string_view, const TXmlAttributes& attributes) override {
    ++_depth;
    // Depth counts the open elements: 1 is the root, 2 an edition, 3 one of that edition's tables;
    // deeper elements only move the count.
    if (_depth == 2)
      editions.emplace_back(Utf8ToWide(attributes.View("name")), std::vector<std::wstring>());
    else if (_depth == 3 && !editions.empty())
      editions.back().second.push_back(Utf8ToWide(attributes.View("name")));
  }
  void SAXEndElement(std::string_view) override { --_depth; }
  void SAXCharacters(std::string_view) override {}
  bool SAXWantsCharacters() const override { return false; }

private:
  int _depth = 0;
};

}  // namespace

int TTableList::IndexOf(std::wstring_view name) const {
  for (size_t i = 0; i < _names.size(); ++i) {
    // Comparing sizes first skips names that cannot match; the first match wins, and -1 means
    // none.
    if (_names[i].size() == name.size() && EqualsNoCase(_names[i], name)) return static_cast<int>(i);
  }
  return -1;
}

std::wstring TTableList::CommaText() const {
  std::wstring text;
  for (size_t i = 0; i < _names.size(); ++i) {
    if (i > 0) text += L',';
    const std::wstring& name = _names[i];
    // An empty name is quoted so it still shows as a field (""); a space, control character, comma
    // or double quote also forces quoting with inner quotes doubled, so a"b becomes "a""b".
    bool quote = name.empty();
    for (wchar_t c : name) {
      if (c <= L' ' || c == L',' || c == L'"') quote = true;
    }
    if (!quote) {
      text += name;
      continue;
    }
    text += L'"';
    for (wchar_t c : name) {
      if (c == L'"') text += L'"';
      text += c;
    }
    text += L'"';
  }
  return text;
}

std::vector<std::pair<std::wstring, std::vector<std::wstring>>> LoadEditionTables() {
  return ParseEditionTables(RawResource(nullptr, L"TABLES"));
}

std::vector<std::pair<std::wstring, std::vector<std::wstring>>> ParseEditionTables(std::string_view bytes) {
  TEditionsHandler handler;
  TSaxReader reader;
  TXmlParseResult result = reader.ParseBytes(bytes, handler);
  if (!result.ok) {
    throw TError(L"The table list resource is not valid: " + result.reason + L" at line " +
                 std::to_wstring(result.line) + L", column " + std::to_wstring(result.column));
  }
  return std::move(handler.editions);
}

std::wstring CommandLineSwitchValue(const std::vector<std::wstring>& args, std::wstring_view name) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::wstring& arg = args[i];
    if (arg.empty() || !IsSwitchCharacter(arg[0])) continue;
    std::wstring_view rest = std::wstring_view(arg).substr(1);
    // The name matches as a prefix: "-custom x", "-custom:x" and "-customx" all give "x". Only the
    // first matching switch counts, and a bare switch followed by nothing or by another switch
    // gives an empty value.
    if (!StartsWithNoCase(rest, name)) continue;
    rest.remove_prefix(name.size());
    if (rest.empty()) {
      if (i + 1 < args.size() && !args[i + 1].empty() && !IsSwitchCharacter(args[i + 1][0])) return args[i + 1];
      return {};
    }
    if (rest[0] == L':') rest.remove_prefix(1);
    return std::wstring(rest);
  }
  return {};
}

TEditionSwitches EditionSwitchesFrom(const std::vector<std::wstring>& args) {
  TEditionSwitches switches;
  switches.Custom = CommandLineSwitchValue(args, L"custom");
  switches.Ot = HasExactSwitch(args, L"ot");
  return switches;
}

TTableList BuildTableList(const TEditionSwitches& switches, const TMigrationLog& log) {
  auto editions = LoadEditionTables();
  std::wstring key = switches.Custom;
  log(L"command line custom parameter - " + key);

  auto find = [&](std::wstring_view wanted) -> const std::vector<std::wstring>* {
    for (const auto& edition : editions) {
      if (edition.first == wanted) return &edition.second;  // keys compare exactly
    }
    return nullptr;
  };
  // An empty or unknown custom key falls back to "ot" when the ot switch is present and to "qn"
  // otherwise; only a missing fallback edition throws.
  const std::vector<std::wstring>* names = key.empty() ? nullptr : find(key);
  if (!names) {
    key = switches.Ot ? L"ot" : L"qn";
    names = find(key);
    if (!names) throw TError(L"The table list resource has no edition '" + key + L"'");
  }
  log(L"Hashmap key - " + ToLower(key));
  return TTableList(*names);
}
