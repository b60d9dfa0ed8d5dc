// The baseline row's notation held as code units to code units (see
// baseline.h).
#include "kernels/baseline/baseline.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "notation_units.h"

namespace hanhex::baseline {
namespace {

// Reads the four groups (16 units) at `digits` into `four` when each unit is
// a digit and no group is 0000 or, where `surrogates_stop`, a surrogate.
// Units of 0x100 and more are packed to bytes that are no digit: 0xFF, or 0
// for those read as negative.
bool ReadFourPlain(const char16_t* digits, std::uint32_t (&four)[4], bool surrogates_stop) {
#if defined(__SSE2__)
  const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(digits));
  const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(digits + 8));
  alignas(16) char bytes[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(bytes), _mm_packus_epi16(first, second));
  Block block;
  if (!ReadBlock(bytes, block) || AnyZero(block) || (surrogates_stop && AnySurrogate(block))) return false;
  StoreUnits(block, four);
  return true;
#else
  for (int k = 0; k < 4; ++k) {
    four[k] = GroupOfUnits(digits + 4 * k);
    if (IsBad(four[k]) || four[k] == 0 || (surrogates_stop && IsSurrogate(four[k]))) return false;
  }
  return true;
#endif
}

}  // namespace

std::size_t PlainGroups(const char16_t* digits, std::size_t groups, bool surrogates_stop, bool& beyond_latin1) {
  std::size_t g = 0;
  unsigned units_or = 0;
  for (std::uint32_t four[4]; g + 4 <= groups && ReadFourPlain(digits + 4 * g, four, surrogates_stop); g += 4) {
    units_or |= four[0] | four[1] | four[2] | four[3];
  }
  for (; g < groups; ++g) {
    const unsigned u = GroupOfUnits(digits + 4 * g);
    if (IsBad(u) || u == 0 || (surrogates_stop && IsSurrogate(u))) break;
    units_or |= u;
  }
  if (units_or >= 0x100) beyond_latin1 = true;
  return g;
}

std::size_t NotationToUnits(const char16_t* digits, std::size_t groups, const RoundTripTable* round_trip,
                            char16_t* out) {
  std::size_t g = 0;
  for (std::uint32_t four[4]; g + 4 <= groups && ReadFourPlain(digits + 4 * g, four, true); g += 4) {
    for (int k = 0; k < 4; ++k) {
      const auto u = static_cast<char16_t>(four[k]);
      *out++ = round_trip != nullptr ? round_trip->units[u] : u;
    }
  }
  for (; g < groups; ++g) {
    const unsigned u = GroupOfUnits(digits + 4 * g);
    if (IsBad(u) || IsStop(u)) break;
    *out++ = round_trip != nullptr ? round_trip->units[u] : static_cast<char16_t>(u);
  }
  return g;
}

}  // namespace hanhex::baseline
