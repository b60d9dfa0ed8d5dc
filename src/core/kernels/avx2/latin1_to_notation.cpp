// The avx2 row's notation written one byte a digit, 16 units a step: from
// code units and from one-byte (Latin-1) units (see avx2.h).
#include <immintrin.h>

#include <cstdint>

#include "kernels/avx2/avx2.h"
#include "kernels/avx2/unit_digits.h"
#include "notation.h"
#include "notation_units.h"

#include "kernels/avx2/begin.h"

namespace hanhex::avx2 {

std::size_t UnitsToDigits(const char16_t* units, std::size_t n, const RoundTripTable* round_trip, char* out) {
  std::size_t i = 0;
  if (round_trip == nullptr) {
    for (bool high_before = false; i + 16 <= n; i += 16, out += 64) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(units + i));
      if (!PlainOrPairs(v, units, i, n, high_before)) break;
      WriteSixteenDigitBytes(out, v);
    }
  } else {
    const KeptTest kept_test(*round_trip);
    for (; i + 16 <= n; i += 16, out += 64) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(units + i));
      const std::uint32_t kept = kept_test.Kept(v);
      if (kept != 0xFFFFFFFFu && StopBits(v) != 0) break;
      WriteSixteenDigitBytes(out, Mapped(round_trip, v, kept));
    }
  }
  for (; i < n && !IsStop(units[i]); ++i, out += 4) {
    WriteGroup(out, round_trip != nullptr ? round_trip->units[units[i]] : units[i]);
  }
  return i;
}

std::size_t Latin1ToDigits(const unsigned char* units, std::size_t n, const RoundTripTable* round_trip, char* out) {
  std::size_t i = 0;
  const KeptTest kept_test(round_trip != nullptr ? *round_trip : RoundTripTable{});
  for (; i + 16 <= n; i += 16, out += 64) {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(raw, _mm_setzero_si128())) != 0) break;
    const __m256i v = _mm256_cvtepu8_epi16(raw);
    WriteSixteenDigitBytes(out, round_trip != nullptr ? Mapped(round_trip, v, kept_test.Kept(v)) : v);
  }
  for (; i < n && units[i] != 0; ++i, out += 4) {
    WriteGroup(out, round_trip != nullptr ? round_trip->units[units[i]] : char16_t{units[i]});
  }
  return i;
}

}  // namespace hanhex::avx2

#include "kernels/avx2/end.h"
