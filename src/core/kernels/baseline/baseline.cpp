// The baseline row: see baseline.h.
#include "kernels/baseline/baseline.h"

#include <algorithm>
#include <array>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "code_unit_sinks.h"
#include "kernels/baseline/digits.h"
#include "kernels/kernels.h"
#include "utf8_codec.h"

namespace hanhex::baseline {
namespace {

constexpr std::uint64_t kEvenBits = 0x5555555555555555u;

// The bits set in `w`. Not std::popcount: without a -march option that is a
// library call, slower than this.
std::size_t PopCount(std::uint64_t w) {
  w -= w >> 1 & kEvenBits;
  w = (w & 0x3333333333333333u) + (w >> 2 & 0x3333333333333333u);
  w = (w + (w >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<std::size_t>((w * 0x0101010101010101u) >> 56);
}

#if defined(__SSE2__)
// The bytes of `v` within one of `ranges`, as a compare mask: v - first, as
// an unsigned byte below the length of the range, is found with a signed
// compare once both are moved by 0x80, which the constants already are.
template <std::size_t kRanges>
__m128i InRanges(__m128i v, const std::array<ByteRange, kRanges>& ranges) {
  __m128i in = _mm_setzero_si128();
  for (const ByteRange& r : ranges) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r.first.data()));
    const __m128i bound = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r.bound.data()));
    in = _mm_or_si128(in, _mm_cmplt_epi8(_mm_sub_epi8(v, first), bound));
  }
  return in;
}
#endif

// The bytes among the 64 at `p` that are lead bytes followed by a byte that
// can follow one, a bit each: with pair ranges at least those that start a
// pair, otherwise exactly those. Reads 65 bytes.
std::uint64_t CouldPair(const DoubleByteTables& tables, const unsigned char* p) {
#if defined(__SSE2__)
  if (tables.pair_ranges) {
    std::uint64_t could_pair = 0;
    for (unsigned k = 0; k < 4; ++k) {
      const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k + 1));
      const __m128i could = _mm_and_si128(InRanges(here, tables.lead_ranges), InRanges(next, tables.trail_ranges));
      could_pair |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(could))} << (16 * k);
    }
    return could_pair;
  }
#endif
  std::uint64_t could_pair = 0;
  for (unsigned i = 0; i < 64; ++i) {
    could_pair |= std::uint64_t{tables.pair_unit[std::size_t{p[i]} << 8 | p[i + 1]] != 0} << i;
  }
  return could_pair;
}

}  // namespace

std::size_t Utf8UnitsBeforeZero(std::string_view& in) {
  in = in.substr(0, std::min(in.find('\0'), in.size()));
  return hanhex::Utf8UnitsIfWellFormed(in);
}

std::size_t DecodeWellFormedUtf8(std::string_view& in, char16_t* out, std::size_t room) {
  // No character gives more units than it has bytes, so `room` bytes fit,
  // cut back to where a character starts: at most three continuation bytes
  // back in well-formed text.
  std::size_t take = std::min(in.size(), room);
  for (int k = 0; k < 3 && take < in.size() && (static_cast<unsigned char>(in[take]) & 0xC0) == 0x80; ++k) --take;
  char16_t* next = out;
  if (!DecodeStrictUtf8(in.substr(0, take), next)) return kIllFormed;
  in.remove_prefix(take);
  return static_cast<std::size_t>(next - out);
}

std::size_t DoubleByteUnitsBeforeZero(const DoubleByteTables& tables, std::string_view& in) {
  in = in.substr(0, std::min(in.find('\0'), in.size()));
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const auto* const end = p + in.size();
  std::size_t units = 0;
  while (end - p > 64) {
    bool next_is_trail;
    units += 64 - PopCount(Trails(CouldPair(tables, p), next_is_trail));
    p += 64 + next_is_trail;
  }
  UnitCounter counter;
  DecodeDoubleByte(tables, std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p)),
                   counter);
  return units + counter.count;
}

std::size_t DecodeSomeDoubleByte(const DoubleByteTables& tables, std::string_view& in, char16_t* out,
                                 std::size_t room) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const auto* const end = p + in.size();
  char16_t* const first = out;
  const char16_t* const pair_unit = tables.pair_unit.data();
  while (end - p > 64 && room - static_cast<std::size_t>(out - first) >= 64) {
    const std::uint64_t could_pair = CouldPair(tables, p);
    bool next_is_trail;
    std::uint64_t missing = 0;
    for (std::uint64_t starts = ~Trails(could_pair, next_is_trail); starts != 0; starts &= starts - 1) {
      const int at = std::countr_zero(starts);
      const std::uint64_t two = could_pair >> at & 1;
      const char16_t pair = pair_unit[std::size_t{p[at]} << 8 | p[at + 1]];
      *out++ = two ? pair : tables.single_unit[p[at]];
      missing |= two & (pair == 0);
    }
    if (missing) return kIllFormed;
    p += 64 + next_is_trail;
  }
  if (end - p <= 64 && room - static_cast<std::size_t>(out - first) >= 64) {
    UnitWriter writer{out};
    DecodeDoubleByte(tables, std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p)),
                     writer);
    out = writer.next;
    p = end;
  }
  in.remove_prefix(static_cast<std::size_t>(p - reinterpret_cast<const unsigned char*>(in.data())));
  return static_cast<std::size_t>(out - first);
}

#if defined(__SSE2__)
namespace {

__m128i LoadUnits(const char16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Where the eight units of `v` hold a surrogate, as a compare mask.
__m128i Surrogates(__m128i v) {
  return _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800))),
                         _mm_set1_epi16(static_cast<short>(0xD800)));
}

// The end of the stretch from `i` the scalar walks take where a step of
// eight holds a surrogate: the step, and the unit after it where that is the
// low half of a pair the step ends in, so that no pair is cut.
std::size_t StepWithSurrogatesEnd(const char16_t* units, std::size_t i, std::size_t n) {
  const std::size_t end = i + 8;
  return end < n && IsHighSurrogate(units[end - 1]) && IsLowSurrogate(units[end]) ? end + 1 : end;
}

}  // namespace
#endif

char* EncodeUtf8Units(const char16_t* units, std::size_t n, char* out) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 8 <= n;) {
    const __m128i v = LoadUnits(units + i);
    if (_mm_movemask_epi8(Surrogates(v)) != 0) {
      const std::size_t end = StepWithSurrogatesEnd(units, i, n);
      out = PutUtf8Units(units + i, end - i, out);
      i = end;
      continue;
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80))),
                                          _mm_setzero_si128())) == 0xFFFF) {
      // Eight ASCII units, as in the Latin stretches of Chinese prose.
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(v, v));
      out += 8;
    } else {
      for (std::size_t k = 0; k < 8; ++k) out = PutUtf8(out, units[i + k]);
    }
    i += 8;
  }
#endif
  return PutUtf8Units(units + i, n - i, out);
}

char* EncodeDoubleByteUnits(const std::uint16_t* written, const char16_t* units, std::size_t n, char* out) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 8 <= n;) {
    if (_mm_movemask_epi8(Surrogates(LoadUnits(units + i))) != 0) {
      const std::size_t end = StepWithSurrogatesEnd(units, i, n);
      out = PutDoubleByteUnits(written, units + i, end - i, out);
      i = end;
      continue;
    }
    for (std::size_t k = 0; k < 8; ++k) out = PutDoubleByte(out, written, units[i + k]);
    i += 8;
  }
#endif
  return PutDoubleByteUnits(written, units + i, n - i, out);
}

}  // namespace hanhex::baseline
