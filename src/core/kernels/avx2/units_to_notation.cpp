// The avx2 row's code units to notation, 16 units a step: the count of the
// units before a stop and their digits (see avx2.h).
#include "kernels/avx2/avx2.h"

#include <immintrin.h>

#include <bit>
#include <cstdint>

#include "kernels/avx2/unit_digits.h"
#include "kernels/avx2/vectors.h"
#include "notation_units.h"

#include "kernels/avx2/begin.h"

namespace hanhex::avx2 {

// Returns the index of the first stop, or `n` when there is none. Each loop goes on from the `i`
// the one before it left, in smaller steps, so no unit is skipped.
std::size_t UnitsBeforeStop(const char16_t* units, std::size_t n, bool surrogates_stop) {
  const auto load = [units](std::size_t i) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(units + i)); };
  std::size_t i = 0;
  if (!surrogates_stop) {
    // Only a zero unit stops: 64 units a step, by their least.
    for (; i + 64 <= n; i += 64) {
      // A lane of the least is zero exactly when one of the four units folded into it is. That
      // tells that a zero is there but not where, so the break leaves `i` at the block's start for
      // the scalar loop to find it.
      const __m256i least =
          _mm256_min_epu16(_mm256_min_epu16(load(i), load(i + 16)), _mm256_min_epu16(load(i + 32), load(i + 48)));
      const __m256i zero = _mm256_cmpeq_epi16(least, _mm256_setzero_si256());
      if (_mm256_testz_si256(zero, zero) == 0) break;
    }
    while (i < n && units[i] != 0) ++i;
    return i;
  }
  for (; i + 32 <= n; i += 32) {
    // Two mask bits a unit, hence the halving: a first stop at unit 17 of the 32 sets bits 34 and
    // 35, and 34 / 2 = 17.
    const std::uint64_t stops = StopBits(load(i)) | std::uint64_t{StopBits(load(i + 16))} << 32;
    if (stops != 0) return i + static_cast<std::size_t>(std::countr_zero(stops)) / 2;
  }
  // Fewer than 32 units are left, so this runs at most once.
  for (; i + 16 <= n; i += 16) {
    const std::uint32_t stops = StopBits(load(i));
    if (stops != 0) return i + static_cast<std::size_t>(std::countr_zero(stops)) / 2;
  }
  while (i < n && !IsStop(units[i])) ++i;
  return i;
}

std::size_t UnitsToNotation(const char16_t* units, std::size_t n, const RoundTripTable* round_trip, char16_t* out) {
  std::size_t i = 0;
  if (round_trip == nullptr) {
    for (bool high_before = false; i + 16 <= n; i += 16, out += 64) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(units + i));
      if (!PlainOrPairs(v, units, i, n, high_before)) break;
      WriteSixteenGroups(out, v);
    }
  } else {
    const KeptTest kept_test(*round_trip);
    for (; i + 16 <= n; i += 16, out += 64) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(units + i));
      const std::uint32_t kept = kept_test.Kept(v);
      if (kept != 0xFFFFFFFFu && StopBits(v) != 0) break;
      WriteSixteenGroups(out, Mapped(round_trip, v, kept));
    }
  }
  for (; i < n && !IsStop(units[i]); ++i, out += 4) {
    WriteGroupUnits(out, round_trip != nullptr ? round_trip->units[units[i]] : units[i]);
  }
  return i;
}

}  // namespace hanhex::avx2

#include "kernels/avx2/end.h"
