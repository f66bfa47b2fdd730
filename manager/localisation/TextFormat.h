#pragma once
// Filling the conversions of a text from the string table. The text may come from a language file, so it is
// never handed to printf: only its conversions %s and %d are filled, in order, with the values given; "%%" gives
// "%"; any other "%" and conversions beyond the values stay as they are.
#include <initializer_list>
#include <string>

std::wstring FormatText(const std::wstring& pattern, std::initializer_list<std::wstring> values);
