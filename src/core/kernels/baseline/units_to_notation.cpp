// The baseline row's code units to notation: the count of the units before
// a stop and their digits (see baseline.h).
#include "kernels/baseline/baseline.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kernels/baseline/digits.h"
#include "notation_units.h"

namespace hanhex::baseline {
namespace {

#if defined(__SSE2__)
// The digits of eight units as 32 code units at `out`: digits.h's bytes
// widened to units.
void WriteEightGroups(char16_t* out, __m128i v) {
  const auto [first, second] = DigitsOfEight(v);
  const __m128i zero = _mm_setzero_si128();
  auto* const to = reinterpret_cast<__m128i*>(out);
  _mm_storeu_si128(to, _mm_unpacklo_epi8(first, zero));
  _mm_storeu_si128(to + 1, _mm_unpackhi_epi8(first, zero));
  _mm_storeu_si128(to + 2, _mm_unpacklo_epi8(second, zero));
  _mm_storeu_si128(to + 3, _mm_unpackhi_epi8(second, zero));
}
#endif

}  // namespace

std::size_t UnitsBeforeStop(const char16_t* units, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 8 <= n; i += 8) {
    const unsigned stops = StopBits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i)));
    if (stops != 0) return i + static_cast<std::size_t>(std::countr_zero(stops)) / 2;
  }
#endif
  while (i < n && !IsStop(units[i])) ++i;
  return i;
}

std::size_t UnitsToNotation(const char16_t* units, std::size_t n, const char16_t* round_trip, char16_t* out) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 8 <= n; i += 8, out += 32) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
    if (StopBits(v) != 0) break;
    if (round_trip != nullptr) {
      alignas(16) char16_t mapped[8];
      for (int k = 0; k < 8; ++k) mapped[k] = round_trip[units[i + static_cast<std::size_t>(k)]];
      v = _mm_load_si128(reinterpret_cast<const __m128i*>(mapped));
    }
    WriteEightGroups(out, v);
  }
#endif
  for (; i < n && !IsStop(units[i]); ++i, out += 4) {
    WriteGroupUnits(out, round_trip != nullptr ? round_trip[units[i]] : units[i]);
  }
  return i;
}

}  // namespace hanhex::baseline
