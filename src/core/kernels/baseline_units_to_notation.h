// Code units to notation as code units, for any processor (SSE2 on x86-64):
// the entries of the same names in Kernels (kernels.h), which say what they
// do.
#pragma once

#include <cstddef>

namespace hanhex::baseline {

std::size_t UnitsBeforeStop(const char16_t* units, std::size_t n);
std::size_t UnitsToNotation(const char16_t* units, std::size_t n, const char16_t* round_trip, char16_t* out);

}  // namespace hanhex::baseline
