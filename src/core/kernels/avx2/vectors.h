// What the avx2 row's files share: loads and stores, tables in both halves
// of a register, and the shuffles that pack kept 16-bit lanes together.
#pragma once

#include <immintrin.h>

#include <array>
#include <cstdint>

#include "kernels/avx2/begin.h"

namespace hanhex::avx2 {

inline __m256i Load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
inline void Store(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
inline void Store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// A table of 16 bytes for a shuffle, in both halves of a register.
inline __m256i Broadcast(const std::array<std::uint8_t, 16>& table) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data())));
}

inline unsigned PopCount(std::uint32_t w) { return static_cast<unsigned>(_mm_popcnt_u32(w)); }

// Whether any of the 64 bytes at `p` is zero.
inline bool AnyZeroByte(const void* p) {
  const __m256i a = Load(p), b = Load(static_cast<const char*>(p) + 32);
  return _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(a, b), _mm256_setzero_si256())) != 0;
}

// Units packed together: the UTF-8 decode and the double-byte decode make a
// unit for every byte of a block and keep those of the bytes that start a
// character, eight 16-bit lanes at a time, with a shuffle picked by which of
// them are kept.
struct PackStep {
  std::array<std::uint8_t, 16> shuffle;
};

// Indexed by the 16-bit lanes kept, a bit each: they move to the front.
inline const std::array<PackStep, 256>& PackSteps() {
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

}  // namespace hanhex::avx2

#include "kernels/avx2/end.h"
