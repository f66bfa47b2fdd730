/*
 * Splits the process's command line with the system's own parser and looks for a switch among the
 * resulting arguments, comparing ordinally with letter case ignored.
 */
#include "CmdLineSwitch.h"

#include <windows.h>
#include <shellapi.h>

#include "Handles.h"

std::vector<std::wstring> CommandLineArguments() {
  std::vector<std::wstring> arguments;
  int count = 0;
  TUniqueLocal<LPWSTR> list(CommandLineToArgvW(GetCommandLineW(), &count));
  if (!list) return arguments;
  for (int i = 1; i < count; ++i) arguments.emplace_back(list.get()[i]);
  return arguments;
}

bool FindCmdLineSwitch(std::wstring_view name, const std::vector<std::wstring>& arguments) {
  for (const std::wstring& argument : arguments) {
    // The length test comes first, so argument[0] is never read on an empty argument; "/Elevate"
    // matches "elevate", but "/elevate:x" is too long.
    if (argument.size() != name.size() + 1 || (argument[0] != L'-' && argument[0] != L'/')) continue;
    const int length = static_cast<int>(name.size());
    if (CompareStringOrdinal(argument.data() + 1, length, name.data(), length, TRUE) == CSTR_EQUAL)
      return true;
  }
  return false;
}

bool FindCmdLineSwitch(std::wstring_view name) { return FindCmdLineSwitch(name, CommandLineArguments()); }
