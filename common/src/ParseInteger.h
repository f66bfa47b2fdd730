#pragma once
// Reading a whole number typed or stored as text.
#include <string_view>

// A decimal integer: an optional sign and digits, nothing else, within 32 bits. On failure `value` is unchanged.
bool TryParseInteger(std::wstring_view text, int& value);
