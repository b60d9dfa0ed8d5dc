// The inner loops for processors with SSE4.1 and POPCNT, which nearly every
// x86-64 processor made since 2008 has. Each is the entry of the same name
// in Kernels (kernels.h), which says what it does; the entries not here are
// the baseline's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "double_byte_tables.h"

namespace hanhex::sse41 {

std::size_t Utf8UnitsIfWellFormed(std::string_view in);
std::size_t DecodeWellFormedUtf8(std::string_view& in, char16_t* out, std::size_t room);
std::size_t ReadUtf8Lengths(const char* groups, std::size_t count, std::size_t& bytes);
char* WriteUtf8(const char* groups, std::size_t units, char* out);
std::size_t ReadDoubleByteLengths(const char* groups, std::size_t count, DoubleByteLength& length);
char* WriteDoubleByte(const std::uint16_t* bytes_of, const char* groups, std::size_t units, char* out);

}  // namespace hanhex::sse41
