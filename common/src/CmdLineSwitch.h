#pragma once
// Command-line switches: an argument that begins with "-" or "/" followed by exactly the switch name, letter case
// ignored, anywhere among the arguments. "/elevate:x" is not the switch "elevate".
#include <string>
#include <string_view>
#include <vector>

// The arguments of the process's command line, the program name excluded.
std::vector<std::wstring> CommandLineArguments();

bool FindCmdLineSwitch(std::wstring_view name, const std::vector<std::wstring>& arguments);
// On the process's own command line.
bool FindCmdLineSwitch(std::wstring_view name);
