// Sinks for the walks over a text's code units and bytes: small values that
// count or write, taken and given back by value so that what they count or
// where they write stays in registers through the walk.
#pragma once

#include <cstddef>

#include "target_namespace.h"

namespace hanhex {
inline namespace HANHEX_TARGET {

/// Counts the code units a decoder gives.
struct UnitCounter {
  std::size_t count = 0;
  bool operator()(char16_t) {
    ++count;
    return true;
  }
};

/// Counts the code units up to the first zero unit.
struct UnitCounterToZero {
  std::size_t count = 0;
  bool operator()(char16_t u) {
    if (u == 0) return false;
    ++count;
    return true;
  }
};

/// Writes code units into storage with room for them.
struct UnitWriter {
  char16_t* next;
  bool operator()(char16_t u) {
    *next++ = u;
    return true;
  }
};

/// Counts the bytes an encoder would write.
struct ByteCounter {
  std::size_t count = 0;
  void Put(char) { ++count; }
};

/// Writes bytes into storage sized beforehand by a ByteCounter.
struct ByteWriter {
  char* next;
  void Put(char c) { *next++ = c; }
};

}  // namespace HANHEX_TARGET
}  // namespace hanhex
