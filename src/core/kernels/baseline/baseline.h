// The inner loops for any processor: SSE2 on x86-64, which every x86-64
// processor has, and portable code elsewhere, built with the library's own
// flags. Each is the entry of the same name in Kernels (kernels/kernels.h),
// which says what it does; kernels.cpp puts them in the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "double_byte_tables.h"

namespace hanhex::baseline {

std::size_t Utf8UnitsBeforeZero(std::string_view& in);
std::size_t DecodeWellFormedUtf8(std::string_view& in, char16_t* out, std::size_t room);
std::size_t DoubleByteUnitsBeforeZero(const DoubleByteTables& tables, std::string_view& in);
std::size_t DecodeSomeDoubleByte(const DoubleByteTables& tables, std::string_view& in, char16_t* out, std::size_t room);
char* EncodeUtf8Units(const char16_t* units, std::size_t n, char* out);
char* EncodeDoubleByteUnits(const std::uint16_t* written, const char16_t* units, std::size_t n, char* out);

// Code units to notation and back (units_to_notation.cpp, notation_to_units.cpp).
std::size_t UnitsBeforeStop(const char16_t* units, std::size_t n, bool surrogates_stop);
std::size_t UnitsToNotation(const char16_t* units, std::size_t n, const RoundTripTable* round_trip, char16_t* out);
std::size_t PlainGroups(const char16_t* digits, std::size_t groups, bool surrogates_stop, bool& beyond_latin1);
std::size_t NotationToUnits(const char16_t* digits, std::size_t groups, const RoundTripTable* round_trip,
                            char16_t* out);

// The same at one byte a digit and a one-byte unit (latin1_to_notation.cpp,
// latin1_notation_to_units.cpp).
std::size_t UnitsToDigits(const char16_t* units, std::size_t n, const RoundTripTable* round_trip, char* out);
std::size_t Latin1ToDigits(const unsigned char* units, std::size_t n, const RoundTripTable* round_trip, char* out);
std::size_t PlainDigitGroups(const char* digits, std::size_t groups, bool surrogates_stop, bool& beyond_latin1);
std::size_t DigitsToUnits(const char* digits, std::size_t groups, const RoundTripTable* round_trip, char16_t* out);

}  // namespace hanhex::baseline
