/*
 * Splits the process command line with CommandLineToArgvW and answers positional and switch
 * lookups on the resulting arguments.
 */
#include "upgrade/CommandLine.h"

#include <windows.h>
#include <shellapi.h>

#include "TextEncoding.h"

std::vector<std::wstring> ProgramArguments() {
  std::vector<std::wstring> args;
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!argv) return args;
  // Index 0 is the program name and is skipped.
  for (int i = 1; i < count; ++i) args.emplace_back(argv[i]);
  LocalFree(argv);
  return args;
}

std::wstring ArgumentAt(const std::vector<std::wstring>& args, size_t index) {
  return index < args.size() ? args[index] : std::wstring();
}

bool FindCmdLineSwitch(const std::vector<std::wstring>& args, std::wstring_view name) {
  for (const auto& arg : args) {
    // The size test keeps "/otx" from matching ot and keeps arg[0] from being read on an empty
    // argument.
    if (arg.size() != name.size() + 1 || (arg[0] != L'-' && arg[0] != L'/')) continue;
    if (EqualsNoCase(std::wstring_view(arg).substr(1), name)) return true;
  }
  return false;
}
