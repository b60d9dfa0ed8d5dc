// The inner loops for processors with AVX-512F, BW and VL (Skylake-SP and
// later, Zen 4) and what avx2 needs (HANHEX_AVX512_NEEDS in kernels/rows.h),
// without VBMI, in 512-bit registers where they measure faster and 256-bit
// ones elsewhere. Each is the entry of the same name in Kernels
// (kernels/kernels.h), which says what it does. kernels.cpp takes the AVX2
// loops for notation to text and for double-byte text, which measure faster
// here than those written for AVX-512 did (its gathers, above all).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace hanhex::avx512 {

std::size_t Utf8UnitsBeforeZero(std::string_view& in);
std::size_t DecodeWellFormedUtf8(std::string_view& in, char16_t* out, std::size_t room);

}  // namespace hanhex::avx512
