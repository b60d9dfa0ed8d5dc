// The avx512 row, every loop of it: see avx512.h. Called only where the
// processor has what the row needs.
#include "kernels/avx512/avx512.h"

// GCC 12's AVX-512 headers start some intrinsics from a deliberately
// undefined register and warn about it where they are inlined (GCC bug
// 105593, fixed in GCC 13); the warning is about the header, not this code.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>

#include "kernels/kernels.h"
#include "kernels/lookup_tables.h"

#include "kernels/avx512/begin.h"

namespace hanhex::avx512 {
namespace {

// For the steps of the decoder's loop, which the compiler would otherwise
// call, passing their registers through memory.
#define HANHEX_INLINE inline __attribute__((always_inline))

using Table16 = std::array<std::uint8_t, 16>;

// A 16-byte table in each of the four 128-bit lanes, as byte shuffles want it.
__m512i Broadcast(const Table16& table) {
  return _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data())));
}

// The mask of the lowest `n` of 64 bytes (or of 32 words, 16 dwords), for n
// up to 64.
std::uint64_t Below(std::size_t n) { return n >= 64 ? ~std::uint64_t{0} : _bzhi_u64(~0ull, static_cast<unsigned>(n)); }

std::size_t Count(std::uint64_t mask) { return static_cast<std::size_t>(_mm_popcnt_u64(mask)); }

// ---------------------------------------------------------------------------
// UTF-8 checked by lookups of its nibbles (see lookup_tables.h).
using namespace utf8_faults;

// Sixty-four bytes of UTF-8 and the three before each.
struct Utf8Block {
  __m512i bytes, back1, back2, back3;
};

// Whether any of the 64 bytes is out of place after the three before it.
HANHEX_INLINE bool AnyFault(const Utf8Block& b) {
  const __m512i nibble = _mm512_set1_epi8(0x0F);
  const __m512i first_high =
      _mm512_shuffle_epi8(Broadcast(kFirstHigh), _mm512_and_si512(_mm512_srli_epi16(b.back1, 4), nibble));
  const __m512i first_low = _mm512_shuffle_epi8(Broadcast(kFirstLow), _mm512_and_si512(b.back1, nibble));
  const __m512i second_high =
      _mm512_shuffle_epi8(Broadcast(kSecondHigh), _mm512_and_si512(_mm512_srli_epi16(b.bytes, 4), nibble));
  // All three at once: a & b & c.
  const __m512i faults = _mm512_ternarylogic_epi32(first_high, first_low, second_high, 0x80);
  // A third byte (a lead of three or four bytes two back) or a fourth (a lead
  // of four three back) must be a continuation after a continuation, and
  // nothing else may be.
  const __mmask64 later = _mm512_cmpge_epu8_mask(b.back2, _mm512_set1_epi8(static_cast<char>(0xE0))) |
                          _mm512_cmpge_epu8_mask(b.back3, _mm512_set1_epi8(static_cast<char>(0xF0)));
  const __m512i expected = _mm512_maskz_mov_epi8(later, _mm512_set1_epi8(static_cast<char>(kAfterContinuation)));
  const __m512i wrong = _mm512_xor_si512(faults, expected);
  return _mm512_test_epi8_mask(wrong, wrong) != 0;
}

// The dwords of a 64-byte register taken four by four across its lanes, so
// that unpacking by bytes and then by words yields four registers of sixteen
// consecutive bytes each.
HANHEX_INLINE __m512i AcrossLanes(__m512i v) {
  return _mm512_permutexvar_epi32(_mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15), v);
}

// Writes the units in the dword lanes of `units` that the low 16 bits of
// `keep` name, in order, and returns their end; writes 16 units in all.
HANHEX_INLINE char16_t* PutCompressed(char16_t* out, __m512i units, std::uint64_t keep) {
  const auto lanes = static_cast<__mmask16>(keep);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                      _mm512_cvtepi32_epi16(_mm512_maskz_compress_epi32(lanes, units)));
  return out + Count(lanes);
}

// Writes, in order, the code units lo | hi << 8 at the positions of the 64 in
// `keep`; returns the end. Writes up to 16 units past that end.
HANHEX_INLINE char16_t* PutKept(char16_t* out, __m512i lo, __m512i hi, std::uint64_t keep) {
  const __m512i l = AcrossLanes(lo), h = AcrossLanes(hi);
  const __m512i zero = _mm512_setzero_si512();
  const __m512i low_words = _mm512_unpacklo_epi8(l, h), high_words = _mm512_unpackhi_epi8(l, h);
  out = PutCompressed(out, _mm512_unpacklo_epi16(low_words, zero), keep);
  out = PutCompressed(out, _mm512_unpackhi_epi16(low_words, zero), keep >> 16);
  out = PutCompressed(out, _mm512_unpacklo_epi16(high_words, zero), keep >> 32);
  return PutCompressed(out, _mm512_unpackhi_epi16(high_words, zero), keep >> 48);
}

// Which bytes of a checked block end a character, and so get a unit (and
// for one of four bytes, its third byte too, for the high surrogate): a bit
// each. `next` holds the byte after each.
HANHEX_INLINE std::uint64_t UnitBytes(const Utf8Block& b, __m512i next) {
  const std::uint64_t lead = _mm512_cmpge_epu8_mask(b.bytes, _mm512_set1_epi8(static_cast<char>(0xC0)));
  const std::uint64_t next_continues = _mm512_cmplt_epi8_mask(next, _mm512_set1_epi8(-64));
  const std::uint64_t third_of_four = _mm512_cmpge_epu8_mask(b.back2, _mm512_set1_epi8(static_cast<char>(0xF0)));
  return (~lead & ~next_continues) | third_of_four;
}

// The low and high byte of the unit at each byte of a checked block that
// ends a character (UnitBytes), from it and the bytes before it; of no use at
// the other bytes. A character that began before the block is decoded from
// the bytes before it.
HANHEX_INLINE void UnitsOfBlock(const Utf8Block& b, __m512i& lo, __m512i& high) {
  const std::uint64_t continuation = _mm512_cmplt_epi8_mask(b.bytes, _mm512_set1_epi8(-64));
  const std::uint64_t lead4_two_back = _mm512_cmpge_epu8_mask(b.back2, _mm512_set1_epi8(static_cast<char>(0xF0)));
  const std::uint64_t lead4_three_back = _mm512_cmpge_epu8_mask(b.back3, _mm512_set1_epi8(static_cast<char>(0xF0)));
  // The unit's low byte: a continuation byte's six bits under the two lowest
  // of the byte before; ASCII as it is.
  const __m512i low = _mm512_mask_blend_epi8(
      continuation, b.bytes,
      _mm512_ternarylogic_epi32(_mm512_slli_epi16(b.back1, 6), b.bytes, _mm512_set1_epi8(0x3F), 0xD8));
  // Its high byte: bits 2-5 of the byte before, under the low nibble of the
  // lead two back for a character of three bytes.
  const std::uint64_t third =
      _mm512_cmpge_epu8_mask(b.back2, _mm512_set1_epi8(static_cast<char>(0xE0))) & ~lead4_two_back;
  const __m512i back1_high = _mm512_srli_epi16(b.back1, 2);
  const __m512i lead_nibble = _mm512_maskz_mov_epi8(third, _mm512_slli_epi16(b.back2, 4));
  high = _mm512_maskz_mov_epi8(continuation,
                               _mm512_ternarylogic_epi32(back1_high, lead_nibble, _mm512_set1_epi8(0x0F), 0xE4));
  lo = low;
  if ((lead4_two_back | lead4_three_back) != 0) {
    // Four bytes: the plane, less one, and the next ten bits for the high
    // surrogate at the third byte; the last ten for the low one at the fourth.
    // Bytes are shifted as words, so each is masked to the bits that are its
    // own (0xE4 takes the first operand where the third has bits, else the
    // second).
    const __m512i select = _mm512_set1_epi8(0x1C);
    const __m512i plane = _mm512_ternarylogic_epi32(
        _mm512_slli_epi16(b.back2, 2), _mm512_and_si512(_mm512_srli_epi16(b.back1, 4), _mm512_set1_epi8(0x03)), select,
        0xE4);
    const __m512i less_one = _mm512_sub_epi8(plane, _mm512_set1_epi8(1));
    const __m512i high_of_high = _mm512_ternarylogic_epi32(_mm512_srli_epi16(less_one, 2), _mm512_set1_epi8(0x03),
                                                           _mm512_set1_epi8(static_cast<char>(0xD8)), 0xEA);
    const __m512i middle = _mm512_ternarylogic_epi32(_mm512_slli_epi16(b.back1, 2), _mm512_srli_epi16(b.bytes, 4),
                                                     _mm512_set1_epi8(0x3C), 0xE4);
    const __m512i low_of_high =
        _mm512_ternarylogic_epi32(middle, _mm512_slli_epi16(less_one, 6), _mm512_set1_epi8(0x3F), 0xE4);
    const __m512i high_of_low =
        _mm512_ternarylogic_epi32(back1_high, _mm512_set1_epi8(0x03), _mm512_set1_epi8(static_cast<char>(0xDC)), 0xEA);
    high = _mm512_mask_blend_epi8(lead4_two_back, high, high_of_high);
    high = _mm512_mask_blend_epi8(lead4_three_back, high, high_of_low);
    lo = _mm512_mask_blend_epi8(lead4_two_back, lo, low_of_high);
  }
}

// Where the decoder puts the units of a block.
struct UnitOutput {
  char16_t* next;
  void Put(__m512i lo, __m512i hi, std::uint64_t keep) { next = PutKept(next, lo, hi, keep); }
  void PutAscii(__m512i bytes, std::size_t n) {
    _mm512_storeu_si512(next, _mm512_cvtepu8_epi16(_mm512_castsi512_si256(bytes)));
    _mm512_storeu_si512(next + 32, _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(bytes, 1)));
    next += n;
  }
};

}  // namespace

std::size_t Utf8UnitsBeforeZero(std::string_view& in) {
  // As the scalar count: every byte but a continuation starts a character,
  // and a four-byte one (F0 and above) takes two units. The bytes from the
  // first zero on are not counted.
  const char* p = in.data();
  const char* const end = p + in.size();
  std::size_t continuations = 0, four_byte_leads = 0;
  while (p < end) {
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(end - p), 64);
    const __m512i bytes = n == 64 ? _mm512_loadu_si512(p) : _mm512_maskz_loadu_epi8(Below(n), p);
    const std::uint64_t zeros = ~_mm512_test_epi8_mask(bytes, bytes) & Below(n);
    if (zeros != 0) n = static_cast<std::size_t>(__builtin_ctzll(zeros));
    const std::uint64_t counted = Below(n);
    continuations += Count(_mm512_mask_cmplt_epi8_mask(counted, bytes, _mm512_set1_epi8(-64)));
    four_byte_leads += Count(_mm512_mask_cmpge_epu8_mask(counted, bytes, _mm512_set1_epi8(static_cast<char>(0xF0))));
    p += n;
    if (zeros != 0) break;
  }
  in = in.substr(0, static_cast<std::size_t>(p - in.data()));
  return in.size() - continuations + four_byte_leads;
}

namespace {

// Decodes as DecodeWellFormedUtf8 does, each block's units given to `out`;
// returns the units given, or kIllFormed.
template <class Output>
std::size_t DecodeUtf8Blocks(std::string_view& in, Output& out, std::size_t room) {
  const auto* const start = reinterpret_cast<const char*>(in.data());
  const char* p = start;
  const char* const end = start + in.size();
  std::size_t written = 0;
  // A block of 64 bytes a step, checked as a whole, and a unit for each
  // character that ends in it, from its bytes there and before: the steps do
  // not wait on where the characters are. A call starts at a character,
  // whose three bytes before are taken as ASCII, and ends at one: its last
  // block leaves a character that goes on past it to the next call.
  while (p < end && room - written >= 64) {
    const auto left = static_cast<std::size_t>(end - p);
    Utf8Block b;
    __m512i next;
    std::size_t n = 64;
    if (p != start && left > 64) {
      b.bytes = _mm512_loadu_si512(p);
      b.back1 = _mm512_loadu_si512(p - 1);
      b.back2 = _mm512_loadu_si512(p - 2);
      b.back3 = _mm512_loadu_si512(p - 3);
      next = _mm512_loadu_si512(p + 1);
    } else {
      // Past the end, zeros, which leave a character cut off there at fault.
      n = std::min<std::size_t>(left, 64);
      const std::uint64_t here = p == start ? 0 : ~std::uint64_t{0};
      b.bytes = _mm512_maskz_loadu_epi8(Below(n), p);
      b.back1 = _mm512_maskz_loadu_epi8(Below(n + 1) & (here | ~Below(1)), p - 1);
      b.back2 = _mm512_maskz_loadu_epi8(Below(n + 2) & (here | ~Below(2)), p - 2);
      b.back3 = _mm512_maskz_loadu_epi8(Below(n + 3) & (here | ~Below(3)), p - 3);
      next = _mm512_maskz_loadu_epi8(Below(left - 1), p + 1);
    }
    if (_mm512_movepi8_mask(b.bytes) == 0) {
      const auto* const before = reinterpret_cast<const unsigned char*>(p);
      if (p == start || (before[-1] < 0xC0 && before[-2] < 0xE0 && before[-3] < 0xF0)) {
        // ASCII only, after a whole character: nothing to check.
        out.PutAscii(b.bytes, n);
        written += n;
        p += n;
        continue;
      }
    }
    if (AnyFault(b)) return kIllFormed;
    std::uint64_t keep = UnitBytes(b, next) & Below(n);
    std::size_t taken = n;
    const bool last_block = left > 64 && room - written - Count(keep) < 64;
    if (n == 64 && (last_block || left == 64)) {
      // A character that goes on past the block: in the call's last block it
      // is left to the next call, and at the end of the text it is cut off.
      // Which it is (a lead at byte 63, one of three or four bytes at 62, or
      // of four at 61: in a checked block no two of these) is looked up
      // rather than branched on. (A shorter block ends in zeros, which the
      // check has seen.)
      constexpr std::uint8_t kLeftOver[8] = {0, 1, 2, 1, 3, 1, 2, 1};
      const auto at_least = [&b](int bound) {
        return _mm512_cmpge_epu8_mask(b.bytes, _mm512_set1_epi8(static_cast<char>(bound)));
      };
      const std::size_t left_over =
          kLeftOver[(at_least(0xC0) >> 63) | (at_least(0xE0) >> 61 & 2) | (at_least(0xF0) >> 59 & 4)];
      if (left == 64 && left_over != 0) return kIllFormed;
      taken = 64 - left_over;
      keep &= Below(taken);
    }
    __m512i lo, high;
    UnitsOfBlock(b, lo, high);
    out.Put(lo, high, keep);
    written += Count(keep);
    p += taken;
  }
  in.remove_prefix(static_cast<std::size_t>(p - start));
  return written;
}

}  // namespace

std::size_t DecodeWellFormedUtf8(std::string_view& in, char16_t* out, std::size_t room) {
  UnitOutput units{out};
  return DecodeUtf8Blocks(in, units, room);
}

}  // namespace hanhex::avx512

#include "kernels/avx512/end.h"
