// The avx2 row's UTF-8 decode: the count of the units and the units
// themselves (see avx2.h).
#include "kernels/avx2/avx2.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "code_unit_sinks.h"
#include "kernels/avx2/vectors.h"
#include "kernels/kernels.h"
#include "kernels/lookup_tables.h"
#include "utf8_codec.h"

#include "kernels/avx2/begin.h"

namespace hanhex::avx2 {
namespace {

// ---------------------------------------------------------------------------
// UTF-8 checked 32 bytes at a time, by the fault tables of lookup_tables.h.
using namespace utf8_faults;

// Checks 32 bytes given the 32 before them (zeros at the start of a text);
// the faults found, nonzero bytes, are to be or-ed up. A form cut off by the
// end of `bytes` is found by the next call.
class Utf8Checker {
 public:
  Utf8Checker()
      : high_of_previous_(Broadcast(kFirstHigh)),
        low_of_previous_(Broadcast(kFirstLow)),
        high_of_byte_(Broadcast(kSecondHigh)) {}

  // The byte `k` places before each of `bytes`, the first ones from `before`.
  template <int k>
  static __m256i Before(__m256i bytes, __m256i before) {
    return _mm256_alignr_epi8(bytes, _mm256_permute2x128_si256(before, bytes, 0x21), 16 - k);
  }

  __m256i Faults(__m256i bytes, __m256i before, __m256i previous) const {
    return Faults(bytes, previous, Before<2>(bytes, before), Before<3>(bytes, before));
  }

  // The same, given the bytes one, two and three places before each.
  __m256i Faults(__m256i bytes, __m256i previous, __m256i back2, __m256i back3) const {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i found = _mm256_and_si256(
        _mm256_and_si256(
            _mm256_shuffle_epi8(high_of_previous_, _mm256_and_si256(_mm256_srli_epi16(previous, 4), nibble)),
            _mm256_shuffle_epi8(low_of_previous_, _mm256_and_si256(previous, nibble))),
        _mm256_shuffle_epi8(high_of_byte_, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble)));
    // Where a second or third continuation byte is due: the byte two before
    // is at least E0, or the one three before at least F0; bit 7 then.
    const __m256i due = _mm256_and_si256(_mm256_or_si256(_mm256_subs_epu8(back2, _mm256_set1_epi8(0xE0 - 0x80)),
                                                         _mm256_subs_epu8(back3, _mm256_set1_epi8(0xF0 - 0x80))),
                                         _mm256_set1_epi8(static_cast<char>(0x80)));
    return _mm256_xor_si256(found, due);
  }

 private:
  __m256i high_of_previous_, low_of_previous_, high_of_byte_;
};

// ---------------------------------------------------------------------------
// Decoding: the unit each byte would start is made for every byte of a
// block at once, from it and the two after it, and the units of the bytes
// that do start a character are then packed together, eight lanes at a
// time, by a shuffle picked by which of them are kept. A four-byte form
// keeps its lead byte for the high surrogate and the byte after it for the
// low one. The shuffles are in vectors.h.

// Stores the lanes of `units` that `kept` (8 bits) names, in order, at `out`,
// which has room for 8; returns the end of them.
inline char16_t* PackUnits(char16_t* out, __m128i units, unsigned kept, const std::array<PackStep, 256>& steps) {
  const __m128i shuffle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(steps[kept].shuffle.data()));
  Store(out, _mm_shuffle_epi8(units, shuffle));
  return out + PopCount(kept);
}

// The unit each of 16 bytes would stand for, in 16-bit lanes: `b0` the bytes,
// `b1` and `b2` the ones after each, `before` the one before each. Only the
// lanes of bytes that start a character, and those after a four-byte lead,
// are of use, and only in well-formed text.
inline __m256i UnitsAt(__m128i b0, __m128i b1, __m128i b2, __m128i before) {
  const __m256i c0 = _mm256_cvtepu8_epi16(b0);
  const __m256i c1 = _mm256_cvtepu8_epi16(b1);
  const __m256i c2 = _mm256_cvtepu8_epi16(b2);
  const __m256i c_before = _mm256_cvtepu8_epi16(before);
  const __m256i six = _mm256_set1_epi16(0x3F);
  const __m256i tail1 = _mm256_and_si256(c1, six);
  const __m256i tail2 = _mm256_and_si256(c2, six);
  const __m256i two = _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(c0, _mm256_set1_epi16(0x1F)), 6), tail1);
  // c0 << 12 keeps the low four bits of a three-byte lead.
  const __m256i three = _mm256_or_si256(_mm256_slli_epi16(c0, 12), _mm256_or_si256(_mm256_slli_epi16(tail1, 6), tail2));
  __m256i units = c0;
  units = _mm256_blendv_epi8(units, two, _mm256_cmpgt_epi16(c0, _mm256_set1_epi16(0xBF)));
  units = _mm256_blendv_epi8(units, three, _mm256_cmpgt_epi16(c0, _mm256_set1_epi16(0xDF)));
  const __m256i four_lead = _mm256_cmpgt_epi16(c0, _mm256_set1_epi16(0xEF));
  const __m256i after_four_lead = _mm256_cmpgt_epi16(c_before, _mm256_set1_epi16(0xEF));
  if (_mm256_testz_si256(_mm256_or_si256(four_lead, after_four_lead), _mm256_or_si256(four_lead, after_four_lead))) {
    return units;
  }
  // The code point's bits above the lowest ten, less 0x40, go with D800: the
  // high surrogate. At the byte after the lead, its own next two bytes are
  // the code point's lowest ten bits: the low surrogate.
  const __m256i high =
      _mm256_add_epi16(_mm256_set1_epi16(static_cast<short>(0xD7C0)),
                       _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(c0, _mm256_set1_epi16(0x07)), 8),
                                       _mm256_or_si256(_mm256_slli_epi16(tail1, 2), _mm256_srli_epi16(tail2, 4))));
  const __m256i low =
      _mm256_or_si256(_mm256_set1_epi16(static_cast<short>(0xDC00)),
                      _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(c1, _mm256_set1_epi16(0x0F)), 6), tail2));
  units = _mm256_blendv_epi8(units, high, four_lead);
  return _mm256_blendv_epi8(units, low, after_four_lead);
}

// The low and high byte of the unit each of 32 bytes would start, from them
// (`b0`) and the two bytes after each, for text without four-byte forms. Of
// use only where a character starts, and only in well-formed text.
inline void BmpUnitBytes(__m256i b0, __m256i b1, __m256i b2, __m256i& low, __m256i& high) {
  // Bytes have no shifts of their own: 16-bit ones, masked.
  const auto masked = [](__m256i v, int mask) {
    return _mm256_and_si256(v, _mm256_set1_epi8(static_cast<char>(mask)));
  };
  const __m256i at_least_c0 = _mm256_cmpeq_epi8(_mm256_max_epu8(b0, _mm256_set1_epi8(static_cast<char>(0xC0))), b0);
  const __m256i at_least_e0 = _mm256_cmpeq_epi8(_mm256_max_epu8(b0, _mm256_set1_epi8(static_cast<char>(0xE0))), b0);
  // 1110aaaa 10bbbbbb 10cccccc: aaaabbbb bbcccccc.
  const __m256i low3 = _mm256_or_si256(masked(_mm256_slli_epi16(b1, 6), 0xC0), masked(b2, 0x3F));
  const __m256i high3 = _mm256_or_si256(masked(_mm256_slli_epi16(b0, 4), 0xF0), masked(_mm256_srli_epi16(b1, 2), 0x0F));
  // 110aaabb 10cccccc: 00000aaa bbcccccc.
  const __m256i low2 = _mm256_or_si256(masked(_mm256_slli_epi16(b0, 6), 0xC0), masked(b1, 0x3F));
  const __m256i high2 = _mm256_and_si256(masked(_mm256_srli_epi16(b0, 2), 0x07), at_least_c0);
  low = _mm256_blendv_epi8(_mm256_blendv_epi8(b0, low2, at_least_c0), low3, at_least_e0);
  high = _mm256_blendv_epi8(high2, high3, at_least_e0);
}

// The bytes that are continuation bytes (80-BF), a bit each.
inline std::uint32_t ContinuationBits(__m256i bytes) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(_mm256_set1_epi8(-64), bytes)));
}

// The bytes that are at least F0, a bit each.
inline std::uint32_t FourByteLeadBits(__m256i bytes) {
  const __m256i f0 = _mm256_set1_epi8(static_cast<char>(0xF0));
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(bytes, f0), bytes)));
}

// Cuts `in` at its first zero byte from `from` on; returns what is left of
// it from `from`.
std::string_view CutAtZero(std::string_view& in, const char* from) {
  const auto done = static_cast<std::size_t>(from - in.data());
  const std::string_view rest = in.substr(done);
  const std::size_t kept = std::min(rest.find('\0'), rest.size());
  in = in.substr(0, done + kept);
  return rest.substr(0, kept);
}

}  // namespace

std::size_t Utf8UnitsBeforeZero(std::string_view& in) {
  // As the scalar count: every byte but a continuation starts a character,
  // and a four-byte one (F0 and above) takes two. The block with the first
  // zero byte, and what follows the last block, go to the scalar count.
  // Each byte lane counts what it sees by subtracting compare masks (-1),
  // up to 2 a block, and is summed up (psadbw) every 127 blocks, before it
  // could overflow.
  const char* p = in.data();
  const char* const end = p + in.size();
  const __m256i zero = _mm256_setzero_si256();
  const __m256i f0 = _mm256_set1_epi8(static_cast<char>(0xF0));
  std::size_t continuations = 0, four_byte_leads = 0;
  for (bool zero_seen = false; end - p >= 64 && !zero_seen;) {
    const char* const stop = p + 64 * std::min<std::ptrdiff_t>((end - p) / 64, 127);
    __m256i continuation_lanes = zero, four_byte_lead_lanes = zero;
    for (; p != stop; p += 64) {
      if (AnyZeroByte(p)) {
        zero_seen = true;
        break;
      }
      const __m256i a = Load(p), b = Load(p + 32);
      continuation_lanes = _mm256_sub_epi8(continuation_lanes, _mm256_cmpgt_epi8(_mm256_set1_epi8(-64), a));
      continuation_lanes = _mm256_sub_epi8(continuation_lanes, _mm256_cmpgt_epi8(_mm256_set1_epi8(-64), b));
      four_byte_lead_lanes = _mm256_sub_epi8(four_byte_lead_lanes, _mm256_cmpeq_epi8(_mm256_max_epu8(a, f0), a));
      four_byte_lead_lanes = _mm256_sub_epi8(four_byte_lead_lanes, _mm256_cmpeq_epi8(_mm256_max_epu8(b, f0), b));
    }
    const auto sum = [zero](__m256i lanes) {
      const __m256i s = _mm256_sad_epu8(lanes, zero);
      const __m128i two = _mm_add_epi64(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
      return static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_add_epi64(two, _mm_unpackhi_epi64(two, two))));
    };
    continuations += sum(continuation_lanes);
    four_byte_leads += sum(four_byte_lead_lanes);
  }
  const auto counted = static_cast<std::size_t>(p - in.data());
  const std::string_view rest = CutAtZero(in, p);
  return counted - continuations + four_byte_leads + hanhex::Utf8UnitsIfWellFormed(rest);
}

std::size_t DecodeWellFormedUtf8(std::string_view& in, char16_t* out, std::size_t room) {
  const std::array<PackStep, 256>& steps = PackSteps();
  const Utf8Checker checker;
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const auto* const end = p + in.size();
  char16_t* const first = out;
  char16_t* const last = out + room;
  // The text starts with a character: as if after ASCII.
  __m256i before = _mm256_setzero_si256();
  __m256i faults = _mm256_setzero_si256();
  // A four-byte lead as the last byte of a block: the low surrogate is the
  // next block's first unit.
  std::uint32_t low_surrogate_first = 0;
  bool blocks = false;
  // A block of 32 bytes a step, checked, and its characters decoded. The step
  // reads the two bytes after the block, and once the steps end the 32 bytes
  // after them are checked too: hence the 64 bytes. A step writes at most 32
  // units, and stores 8 past them.
  while (end - p >= 64 && last - out >= 32 + 8) {
    const __m256i bytes = Load(p);
    // The bytes before each: after the first block loaded, which is cheaper
    // than moving them across the halves of the registers.
    __m256i previous;
    if (blocks) {
      previous = Load(p - 1);
      faults = _mm256_or_si256(faults, checker.Faults(bytes, previous, Load(p - 2), Load(p - 3)));
    } else {
      previous = Utf8Checker::Before<1>(bytes, before);
      faults = _mm256_or_si256(faults, checker.Faults(bytes, before, previous));
    }
    blocks = true;
    // ASCII goes the same way as the rest: in Chinese text a branch for
    // blocks of it alone would be mispredicted more than it saves.
    const __m256i next1 = Load(p + 1), next2 = Load(p + 2);
    const std::uint32_t four_leads = FourByteLeadBits(bytes);
    const std::uint32_t kept = ~ContinuationBits(bytes) | four_leads << 1 | low_surrogate_first;
    if ((four_leads | low_surrogate_first) == 0) {
      // No surrogates to make, as in nearly all Chinese text: the two
      // bytes of each unit made for all 32 bytes at once, then put side
      // by side, bytes 0-7 and 16-23 in one register, 8-15 and 24-31 in
      // the other.
      __m256i low, high;
      BmpUnitBytes(bytes, next1, next2, low, high);
      const __m256i first = _mm256_unpacklo_epi8(low, high), second = _mm256_unpackhi_epi8(low, high);
      out = PackUnits(out, _mm256_castsi256_si128(first), kept & 0xFF, steps);
      out = PackUnits(out, _mm256_castsi256_si128(second), kept >> 8 & 0xFF, steps);
      out = PackUnits(out, _mm256_extracti128_si256(first, 1), kept >> 16 & 0xFF, steps);
      out = PackUnits(out, _mm256_extracti128_si256(second, 1), kept >> 24, steps);
    } else {
      low_surrogate_first = four_leads >> 31;
      const __m256i low_half = UnitsAt(_mm256_castsi256_si128(bytes), _mm256_castsi256_si128(next1),
                                       _mm256_castsi256_si128(next2), _mm256_castsi256_si128(previous));
      const __m256i high_half = UnitsAt(_mm256_extracti128_si256(bytes, 1), _mm256_extracti128_si256(next1, 1),
                                        _mm256_extracti128_si256(next2, 1), _mm256_extracti128_si256(previous, 1));
      out = PackUnits(out, _mm256_castsi256_si128(low_half), kept & 0xFF, steps);
      out = PackUnits(out, _mm256_extracti128_si256(low_half, 1), kept >> 8 & 0xFF, steps);
      out = PackUnits(out, _mm256_castsi256_si128(high_half), kept >> 16 & 0xFF, steps);
      out = PackUnits(out, _mm256_extracti128_si256(high_half, 1), kept >> 24, steps);
    }
    before = bytes;
    p += 32;
  }
  if (blocks) {
    // The forms the last block cut off end in the next 32 bytes, which are
    // there: checked with them. The rest starts at the first byte that is no
    // continuation byte.
    const __m256i bytes = Load(p);
    faults = _mm256_or_si256(faults, checker.Faults(bytes, before, Utf8Checker::Before<1>(bytes, before)));
    if (!_mm256_testz_si256(faults, faults)) return kIllFormed;
    if (low_surrogate_first) *out++ = static_cast<char16_t>(0xDC00 | (p[1] & 0x0Fu) << 6 | (p[2] & 0x3Fu));
    while ((*p & 0xC0) == 0x80) ++p;
  }
  if (end - p < 64 && last - out >= end - p) {
    // The last bytes, too few for a block, one at a time.
    if (!DecodeStrictUtf8(std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p)), out)) {
      return kIllFormed;
    }
    p = end;
  }
  in.remove_prefix(static_cast<std::size_t>(p - reinterpret_cast<const unsigned char*>(in.data())));
  return static_cast<std::size_t>(out - first);
}

}  // namespace hanhex::avx2

#include "kernels/avx2/end.h"
