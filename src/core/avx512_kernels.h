// The conversions' inner loops for processors with AVX-512BW and AVX-512VL
// (Skylake-SP and later, Zen 4). Every function here needs, from the
// processor: avx512f avx512bw avx512vl bmi bmi2 popcnt (and no VBMI), and is
// chosen at run time; the library itself stays built for the x86-64 baseline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "code_page_impl.h"
#include "notation_groups.h"

namespace hanhex::avx512 {

/// Whether this processor runs the functions below.
bool Supported();

/// As CodePage::Impl::Utf8UnitsIfWellFormed: the number of UTF-16 code units
/// of `in` if it is well-formed UTF-8, and for ill-formed text no less than
/// DecodeWellFormedUtf8 writes before it fails.
std::size_t Utf8UnitsIfWellFormed(std::string_view in);

/// Decodes whole characters of well-formed UTF-8 from the front of `in` into
/// `out`, which has room for `room` code units (at least 80), and advances
/// `in` past them. Returns the units written, 0 only once `in` is empty; or
/// CodePage::Impl::kIllFormed at the first ill-formed sequence, with `in`
/// and what was written then of no use.
std::size_t DecodeWellFormedUtf8(std::string_view& in, char16_t* out, std::size_t room);

/// Writes the notation of `n` code units at `out`, four upper-case digits
/// each, and returns the end of it.
char* WriteGroups(char* out, const char16_t* units, std::size_t n);

/// Reads whole blocks of sixteen groups of notation from the front of the
/// `count` groups at `groups` while every byte is a digit and no group is
/// 0000, and adds the UTF-8 length of their units to `bytes` (1 to 3 bytes
/// each, 2 for a surrogate). Returns the groups read, a multiple of 16: the
/// block that stopped it is left to be read again.
std::size_t ReadUtf8Lengths(const char* groups, std::size_t count, std::size_t& bytes);

/// Writes the first `units` groups of notation at `groups`, checked already,
/// as UTF-8 from `out` on: a lone surrogate as "?". Returns the end of what
/// it wrote. `out` needs the room counted for the units (1 to 3 bytes each, 2
/// for a surrogate) and 15 bytes more.
char* WriteUtf8(const char* groups, std::size_t units, char* out);

/// As ReadUtf8Lengths, for a double-byte code page: its lengths are added up
/// by `length`.
std::size_t ReadDoubleByteLengths(const char* groups, std::size_t count, DoubleByteLength& length);

/// As WriteUtf8, for a double-byte code page with the given DoubleByteBytes():
/// a character it lacks, a lone surrogate and a surrogate pair each as "?".
/// `out` needs the room its lengths count and 1 byte more.
char* WriteDoubleByte(const std::uint16_t* bytes_of, const char* groups, std::size_t units, char* out);

/// As CodePage::Impl::DecodeSomeDoubleByte for the page whose tables are
/// given: decodes from the front of `in` into `out` (room for `room` units,
/// at least 64), advancing `in`; returns the units written, 0 only once `in`
/// is empty, or kIllFormed at a lead byte and a byte that may follow one
/// which together are no character.
std::size_t DecodeSomeDoubleByte(const CodePage::Impl& page, std::string_view& in, char16_t* out,
                                 std::size_t room);

}  // namespace hanhex::avx512
