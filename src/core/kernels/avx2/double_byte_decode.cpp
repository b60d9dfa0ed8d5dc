// The avx2 row's double-byte decode: the count of the units of double-byte
// text and the units themselves (see avx2.h).
#include "kernels/avx2/avx2.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "double_byte_tables.h"
#include "kernels/avx2/vectors.h"
#include "kernels/baseline/baseline.h"
#include "kernels/kernels.h"

#include "kernels/avx2/begin.h"

namespace hanhex::avx2 {
namespace {

// The bytes of a double-byte code page that are lead bytes followed by a
// byte that can follow one, told by the ranges of both (see ByteRange: the
// bounds are moved by 0x80 for signed compares).
class PairRanges {
 public:
  explicit PairRanges(const DoubleByteTables& tables)
      : lead_first_{Broadcast(tables.lead_ranges[0].first), Broadcast(tables.lead_ranges[1].first)},
        lead_bound_{Broadcast(tables.lead_ranges[0].bound), Broadcast(tables.lead_ranges[1].bound)},
        trail_first_{Broadcast(tables.trail_ranges[0].first), Broadcast(tables.trail_ranges[1].first)},
        trail_bound_{Broadcast(tables.trail_ranges[0].bound), Broadcast(tables.trail_ranges[1].bound)} {}

  // Those among the 64 bytes at `p`, a bit each; reads 65 bytes.
  std::uint64_t CouldPair(const unsigned char* p) const {
    const __m256i a = Load(p), b = Load(p + 32), a_next = Load(p + 1), b_next = Load(p + 33);
    const auto could = [this](__m256i here, __m256i next) {
      return static_cast<std::uint32_t>(_mm256_movemask_epi8(
          _mm256_and_si256(In(here, lead_first_, lead_bound_), In(next, trail_first_, trail_bound_))));
    };
    return std::uint64_t{could(a, a_next)} | std::uint64_t{could(b, b_next)} << 32;
  }

 private:
  static __m256i In(__m256i v, const __m256i (&first)[2], const __m256i (&bound)[2]) {
    return _mm256_or_si256(_mm256_cmpgt_epi8(bound[0], _mm256_sub_epi8(v, first[0])),
                           _mm256_cmpgt_epi8(bound[1], _mm256_sub_epi8(v, first[1])));
  }

  __m256i lead_first_[2], lead_bound_[2], trail_first_[2], trail_bound_[2];
};

}  // namespace

std::size_t DoubleByteUnitsBeforeZero(const DoubleByteTables& tables, std::string_view& in) {
  if (!tables.pair_ranges) return baseline::DoubleByteUnitsBeforeZero(tables, in);
  const PairRanges ranges(tables);
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const auto* const end = p + in.size();
  std::size_t units = 0;
  // As the baseline's count, whose last bytes it leaves to it.
  // A zero byte is never part of a pair: the block with the first one goes
  // to the baseline's count, up to the zero.
  std::uint64_t first_is_trail = 0;
  for (; end - p > 128 && !AnyZeroByte(p); p += 64) {
    units += 64 - static_cast<std::size_t>(_mm_popcnt_u64(TrailsAfter(ranges.CouldPair(p), first_is_trail)));
  }
  p += first_is_trail;
  // The rest goes to the baseline's count, which cuts it at its zero byte as
  // `in` is cut.
  const auto done = static_cast<std::size_t>(reinterpret_cast<const char*>(p) - in.data());
  std::string_view rest = in.substr(done);
  units += baseline::DoubleByteUnitsBeforeZero(tables, rest);
  in = in.substr(0, done + rest.size());
  return units;
}

std::size_t DecodeSomeDoubleByte(const DoubleByteTables& tables, std::string_view& in, char16_t* out,
                                 std::size_t room) {
  // Without ranges for its bytes a code page's pairs are told by its table
  // alone, which the baseline does.
  if (!tables.pair_ranges) return baseline::DecodeSomeDoubleByte(tables, in, out, room);
  const PairRanges ranges(tables);
  const std::array<PackStep, 256>& steps = PackSteps();
  const char16_t* const pair_unit = tables.pair_unit.data();
  // The single bytes that are looked up: all, or those from 80 on.
  const std::uint64_t looked_up_below_80 = tables.ascii_as_itself ? 0 : ~std::uint64_t{0};
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const auto* const end = p + in.size();
  char16_t* const first = out;
  char16_t* const last = out + room;
  // A block of 64 bytes a step; a pair its last byte starts ends in the
  // next block, whose first byte is then no start (TrailsAfter). Which bytes
  // start characters is found for all of it at once, from the bytes that
  // could start a pair. A step reads 68 bytes and stores 8 units past those
  // it writes.
  std::uint64_t first_is_trail = 0;
  for (; end - p >= 68 && last - out >= 64 + 8; p += 64) {
    const std::uint64_t could_pair = ranges.CouldPair(p);
    const std::uint64_t starts = ~TrailsAfter(could_pair, first_is_trail);
    const std::uint64_t high_bytes = std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(Load(p)))} |
                                     std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(Load(p + 32)))}
                                         << 32;
    // Each start as a single byte, written, and as the index of the pair it
    // and the byte after it would make, kept aside: both packed by the same
    // shuffles.
    alignas(32) char16_t index[64 + 8];
    std::size_t at = 0;
    for (unsigned k = 0; k < 4; ++k) {
      const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k + 1));
      const __m128i zero = _mm_setzero_si128();
      for (unsigned half = 0; half < 2; ++half) {
        const unsigned kept = starts >> (16 * k + 8 * half) & 0xFF;
        const __m128i shuffle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(steps[kept].shuffle.data()));
        const __m128i pair = half == 0 ? _mm_unpacklo_epi8(next, here) : _mm_unpackhi_epi8(next, here);
        const __m128i single = half == 0 ? _mm_unpacklo_epi8(here, zero) : _mm_unpackhi_epi8(here, zero);
        Store(index + at, _mm_shuffle_epi8(pair, shuffle));
        Store(out + at, _mm_shuffle_epi8(single, shuffle));
        at += PopCount(kept);
      }
    }
    // The pairs: the pair table is too large for the registers, and gathers
    // are slow on many processors, so its entries are looked up one at a
    // time. It holds 0 for a pair the code page lacks, which makes the text
    // ill-formed.
    // (A unit less 1 reaches past 16 bits only for 0.)
    std::uint32_t less_one = 0;
    for (std::uint64_t ranks = _pext_u64(could_pair, starts); ranks != 0; ranks &= ranks - 1) {
      const auto j = static_cast<std::size_t>(__builtin_ctzll(ranks));
      const char16_t unit = pair_unit[index[j]];
      out[j] = unit;
      less_one |= std::uint32_t{unit} - 1;
    }
    if (less_one > 0xFFFF) return kIllFormed;
    // The single bytes that are not themselves.
    for (std::uint64_t ranks = _pext_u64(~could_pair & (high_bytes | looked_up_below_80), starts); ranks != 0;
         ranks &= ranks - 1) {
      const auto j = static_cast<std::size_t>(__builtin_ctzll(ranks));
      out[j] = tables.single_unit[index[j] >> 8];
    }
    out += at;
  }
  p += first_is_trail;
  in.remove_prefix(static_cast<std::size_t>(p - reinterpret_cast<const unsigned char*>(in.data())));
  if (out != first) return static_cast<std::size_t>(out - first);
  // The last bytes, too few for a block, or too little room left.
  return baseline::DecodeSomeDoubleByte(tables, in, out, room);
}

}  // namespace hanhex::avx2

#include "kernels/avx2/end.h"
