// The avx2 row's UTF-8 encoder of code units (see avx2.h).
#include <immintrin.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "kernels/avx2/avx2.h"
#include "kernels/avx2/vectors.h"
#include "utf8_codec.h"

#include "kernels/avx2/begin.h"

namespace hanhex::avx2 {
namespace {

// The units come out of the loads in order; the steps below work on them
// "woven", units 0-3 and 8-11 in the low 128 bits, 4-7 and 12-15 in the
// high ones, the order in which a pack of two halves leaves 16-bit lanes.
// The same swap of the middle 64-bit quarters weaves and unweaves them.
inline __m256i Unweave(__m256i v) { return _mm256_permute4x64_epi64(v, 0xD8); }

// UTF-8 written sixteen units at a time. Each unit gets a 32-bit lane of
// four candidate bytes: its first byte, a zero, then the middle and the last
// continuation byte of a three-byte form. The one-byte form keeps byte 0, the
// two-byte form bytes 0 and 3, the three-byte form bytes 0, 2 and 3, so that
// a shuffle picked by the lengths of four units packs them together. The
// last byte of the two- and three-byte forms is the same: 80 | the low six
// bits.
// Indexed by which of four units are below 0x80 (bits 0-3) and below 0x800
// (bits 4-7): the shuffle, whose last byte, past any it keeps (12 at most),
// holds how many it keeps, so that one offset finds both.
struct Utf8Steps {
  alignas(64) std::array<std::array<std::uint8_t, 16>, 256> shuffle;
};

constexpr Utf8Steps kUtf8Steps = [] {
  Utf8Steps steps{};
  for (unsigned key = 0; key < 256; ++key) {
    unsigned at = 0;
    for (unsigned lane = 0; lane < 4; ++lane) {
      const auto byte = [lane](unsigned k) { return static_cast<std::uint8_t>(4 * lane + k); };
      const bool below_80 = key >> lane & 1, below_800 = key >> (lane + 4) & 1;
      steps.shuffle[key][at++] = byte(0);
      if (below_80) continue;  // (below 0x80 and not below 0x800 never comes)
      if (!below_800) steps.shuffle[key][at++] = byte(2);
      steps.shuffle[key][at++] = byte(3);
    }
    for (unsigned k = at; k < 15; ++k) steps.shuffle[key][k] = 0x80;
    steps.shuffle[key][15] = static_cast<std::uint8_t>(at);
  }
  return steps;
}();

// The candidate bytes of sixteen woven units (first, and middle | last << 8)
// and which are below 0x80 and 0x800 (compare masks), as UTF-8 at `out`,
// which has room for 15 bytes past their end; returns the end of them.
inline char* PutUtf8Sixteen(char* out, __m256i first, __m256i rest, __m256i below_80, __m256i below_800) {
  // A key byte for each four units: the units 0-3, 8-11 of each half come
  // out of the pack first, the units 4-7, 12-15 after them.
  const __m256i keys_in_order = _mm256_setr_epi8(0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15,  //
                                                 0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15);
  const auto keys = static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_shuffle_epi8(_mm256_packs_epi16(below_80, below_800), keys_in_order)));
  // Each key times 16, the offset of its step, in a 16-bit field of its own:
  // units 0-3, 8-11, 4-7, 12-15.
  const std::uint64_t offsets = _pdep_u64(keys, 0x0FF00FF00FF00FF0u);
  const std::uint8_t* const steps = kUtf8Steps.shuffle[0].data();
  const std::uint8_t* const s0 = steps + (offsets & 0xFFFF);
  const std::uint8_t* const s2 = steps + (offsets >> 16 & 0xFFFF);
  const std::uint8_t* const s1 = steps + (offsets >> 32 & 0xFFFF);
  const std::uint8_t* const s3 = steps + (offsets >> 48);
  const auto shuffle = [](const std::uint8_t* step) { return reinterpret_cast<const __m128i*>(step); };
  // Units 0-3 | 4-7 and 8-11 | 12-15.
  const __m256i front = _mm256_unpacklo_epi16(first, rest), back = _mm256_unpackhi_epi16(first, rest);
  const __m256i a = _mm256_shuffle_epi8(front, _mm256_loadu2_m128i(shuffle(s1), shuffle(s0)));
  const __m256i b = _mm256_shuffle_epi8(back, _mm256_loadu2_m128i(shuffle(s3), shuffle(s2)));
  Store(out, _mm256_castsi256_si128(a));
  out += s0[15];
  Store(out, _mm256_extracti128_si256(a, 1));
  out += s1[15];
  Store(out, _mm256_castsi256_si128(b));
  out += s2[15];
  Store(out, _mm256_extracti128_si256(b, 1));
  return out + s3[15];
}

// The constants of the UTF-8 writer's step. GCC makes a constant of equal
// lanes from a general register each time it runs out of vector registers,
// three instructions where a load from the stack is one: kept out of its
// sight, they are loaded instead.
struct Utf8Constants {
  __m256i f800, d800, ff80, e0, c0, low_six, high_six, continuation;
};

inline __m256i Opaque(__m256i v) {
  asm("" : "+x"(v));
  return v;
}

inline Utf8Constants MakeUtf8Constants() {
  return {Opaque(_mm256_set1_epi16(static_cast<short>(0xF800))),
          Opaque(_mm256_set1_epi16(static_cast<short>(0xD800))),
          Opaque(_mm256_set1_epi16(static_cast<short>(0xFF80))),
          Opaque(_mm256_set1_epi16(0xE0)),
          Opaque(_mm256_set1_epi16(0xC0)),
          Opaque(_mm256_set1_epi16(0x3F)),
          Opaque(_mm256_set1_epi16(0x3F00)),
          Opaque(_mm256_set1_epi16(static_cast<short>(0x8080)))};
}

// The candidate bytes of units that are no surrogates (of use only there).
inline void Utf8Candidates(const Utf8Constants& k, __m256i units, __m256i below_80, __m256i below_800, __m256i& first,
                           __m256i& rest) {
  const __m256i by_6 = _mm256_srli_epi16(units, 6);
  const __m256i lead3 = _mm256_or_si256(_mm256_srli_epi16(units, 12), k.e0);
  const __m256i lead2 = _mm256_or_si256(by_6, k.c0);
  first = _mm256_blendv_epi8(_mm256_blendv_epi8(lead3, lead2, below_800), units, below_80);
  // The middle byte's six bits in the low byte, the last one's in the high.
  rest = _mm256_or_si256(
      _mm256_or_si256(_mm256_and_si256(by_6, k.low_six), _mm256_and_si256(_mm256_slli_epi16(units, 8), k.high_six)),
      k.continuation);
}

// Each 16-bit lane of `v` (units in order) moved one lane up, the first
// taking 0: what the unit before each one is.
inline __m256i UnitBefore(__m256i v) { return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(v, v, 0x08), 14); }
// Moved one lane down, the last taking 0: the unit after each one.
inline __m256i UnitAfter(__m256i v) { return _mm256_alignr_epi8(_mm256_permute2x128_si256(v, v, 0x81), v, 2); }

// Sixteen woven units with at least one surrogate among them, as UTF-8 at
// `out` (room as PutUtf8Sixteen); returns the end. A pair is written by its
// two units, two bytes each: F0 | the top bits and one continuation byte by
// the high one, the other two continuation bytes by the low one. A lone
// surrogate is "?". A high surrogate as the last unit cannot be told from
// here and comes out as "?": the caller takes only fifteen units then.
inline char* PutUtf8SixteenWithSurrogates(const Utf8Constants& k, char* out, __m256i woven) {
  const __m256i units = Unweave(woven);
  const __m256i ten = _mm256_set1_epi16(static_cast<short>(0xFC00));
  const __m256i is_high =
      _mm256_cmpeq_epi16(_mm256_and_si256(units, ten), _mm256_set1_epi16(static_cast<short>(0xD800)));
  const __m256i is_low =
      _mm256_cmpeq_epi16(_mm256_and_si256(units, ten), _mm256_set1_epi16(static_cast<short>(0xDC00)));
  const __m256i paired_high = _mm256_and_si256(is_high, UnitAfter(is_low));
  const __m256i paired_low = _mm256_and_si256(is_low, UnitBefore(is_high));
  const __m256i surrogate = _mm256_or_si256(is_high, is_low);
  const __m256i lone = _mm256_andnot_si256(_mm256_or_si256(paired_high, paired_low), surrogate);
  const __m256i below_80 =
      _mm256_or_si256(_mm256_cmpeq_epi16(_mm256_and_si256(units, _mm256_set1_epi16(static_cast<short>(0xFF80))),
                                         _mm256_setzero_si256()),
                      lone);
  const __m256i below_800 =
      _mm256_or_si256(_mm256_cmpeq_epi16(_mm256_and_si256(units, _mm256_set1_epi16(static_cast<short>(0xF800))),
                                         _mm256_setzero_si256()),
                      surrogate);
  __m256i first, rest;
  Utf8Candidates(k, units, below_80, below_800, first, rest);
  // The code point's bits above the lowest ten: the high unit's ten, plus 0x40
  // (0x10000 >> 10). Its low two bits are the high unit's own.
  const __m256i top = _mm256_add_epi16(_mm256_and_si256(units, _mm256_set1_epi16(0x3FF)), _mm256_set1_epi16(0x40));
  const __m256i high_first = _mm256_or_si256(_mm256_srli_epi16(top, 8), _mm256_set1_epi16(0xF0));
  const __m256i high_rest = _mm256_slli_epi16(
      _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(top, 2), _mm256_set1_epi16(0x3F)), _mm256_set1_epi16(0x80)),
      8);
  const __m256i low_first =
      _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(UnitBefore(units), _mm256_set1_epi16(3)), 4),
                                      _mm256_and_si256(_mm256_srli_epi16(units, 6), _mm256_set1_epi16(0x0F))),
                      _mm256_set1_epi16(0x80));
  first = _mm256_blendv_epi8(first, high_first, paired_high);
  first = _mm256_blendv_epi8(first, low_first, paired_low);
  first = _mm256_blendv_epi8(first, _mm256_set1_epi16(kDefaultCharacter), lone);
  rest = _mm256_blendv_epi8(rest, high_rest, paired_high);
  return PutUtf8Sixteen(out, Unweave(first), Unweave(rest), Unweave(below_80), Unweave(below_800));
}

// Sixteen units, woven, as UTF-8 at `out` (room as PutUtf8Sixteen);
// returns the end, and in `taken` the units written: 16, or 15 where the
// last is a high surrogate, whose "?" is then left out of what it returns,
// for the next step, which sees the unit after it, to write.
inline char* PutUtf8Step(const Utf8Constants& k, __m256i woven, char* out, std::size_t& taken) {
  const __m256i top = _mm256_and_si256(woven, k.f800);
  const __m256i surrogate = _mm256_cmpeq_epi16(top, k.d800);
  taken = 16;
  if (__builtin_expect(_mm256_testz_si256(surrogate, surrogate) != 0, 1)) {
    const __m256i below_80 = _mm256_cmpeq_epi16(_mm256_and_si256(woven, k.ff80), _mm256_setzero_si256());
    // Sixteen ASCII units, as in the Latin stretches of Chinese prose: their
    // low bytes in order, without the table.
    if (_mm256_movemask_epi8(below_80) == -1) {
      const __m256i units = Unweave(woven);
      Store(out, _mm_packus_epi16(_mm256_castsi256_si128(units), _mm256_extracti128_si256(units, 1)));
      return out + 16;
    }
    const __m256i below_800 = _mm256_cmpeq_epi16(top, _mm256_setzero_si256());
    __m256i first, rest;
    Utf8Candidates(k, woven, below_80, below_800, first, rest);
    return PutUtf8Sixteen(out, first, rest, below_80, below_800);
  }
  out = PutUtf8SixteenWithSurrogates(k, out, woven);
  if (IsHighSurrogate(static_cast<char16_t>(_mm256_extract_epi16(woven, 15)))) {
    taken = 15;
    return out - 1;
  }
  return out;
}

}  // namespace

char* EncodeUtf8Units(const char16_t* units, std::size_t n, char* out) {
  const Utf8Constants k = MakeUtf8Constants();
  std::size_t i = 0;
  while (i + 16 <= n) {
    std::size_t taken;
    out = PutUtf8Step(k, Unweave(Load(units + i)), out, taken);
    i += taken;
  }
  if (i < n) {
    // The last units through a copy padded with zero units, written apart
    // and cut back to theirs: the padding's zero bytes come after them. (The
    // unit before them is no high surrogate left for them to finish.)
    const std::size_t rest = n - i;
    alignas(32) char16_t padded[16] = {};
    std::memcpy(padded, units + i, 2 * rest);
    char staged[64 + 16];
    std::size_t taken;
    const char* const end = PutUtf8Step(k, Unweave(Load(padded)), staged, taken);
    const auto written = static_cast<std::size_t>(end - staged) - (16 - rest);
    std::memcpy(out, staged, written);
    out += written;
  }
  return out;
}

}  // namespace hanhex::avx2

#include "kernels/avx2/end.h"
