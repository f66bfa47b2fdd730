#pragma once
// The tables of each edition's database, compiled into the program as the raw-data resource "TABLES", and the
// choice of the installed edition's list from the command line.
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Where the migration's log lines go; the caller decides (the Updater's log, a console).
using TMigrationLog = std::function<void(const std::wstring& message)>;

// A list of names whose membership test ignores letter case.
class TTableList {
public:
  TTableList() = default;
  explicit TTableList(std::vector<std::wstring> names) : _names(std::move(names)) {}

  const std::vector<std::wstring>& Names() const noexcept { return _names; }
  size_t Count() const noexcept { return _names.size(); }
  void Add(std::wstring name) { _names.push_back(std::move(name)); }
  // Index of the first entry equal to name without regard to case, or -1.
  int IndexOf(std::wstring_view name) const;
  bool Contains(std::wstring_view name) const { return IndexOf(name) >= 0; }
  // The entries joined by "," with no spaces; an entry that is empty or holds a space, a comma, a double quote
  // or a control character is enclosed in double quotes, with inner double quotes doubled.
  std::wstring CommaText() const;

private:
  std::vector<std::wstring> _names;
};

// The editions of the "TABLES" resource in resource order: key and table names. Raises TError when the resource
// is missing or not well-formed.
std::vector<std::pair<std::wstring, std::vector<std::wstring>>> LoadEditionTables();
// The same from the resource's text; raises TError naming line and column when it is not well-formed or has a
// document type declaration.
std::vector<std::pair<std::wstring, std::vector<std::wstring>>> ParseEditionTables(std::string_view bytes);

// The command-line switches that choose the edition, read once where the program starts.
struct TEditionSwitches {
  std::wstring Custom;  // the value of the switch "custom", empty when the switch or its value is absent
  bool Ot = false;      // the switch "ot"
};
// From the program's arguments without its name.
TEditionSwitches EditionSwitchesFrom(const std::vector<std::wstring>& args);

// The table list of the edition the switches select: Custom when it is exactly (letter case included) an edition
// key, else "ot" with the switch "ot", else "qn". Logs "command line custom parameter - %s" and
// "Hashmap key - %s" through log.
TTableList BuildTableList(const TEditionSwitches& switches, const TMigrationLog& log);

// The value of a switch that takes one: "-name:value" or "/name:value", "-namevalue", or "-name" followed by a
// parameter that does not start with "-" or "/". The switch name's letter case is ignored; the first argument
// that names the switch decides. Empty when the switch or its value is absent.
std::wstring CommandLineSwitchValue(const std::vector<std::wstring>& args, std::wstring_view name);
