// Notation held as UTF-16 code units, as an edit box holds it: the digits of
// a unit written as four units, and a group of four units read back, one at
// a time. The kernels' wide loops stop where these take over.
#pragma once

#include <cstddef>
#include <cstdint>

#include "notation.h"
#include "target_namespace.h"
#include "utf16.h"

namespace hanhex {
inline namespace HANHEX_TARGET {

/// Writes the four upper-case digits of `u` as code units, high first.
inline void WriteGroupUnits(char16_t* out, unsigned u) {
  for (int k = 0; k < 4; ++k) {
    const unsigned nibble = u >> (12 - 4 * k) & 0xF;
    out[k] = static_cast<char16_t>(nibble < 10 ? '0' + nibble : 'A' + nibble - 10);
  }
}

/// The code unit that the four units of notation at `g` stand for, or a
/// value above 0xFFFF when any of them is not a digit.
inline unsigned GroupOfUnits(const char16_t* g) {
  if ((g[0] | g[1] | g[2] | g[3]) >= 0x100) return kBadPair << 8;
  const char bytes[4] = {static_cast<char>(g[0]), static_cast<char>(g[1]), static_cast<char>(g[2]),
                         static_cast<char>(g[3])};
  return Group(bytes);
}

/// Where the wide loops stop: a zero unit, or either kind of surrogate.
inline bool IsStop(unsigned u) { return u == 0 || IsSurrogate(u); }

}  // namespace HANHEX_TARGET
}  // namespace hanhex
