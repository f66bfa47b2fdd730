#pragma once
// Texts of the maintenance operations: string-table lookups and the filling of their patterns.
#include <string>
#include <vector>

// The string-table entry `key`, or `fallback`.
std::wstring Text(const wchar_t* key, const wchar_t* fallback);
// Lines joined, each followed by CR LF.
std::wstring JoinLines(const std::vector<std::wstring>& lines);
