#pragma once
// The Updater's command line: parameters by position, switches anywhere. A switch is an argument that begins with
// "-" or "/" followed by exactly the switch name, letter case ignored.
#include <string>
#include <string_view>
#include <vector>

// The process's arguments without the program name.
std::vector<std::wstring> ProgramArguments();

// The argument at a zero-based position, or empty when there are fewer.
std::wstring ArgumentAt(const std::vector<std::wstring>& args, size_t index);

bool FindCmdLineSwitch(const std::vector<std::wstring>& args, std::wstring_view name);
