// Built with -mavx2 -mbmi -mbmi2 -mpopcnt, and called only where the
// processor has them (needs: AVX2, BMI1, BMI2, POPCNT).
#include "kernels/avx2.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "code_unit_sinks.h"
#include "kernels/baseline.h"
#include "kernels/kernels.h"
#include "notation.h"
#include "utf8_codec.h"

// The file is built for these anyway; the attribute says it where it counts
// and keeps a build without the flags working.
#define HANHEX_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))

namespace hanhex::avx2 {
namespace {

HANHEX_AVX2 inline __m256i Load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
HANHEX_AVX2 inline void Store(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
HANHEX_AVX2 inline void Store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// A table of 16 bytes for a shuffle, in both halves of a register.
HANHEX_AVX2 inline __m256i Broadcast(const std::array<std::uint8_t, 16>& table) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data())));
}

HANHEX_AVX2 inline unsigned PopCount(std::uint32_t w) { return static_cast<unsigned>(_mm_popcnt_u32(w)); }

// ---------------------------------------------------------------------------
// UTF-8 checked 32 bytes at a time. Every way a byte can be wrong shows in the
// byte and the one before it, except a continuation byte where none is due
// or none where one is: each kind of fault is a bit, set in three tables,
// looked up by the high and low nibble of the byte before and by the high
// nibble of the byte itself, and the fault is there when all three have it.
// Two continuation bytes in a row are no fault in themselves: they must be
// exactly where the byte two before starts a three- or four-byte form, or the
// byte three before a four-byte form.
constexpr std::uint8_t kTooShort = 1 << 0;         // a lead byte, then no continuation
constexpr std::uint8_t kTooLong = 1 << 1;          // ASCII, then a continuation
constexpr std::uint8_t kOverlong3 = 1 << 2;        // E0 80-9F
constexpr std::uint8_t kTooLarge = 1 << 3;         // F4 90-BF, F5-FF 90-BF
constexpr std::uint8_t kSurrogate = 1 << 4;        // ED A0-BF
constexpr std::uint8_t kOverlong2 = 1 << 5;        // C0, C1
constexpr std::uint8_t kOverlong4OrLarge = 1 << 6; // F0 80-8F, F5-FF 80-8F
constexpr std::uint8_t kTwoContinuations = 1 << 7;

constexpr std::uint8_t kAnyCase = kTooShort | kTooLong | kTwoContinuations;
constexpr std::array<std::uint8_t, 16> kByHighOfPrevious = {
    kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
    kTwoContinuations, kTwoContinuations, kTwoContinuations, kTwoContinuations,
    kTooShort | kOverlong2, kTooShort, kTooShort | kOverlong3 | kSurrogate,
    kTooShort | kTooLarge | kOverlong4OrLarge};
constexpr std::array<std::uint8_t, 16> kByLowOfPrevious = {
    kAnyCase | kOverlong3 | kOverlong2 | kOverlong4OrLarge,
    kAnyCase | kOverlong2,
    kAnyCase,
    kAnyCase,
    kAnyCase | kTooLarge,
    kAnyCase | kTooLarge | kOverlong4OrLarge,
    kAnyCase | kTooLarge | kOverlong4OrLarge,
    kAnyCase | kTooLarge | kOverlong4OrLarge,
    kAnyCase | kTooLarge | kOverlong4OrLarge,
    kAnyCase | kTooLarge | kOverlong4OrLarge,
    kAnyCase | kTooLarge | kOverlong4OrLarge,
    kAnyCase | kTooLarge | kOverlong4OrLarge,
    kAnyCase | kTooLarge | kOverlong4OrLarge,
    kAnyCase | kTooLarge | kOverlong4OrLarge | kSurrogate,
    kAnyCase | kTooLarge | kOverlong4OrLarge,
    kAnyCase | kTooLarge | kOverlong4OrLarge};
constexpr std::uint8_t kContinuationAny = kTooLong | kOverlong2 | kTwoContinuations;
constexpr std::array<std::uint8_t, 16> kByHighOfByte = {
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
    kContinuationAny | kOverlong3 | kOverlong4OrLarge,
    kContinuationAny | kOverlong3 | kTooLarge,
    kContinuationAny | kTooLarge | kSurrogate,
    kContinuationAny | kTooLarge | kSurrogate,
    kTooShort, kTooShort, kTooShort, kTooShort};

// Checks 32 bytes given the 32 before them (zeros at the start of a text);
// the faults found, nonzero bytes, are to be or-ed up. A form cut off by the
// end of `bytes` is found by the next call.
class Utf8Checker {
 public:
  HANHEX_AVX2 Utf8Checker()
      : high_of_previous_(Broadcast(kByHighOfPrevious)),
        low_of_previous_(Broadcast(kByLowOfPrevious)),
        high_of_byte_(Broadcast(kByHighOfByte)) {}

  // The byte `k` places before each of `bytes`, the first ones from `before`.
  template <int k>
  HANHEX_AVX2 static __m256i Before(__m256i bytes, __m256i before) {
    return _mm256_alignr_epi8(bytes, _mm256_permute2x128_si256(before, bytes, 0x21), 16 - k);
  }

  HANHEX_AVX2 __m256i Faults(__m256i bytes, __m256i before, __m256i previous) const {
    return Faults(bytes, previous, Before<2>(bytes, before), Before<3>(bytes, before));
  }

  // The same, given the bytes one, two and three places before each.
  HANHEX_AVX2 __m256i Faults(__m256i bytes, __m256i previous, __m256i back2, __m256i back3) const {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i found = _mm256_and_si256(
        _mm256_and_si256(
            _mm256_shuffle_epi8(high_of_previous_, _mm256_and_si256(_mm256_srli_epi16(previous, 4), nibble)),
            _mm256_shuffle_epi8(low_of_previous_, _mm256_and_si256(previous, nibble))),
        _mm256_shuffle_epi8(high_of_byte_, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble)));
    // Where a second or third continuation byte is due: the byte two before
    // is at least E0, or the one three before at least F0; bit 7 then.
    const __m256i due = _mm256_and_si256(
        _mm256_or_si256(_mm256_subs_epu8(back2, _mm256_set1_epi8(0xE0 - 0x80)),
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
// low one.
struct PackStep {
  std::array<std::uint8_t, 16> shuffle;
};

// Indexed by the 16-bit lanes kept, a bit each: they move to the front.
const std::array<PackStep, 256>& PackSteps() {
  static const std::array<PackStep, 256> steps = [] {
    std::array<PackStep, 256> t{};
    for (unsigned kept = 0; kept < 256; ++kept) {
      unsigned at = 0;
      for (unsigned lane = 0; lane < 8; ++lane) {
        if (!(kept >> lane & 1)) continue;
        t[kept].shuffle[at++] = static_cast<std::uint8_t>(2 * lane);
        t[kept].shuffle[at++] = static_cast<std::uint8_t>(2 * lane + 1);
      }
      for (; at < 16; ++at) t[kept].shuffle[at] = 0x80;
    }
    return t;
  }();
  return steps;
}

// Stores the lanes of `units` that `kept` (8 bits) names, in order, at `out`,
// which has room for 8; returns the end of them.
HANHEX_AVX2 inline char16_t* PackUnits(char16_t* out, __m128i units, unsigned kept,
                                       const std::array<PackStep, 256>& steps) {
  const __m128i shuffle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(steps[kept].shuffle.data()));
  Store(out, _mm_shuffle_epi8(units, shuffle));
  return out + PopCount(kept);
}

// The unit each of 16 bytes would stand for, in 16-bit lanes: `b0` the bytes,
// `b1` and `b2` the ones after each, `before` the one before each. Only the
// lanes of bytes that start a character, and those after a four-byte lead,
// are of use, and only in well-formed text.
HANHEX_AVX2 inline __m256i UnitsAt(__m128i b0, __m128i b1, __m128i b2, __m128i before) {
  const __m256i c0 = _mm256_cvtepu8_epi16(b0);
  const __m256i c1 = _mm256_cvtepu8_epi16(b1);
  const __m256i c2 = _mm256_cvtepu8_epi16(b2);
  const __m256i c_before = _mm256_cvtepu8_epi16(before);
  const __m256i six = _mm256_set1_epi16(0x3F);
  const __m256i tail1 = _mm256_and_si256(c1, six);
  const __m256i tail2 = _mm256_and_si256(c2, six);
  const __m256i two = _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(c0, _mm256_set1_epi16(0x1F)), 6), tail1);
  // c0 << 12 keeps the low four bits of a three-byte lead.
  const __m256i three =
      _mm256_or_si256(_mm256_slli_epi16(c0, 12), _mm256_or_si256(_mm256_slli_epi16(tail1, 6), tail2));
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
  const __m256i high = _mm256_add_epi16(
      _mm256_set1_epi16(static_cast<short>(0xD7C0)),
      _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(c0, _mm256_set1_epi16(0x07)), 8),
                      _mm256_or_si256(_mm256_slli_epi16(tail1, 2), _mm256_srli_epi16(tail2, 4))));
  const __m256i low = _mm256_or_si256(
      _mm256_set1_epi16(static_cast<short>(0xDC00)),
      _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(c1, _mm256_set1_epi16(0x0F)), 6), tail2));
  units = _mm256_blendv_epi8(units, high, four_lead);
  return _mm256_blendv_epi8(units, low, after_four_lead);
}

// The low and high byte of the unit each of 32 bytes would start, from them
// (`b0`) and the two bytes after each, for text without four-byte forms. Of
// use only where a character starts, and only in well-formed text.
HANHEX_AVX2 inline void BmpUnitBytes(__m256i b0, __m256i b1, __m256i b2, __m256i& low, __m256i& high) {
  // Bytes have no shifts of their own: 16-bit ones, masked.
  const auto masked = [](__m256i v, int mask) { return _mm256_and_si256(v, _mm256_set1_epi8(static_cast<char>(mask))); };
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
HANHEX_AVX2 inline std::uint32_t ContinuationBits(__m256i bytes) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(_mm256_set1_epi8(-64), bytes)));
}

// The bytes that are at least F0, a bit each.
HANHEX_AVX2 inline std::uint32_t FourByteLeadBits(__m256i bytes) {
  const __m256i f0 = _mm256_set1_epi8(static_cast<char>(0xF0));
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(bytes, f0), bytes)));
}

// ---------------------------------------------------------------------------
// Notation read eight groups (32 bytes) at a time. A byte is a digit where
// what its high nibble allows (1: '0'-'9', 2: 'A'-'F' or 'a'-'f') and what its
// low nibble does share a bit; a letter's low nibble needs 9 added to be its
// value.
constexpr std::array<std::uint8_t, 16> kHighNibbleKind = {0, 0, 0, 1, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr std::array<std::uint8_t, 16> kLowNibbleKind = {1, 3, 3, 3, 3, 3, 3, 1, 1, 1, 0, 0, 0, 0, 0, 0};
constexpr std::array<std::uint8_t, 16> kLetterValue = {0, 0, 0, 0, 9, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// The units of eight groups, in 32-bit lanes, from the nibbles of their digits.
HANHEX_AVX2 inline __m256i UnitsOf(__m256i high, __m256i low) {
  const __m256i nibbles = _mm256_add_epi8(low, _mm256_shuffle_epi8(Broadcast(kLetterValue), high));
  // first * 16 + second in each 16-bit lane, then high * 256 + low in each
  // 32-bit lane.
  const __m256i bytes = _mm256_maddubs_epi16(nibbles, _mm256_set1_epi16(0x0110));
  return _mm256_madd_epi16(bytes, _mm256_set1_epi32(0x00010100));
}

// Reads the eight groups at `g`; false when any of the 32 bytes is not a digit.
HANHEX_AVX2 inline bool ReadEight(const char* g, __m256i& units) {
  const __m256i c = Load(g);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i high = _mm256_and_si256(_mm256_srli_epi16(c, 4), nibble);
  const __m256i low = _mm256_and_si256(c, nibble);
  const __m256i kinds = _mm256_and_si256(_mm256_shuffle_epi8(Broadcast(kHighNibbleKind), high),
                                         _mm256_shuffle_epi8(Broadcast(kLowNibbleKind), low));
  if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(kinds, _mm256_setzero_si256())) != 0) return false;
  units = UnitsOf(high, low);
  return true;
}

// The same for groups known to be digits.
HANHEX_AVX2 inline __m256i ReadCheckedEight(const char* g) {
  const __m256i c = Load(g);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  return UnitsOf(_mm256_and_si256(_mm256_srli_epi16(c, 4), nibble), _mm256_and_si256(c, nibble));
}

// The 32-bit lanes that hold a surrogate, a bit each.
HANHEX_AVX2 inline unsigned SurrogateLanes(__m256i units) {
  const __m256i surrogate =
      _mm256_cmpeq_epi32(_mm256_and_si256(units, _mm256_set1_epi32(0xF800)), _mm256_set1_epi32(0xD800));
  return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(surrogate)));
}

// ---------------------------------------------------------------------------
// UTF-8 written four units (a 128-bit half) at a time: each lane is made in
// all three forms, the right one is chosen, and a shuffle picked by the
// lengths packs the bytes together.
// Indexed by the lanes of at least 0x80 (bits 0-3) and of at least 0x800
// (bits 4-7): the shuffle, and apart from the shuffles, so that each of them
// lies within a cache line, the bytes it keeps.
struct EncodeSteps {
  alignas(64) std::array<std::array<std::uint8_t, 16>, 256> shuffle;
  std::array<std::uint8_t, 256> bytes;
};

constexpr EncodeSteps kEncodeSteps = [] {
  EncodeSteps steps{};
  for (unsigned key = 0; key < 256; ++key) {
    unsigned at = 0;
    for (unsigned lane = 0; lane < 4; ++lane) {
      const unsigned length = 1 + (key >> lane & 1) + (key >> (lane + 4) & 1);
      for (unsigned k = 0; k < length; ++k) steps.shuffle[key][at++] = static_cast<std::uint8_t>(4 * lane + k);
    }
    for (unsigned k = at; k < 16; ++k) steps.shuffle[key][k] = 0x80;
    steps.bytes[key] = static_cast<std::uint8_t>(at);
  }
  return steps;
}();

// Eight units, none a surrogate, as UTF-8 at `out`, which has room for 16
// bytes past their end; returns the end of them.
HANHEX_AVX2 inline char* PutUtf8Eight(char* out, __m256i units) {
  const __m256i six = _mm256_set1_epi32(0x3F);
  const __m256i mark = _mm256_set1_epi32(0x80);
  const __m256i low = _mm256_or_si256(_mm256_and_si256(units, six), mark);
  const __m256i middle = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(units, 6), six), mark);
  const __m256i at_least_two = _mm256_cmpgt_epi32(units, _mm256_set1_epi32(0x7F));
  const __m256i three_bytes = _mm256_cmpgt_epi32(units, _mm256_set1_epi32(0x7FF));
  const unsigned two_bits = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(at_least_two)));
  const unsigned three_bits = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(three_bytes)));
  const __m256i three = _mm256_or_si256(
      _mm256_or_si256(_mm256_srli_epi32(units, 12), _mm256_set1_epi32(0xE0)),
      _mm256_or_si256(_mm256_slli_epi32(middle, 8), _mm256_slli_epi32(low, 16)));
  const __m256i two = _mm256_or_si256(_mm256_or_si256(_mm256_srli_epi32(units, 6), _mm256_set1_epi32(0xC0)),
                                      _mm256_slli_epi32(low, 8));
  const __m256i lanes = _mm256_blendv_epi8(_mm256_blendv_epi8(units, two, at_least_two), three, three_bytes);
  const unsigned first = (two_bits & 0xF) | (three_bits & 0xF) << 4;
  const unsigned second = (two_bits >> 4) | (three_bits >> 4) << 4;
  const __m256i shuffle = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(kEncodeSteps.shuffle[second].data()),
                                              reinterpret_cast<const __m128i*>(kEncodeSteps.shuffle[first].data()));
  const __m256i packed = _mm256_shuffle_epi8(lanes, shuffle);
  Store(out, _mm256_castsi256_si128(packed));
  out += kEncodeSteps.bytes[first];
  Store(out, _mm256_extracti128_si256(packed, 1));
  return out + kEncodeSteps.bytes[second];
}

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

// The bytes of a double-byte code page that are lead bytes followed by a
// byte that can follow one, told by the ranges of both (see ByteRange: the
// bounds are moved by 0x80 for signed compares).
class PairRanges {
 public:
  HANHEX_AVX2 explicit PairRanges(const DoubleByteTables& tables)
      : lead_first_{Broadcast(tables.lead_ranges[0].first), Broadcast(tables.lead_ranges[1].first)},
        lead_bound_{Broadcast(tables.lead_ranges[0].bound), Broadcast(tables.lead_ranges[1].bound)},
        trail_first_{Broadcast(tables.trail_ranges[0].first), Broadcast(tables.trail_ranges[1].first)},
        trail_bound_{Broadcast(tables.trail_ranges[0].bound), Broadcast(tables.trail_ranges[1].bound)} {}

  // Those among the 64 bytes at `p`, a bit each; reads 65 bytes.
  HANHEX_AVX2 std::uint64_t CouldPair(const unsigned char* p) const {
    const __m256i a = Load(p), b = Load(p + 32), a_next = Load(p + 1), b_next = Load(p + 33);
    const auto could = [this](__m256i here, __m256i next) {
      return static_cast<std::uint32_t>(_mm256_movemask_epi8(
          _mm256_and_si256(In(here, lead_first_, lead_bound_), In(next, trail_first_, trail_bound_))));
    };
    return std::uint64_t{could(a, a_next)} | std::uint64_t{could(b, b_next)} << 32;
  }

 private:
  HANHEX_AVX2 static __m256i In(__m256i v, const __m256i (&first)[2], const __m256i (&bound)[2]) {
    return _mm256_or_si256(_mm256_cmpgt_epi8(bound[0], _mm256_sub_epi8(v, first[0])),
                           _mm256_cmpgt_epi8(bound[1], _mm256_sub_epi8(v, first[1])));
  }

  __m256i lead_first_[2], lead_bound_[2], trail_first_[2], trail_bound_[2];
};

}  // namespace

namespace {

// Whether any of the 64 bytes at `p` is zero.
HANHEX_AVX2 inline bool AnyZeroByte(const void* p) {
  const __m256i a = Load(p), b = Load(static_cast<const char*>(p) + 32);
  return _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(a, b), _mm256_setzero_si256())) != 0;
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

HANHEX_AVX2 std::size_t Utf8UnitsBeforeZero(std::string_view& in) {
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

HANHEX_AVX2 std::size_t DecodeWellFormedUtf8(std::string_view& in, char16_t* out, std::size_t room) {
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
      const __m256i high_half =
          UnitsAt(_mm256_extracti128_si256(bytes, 1), _mm256_extracti128_si256(next1, 1),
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
    std::string_view rest(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p));
    UnitWriter writer{out};
    if (!DecodeUtf8<true>(rest, writer)) return kIllFormed;
    out = writer.next;
    p = end;
  }
  in.remove_prefix(static_cast<std::size_t>(p - reinterpret_cast<const unsigned char*>(in.data())));
  return static_cast<std::size_t>(out - first);
}

namespace {

// The 64 digits of the 16 units in `v` at `at`: their bytes, high first,
// split into nibbles, and each nibble looked up as its digit.
HANHEX_AVX2 inline void WriteSixteen(char* at, __m256i v) {
  const __m256i high_first = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14,  //
                                              1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
  const __m256i digits = _mm256_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E',
                                          'F', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D',
                                          'E', 'F');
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

HANHEX_AVX2 char* WriteGroups(char* out, const char16_t* units, std::size_t n) {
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

HANHEX_AVX2 std::size_t ReadUtf8Lengths(const char* groups, std::size_t count, std::size_t& bytes) {
  // Sixteen groups a step, their units side by side in 16-bit lanes, while
  // all are good: a unit is 3 bytes, one fewer below 0x800, one fewer again
  // below 0x80, and one fewer for a surrogate, and compare masks are -1 where
  // true. The counts are added up in 32-bit lanes, which are emptied every
  // 2^24 steps, long before they could overflow.
  std::size_t i = 0;
  for (bool more = true; more;) {
    const std::size_t stop = std::min(count, i + 16 * (std::size_t{1} << 24));
    const std::size_t start = i;
    __m256i fewer = _mm256_setzero_si256();
    for (__m256i a, b; i + 16 <= stop && ReadEight(groups + 4 * i, a) && ReadEight(groups + 4 * i + 32, b);
         i += 16) {
      const __m256i units = _mm256_packus_epi32(a, b);
      if (_mm256_movemask_epi8(_mm256_cmpeq_epi16(units, _mm256_setzero_si256())) != 0) break;
      const __m256i top = _mm256_and_si256(units, _mm256_set1_epi16(static_cast<short>(0xF800)));
      const __m256i below_800 = _mm256_cmpeq_epi16(top, _mm256_setzero_si256());
      const __m256i below_80 = _mm256_cmpeq_epi16(
          _mm256_and_si256(units, _mm256_set1_epi16(static_cast<short>(0xFF80))), _mm256_setzero_si256());
      const __m256i surrogate = _mm256_cmpeq_epi16(top, _mm256_set1_epi16(static_cast<short>(0xD800)));
      const __m256i lane = _mm256_add_epi16(_mm256_add_epi16(below_80, below_800), surrogate);
      fewer = _mm256_add_epi32(fewer, _mm256_madd_epi16(lane, _mm256_set1_epi16(1)));
    }
    __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(fewer), _mm256_extracti128_si256(fewer, 1));
    sum = _mm_add_epi32(sum, _mm_srli_si128(sum, 8));
    sum = _mm_add_epi32(sum, _mm_srli_si128(sum, 4));
    bytes = bytes + 3 * (i - start) - static_cast<std::size_t>(-_mm_cvtsi128_si32(sum));
    more = i + 16 > stop && stop != count;
  }
  return i;
}

HANHEX_AVX2 char* WriteUtf8(const char* groups, std::size_t units, char* out) {
  std::size_t i = 0;
  while (i + 8 <= units) {
    const __m256i b = ReadCheckedEight(groups + 4 * i);
    const unsigned surrogates = SurrogateLanes(b);
    if (surrogates == 0) {
      // Sixteen at a time where the next eight are as good.
      if (i + 16 <= units) {
        const __m256i c = ReadCheckedEight(groups + 4 * i + 32);
        if (SurrogateLanes(c) == 0) {
          out = PutUtf8Eight(PutUtf8Eight(out, b), c);
          i += 16;
          continue;
        }
      }
      out = PutUtf8Eight(out, b);
      i += 8;
      continue;
    }
    // Up to the last surrogate of the step one group (or pair) at a time.
    const std::size_t past = i + 8 - static_cast<std::size_t>(__builtin_clz(surrogates) - 24);
    // A copy of `out` goes there, so that `out` itself can stay in a register.
    char* p = out;
    while (i < past) i += PutGroup(groups, i, units, p, PutUtf8, PutUtf8Pair);
    out = p;
  }
  while (i < units) i += PutGroup(groups, i, units, out, PutUtf8, PutUtf8Pair);
  return out;
}

HANHEX_AVX2 std::size_t ReadDoubleByteLengths(const char* groups, std::size_t count, DoubleByteLength& length) {
  // Eight groups a step, read and checked at once, their lengths looked up
  // one at a time and added up here: `length` is written only where a
  // surrogate needs it, as the lengths could be stored where it is.
  const std::uint8_t* const lengths = length.lengths;
  std::size_t bytes = 0;
  std::size_t i = 0;
  for (__m256i b; i + 8 <= count && ReadEight(groups + 4 * i, b) &&
                  _mm256_movemask_epi8(_mm256_cmpeq_epi32(b, _mm256_setzero_si256())) == 0;
       i += 8) {
    alignas(32) std::uint32_t u[8];
    Store(u, b);
    if (SurrogateLanes(b) != 0) {
      length.bytes += bytes;
      bytes = 0;
      for (const std::uint32_t unit : u) AddUnit(length, unit);
      continue;
    }
    bytes += std::size_t{lengths[u[0]]} + lengths[u[1]] + lengths[u[2]] + lengths[u[3]] + lengths[u[4]] +
             lengths[u[5]] + lengths[u[6]] + lengths[u[7]];
    length.after_high = false;
  }
  length.bytes += bytes;
  return i;
}

HANHEX_AVX2 char* WriteDoubleByte(const std::uint16_t* bytes_of, const char* groups, std::size_t units, char* out) {
  const std::array<DoubleByteStep, 256>& steps = DoubleByteSteps();
  const auto put_unit = [bytes_of](char* p, std::uint32_t u) { return PutDoubleByte(p, bytes_of, u); };
  std::size_t i = 0;
  // A step stores 16 bytes: with at least 24 units after it, which take at
  // least 12 bytes (a surrogate pair takes one), they are all in the room.
  while (i + 32 <= units) {
    const __m256i b = ReadCheckedEight(groups + 4 * i);
    const unsigned surrogates = SurrogateLanes(b);
    if (surrogates == 0) {
      // The eight entries looked up one at a time (gathers are slower on
      // many processors), and those of two bytes.
      alignas(32) std::uint32_t u[8];
      Store(u, b);
      // Four entries a word: a register loaded from eight small stores
      // would wait for all of them.
      const auto four = [&](int k) {
        return static_cast<long long>(std::uint64_t{bytes_of[u[k]]} | std::uint64_t{bytes_of[u[k + 1]]} << 16 |
                                      std::uint64_t{bytes_of[u[k + 2]]} << 32 |
                                      std::uint64_t{bytes_of[u[k + 3]]} << 48);
      };
      const __m128i entries = _mm_set_epi64x(four(4), four(0));
      const unsigned two = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(
          _mm_cmpgt_epi16(entries, _mm_set1_epi16(0xFF)), _mm_setzero_si128()))) & 0xFF;
      // An entry of 0x8000 or more reads as negative above: such a unit has
      // two bytes as well.
      const unsigned negative = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(
          _mm_cmplt_epi16(entries, _mm_setzero_si128()), _mm_setzero_si128()))) & 0xFF;
      const unsigned two_bytes = two | negative;
      const __m128i shuffle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(steps[two_bytes].shuffle.data()));
      Store(out, _mm_shuffle_epi8(entries, shuffle));
      out += 8 + PopCount(two_bytes);
      i += 8;
      continue;
    }
    const std::size_t past = i + 8 - static_cast<std::size_t>(__builtin_clz(surrogates) - 24);
    char* p = out;
    while (i < past) i += PutGroup(groups, i, units, p, put_unit, PutMissingPair);
    out = p;
  }
  while (i < units) i += PutGroup(groups, i, units, out, put_unit, PutMissingPair);
  return out;
}

HANHEX_AVX2 std::size_t DoubleByteUnitsBeforeZero(const DoubleByteTables& tables, std::string_view& in) {
  if (!tables.pair_ranges) return baseline::DoubleByteUnitsIfWellFormed(tables, CutAtZero(in, in.data()));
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
  return units + baseline::DoubleByteUnitsIfWellFormed(tables, CutAtZero(in, reinterpret_cast<const char*>(p)));
}

HANHEX_AVX2 std::size_t DecodeSomeDoubleByte(const DoubleByteTables& tables, std::string_view& in, char16_t* out,
                                             std::size_t room) {
  // Without ranges for its bytes a code page's pairs are told by its table
  // alone, which the baseline does.
  if (!tables.pair_ranges) return baseline::DecodeSomeDoubleByte(tables, in, out, room);
  const PairRanges ranges(tables);
  const std::array<PackStep, 256>& steps = PackSteps();
  const char16_t* const pair_unit = tables.pair_unit.data();
  // Whether every byte below 80 is the character of the same number, as in
  // nearly every code page.
  __m256i ascii_match = _mm256_set1_epi8(-1);
  for (int k = 0; k < 0x80; k += 16) {
    const __m256i iota = _mm256_add_epi16(_mm256_set1_epi16(static_cast<short>(k)),
                                          _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    ascii_match = _mm256_and_si256(ascii_match, _mm256_cmpeq_epi16(Load(tables.single_unit.data() + k), iota));
  }
  // The single bytes that are looked up: all, or those from 80 on.
  const std::uint64_t looked_up_below_80 = _mm256_movemask_epi8(ascii_match) == -1 ? 0 : ~std::uint64_t{0};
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
