// Notation held as code units to code units, for any processor (SSE2 on
// x86-64): the entries of the same names in Kernels (kernels.h), which say
// what they do.
#pragma once

#include <cstddef>

namespace hanhex::baseline {

std::size_t PlainGroups(const char16_t* digits, std::size_t groups);
std::size_t NotationToUnits(const char16_t* digits, std::size_t groups, const char16_t* round_trip, char16_t* out);

}  // namespace hanhex::baseline
