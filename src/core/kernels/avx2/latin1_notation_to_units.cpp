// The avx2 row's notation held one byte a digit to code units, 16 groups a
// step (see avx2.h).
#include <immintrin.h>

#include "kernels/avx2/avx2.h"
#include "kernels/avx2/notation_groups.h"
#include "notation.h"
#include "notation_units.h"

#include "kernels/avx2/begin.h"

namespace hanhex::avx2 {
namespace {

inline bool AnySurrogate(__m256i units) {
  const __m256i surrogate = _mm256_cmpeq_epi16(_mm256_and_si256(units, _mm256_set1_epi16(static_cast<short>(0xF800))),
                                               _mm256_set1_epi16(static_cast<short>(0xD800)));
  return _mm256_testz_si256(surrogate, surrogate) == 0;
}

inline std::size_t ScalarTail(const char* digits, std::size_t g, std::size_t groups, const RoundTripTable* round_trip,
                              char16_t* out) {
  for (; g < groups; ++g) {
    const unsigned u = Group(digits + 4 * g);
    if (IsBad(u) || IsStop(u)) break;
    *out++ = round_trip != nullptr ? round_trip->units[u] : static_cast<char16_t>(u);
  }
  return g;
}

}  // namespace

std::size_t PlainDigitGroups(const char* digits, std::size_t groups, bool surrogates_stop, bool& beyond_latin1) {
  std::size_t g = 0;
  unsigned units_or = 0;
  __m256i all = _mm256_setzero_si256();
  for (__m256i woven; g + 16 <= groups && ReadSixteen(digits + 4 * g, woven); g += 16) {
    if (surrogates_stop && AnySurrogate(woven)) break;
    all = _mm256_or_si256(all, woven);
  }
  const __m128i half = _mm_or_si128(_mm256_castsi256_si128(all), _mm256_extracti128_si256(all, 1));
  const __m128i quarter = _mm_or_si128(half, _mm_unpackhi_epi64(half, half));
  const __m128i eighth = _mm_or_si128(quarter, _mm_srli_epi64(quarter, 32));
  units_or = static_cast<unsigned>(_mm_cvtsi128_si32(_mm_or_si128(eighth, _mm_srli_epi32(eighth, 16)))) & 0xFFFF;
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
  if (round_trip == nullptr) {
    for (bool high_before = false; g + 16 <= groups; g += 16, out += 16) {
      __m256i units;
      if (!ReadSixteen(digits + 4 * g, units)) break;
      units = Unweave(units);
      if (!AnySurrogate(units)) {
        high_before = false;
      } else if (!WholePairs(units, g + 16 < groups ? Group(digits + 4 * (g + 16)) : 0u, high_before)) {
        break;
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), units);
    }
    return ScalarTail(digits, g, groups, nullptr, out);
  }
  for (__m256i units; g + 16 <= groups && ReadSixteen(digits + 4 * g, units) && !AnySurrogate(units);
       g += 16, out += 16) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), Mapped(round_trip, Unweave(units)));
  }
  return ScalarTail(digits, g, groups, round_trip, out);
}

}  // namespace hanhex::avx2

#include "kernels/avx2/end.h"
