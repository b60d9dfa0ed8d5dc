// The avx2 row's notation writer, and text to notation through it (see
// avx2.h).
#include "kernels/avx2/avx2.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "kernels/avx2/vectors.h"
#include "kernels/decode_then_write.h"
#include "kernels/kernels.h"

#include "kernels/avx2/begin.h"

namespace hanhex::avx2 {

namespace {

// The 64 digits of the 16 units in `v` at `at`: their bytes, high first,
// split into nibbles, and each nibble looked up as its digit.
inline void WriteSixteen(char* at, __m256i v) {
  const __m256i high_first = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14,  //
                                              1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
  const __m256i digits =
      _mm256_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F', '0', '1', '2',
                       '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  // Units 0-3 and 8-11 in the low half, 4-7 and 12-15 in the high one, so
  // that each unpack gives eight units in order.
  v = _mm256_shuffle_epi8(_mm256_permute4x64_epi64(v, 0xD8), high_first);
  const __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
  const __m256i low = _mm256_and_si256(v, nibble);
  Store(at, _mm256_shuffle_epi8(digits, _mm256_unpacklo_epi8(high, low)));
  Store(at + 32, _mm256_shuffle_epi8(digits, _mm256_unpackhi_epi8(high, low)));
}

}  // namespace

char* WriteGroups(char* out, const char16_t* units, std::size_t n) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16, out += 64) WriteSixteen(out, Load(units + i));
  if (i < n) {
    // The last units through a copy, which the step may read in full.
    alignas(32) char16_t tail[16] = {};
    alignas(32) char written[64];
    std::memcpy(tail, units + i, (n - i) * sizeof(char16_t));
    WriteSixteen(written, Load(tail));
    std::memcpy(out, written, 4 * (n - i));
    out += 4 * (n - i);
  }
  return out;
}

std::size_t Utf8ToNotation(std::string_view& in, char* out, std::size_t room) {
  return DecodeThenWriteUtf8<DecodeWellFormedUtf8, WriteGroups>(in, out, room);
}

std::size_t DoubleByteToNotation(const DoubleByteTables& tables, std::string_view& in, char* out, std::size_t room) {
  return DecodeThenWriteDoubleByte<DecodeSomeDoubleByte, WriteGroups>(tables, in, out, room);
}

}  // namespace hanhex::avx2

#include "kernels/avx2/end.h"
