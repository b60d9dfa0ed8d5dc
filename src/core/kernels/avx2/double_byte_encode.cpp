// The avx2 row's double-byte encoder of code units (see avx2.h).
#include <immintrin.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "double_byte_tables.h"
#include "kernels/avx2/avx2.h"
#include "kernels/avx2/vectors.h"

#include "kernels/avx2/begin.h"

namespace hanhex::avx2 {
namespace {

// Bytes of a double-byte code page packed together: indexed by the units of
// two bytes among eight (bit k for unit k), the shuffle that drops the empty
// second byte of each other one.
struct DoubleByteStep {
  std::array<std::uint8_t, 16> shuffle;
};

const std::array<DoubleByteStep, 256>& DoubleByteSteps() {
  static const std::array<DoubleByteStep, 256> steps = [] {
    std::array<DoubleByteStep, 256> t{};
    for (unsigned two = 0; two < 256; ++two) {
      unsigned at = 0;
      for (unsigned unit = 0; unit < 8; ++unit) {
        t[two].shuffle[at++] = static_cast<std::uint8_t>(2 * unit);
        if (two >> unit & 1) t[two].shuffle[at++] = static_cast<std::uint8_t>(2 * unit + 1);
      }
      for (; at < 16; ++at) t[two].shuffle[at] = 0x80;
    }
    return t;
  }();
  return steps;
}

// The sixteen units at `u`, none a surrogate, in a double-byte code page
// with the given DoubleByteTables::written, at `out`; returns the end. Stores
// 32 bytes, at most 8 past the end (eight units take at least eight).
inline char* PutDoubleByteSixteen(const std::uint16_t* bytes_of, const char16_t* u, char* out,
                                  const std::array<DoubleByteStep, 256>& steps) {
  // The entries looked up one at a time (gathers are slower on many
  // processors), four to a word: a register loaded from sixteen small stores
  // would wait for all of them.
  const auto four = [&](int k) {
    return static_cast<long long>(std::uint64_t{bytes_of[u[k]]} | std::uint64_t{bytes_of[u[k + 1]]} << 16 |
                                  std::uint64_t{bytes_of[u[k + 2]]} << 32 | std::uint64_t{bytes_of[u[k + 3]]} << 48);
  };
  const __m256i entries = _mm256_setr_epi64x(four(0), four(4), four(8), four(12));
  // Two bytes where the entry is 0x100 or more, as an unsigned compare.
  const __m256i one_byte = _mm256_cmpeq_epi16(_mm256_min_epu16(entries, _mm256_set1_epi16(0xFF)), entries);
  const auto two_bytes =
      ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(one_byte, _mm256_setzero_si256())));
  // Bytes 0-7 of the mask are units 0-7, bytes 16-23 units 8-15.
  const unsigned front = two_bytes & 0xFF, back = two_bytes >> 16 & 0xFF;
  const __m256i shuffle = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(steps[back].shuffle.data()),
                                              reinterpret_cast<const __m128i*>(steps[front].shuffle.data()));
  const __m256i packed = _mm256_shuffle_epi8(entries, shuffle);
  Store(out, _mm256_castsi256_si128(packed));
  out += 8 + PopCount(front);
  Store(out, _mm256_extracti128_si256(packed, 1));
  return out + 8 + PopCount(back);
}

inline bool AllAscii(__m256i units) {
  return _mm256_testz_si256(units, _mm256_set1_epi16(static_cast<short>(0xFF80))) != 0;
}

// Whether the code page writes every unit from 1 to 0x7F as the byte of the
// same number, as nearly every one does.
inline bool AsciiWrittenAsItself(const std::uint16_t* bytes_of) {
  // (Unit 0 is never written by the steps that ask.)
  const __m256i but_zero = _mm256_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  __m256i differ = _mm256_setzero_si256();
  for (int k = 0; k < 0x80; k += 16) {
    const __m256i iota = _mm256_add_epi16(_mm256_set1_epi16(static_cast<short>(k)),
                                          _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    const __m256i wanted = k == 0 ? but_zero : _mm256_set1_epi8(-1);
    differ = _mm256_or_si256(differ, _mm256_and_si256(_mm256_xor_si256(Load(bytes_of + k), iota), wanted));
  }
  return _mm256_testz_si256(differ, differ) != 0;
}

// Where sixteen units hold a surrogate, two mask bits each.
inline std::uint32_t Surrogates(__m256i units) {
  return static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi16(_mm256_and_si256(units, _mm256_set1_epi16(static_cast<short>(0xF800))),
                                              _mm256_set1_epi16(static_cast<short>(0xD800)))));
}

}  // namespace

char* EncodeDoubleByteUnits(const std::uint16_t* written, const char16_t* units, std::size_t n, char* out) {
  const std::array<DoubleByteStep, 256>& steps = DoubleByteSteps();
  const bool ascii_as_itself = AsciiWrittenAsItself(written);
  std::size_t i = 0;
  while (i + 16 <= n) {
    const __m256i v = Load(units + i);
    const std::uint32_t surrogates = Surrogates(v);
    if (__builtin_expect(surrogates == 0, 1)) {
      if (ascii_as_itself && AllAscii(v)) {
        // The Latin stretches of Chinese prose need no lookups.
        Store(out, _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
        out += 16;
      } else {
        out = PutDoubleByteSixteen(written, units + i, out, steps);
      }
      i += 16;
      continue;
    }
    // Up to the last surrogate of the step, and the low half of a pair it
    // begins, one unit at a time.
    std::size_t past = i + 16 - static_cast<std::size_t>(__builtin_clz(surrogates)) / 2;
    if (past < n && IsHighSurrogate(units[past - 1]) && IsLowSurrogate(units[past])) ++past;
    out = PutDoubleByteUnits(written, units + i, past - i, out);
    i = past;
  }
  if (i < n) {
    // The last units through a copy padded with zero units, whose entry is
    // one zero byte, written apart and cut back to theirs.
    const std::size_t rest = n - i;
    alignas(32) char16_t padded[16] = {};
    std::memcpy(padded, units + i, 2 * rest);
    if (Surrogates(Load(padded)) == 0) {
      char staged[32 + 8];
      const auto bytes =
          static_cast<std::size_t>(PutDoubleByteSixteen(written, padded, staged, steps) - staged) - (16 - rest);
      std::memcpy(out, staged, bytes);
      return out + bytes;
    }
  }
  return PutDoubleByteUnits(written, units + i, n - i, out);
}

}  // namespace hanhex::avx2

#include "kernels/avx2/end.h"
