// The baseline row's code units to notation: the count of the units before
// a stop and their digits, as code units or a byte a digit (see baseline.h).
#include "kernels/baseline/baseline.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kernels/baseline/digits.h"
#include "notation.h"
#include "notation_units.h"

namespace hanhex::baseline {
namespace {

// The digits of one unit at `out`, a byte or a code unit each.
void WriteOneGroup(char* out, char16_t u) { WriteGroup(out, u); }
void WriteOneGroup(char16_t* out, char16_t u) { WriteGroupUnits(out, u); }

// The digits of the units before the first stop, each through `round_trip`
// where given, four `Out`s a unit from `out` on; returns the units written.
template <class Out>
std::size_t GroupsBeforeStop(const char16_t* units, std::size_t n, const RoundTripTable* round_trip, Out* out) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 8 <= n; i += 8, out += 32) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
    if (StopBits(v) != 0) break;
    if (round_trip != nullptr) {
      alignas(16) char16_t mapped[8];
      for (int k = 0; k < 8; ++k) mapped[k] = round_trip->units[units[i + static_cast<std::size_t>(k)]];
      v = _mm_load_si128(reinterpret_cast<const __m128i*>(mapped));
    }
    WriteEightGroups(out, v);
  }
#endif
  for (; i < n && !IsStop(units[i]); ++i, out += 4) {
    WriteOneGroup(out, round_trip != nullptr ? round_trip->units[units[i]] : units[i]);
  }
  return i;
}

}  // namespace

std::size_t UnitsBeforeStop(const char16_t* units, std::size_t n, bool surrogates_stop) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 8 <= n; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
    const unsigned stops = surrogates_stop
                               ? StopBits(v)
                               : static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_setzero_si128())));
    if (stops != 0) return i + static_cast<std::size_t>(std::countr_zero(stops)) / 2;
  }
#endif
  while (i < n && units[i] != 0 && !(surrogates_stop && IsSurrogate(units[i]))) ++i;
  return i;
}

std::size_t UnitsToNotation(const char16_t* units, std::size_t n, const RoundTripTable* round_trip, char16_t* out) {
  return GroupsBeforeStop(units, n, round_trip, out);
}

std::size_t UnitsToDigits(const char16_t* units, std::size_t n, const RoundTripTable* round_trip, char* out) {
  return GroupsBeforeStop(units, n, round_trip, out);
}

}  // namespace hanhex::baseline
