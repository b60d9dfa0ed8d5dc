// The avx2 row's double-byte writer: the length of checked notation in a
// double-byte code page, and the bytes themselves (see avx2.h).
#include "kernels/avx2/avx2.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "code_unit_sinks.h"
#include "double_byte_tables.h"
#include "kernels/avx2/notation_groups.h"
#include "kernels/avx2/vectors.h"
#include "notation.h"

#include "kernels/avx2/begin.h"

namespace hanhex::avx2 {
namespace {

// Which of the units lie in the LengthBlock from `first` (in every lane),
// whose bits are `bits` (both halves), and which of those take two bytes:
// compare masks.
inline void InLengthBlock(__m256i units, __m256i first, __m256i bits, __m256i& in, __m256i& two) {
  static_assert(LengthBlock::kUnits == 128);
  const __m256i offset = _mm256_sub_epi16(units, first);
  in = _mm256_cmpeq_epi16(_mm256_min_epu16(offset, _mm256_set1_epi16(LengthBlock::kUnits - 1)), offset);
  const __m256i bit_of = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                          1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i byte =
      _mm256_shuffle_epi8(bits, _mm256_and_si256(_mm256_srli_epi16(offset, 3), _mm256_set1_epi16(0x0F)));
  const __m256i bit = _mm256_shuffle_epi8(bit_of, _mm256_and_si256(offset, _mm256_set1_epi16(7)));
  // Only the low byte of each lane looked up a unit's bit.
  const __m256i set = _mm256_and_si256(_mm256_and_si256(byte, bit), _mm256_set1_epi16(0xFF));
  two = _mm256_andnot_si256(_mm256_cmpeq_epi16(set, _mm256_setzero_si256()), in);
}

}  // namespace

std::size_t ReadDoubleByteLengths(const char* groups, std::size_t count, DoubleByteLength& length) {
  // Sixteen groups a step, read and checked at once. Where all their units lie
  // in the page's runs of known length, as nearly all of Chinese text does,
  // the two-byte ones are counted from a compare mask, -1 where true, in
  // 16-bit lanes added up every 2^14 steps; the others are looked up one at a
  // time and added up here, and `length` is written only where a surrogate
  // needs it.
  constexpr std::size_t kStepsPerSum = std::size_t{1} << 14;
  const std::uint8_t* const lengths = length.lengths;
  // u < end as min(u, end - 1) == u, and first <= u < end as the same for
  // u - first: unsigned compares, which AVX2 has only this way.
  const __m256i one_last = _mm256_set1_epi16(static_cast<short>(length.one_byte_end - 1));
  const __m256i two_first = _mm256_set1_epi16(static_cast<short>(length.two_bytes_first));
  const __m256i two_span_last =
      _mm256_set1_epi16(static_cast<short>(length.two_bytes_end - length.two_bytes_first - 1));
  const bool two_bytes_run = length.two_bytes_end > length.two_bytes_first;
  const std::array<LengthBlock, 2>* const blocks = length.blocks;
  __m256i block_first[2] = {}, block_bits[2] = {};
  if (blocks != nullptr) {
    for (std::size_t b = 0; b < 2; ++b) {
      block_first[b] = _mm256_set1_epi16(static_cast<short>((*blocks)[b].first));
      block_bits[b] = Broadcast((*blocks)[b].two_bytes);
    }
  }
  std::size_t bytes = 0;
  std::size_t i = 0;
  for (bool more = true; more;) {
    const std::size_t stop = std::min(count, i + 16 * kStepsPerSum);
    std::size_t known = 0;
    __m256i two = _mm256_setzero_si256();
    for (__m256i units; i + 16 <= stop && ReadSixteen(groups + 4 * i, units); i += 16) {
      const __m256i in_one = _mm256_cmpeq_epi16(_mm256_min_epu16(units, one_last), units);
      const __m256i offset = _mm256_sub_epi16(units, two_first);
      const __m256i in_two =
          two_bytes_run ? _mm256_cmpeq_epi16(_mm256_min_epu16(offset, two_span_last), offset) : _mm256_setzero_si256();
      if (__builtin_expect(_mm256_movemask_epi8(_mm256_or_si256(in_one, in_two)) == -1, 1)) {
        two = _mm256_sub_epi16(two, in_two);
        known += 16;
        length.after_high = false;
        continue;
      }
      if (blocks != nullptr) {
        // Punctuation, which Chinese text mixes in: its blocks' bits.
        __m256i in_first, two_first_block, in_second, two_second_block;
        InLengthBlock(units, block_first[0], block_bits[0], in_first, two_first_block);
        InLengthBlock(units, block_first[1], block_bits[1], in_second, two_second_block);
        const __m256i in_any = _mm256_or_si256(_mm256_or_si256(in_one, in_two), _mm256_or_si256(in_first, in_second));
        if (_mm256_movemask_epi8(in_any) == -1) {
          // (A unit may lie in a block and a run both, counted once.)
          two = _mm256_sub_epi16(two, _mm256_or_si256(in_two, _mm256_or_si256(two_first_block, two_second_block)));
          known += 16;
          length.after_high = false;
          continue;
        }
      }
      alignas(32) std::uint16_t u[16];
      Store(u, Unweave(units));
      const __m256i top = _mm256_and_si256(units, _mm256_set1_epi16(static_cast<short>(0xF800)));
      const __m256i surrogate = _mm256_cmpeq_epi16(top, _mm256_set1_epi16(static_cast<short>(0xD800)));
      if (!_mm256_testz_si256(surrogate, surrogate)) {
        length.bytes += bytes;
        bytes = 0;
        for (const std::uint16_t unit : u) AddUnit(length, unit);
        continue;
      }
      std::size_t sum = 0;
      for (const std::uint16_t unit : u) sum += lengths[unit];
      bytes += sum;
      length.after_high = false;
    }
    const __m256i wide = _mm256_madd_epi16(two, _mm256_set1_epi16(1));
    __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1));
    sum = _mm_add_epi32(sum, _mm_srli_si128(sum, 8));
    sum = _mm_add_epi32(sum, _mm_srli_si128(sum, 4));
    bytes += known + static_cast<std::size_t>(_mm_cvtsi128_si32(sum));
    more = i + 16 > stop && stop != count;
  }
  __m256i units;
  if (i + 16 > count && i < count && ReadSixteenOfFewer(groups + 4 * i, count - i, units) &&
      _mm256_testz_si256(_mm256_cmpeq_epi16(_mm256_and_si256(units, _mm256_set1_epi16(static_cast<short>(0xF800))),
                                            _mm256_set1_epi16(static_cast<short>(0xD800))),
                         _mm256_set1_epi8(-1))) {
    // The last groups, too few for a step and no surrogates among them,
    // checked through a padded copy and looked up one at a time.
    alignas(32) std::uint16_t u[16];
    Store(u, Unweave(units));
    for (std::size_t k = 0; k < count - i; ++k) bytes += lengths[u[k]];
    length.after_high = false;
    i = count;
  }
  length.bytes += bytes;
  return i;
}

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

// Sixteen checked units, woven, none a surrogate, in a double-byte code page
// with the given DoubleByteTables::written, at `out`; returns the end. Stores
// 32 bytes, at most 8 past the end (eight units take at least eight).
inline char* PutDoubleByteSixteen(const std::uint16_t* bytes_of, __m256i woven, char* out,
                                  const std::array<DoubleByteStep, 256>& steps) {
  // The entries looked up one at a time (gathers are slower on many
  // processors), four to a word: a register loaded from sixteen small stores
  // would wait for all of them.
  alignas(32) std::uint16_t units_here[16];
  Store(units_here, Unweave(woven));
  // Read back from memory: GCC would otherwise take each unit out of the
  // register, two instructions on the port the shuffles need.
  const std::uint16_t* u = units_here;
  asm("" : "+r"(u) : : "memory");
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

inline bool AnySurrogate(__m256i units) {
  const __m256i surrogate = _mm256_cmpeq_epi16(_mm256_and_si256(units, _mm256_set1_epi16(static_cast<short>(0xF800))),
                                               _mm256_set1_epi16(static_cast<short>(0xD800)));
  return _mm256_testz_si256(surrogate, surrogate) == 0;
}

}  // namespace

char* WriteDoubleByte(const std::uint16_t* bytes_of, const char* groups, std::size_t units, char* out) {
  const std::array<DoubleByteStep, 256>& steps = DoubleByteSteps();
  const auto put_unit = [bytes_of](char* p, std::uint32_t u) { return PutDoubleByte(p, bytes_of, u); };
  const bool ascii_as_itself = AsciiWrittenAsItself(bytes_of);
  std::size_t i = 0;
  while (i + 16 <= units) {
    const __m256i woven = ReadCheckedSixteen(groups + 4 * i);
    if (__builtin_expect(!AnySurrogate(woven), 1)) {
      // The Latin stretches of Chinese prose need no lookups.
      if (ascii_as_itself && AllAscii(woven)) {
        out = PutAsciiSixteen(out, woven);
        i += 16;
        continue;
      }
      out = PutDoubleByteSixteen(bytes_of, woven, out, steps);
      i += 16;
      continue;
    }
    // Up to the last surrogate of the step one group (or pair) at a time.
    const __m256i top = _mm256_and_si256(Unweave(woven), _mm256_set1_epi16(static_cast<short>(0xF800)));
    const auto surrogates = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi16(top, _mm256_set1_epi16(static_cast<short>(0xD800)))));
    const std::size_t past = i + 16 - static_cast<std::size_t>(__builtin_clz(surrogates)) / 2;
    char* p = out;
    while (i < past) i += PutGroup(groups, i, units, p, put_unit, PutMissingPair);
    out = p;
  }
  if (i < units) {
    // The last units through a copy padded with 0000, whose entry is one
    // zero byte, written apart and cut back to theirs.
    const std::size_t n = units - i;
    const __m256i woven = ReadPaddedSixteen(groups + 4 * i, n);
    if (!AnySurrogate(woven)) {
      char staged[32 + 8];
      const auto written =
          static_cast<std::size_t>(PutDoubleByteSixteen(bytes_of, woven, staged, steps) - staged) - (16 - n);
      std::memcpy(out, staged, written);
      return out + written;
    }
  }
  while (i < units) i += PutGroup(groups, i, units, out, put_unit, PutMissingPair);
  return out;
}

}  // namespace hanhex::avx2

#include "kernels/avx2/end.h"
