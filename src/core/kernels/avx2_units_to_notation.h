// Code units to notation as code units, 16 units a step, for processors with
// AVX2: the entries of the same names in Kernels (kernels.h), which say what
// they do; they give exactly what the baseline gives.
#pragma once

#include <cstddef>

namespace hanhex::avx2 {

std::size_t UnitsBeforeStop(const char16_t* units, std::size_t n);
std::size_t UnitsToNotation(const char16_t* units, std::size_t n, const char16_t* round_trip, char16_t* out);

}  // namespace hanhex::avx2
