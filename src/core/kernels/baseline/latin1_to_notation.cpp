// The baseline row's notation of one-byte (Latin-1) units, a byte a digit
// (see baseline.h); that of code units is in units_to_notation.cpp.
#include "kernels/baseline/baseline.h"
#include "kernels/baseline/digits.h"
#include "notation.h"

namespace hanhex::baseline {
namespace {

#if defined(__SSE2__)
// Eight one-byte units widened to code units, each through `round_trip`
// where given.
__m128i EightUnits(const unsigned char* bytes, const RoundTripTable* round_trip) {
  if (round_trip != nullptr) {
    alignas(16) char16_t mapped[8];
    for (int k = 0; k < 8; ++k) mapped[k] = round_trip->units[bytes[k]];
    return _mm_load_si128(reinterpret_cast<const __m128i*>(mapped));
  }
  const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes));
  return _mm_unpacklo_epi8(v, _mm_setzero_si128());
}
#endif

}  // namespace

std::size_t Latin1ToDigits(const unsigned char* units, std::size_t n, const RoundTripTable* round_trip, char* out) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 8 <= n; i += 8, out += 32) {
    const __m128i raw = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(units + i));
    if ((_mm_movemask_epi8(_mm_cmpeq_epi8(raw, _mm_setzero_si128())) & 0xFF) != 0) break;
    WriteEightGroups(out, EightUnits(units + i, round_trip));
  }
#endif
  for (; i < n && units[i] != 0; ++i, out += 4) {
    WriteGroup(out, round_trip != nullptr ? round_trip->units[units[i]] : char16_t{units[i]});
  }
  return i;
}

}  // namespace hanhex::baseline
