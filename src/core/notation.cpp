#include "notation.h"

#include <hanhex/hanhex.h>

#include <climits>
#include <string>

namespace hanhex {

// Filled at start-up, in microseconds: as a constant expression it is more
// work than clang allows one.
const std::array<std::uint16_t, 1u << 16> kPairValue = [] {
  std::array<std::uint16_t, 1u << 16> table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    const unsigned high = kDigitValue[i >> 8], low = kDigitValue[i & 0xFF];
    table[i] = static_cast<std::uint16_t>(high > 15 || low > 15 ? kBadPair : high << 4 | low);
  }
  return table;
}();

void ThrowNotAnInteger(std::string_view pair) {
  std::string message = "'$";
  message.append(pair);
  message += "' is not a valid integer value";
  throw EConvertError(std::move(message));
}

void ThrowBadGroup(const char* g) {
  const std::string_view low(g + 2, 2), high(g, 2);
  HexToInt(low);
  HexToInt(high);
  ThrowNotAnInteger(low);  // not reached: one of the pairs is bad
}

int HexToInt(std::string_view pair) {
  if (pair.empty()) ThrowNotAnInteger(pair);
  unsigned value = 0;
  for (const char c : pair) {
    const unsigned d = kDigitValue[static_cast<unsigned char>(c)];
    if (d == kNotADigit || value > (INT_MAX >> 4)) ThrowNotAnInteger(pair);
    value = value << 4 | d;
  }
  return static_cast<int>(value);
}

}  // namespace hanhex
