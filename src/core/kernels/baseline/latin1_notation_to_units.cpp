// The baseline row's notation held one byte a digit to code units (see
// baseline.h).
#include "kernels/baseline/baseline.h"
#include "notation.h"
#include "notation_units.h"

namespace hanhex::baseline {
namespace {

// Reads the four groups (16 bytes) at `digits` into `four` when each byte is
// a digit and no group is 0000 or a surrogate.
bool ReadFourPlainDigits(const char* digits, std::uint32_t (&four)[4]) {
  Block block;
  if (!ReadBlock(digits, block) || AnyZero(block) || AnySurrogate(block)) return false;
  StoreUnits(block, four);
  return true;
}

}  // namespace

std::size_t PlainDigitGroups(const char* digits, std::size_t groups) {
  std::size_t g = 0;
  for (std::uint32_t four[4]; g + 4 <= groups && ReadFourPlainDigits(digits + 4 * g, four);) g += 4;
  for (; g < groups; ++g) {
    const unsigned u = Group(digits + 4 * g);
    if (IsBad(u) || IsStop(u)) break;
  }
  return g;
}

std::size_t DigitsToUnits(const char* digits, std::size_t groups, const char16_t* round_trip, char16_t* out) {
  std::size_t g = 0;
  for (std::uint32_t four[4]; g + 4 <= groups && ReadFourPlainDigits(digits + 4 * g, four); g += 4) {
    for (int k = 0; k < 4; ++k) {
      const auto u = static_cast<char16_t>(four[k]);
      *out++ = round_trip != nullptr ? round_trip[u] : u;
    }
  }
  for (; g < groups; ++g) {
    const unsigned u = Group(digits + 4 * g);
    if (IsBad(u) || IsStop(u)) break;
    *out++ = round_trip != nullptr ? round_trip[u] : static_cast<char16_t>(u);
  }
  return g;
}

}  // namespace hanhex::baseline
