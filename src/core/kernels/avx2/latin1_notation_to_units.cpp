// The avx2 row's notation held one byte a digit to code units, 16 groups
// (64 bytes) a step (see avx2.h). The check looks at the bytes as bytes and
// makes no unit, but where a group may be a surrogate that stops it; the
// conversion, of groups checked already, makes the units without asking
// again which bytes are digits.
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "kernels/avx2/avx2.h"
#include "kernels/avx2/vectors.h"
#include "notation.h"
#include "notation_units.h"

#include "kernels/avx2/begin.h"

namespace hanhex::avx2 {
namespace {

constexpr std::size_t kStep = 16;  // groups, 64 bytes

// What a byte may be, by its high nibble and by its low one: a bit each for
// a decimal digit (1), a letter A-F or a-f other than D (2), and D or d (4).
// A byte is a digit where the two share a bit; 0 is no digit.
constexpr std::array<std::uint8_t, 16> kHighNibbleKinds = {0, 0, 0, 1, 6, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr std::array<std::uint8_t, 16> kLowNibbleKinds = {1, 3, 3, 3, 5, 3, 3, 1, 1, 1, 0, 0, 0, 0, 0, 0};

// The kinds of the bytes of `c`, and where kSurrogatesStop, 0 for a D or d
// that begins a group, which may be a surrogate.
template <bool kSurrogatesStop>
inline __m256i DigitKinds(__m256i c) {
  const __m256i high = _mm256_and_si256(_mm256_srli_epi16(c, 4), _mm256_set1_epi8(0x0F));
  const __m256i kinds = _mm256_and_si256(_mm256_shuffle_epi8(Broadcast(kHighNibbleKinds), high),
                                         _mm256_shuffle_epi8(Broadcast(kLowNibbleKinds), c));
  if constexpr (!kSurrogatesStop) return kinds;
  return _mm256_and_si256(kinds, _mm256_set1_epi32(static_cast<int>(0xFFFFFF03)));
}

// The values of bytes that are digits. Kept to 0x4F, a decimal digit is its
// value and a letter of either case 0x41 to 0x46; 0x37 less, a letter is its
// value and a decimal digit wraps round to above it.
inline __m256i DigitValues(__m256i c) {
  const __m256i kept = _mm256_and_si256(c, _mm256_set1_epi8(0x4F));
  return _mm256_min_epu8(kept, _mm256_sub_epi8(kept, _mm256_set1_epi8(0x37)));
}

// The sixteen units, in order, of the 64 digits at `g`. Each 128-bit half
// of the two loads holds four groups, a half of one and the same half of the
// other the eight that the pack of pair values puts side by side; each pair
// comes out high first and is swapped into place.
inline __m256i UnitsOf(const char* g) {
  const __m256i weights = _mm256_set1_epi16(0x0110);  // the first digit of a pair times 16, the second once
  const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14,  //
                                        1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
  const auto* const p = reinterpret_cast<const __m128i*>(g);
  const __m256i first = _mm256_loadu2_m128i(p + 2, p), second = _mm256_loadu2_m128i(p + 3, p + 1);
  const __m256i pairs = _mm256_packus_epi16(_mm256_maddubs_epi16(DigitValues(first), weights),
                                            _mm256_maddubs_epi16(DigitValues(second), weights));
  return _mm256_shuffle_epi8(pairs, swap);
}

inline __m256i Surrogates(__m256i units) {
  return _mm256_cmpeq_epi16(_mm256_and_si256(units, _mm256_set1_epi16(static_cast<short>(0xF800))),
                            _mm256_set1_epi16(static_cast<short>(0xD800)));
}

inline bool AnySet(__m256i mask) { return _mm256_testz_si256(mask, mask) == 0; }

// Group `i` of eight is lane `i` of a vector: these are the lanes before `n`.
inline __m256i LanesBefore(std::size_t n) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(n)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// The `n` groups at `g` (fewer than kStep) followed by 0001 groups, which
// pass every check, in `padded`: read by masked loads, which go nowhere
// past them, and written whole, so that reading them back is quick.
inline const char* PaddedStep(const char* g, std::size_t n, char (&padded)[4 * kStep]) {
  const auto eight = [](const char* from, std::size_t k) {
    const __m256i lanes = LanesBefore(k);
    return _mm256_blendv_epi8(_mm256_set1_epi32(0x31303030),
                              _mm256_maskload_epi32(reinterpret_cast<const int*>(from), lanes), lanes);
  };
  Store(padded, eight(g, std::min<std::size_t>(n, 8)));
  Store(padded + 32, eight(g + 32, n > 8 ? n - 8 : 0));
  return padded;
}

// Whether the bytes of `first` and `rest` may stop the check: one no digit,
// a 0000 group or, where kSurrogatesStop, a group that may be a surrogate,
// which StepPasses looks at again. No group of digits is below 0000 taken as
// a 32-bit number, so the smallest of each lane tells whether one is 0000.
template <bool kSurrogatesStop, class... Vectors>
inline bool MayStop(__m256i first, Vectors... rest) {
  __m256i kinds = DigitKinds<kSurrogatesStop>(first), smallest = first;
  ((kinds = _mm256_min_epu8(kinds, DigitKinds<kSurrogatesStop>(rest))), ...);
  ((smallest = _mm256_min_epu32(smallest, rest)), ...);
  const __m256i stops = _mm256_or_si256(_mm256_cmpeq_epi8(kinds, _mm256_setzero_si256()),
                                        _mm256_cmpeq_epi32(smallest, _mm256_set1_epi32(0x30303030)));
  return _mm256_movemask_epi8(stops) != 0;
}

// Whether the step at `g` is all digits with no 0000 group nor, where
// kSurrogatesStop, a surrogate.
template <bool kSurrogatesStop>
[[gnu::noinline]] bool StepPasses(const char* g) {
  if (MayStop<false>(Load(g), Load(g + 32))) return false;
  return !kSurrogatesStop || !AnySet(Surrogates(UnitsOf(g)));
}

// Digits are '0' and up, so a unit is below U+0100 where the larger of its
// first two digits is '0': `top`, the largest byte of each place of the
// steps read, tells it for them all.
inline bool BeyondLatin1(__m256i top) {
  const __m256i first_pairs = _mm256_and_si256(top, _mm256_set1_epi32(0xFFFF));
  return _mm256_movemask_epi8(_mm256_cmpeq_epi32(first_pairs, _mm256_set1_epi32(0x3030))) != -1;
}

// Checks pairs of steps from group `g` on while they pass, up to `end` (a
// whole number of pairs after `g`), and returns where it stops: at `end`,
// or at a pair with a stop. Where kTop, `top` takes the largest byte of each
// place.
template <bool kSurrogatesStop, bool kTop>
inline std::size_t PlainPairs(const char* digits, std::size_t g, std::size_t end, __m256i& top) {
  for (; g < end; g += 2 * kStep) {
    const char* const p = digits + 4 * g;
    const __m256i a = Load(p), b = Load(p + 32), c = Load(p + 64), d = Load(p + 96);
    if (MayStop<kSurrogatesStop>(a, b, c, d) && !(kSurrogatesStop && StepPasses<true>(p) && StepPasses<true>(p + 64))) {
      break;
    }
    if constexpr (kTop) top = _mm256_max_epu8(top, _mm256_max_epu8(_mm256_max_epu8(a, b), _mm256_max_epu8(c, d)));
  }
  return g;
}

// PlainDigitGroups for one value of its `surrogates_stop`.
template <bool kSurrogatesStop>
std::size_t PlainDigitGroupsOf(const char* digits, std::size_t groups, bool& beyond_latin1) {
  constexpr std::size_t kPair = 2 * kStep, kLook = 8 * kPair;  // how often `top` is looked at
  const std::size_t pairs_end = groups / kPair * kPair;
  std::size_t g = 0;
  __m256i top = _mm256_set1_epi8('0');
  // The largest bytes are kept only until a unit of U+0100 or more is seen,
  // which most texts have at once.
  while (!beyond_latin1 && g < pairs_end) {
    const std::size_t end = std::min(pairs_end, g + kLook);
    g = PlainPairs<kSurrogatesStop, true>(digits, g, end, top);
    if (BeyondLatin1(top)) beyond_latin1 = true;
    if (g != end) break;
  }
  if (g < pairs_end && beyond_latin1) g = PlainPairs<kSurrogatesStop, false>(digits, g, pairs_end, top);
  // A pair with a stop, or what is left after the pairs, a step at a time.
  for (alignas(32) char padded[4 * kStep]; g < groups && groups - g <= kPair; g += kStep) {
    const char* const p = groups - g >= kStep ? digits + 4 * g : PaddedStep(digits + 4 * g, groups - g, padded);
    const __m256i a = Load(p), b = Load(p + 32);
    if (MayStop<kSurrogatesStop>(a, b) && !(kSurrogatesStop && StepPasses<true>(p))) break;
    top = _mm256_max_epu8(top, _mm256_max_epu8(a, b));
  }
  g = std::min(g, groups);
  if (BeyondLatin1(top)) beyond_latin1 = true;
  // Then a group at a time from the step with the stop.
  for (; g < groups; ++g) {
    const unsigned u = Group(digits + 4 * g);
    if (IsBad(u) || u == 0 || (kSurrogatesStop && IsSurrogate(u))) break;
    if (u >= 0x100) beyond_latin1 = true;
  }
  return g;
}

// DigitsToUnits a group at a time, from group `g` on, as far as it goes.
inline std::size_t ScalarTail(const char* digits, std::size_t g, std::size_t groups, const RoundTripTable* round_trip,
                              char16_t* out) {
  for (; g < groups; ++g) {
    const unsigned u = Group(digits + 4 * g);
    if (IsBad(u) || IsStop(u)) break;
    *out++ = round_trip != nullptr ? round_trip->units[u] : static_cast<char16_t>(u);
  }
  return g;
}

// The last `n` groups at `g`, fewer than a step, made units as `units_of`
// makes a step's (false if it will not) and written at `out`; the caller
// takes them a group at a time where it will not.
template <class UnitsOfStep>
inline bool LastFew(const char* g, std::size_t n, char16_t* out, UnitsOfStep units_of) {
  alignas(32) char padded[4 * kStep];
  __m256i units;
  if (!units_of(PaddedStep(g, n, padded), units)) return false;
  // Two units a 32-bit lane, and an odd last one alone.
  _mm256_maskstore_epi32(reinterpret_cast<int*>(out), LanesBefore(n / 2), units);
  if (n % 2 != 0) {
    alignas(32) char16_t staged[kStep];
    Store(staged, units);
    out[n - 1] = staged[n - 1];
  }
  return true;
}

// UTF-8: units as they are, pairs kept whole.
std::size_t DigitsToKeptUnits(const char* digits, std::size_t groups, char16_t* out) {
  bool high_before = false;
  // The units of the step at `p`, `g` groups in, false where it holds a
  // surrogate that is not half of a pair wholly in the `groups`.
  const auto step = [&](const char* p, std::size_t g, __m256i units) {
    if (!AnySet(Surrogates(units))) {
      high_before = false;
      return true;
    }
    return WholePairs(units, g + kStep < groups ? Group(p + 4 * kStep) : 0u, high_before);
  };
  std::size_t g = 0;
  for (; g + 2 * kStep <= groups; g += 2 * kStep, out += 2 * kStep) {
    const char* const p = digits + 4 * g;
    const __m256i first = UnitsOf(p), second = UnitsOf(p + 4 * kStep);
    if (AnySet(_mm256_or_si256(Surrogates(first), Surrogates(second)))) {
      if (!step(p, g, first)) return ScalarTail(digits, g, groups, nullptr, out);
      Store(out, first);
      if (!step(p + 4 * kStep, g + kStep, second)) return ScalarTail(digits, g + kStep, groups, nullptr, out + kStep);
    } else {
      high_before = false;
    }
    Store(out, first);
    Store(out + kStep, second);
  }
  for (; g + kStep <= groups; g += kStep, out += kStep) {
    const __m256i units = UnitsOf(digits + 4 * g);
    if (!step(digits + 4 * g, g, units)) return ScalarTail(digits, g, groups, nullptr, out);
    Store(out, units);
  }
  const auto last_few = [](const char* p, __m256i& units) {
    units = UnitsOf(p);
    return !AnySet(Surrogates(units));
  };
  if (g < groups && !LastFew(digits + 4 * g, groups - g, out, last_few)) {
    return ScalarTail(digits, g, groups, nullptr, out);
  }
  return groups;
}

// A page with a table: units it keeps stored as they are, others
// looked up, a surrogate left to the caller.
std::size_t DigitsToMappedUnits(const char* digits, std::size_t groups, const RoundTripTable* round_trip,
                                char16_t* out) {
  // Steps all in ASCII and the page's longest runs go straight through. (A zero
  // unit would be looked up, but the groups hold none.)
  const KeptTest kept_test(*round_trip);
  const auto moved = [&kept_test](__m256i units) { return kept_test.PastFirst(units); };
  const auto mapped = [&](__m256i& units) {
    if (!AnySet(moved(units))) return true;
    if (AnySet(Surrogates(units))) return false;
    units = Mapped(round_trip, units, kept_test.Kept(units));
    return true;
  };
  std::size_t g = 0;
  for (; g + 2 * kStep <= groups; g += 2 * kStep, out += 2 * kStep) {
    const char* const p = digits + 4 * g;
    __m256i first = UnitsOf(p), second = UnitsOf(p + 4 * kStep);
    if (AnySet(_mm256_or_si256(moved(first), moved(second)))) {
      if (!mapped(first)) return ScalarTail(digits, g, groups, round_trip, out);
      Store(out, first);
      if (!mapped(second)) return ScalarTail(digits, g + kStep, groups, round_trip, out + kStep);
    }
    Store(out, first);
    Store(out + kStep, second);
  }
  for (; g + kStep <= groups; g += kStep, out += kStep) {
    __m256i units = UnitsOf(digits + 4 * g);
    if (!mapped(units)) return ScalarTail(digits, g, groups, round_trip, out);
    Store(out, units);
  }
  const auto last_few = [&](const char* p, __m256i& units) {
    units = UnitsOf(p);
    return mapped(units);
  };
  if (g < groups && !LastFew(digits + 4 * g, groups - g, out, last_few)) {
    return ScalarTail(digits, g, groups, round_trip, out);
  }
  return groups;
}

}  // namespace

std::size_t PlainDigitGroups(const char* digits, std::size_t groups, bool surrogates_stop, bool& beyond_latin1) {
  return surrogates_stop ? PlainDigitGroupsOf<true>(digits, groups, beyond_latin1)
                         : PlainDigitGroupsOf<false>(digits, groups, beyond_latin1);
}

std::size_t DigitsToUnits(const char* digits, std::size_t groups, const RoundTripTable* round_trip, char16_t* out) {
  return round_trip == nullptr ? DigitsToKeptUnits(digits, groups, out)
                               : DigitsToMappedUnits(digits, groups, round_trip, out);
}

}  // namespace hanhex::avx2

#include "kernels/avx2/end.h"
