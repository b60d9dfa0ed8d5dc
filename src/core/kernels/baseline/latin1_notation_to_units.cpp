// The baseline row's notation held one byte a digit to code units (see
// baseline.h).
#include "kernels/baseline/baseline.h"
#include "notation.h"
#include "notation_units.h"

namespace hanhex::baseline {
namespace {

// Reads the four groups (16 bytes) at `digits` into `four` when each byte is
// a digit and no group is 0000 or, where `surrogates_stop`, a surrogate.
bool ReadFourPlainDigits(const char* digits, std::uint32_t (&four)[4], bool surrogates_stop) {
  Block block;
  if (!ReadBlock(digits, block) || AnyZero(block) || (surrogates_stop && AnySurrogate(block))) return false;
  StoreUnits(block, four);
  return true;
}

}  // namespace

std::size_t PlainDigitGroups(const char* digits, std::size_t groups, bool surrogates_stop, bool& beyond_latin1) {
  std::size_t g = 0;
  unsigned units_or = 0;
  for (std::uint32_t four[4]; g + 4 <= groups && ReadFourPlainDigits(digits + 4 * g, four, surrogates_stop); g += 4) {
    units_or |= four[0] | four[1] | four[2] | four[3];
  }
  for (; g < groups; ++g) {
    const unsigned u = Group(digits + 4 * g);
    if (IsBad(u) || u == 0 || (surrogates_stop && IsSurrogate(u))) break;
    units_or |= u;
  }
  if (units_or >= 0x100) beyond_latin1 = true;
  return g;
}

std::size_t DigitsToUnits(const char* digits, std::size_t groups, const RoundTripTable* round_trip, char16_t* out) {
  std::size_t g = 0;
  for (std::uint32_t four[4]; g + 4 <= groups && ReadFourPlainDigits(digits + 4 * g, four, true); g += 4) {
    for (int k = 0; k < 4; ++k) {
      const auto u = static_cast<char16_t>(four[k]);
      *out++ = round_trip != nullptr ? round_trip->units[u] : u;
    }
  }
  for (; g < groups; ++g) {
    const unsigned u = Group(digits + 4 * g);
    if (IsBad(u) || IsStop(u)) break;
    *out++ = round_trip != nullptr ? round_trip->units[u] : static_cast<char16_t>(u);
  }
  return g;
}

}  // namespace hanhex::baseline
