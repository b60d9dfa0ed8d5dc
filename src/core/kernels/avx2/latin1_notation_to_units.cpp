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

// Reads the sixteen groups (64 bytes) at `digits` into `units`, in order,
// when every byte is a digit and no group is 0000 or a surrogate.
inline bool ReadSixteenPlainDigits(const char* digits, __m256i& units) {
  __m256i woven;
  if (!ReadSixteen(digits, woven)) return false;
  const __m256i surrogate = _mm256_cmpeq_epi16(_mm256_and_si256(woven, _mm256_set1_epi16(static_cast<short>(0xF800))),
                                               _mm256_set1_epi16(static_cast<short>(0xD800)));
  if (_mm256_testz_si256(surrogate, surrogate) == 0) return false;
  units = Unweave(woven);
  return true;
}

inline std::size_t ScalarTail(const char* digits, std::size_t g, std::size_t groups, const char16_t* round_trip,
                              char16_t* out) {
  for (; g < groups; ++g) {
    const unsigned u = Group(digits + 4 * g);
    if (IsBad(u) || IsStop(u)) break;
    if (out != nullptr) *out++ = round_trip != nullptr ? round_trip[u] : static_cast<char16_t>(u);
  }
  return g;
}

}  // namespace

std::size_t PlainDigitGroups(const char* digits, std::size_t groups) {
  std::size_t g = 0;
  for (__m256i units; g + 16 <= groups && ReadSixteenPlainDigits(digits + 4 * g, units);) g += 16;
  return ScalarTail(digits, g, groups, nullptr, nullptr);
}

std::size_t DigitsToUnits(const char* digits, std::size_t groups, const char16_t* round_trip, char16_t* out) {
  std::size_t g = 0;
  for (__m256i units; g + 16 <= groups && ReadSixteenPlainDigits(digits + 4 * g, units); g += 16, out += 16) {
    if (round_trip != nullptr) {
      const auto* const table = reinterpret_cast<const int*>(round_trip);
      const __m256i mask = _mm256_set1_epi32(0xFFFF);
      const __m256i low = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(units));
      const __m256i high = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(units, 1));
      units =
          _mm256_permute4x64_epi64(_mm256_packus_epi32(_mm256_and_si256(_mm256_i32gather_epi32(table, low, 2), mask),
                                                       _mm256_and_si256(_mm256_i32gather_epi32(table, high, 2), mask)),
                                   0xD8);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), units);
  }
  return ScalarTail(digits, g, groups, round_trip, out);
}

}  // namespace hanhex::avx2

#include "kernels/avx2/end.h"
