// Notation held as code units to code units, 16 groups a step, for
// processors with AVX2: the entries of the same names in Kernels
// (kernels.h), which say what they do; they give exactly what the baseline
// gives.
#pragma once

#include <cstddef>

namespace hanhex::avx2 {

std::size_t PlainGroups(const char16_t* digits, std::size_t groups);
std::size_t NotationToUnits(const char16_t* digits, std::size_t groups, const char16_t* round_trip, char16_t* out);

}  // namespace hanhex::avx2
