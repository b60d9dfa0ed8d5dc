// The avx2 row's notation reader: the UTF-8 length of checked groups (see
// avx2.h).
#include "kernels/avx2/avx2.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "kernels/avx2/notation_groups.h"
#include "kernels/avx2/vectors.h"

#include "kernels/avx2/begin.h"

namespace hanhex::avx2 {

std::size_t ReadUtf8Lengths(const char* groups, std::size_t count, std::size_t& bytes) {
  // Sixteen groups a step while all are good: a unit is 3 bytes, one fewer
  // below 0x800, one fewer again below 0x80, and one fewer for a surrogate;
  // compare masks are -1 where true. A step takes at most 2 off a 16-bit lane,
  // so the lanes are added up every 2^14 steps, before they could overflow.
  constexpr std::size_t kStepsPerSum = std::size_t{1} << 14;
  std::size_t i = 0;
  for (bool more = true; more;) {
    const std::size_t stop = std::min(count, i + 16 * kStepsPerSum);
    const std::size_t start = i;
    __m256i fewer = _mm256_setzero_si256();
    for (__m256i units; i + 16 <= stop && ReadSixteen(groups + 4 * i, units); i += 16) {
      const __m256i top = _mm256_and_si256(units, _mm256_set1_epi16(static_cast<short>(0xF800)));
      const __m256i below_800 = _mm256_cmpeq_epi16(top, _mm256_setzero_si256());
      const __m256i below_80 = _mm256_cmpeq_epi16(
          _mm256_and_si256(units, _mm256_set1_epi16(static_cast<short>(0xFF80))), _mm256_setzero_si256());
      const __m256i surrogate = _mm256_cmpeq_epi16(top, _mm256_set1_epi16(static_cast<short>(0xD800)));
      fewer = _mm256_add_epi16(fewer, _mm256_add_epi16(_mm256_add_epi16(below_80, below_800), surrogate));
    }
    const __m256i wide = _mm256_madd_epi16(fewer, _mm256_set1_epi16(1));
    __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1));
    sum = _mm_add_epi32(sum, _mm_srli_si128(sum, 8));
    sum = _mm_add_epi32(sum, _mm_srli_si128(sum, 4));
    bytes = bytes + 3 * (i - start) - static_cast<std::size_t>(-_mm_cvtsi128_si32(sum));
    more = i + 16 > stop && stop != count;
  }
  __m256i units;
  if (i + 16 > count && i < count && ReadSixteenOfFewer(groups + 4 * i, count - i, units)) {
    // The last groups, too few for a step, through a padded copy; the
    // padding's units are a byte each.
    const __m256i top = _mm256_and_si256(units, _mm256_set1_epi16(static_cast<short>(0xF800)));
    const __m256i below_800 = _mm256_cmpeq_epi16(top, _mm256_setzero_si256());
    const __m256i below_80 = _mm256_cmpeq_epi16(_mm256_and_si256(units, _mm256_set1_epi16(static_cast<short>(0xFF80))),
                                                _mm256_setzero_si256());
    const __m256i surrogate = _mm256_cmpeq_epi16(top, _mm256_set1_epi16(static_cast<short>(0xD800)));
    bytes = bytes + 3 * 16 - LanesSet(below_80) - LanesSet(below_800) - LanesSet(surrogate) - (16 - (count - i));
    i = count;
  }
  return i;
}

}  // namespace hanhex::avx2

#include "kernels/avx2/end.h"
