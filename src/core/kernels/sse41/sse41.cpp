// The sse41 row, every loop of it: see sse41.h. Called only where the
// processor has what the row needs.
#include "kernels/sse41/sse41.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "code_unit_sinks.h"
#include "kernels/kernels.h"
#include "utf8_codec.h"

#include "kernels/sse41/begin.h"

namespace hanhex::sse41 {
namespace {

// Decoding takes up to four characters of one to three bytes (all of the
// BMP) a step, from a 16-byte load. Where the characters start (the bytes
// that are not 10xxxxxx) fixes how the bytes go into the four 32-bit lanes of
// a register, one character a lane, the last byte lowest: a shuffle picked
// from the starts of bytes 1 to 12, which are enough to see where four
// characters of at most three bytes end.
struct DecodeStep {
  std::uint8_t bytes;    // taken, 0 when the first character is longer than 3
  std::uint8_t units;    // characters decoded, one unit each
  std::uint8_t pattern;  // index of the shuffle: the lengths, 2 bits each
};

struct DecodeTables {
  std::array<DecodeStep, 1u << 12> steps;
  std::array<std::array<std::uint8_t, 16>, 256> shuffles;
};

const DecodeTables& Tables() {
  static const DecodeTables tables = [] {
    DecodeTables t{};
    constexpr std::uint8_t kZero = 0x80;  // a shuffle index that gives 0
    for (auto& shuffle : t.shuffles) shuffle.fill(kZero);
    for (unsigned key = 0; key < t.steps.size(); ++key) {
      // Bit i of `starts` says whether byte i starts a character; byte 0 does.
      const unsigned starts = key << 1 | 1;
      unsigned at = 0, units = 0, pattern = 0;
      while (units < 4) {
        unsigned next = at + 1;
        while (next <= 12 && !(starts >> next & 1)) ++next;
        const unsigned length = next - at;
        if (next > 12 || length > 3) break;
        pattern |= length << (2 * units);
        at = next;
        ++units;
      }
      t.steps[key] = {static_cast<std::uint8_t>(at), static_cast<std::uint8_t>(units),
                      static_cast<std::uint8_t>(pattern)};
    }
    for (unsigned pattern = 0; pattern < t.shuffles.size(); ++pattern) {
      unsigned at = 0;
      for (unsigned lane = 0; lane < 4; ++lane) {
        const unsigned length = pattern >> (2 * lane) & 3;
        if (length == 0) break;
        for (unsigned k = 0; k < length; ++k) {
          t.shuffles[pattern][4 * lane + k] = static_cast<std::uint8_t>(at + length - 1 - k);
        }
        at += length;
      }
    }
    return t;
  }();
  return tables;
}

// Encoding writes four units a step from the four lanes of a block: each
// lane is made in all three forms, the right one is chosen, and a shuffle
// picked by the lengths packs the bytes together.
struct EncodeStep {
  std::array<std::uint8_t, 16> shuffle;
  std::uint8_t bytes;
};

// Indexed by the lanes of at least 0x80 (bits 0-3) and of at least 0x800
// (bits 4-7).
constexpr std::array<EncodeStep, 256> kEncodeSteps = [] {
  std::array<EncodeStep, 256> steps{};
  for (unsigned key = 0; key < steps.size(); ++key) {
    unsigned at = 0;
    for (unsigned lane = 0; lane < 4; ++lane) {
      const unsigned length = 1 + (key >> lane & 1) + (key >> (lane + 4) & 1);
      for (unsigned k = 0; k < length; ++k) steps[key].shuffle[at++] = static_cast<std::uint8_t>(4 * lane + k);
    }
    for (unsigned k = at; k < 16; ++k) steps[key].shuffle[k] = 0x80;
    steps[key].bytes = static_cast<std::uint8_t>(at);
  }
  return steps;
}();

char* PutUtf8Block(char* out, __m128i units) {
  const __m128i low = _mm_or_si128(_mm_and_si128(units, _mm_set1_epi32(0x3F)), _mm_set1_epi32(0x80));
  const __m128i middle =
      _mm_or_si128(_mm_and_si128(_mm_srli_epi32(units, 6), _mm_set1_epi32(0x3F)), _mm_set1_epi32(0x80));
  const __m128i two =
      _mm_or_si128(_mm_or_si128(_mm_srli_epi32(units, 6), _mm_set1_epi32(0xC0)), _mm_slli_epi32(low, 8));
  const __m128i three = _mm_or_si128(_mm_or_si128(_mm_srli_epi32(units, 12), _mm_set1_epi32(0xE0)),
                                     _mm_or_si128(_mm_slli_epi32(middle, 8), _mm_slli_epi32(low, 16)));
  const __m128i at_least_two = _mm_cmpgt_epi32(units, _mm_set1_epi32(0x7F));
  const __m128i three_bytes = _mm_cmpgt_epi32(units, _mm_set1_epi32(0x7FF));
  const __m128i lanes = _mm_blendv_epi8(_mm_blendv_epi8(units, two, at_least_two), three, three_bytes);
  const unsigned key = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(at_least_two)) |
                                             _mm_movemask_ps(_mm_castsi128_ps(three_bytes)) << 4);
  const EncodeStep& step = kEncodeSteps[key];
  const __m128i shuffle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(step.shuffle.data()));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(lanes, shuffle));
  return out + step.bytes;
}

// The lanes of `v` from `low` to `high`, both included.
__m128i Within(__m128i v, int low, int high) {
  return _mm_and_si128(_mm_cmpgt_epi32(v, _mm_set1_epi32(low - 1)), _mm_cmplt_epi32(v, _mm_set1_epi32(high + 1)));
}

// The bytes of `bytes` that are continuation bytes (10xxxxxx, below -64 as
// signed bytes), a bit each.
std::uint64_t Continuations(__m128i bytes) {
  return static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmplt_epi8(bytes, _mm_set1_epi8(-64))));
}

// The number of bytes set in a compare mask.
std::size_t CountBytes(__m128i mask) {
  return static_cast<std::size_t>(_mm_popcnt_u32(static_cast<unsigned>(_mm_movemask_epi8(mask))));
}

}  // namespace

std::size_t Utf8UnitsBeforeZero(std::string_view& in) {
  in = in.substr(0, std::min(in.find('\0'), in.size()));
  // As the scalar count: every byte but a continuation starts a character,
  // and a four-byte one (11110xxx, -16 to -9 as a signed byte) takes two.
  const char* p = in.data();
  const char* const end = p + in.size();
  std::size_t continuations = 0, four_byte_leads = 0;
  for (; end - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (_mm_movemask_epi8(bytes) == 0) continue;
    continuations += CountBytes(_mm_cmplt_epi8(bytes, _mm_set1_epi8(-64)));
    four_byte_leads += CountBytes(
        _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(-17)), _mm_cmplt_epi8(bytes, _mm_setzero_si128())));
  }
  const std::string_view rest(p, static_cast<std::size_t>(end - p));
  return static_cast<std::size_t>(p - in.data()) - continuations + four_byte_leads +
         hanhex::Utf8UnitsIfWellFormed(rest);
}

std::size_t DecodeWellFormedUtf8(std::string_view& in, char16_t* out, std::size_t room) {
  const DecodeTables& tables = Tables();
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const auto* const end = p + in.size();
  char16_t* const first = out;
  char16_t* const last = out + room;
  // A block of 64 bytes at a time: where its characters start is found for
  // all of it at once, so that each step only has to look up the next one in
  // a mask. The steps go on while the 12 bytes they look at lie in the block,
  // and read 16 bytes each: hence the 16 more that must be there.
  while (end - p >= 64 + 16 && last - out >= 64) {
    const auto* const block = reinterpret_cast<const __m128i*>(p);
    const __m128i b0 = _mm_loadu_si128(block), b1 = _mm_loadu_si128(block + 1);
    const __m128i b2 = _mm_loadu_si128(block + 2), b3 = _mm_loadu_si128(block + 3);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(b0, b1), _mm_or_si128(b2, b3))) == 0) {
      // Sixty-four ASCII characters.
      const __m128i zero = _mm_setzero_si128();
      auto* const units = reinterpret_cast<__m128i*>(out);
      _mm_storeu_si128(units, _mm_unpacklo_epi8(b0, zero));
      _mm_storeu_si128(units + 1, _mm_unpackhi_epi8(b0, zero));
      _mm_storeu_si128(units + 2, _mm_unpacklo_epi8(b1, zero));
      _mm_storeu_si128(units + 3, _mm_unpackhi_epi8(b1, zero));
      _mm_storeu_si128(units + 4, _mm_unpacklo_epi8(b2, zero));
      _mm_storeu_si128(units + 5, _mm_unpackhi_epi8(b2, zero));
      _mm_storeu_si128(units + 6, _mm_unpacklo_epi8(b3, zero));
      _mm_storeu_si128(units + 7, _mm_unpackhi_epi8(b3, zero));
      p += 64;
      out += 64;
      continue;
    }
    const std::uint64_t starts =
        ~(Continuations(b0) | Continuations(b1) << 16 | Continuations(b2) << 32 | Continuations(b3) << 48);
    __m128i well_formed = _mm_set1_epi32(-1);
    std::size_t at = 0;
    bool long_form = false;
    while (at < 64 - 12) {
      const DecodeStep step = tables.steps[starts >> (at + 1) & 0xFFF];
      if (step.units == 0) {
        long_form = true;
        break;
      }
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
      const __m128i shuffle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tables.shuffles[step.pattern].data()));
      const __m128i lanes = _mm_shuffle_epi8(bytes, shuffle);
      // Each lane holds the bytes of one character, and all but its first are
      // continuation bytes. It is well-formed if it falls in the range of its
      // length, which rules out a first byte that wants another length or is
      // a continuation byte itself, the overlong forms (C0, C1, E0 80-9F) and
      // the forms of four bytes or more; the surrogates (ED A0-BF) are ruled
      // out on the value. Empty lanes are 0.
      const __m128i value = _mm_or_si128(_mm_or_si128(_mm_and_si128(lanes, _mm_set1_epi32(0x7F)),
                                                      _mm_and_si128(_mm_srli_epi32(lanes, 2), _mm_set1_epi32(0x0FC0))),
                                         _mm_and_si128(_mm_srli_epi32(lanes, 4), _mm_set1_epi32(0xF000)));
      const __m128i in_range =
          _mm_or_si128(_mm_cmplt_epi32(lanes, _mm_set1_epi32(0x80)),
                       _mm_or_si128(Within(lanes, 0xC280, 0xDFBF), Within(lanes, 0xE0A080, 0xEFBFBF)));
      const __m128i surrogate = _mm_cmpeq_epi32(_mm_and_si128(value, _mm_set1_epi32(0xF800)), _mm_set1_epi32(0xD800));
      well_formed = _mm_and_si128(well_formed, _mm_andnot_si128(surrogate, in_range));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi32(value, value));
      out += step.units;
      at += step.bytes;
    }
    // Checked once a block: what an ill-formed block wrote is of no use anyway.
    if (_mm_movemask_ps(_mm_castsi128_ps(well_formed)) != 0xF) return kIllFormed;
    p += at;
    if (long_form) {
      // A four-byte form, or an ill-formed sequence of more than three bytes.
      if (!DecodeStrictUtf8(std::string_view(reinterpret_cast<const char*>(p), 4), out)) return kIllFormed;
      p += 4;
    }
  }
  if (end - p < 64 + 16 && last - out >= 64 + 16) {
    // The last bytes, too few for a block, one at a time.
    if (!DecodeStrictUtf8(std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p)), out)) {
      return kIllFormed;
    }
    p = end;
  }
  in.remove_prefix(static_cast<std::size_t>(p - reinterpret_cast<const unsigned char*>(in.data())));
  return static_cast<std::size_t>(out - first);
}

char* EncodeUtf8Units(const char16_t* units, std::size_t n, char* out) {
  // Eight units a step, four to a block; a step with a surrogate, and the
  // last few units, one at a time.
  std::size_t i = 0;
  while (i + 8 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
    const __m128i surrogates = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800))),
                                               _mm_set1_epi16(static_cast<short>(0xD800)));
    if (_mm_testz_si128(surrogates, surrogates) == 0) {
      // (With the low half of a pair the step ends in.)
      const std::size_t end =
          i + 8 < n && IsHighSurrogate(units[i + 7]) && IsLowSurrogate(units[i + 8]) ? i + 9 : i + 8;
      out = PutUtf8Units(units + i, end - i, out);
      i = end;
      continue;
    }
    if (_mm_testz_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80))) != 0) {
      // Eight ASCII units, as in the Latin stretches of Chinese prose.
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(v, v));
      out += 8;
    } else {
      out = PutUtf8Block(out, _mm_cvtepu16_epi32(v));
      out = PutUtf8Block(out, _mm_cvtepu16_epi32(_mm_srli_si128(v, 8)));
    }
    i += 8;
  }
  return PutUtf8Units(units + i, n - i, out);
}

}  // namespace hanhex::sse41

#include "kernels/sse41/end.h"
