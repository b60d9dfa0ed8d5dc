// The inner loops for processors with SSE4.1 and POPCNT (HANHEX_SSE41_NEEDS
// in kernels/rows.h), which nearly every x86-64 processor made since 2008
// has. Each is the entry of the same name in Kernels (kernels/kernels.h),
// which says what it does; kernels.cpp takes the entries not here from the
// baseline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "double_byte_tables.h"

namespace hanhex::sse41 {

std::size_t Utf8UnitsBeforeZero(std::string_view& in);
std::size_t DecodeWellFormedUtf8(std::string_view& in, char16_t* out, std::size_t room);
char* EncodeUtf8Units(const char16_t* units, std::size_t n, char* out);

}  // namespace hanhex::sse41
