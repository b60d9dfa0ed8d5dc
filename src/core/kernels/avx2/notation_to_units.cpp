// The avx2 row's notation held as code units to code units, 16 groups a
// step (see avx2.h).
#include "kernels/avx2/avx2.h"

#include <immintrin.h>

#include <cstdint>

#include "kernels/avx2/vectors.h"
#include "notation_units.h"

#include "kernels/avx2/begin.h"
namespace hanhex::avx2 {
namespace {

// The 32 units at `digits` packed to bytes in order; units of 0x100 and more
// become bytes that are no digit (0xFF, or 0 for those read as negative).
inline __m256i PackedDigits(const char16_t* digits) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(digits));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(digits + 16));
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
}

// The units of the eight groups whose digits are the 32 bytes `c`, in 32-bit
// lanes; false when any byte is no digit.
inline bool ReadEight(__m256i c, __m256i& units) {
  const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i digit = _mm256_sub_epi8(c, _mm256_set1_epi8('0'));
  const __m256i is_digit =
      _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(10 ^ 0x80)), _mm256_xor_si256(digit, flip));
  const __m256i letter = _mm256_sub_epi8(_mm256_or_si256(c, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
  const __m256i is_letter =
      _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(6 ^ 0x80)), _mm256_xor_si256(letter, flip));
  if (static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(is_digit, is_letter))) != 0xFFFFFFFFu) {
    return false;
  }
  const __m256i nibbles = _mm256_or_si256(_mm256_and_si256(is_digit, digit),
                                          _mm256_and_si256(is_letter, _mm256_add_epi8(letter, _mm256_set1_epi8(10))));
  // Each pair of nibbles to its byte (first * 16 + second), then each pair of
  // bytes to its unit (high * 256 + low).
  const __m256i bytes = _mm256_maddubs_epi16(nibbles, _mm256_set1_epi16(0x0110));
  units = _mm256_madd_epi16(bytes, _mm256_set1_epi32(0x00010100));
  return true;
}

inline bool AnyZero(__m256i units) {
  const __m256i zero = _mm256_cmpeq_epi32(units, _mm256_setzero_si256());
  return _mm256_testz_si256(zero, zero) == 0;
}

inline bool AnySurrogate(__m256i units) {
  const __m256i surrogate =
      _mm256_cmpeq_epi32(_mm256_and_si256(units, _mm256_set1_epi32(0xF800)), _mm256_set1_epi32(0xD800));
  return _mm256_testz_si256(surrogate, surrogate) == 0;
}

// Reads sixteen groups (64 units) into `first` and `second`, eight units
// each in 32-bit lanes, when all are digits and none is 0000.
inline bool ReadSixteen(const char16_t* digits, __m256i& first, __m256i& second) {
  return ReadEight(PackedDigits(digits), first) && ReadEight(PackedDigits(digits + 32), second) && !AnyZero(first) &&
         !AnyZero(second);
}

inline std::size_t ScalarTail(const char16_t* digits, std::size_t g, std::size_t groups,
                              const RoundTripTable* round_trip, char16_t* out) {
  for (; g < groups; ++g) {
    const unsigned u = GroupOfUnits(digits + 4 * g);
    if (IsBad(u) || IsStop(u)) break;
    *out++ = round_trip != nullptr ? round_trip->units[u] : static_cast<char16_t>(u);
  }
  return g;
}

}  // namespace

std::size_t PlainGroups(const char16_t* digits, std::size_t groups, bool surrogates_stop, bool& beyond_latin1) {
  std::size_t g = 0;
  unsigned units_or = 0;
  __m256i all = _mm256_setzero_si256();
  for (__m256i first, second; g + 16 <= groups && ReadSixteen(digits + 4 * g, first, second); g += 16) {
    if (surrogates_stop && (AnySurrogate(first) || AnySurrogate(second))) break;
    all = _mm256_or_si256(all, _mm256_or_si256(first, second));
  }
  const __m128i half = _mm_or_si128(_mm256_castsi256_si128(all), _mm256_extracti128_si256(all, 1));
  const __m128i quarter = _mm_or_si128(half, _mm_unpackhi_epi64(half, half));
  units_or = static_cast<unsigned>(_mm_cvtsi128_si32(_mm_or_si128(quarter, _mm_srli_epi64(quarter, 32))));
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
  if (round_trip == nullptr) {
    for (bool high_before = false; g + 16 <= groups; g += 16, out += 16) {
      __m256i first, second;
      if (!ReadSixteen(digits + 4 * g, first, second)) break;
      const __m256i units = Packed(first, second);
      if (!AnySurrogate(first) && !AnySurrogate(second)) {
        high_before = false;
      } else if (!WholePairs(units, g + 16 < groups ? GroupOfUnits(digits + 4 * (g + 16)) : 0u, high_before)) {
        break;
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), units);
    }
    return ScalarTail(digits, g, groups, nullptr, out);
  }
  const KeptTest kept_test(*round_trip);
  for (__m256i first, second;
       g + 16 <= groups && ReadSixteen(digits + 4 * g, first, second) && !AnySurrogate(first) && !AnySurrogate(second);
       g += 16, out += 16) {
    const __m256i units = Packed(first, second);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), Mapped(round_trip, units, kept_test.Kept(units)));
  }
  return ScalarTail(digits, g, groups, round_trip, out);
}

}  // namespace hanhex::avx2

#include "kernels/avx2/end.h"
