/*
 * Accumulates an optional sign and decimal digits in a long long, giving up once the magnitude
 * passes INT_MAX + 1 so the sum can never overflow.
 */
#include "ParseInteger.h"

#include <climits>

bool TryParseInteger(std::wstring_view text, int& value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  if (i == text.size()) return false;
  long long result = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < L'0' || text[i] > L'9') return false;
    result = result * 10 + (text[i] - L'0');
    // The extra 1 lets -2147483648 through.
    if (result > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (negative) result = -result;
  if (result < INT_MIN || result > INT_MAX) return false;
  value = static_cast<int>(result);
  return true;
}
