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
// Notation read sixteen groups (64 bytes) at a time. A byte is a digit where
// what its high nibble allows (1: '0'-'9', 2: 'A'-'F' or 'a'-'f') and what its
// low nibble does share a bit; a letter's low nibble needs 9 added to be its
// value.
constexpr std::array<std::uint8_t, 16> kHighNibbleKind = {0, 0, 0, 1, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr std::array<std::uint8_t, 16> kLowNibbleKind = {1, 3, 3, 3, 3, 3, 3, 1, 1, 1, 0, 0, 0, 0, 0, 0};
constexpr std::array<std::uint8_t, 16> kLetterValue = {0, 0, 0, 0, 9, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// The units come out in 16-bit lanes, the two halves' packed side by side,
// which leaves them in the order "woven": units 0-3 and 8-11 in the low 128
// bits, 4-7 and 12-15 in the high ones. Nothing downstream needs them in
// order but the stores and the look at a unit's neighbours, which put them
// back.

// The byte values of the 16 digit pairs of 32 bytes, in 16-bit lanes
// (the high byte of a unit in the even lane, its low byte in the odd one).
HANHEX_AVX2 inline __m256i PairValues(__m256i high, __m256i low) {
  const __m256i nibbles = _mm256_add_epi8(low, _mm256_shuffle_epi8(Broadcast(kLetterValue), high));
  return _mm256_maddubs_epi16(nibbles, _mm256_set1_epi16(0x0110));
}

// The units of sixteen groups, woven, from the pair values of each half.
HANHEX_AVX2 inline __m256i WovenUnits(__m256i pairs0, __m256i pairs1) {
  const __m256i high_first = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14,  //
                                              1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
  return _mm256_shuffle_epi8(_mm256_packus_epi16(pairs0, pairs1), high_first);
}

// Reads the sixteen groups at `g` into `units`, woven; false when any of the
// 64 bytes is not a digit or any group is 0000 (`units` is then of no use).
HANHEX_AVX2 inline bool ReadSixteen(const char* g, __m256i& units) {
  const __m256i c0 = Load(g), c1 = Load(g + 32);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i high0 = _mm256_and_si256(_mm256_srli_epi16(c0, 4), nibble);
  const __m256i high1 = _mm256_and_si256(_mm256_srli_epi16(c1, 4), nibble);
  const __m256i low0 = _mm256_and_si256(c0, nibble), low1 = _mm256_and_si256(c1, nibble);
  const __m256i kinds_high = Broadcast(kHighNibbleKind), kinds_low = Broadcast(kLowNibbleKind);
  // A byte's kind is 0 where it is no digit: the smaller of two is 0 where
  // either is.
  const __m256i kinds = _mm256_min_epu8(
      _mm256_and_si256(_mm256_shuffle_epi8(kinds_high, high0), _mm256_shuffle_epi8(kinds_low, low0)),
      _mm256_and_si256(_mm256_shuffle_epi8(kinds_high, high1), _mm256_shuffle_epi8(kinds_low, low1)));
  units = WovenUnits(PairValues(high0, low0), PairValues(high1, low1));
  const __m256i stop = _mm256_or_si256(_mm256_cmpeq_epi8(kinds, _mm256_setzero_si256()),
                                       _mm256_cmpeq_epi16(units, _mm256_setzero_si256()));
  return _mm256_testz_si256(stop, stop) != 0;
}

// Reads the `n` groups at `g` (fewer than 16) as ReadSixteen does, from a
// copy padded with 0001 groups, a one-byte unit each.
HANHEX_AVX2 inline bool ReadSixteenOfFewer(const char* g, std::size_t n, __m256i& units) {
  alignas(32) char padded[64];
  for (std::size_t k = 0; k < sizeof padded; k += 4) std::memcpy(padded + k, "0001", 4);
  std::memcpy(padded, g, 4 * n);
  return ReadSixteen(padded, units);
}

// The 16-bit lanes of a compare mask that are set.
HANHEX_AVX2 inline unsigned LanesSet(__m256i mask) {
  return PopCount(static_cast<std::uint32_t>(_mm256_movemask_epi8(mask))) / 2;
}

// The same for groups known to be digits.
HANHEX_AVX2 inline __m256i ReadCheckedSixteen(const char* g) {
  const __m256i c0 = Load(g), c1 = Load(g + 32);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  return WovenUnits(PairValues(_mm256_and_si256(_mm256_srli_epi16(c0, 4), nibble), _mm256_and_si256(c0, nibble)),
                    PairValues(_mm256_and_si256(_mm256_srli_epi16(c1, 4), nibble), _mm256_and_si256(c1, nibble)));
}

// Woven lanes to units in order and back: the same swap of the middle 64-bit
// quarters both ways.
HANHEX_AVX2 inline __m256i Unweave(__m256i v) { return _mm256_permute4x64_epi64(v, 0xD8); }

// ---------------------------------------------------------------------------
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
HANHEX_AVX2 inline char* PutUtf8Sixteen(char* out, __m256i first, __m256i rest, __m256i below_80,
                                        __m256i below_800) {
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

HANHEX_AVX2 inline __m256i Opaque(__m256i v) {
  asm("" : "+x"(v));
  return v;
}

HANHEX_AVX2 inline Utf8Constants MakeUtf8Constants() {
  return {Opaque(_mm256_set1_epi16(static_cast<short>(0xF800))), Opaque(_mm256_set1_epi16(static_cast<short>(0xD800))),
          Opaque(_mm256_set1_epi16(static_cast<short>(0xFF80))), Opaque(_mm256_set1_epi16(0xE0)),
          Opaque(_mm256_set1_epi16(0xC0)),                      Opaque(_mm256_set1_epi16(0x3F)),
          Opaque(_mm256_set1_epi16(0x3F00)),
          Opaque(_mm256_set1_epi16(static_cast<short>(0x8080)))};
}

// The candidate bytes of units that are no surrogates (of use only there).
HANHEX_AVX2 inline void Utf8Candidates(const Utf8Constants& k, __m256i units, __m256i below_80, __m256i below_800,
                                       __m256i& first, __m256i& rest) {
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
HANHEX_AVX2 inline __m256i UnitBefore(__m256i v) {
  return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(v, v, 0x08), 14);
}
// Moved one lane down, the last taking 0: the unit after each one.
HANHEX_AVX2 inline __m256i UnitAfter(__m256i v) {
  return _mm256_alignr_epi8(_mm256_permute2x128_si256(v, v, 0x81), v, 2);
}

// Sixteen woven units with at least one surrogate among them, as UTF-8 at
// `out` (room as PutUtf8Sixteen); returns the end. A pair is written by its
// two units, two bytes each: F0 | the top bits and one continuation byte by
// the high one, the other two continuation bytes by the low one. A lone
// surrogate is "?". A high surrogate as the last unit cannot be told from
// here and comes out as "?": the caller takes only fifteen units then.
HANHEX_AVX2 inline char* PutUtf8SixteenWithSurrogates(const Utf8Constants& k, char* out, __m256i woven) {
  const __m256i units = Unweave(woven);
  const __m256i ten = _mm256_set1_epi16(static_cast<short>(0xFC00));
  const __m256i is_high = _mm256_cmpeq_epi16(_mm256_and_si256(units, ten), _mm256_set1_epi16(static_cast<short>(0xD800)));
  const __m256i is_low = _mm256_cmpeq_epi16(_mm256_and_si256(units, ten), _mm256_set1_epi16(static_cast<short>(0xDC00)));
  const __m256i paired_high = _mm256_and_si256(is_high, UnitAfter(is_low));
  const __m256i paired_low = _mm256_and_si256(is_low, UnitBefore(is_high));
  const __m256i surrogate = _mm256_or_si256(is_high, is_low);
  const __m256i lone = _mm256_andnot_si256(_mm256_or_si256(paired_high, paired_low), surrogate);
  const __m256i below_80 =
      _mm256_or_si256(_mm256_cmpeq_epi16(_mm256_and_si256(units, _mm256_set1_epi16(static_cast<short>(0xFF80))),
                                         _mm256_setzero_si256()),
                      lone);
  const __m256i below_800 = _mm256_or_si256(
      _mm256_cmpeq_epi16(_mm256_and_si256(units, _mm256_set1_epi16(static_cast<short>(0xF800))), _mm256_setzero_si256()),
      surrogate);
  __m256i first, rest;
  Utf8Candidates(k, units, below_80, below_800, first, rest);
  // The code point's bits above the lowest ten: the high unit's ten, plus 0x40
  // (0x10000 >> 10). Its low two bits are the high unit's own.
  const __m256i top = _mm256_add_epi16(_mm256_and_si256(units, _mm256_set1_epi16(0x3FF)), _mm256_set1_epi16(0x40));
  const __m256i high_first = _mm256_or_si256(_mm256_srli_epi16(top, 8), _mm256_set1_epi16(0xF0));
  const __m256i high_rest =
      _mm256_slli_epi16(_mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(top, 2), _mm256_set1_epi16(0x3F)),
                                        _mm256_set1_epi16(0x80)),
                        8);
  const __m256i low_first = _mm256_or_si256(
      _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(UnitBefore(units), _mm256_set1_epi16(3)), 4),
                      _mm256_and_si256(_mm256_srli_epi16(units, 6), _mm256_set1_epi16(0x0F))),
      _mm256_set1_epi16(0x80));
  first = _mm256_blendv_epi8(first, high_first, paired_high);
  first = _mm256_blendv_epi8(first, low_first, paired_low);
  first = _mm256_blendv_epi8(first, _mm256_set1_epi16(kDefaultCharacter), lone);
  rest = _mm256_blendv_epi8(rest, high_rest, paired_high);
  return PutUtf8Sixteen(out, Unweave(first), Unweave(rest), Unweave(below_80), Unweave(below_800));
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
    if (!DecodeStrictUtf8(std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p)), out)) {
      return kIllFormed;
    }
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

namespace {

// The sixteen groups at `g`, checked, their last `16 - n` 0000: the units
// of the first n and then a zero byte each. Shorter notation is read from a
// copy.
HANHEX_AVX2 inline __m256i ReadPaddedSixteen(const char* g, std::size_t n) {
  alignas(32) char padded[64];
  std::memset(padded, '0', sizeof padded);
  std::memcpy(padded, g, 4 * n);
  return ReadCheckedSixteen(padded);
}

// Sixteen woven units, all below 0x80, as one byte each at `out`, which has
// room for 16; returns the end.
HANHEX_AVX2 inline char* PutAsciiSixteen(char* out, __m256i woven) {
  const __m256i units = Unweave(woven);
  Store(out, _mm_packus_epi16(_mm256_castsi256_si128(units), _mm256_extracti128_si256(units, 1)));
  return out + 16;
}

// Sixteen checked units, woven, as UTF-8 at `out` (room as PutUtf8Sixteen);
// returns the end, and in `taken` the units written: 16, or 15 where the
// last is a high surrogate, whose "?" is then left out of what it returns,
// for the next step, which sees the unit after it, to write.
HANHEX_AVX2 inline char* PutUtf8Step(const Utf8Constants& k, __m256i woven, char* out, std::size_t& taken) {
  const __m256i top = _mm256_and_si256(woven, k.f800);
  const __m256i surrogate = _mm256_cmpeq_epi16(top, k.d800);
  taken = 16;
  if (__builtin_expect(_mm256_testz_si256(surrogate, surrogate) != 0, 1)) {
    const __m256i below_80 = _mm256_cmpeq_epi16(_mm256_and_si256(woven, k.ff80), _mm256_setzero_si256());
    // Sixteen ASCII units, as in the Latin stretches of Chinese prose: their
    // low bytes in order, without the table.
    if (_mm256_movemask_epi8(below_80) == -1) return PutAsciiSixteen(out, woven);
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

HANHEX_AVX2 char* WriteUtf8(const char* groups, std::size_t units, char* out) {
  const Utf8Constants k = MakeUtf8Constants();
  std::size_t i = 0;
  while (i + 16 <= units) {
    std::size_t taken;
    out = PutUtf8Step(k, ReadCheckedSixteen(groups + 4 * i), out, taken);
    i += taken;
  }
  if (i < units) {
    // The last units through a copy padded with 0000, written apart and
    // cut back to theirs: the padding's zero bytes come after them. (The
    // unit before them is no high surrogate left for them to finish.)
    const std::size_t n = units - i;
    char staged[64 + 16];
    std::size_t taken;
    const char* const end = PutUtf8Step(k, ReadPaddedSixteen(groups + 4 * i, n), staged, taken);
    const auto written = static_cast<std::size_t>(end - staged) - (16 - n);
    std::memcpy(out, staged, written);
    out += written;
  }
  return out;
}

namespace {

// Which of the units lie in the LengthBlock from `first` (in every lane),
// whose bits are `bits` (both halves), and which of those take two bytes:
// compare masks.
HANHEX_AVX2 inline void InLengthBlock(__m256i units, __m256i first, __m256i bits, __m256i& in, __m256i& two) {
  static_assert(LengthBlock::kUnits == 128);
  const __m256i offset = _mm256_sub_epi16(units, first);
  in = _mm256_cmpeq_epi16(_mm256_min_epu16(offset, _mm256_set1_epi16(LengthBlock::kUnits - 1)), offset);
  const __m256i bit_of = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                          1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i byte = _mm256_shuffle_epi8(bits, _mm256_and_si256(_mm256_srli_epi16(offset, 3), _mm256_set1_epi16(0x0F)));
  const __m256i bit = _mm256_shuffle_epi8(bit_of, _mm256_and_si256(offset, _mm256_set1_epi16(7)));
  // Only the low byte of each lane looked up a unit's bit.
  const __m256i set = _mm256_and_si256(_mm256_and_si256(byte, bit), _mm256_set1_epi16(0xFF));
  two = _mm256_andnot_si256(_mm256_cmpeq_epi16(set, _mm256_setzero_si256()), in);
}

}  // namespace

HANHEX_AVX2 std::size_t ReadDoubleByteLengths(const char* groups, std::size_t count, DoubleByteLength& length) {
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

// Sixteen checked units, woven, none a surrogate, in a double-byte code page
// with the given DoubleByteTables::written, at `out`; returns the end. Stores
// 32 bytes, at most 8 past the end (eight units take at least eight).
HANHEX_AVX2 inline char* PutDoubleByteSixteen(const std::uint16_t* bytes_of, __m256i woven, char* out,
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

HANHEX_AVX2 inline bool AllAscii(__m256i units) {
  return _mm256_testz_si256(units, _mm256_set1_epi16(static_cast<short>(0xFF80))) != 0;
}

// Whether the code page writes every unit from 1 to 0x7F as the byte of the
// same number, as nearly every one does.
HANHEX_AVX2 inline bool AsciiWrittenAsItself(const std::uint16_t* bytes_of) {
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

HANHEX_AVX2 inline bool AnySurrogate(__m256i units) {
  const __m256i surrogate = _mm256_cmpeq_epi16(_mm256_and_si256(units, _mm256_set1_epi16(static_cast<short>(0xF800))),
                                               _mm256_set1_epi16(static_cast<short>(0xD800)));
  return _mm256_testz_si256(surrogate, surrogate) == 0;
}

}  // namespace

HANHEX_AVX2 char* WriteDoubleByte(const std::uint16_t* bytes_of, const char* groups, std::size_t units, char* out) {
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
      const auto written = static_cast<std::size_t>(PutDoubleByteSixteen(bytes_of, woven, staged, steps) - staged) -
                           (16 - n);
      std::memcpy(out, staged, written);
      return out + written;
    }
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
