// The conversions' inner loops for processors with AVX2 and BMI2 (Intel since
// 2013, AMD since 2015), 32 bytes a step. Each does exactly what its SSE4.1
// and baseline counterpart does, on every input, valid or not.
// needs: avx2 bmi bmi2 popcnt
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "notation_groups.h"

namespace hanhex::avx2 {

/// Whether this processor runs the functions below and the environment does
/// not ask for older kernels.
bool Supported();

/// As CodePage::Impl::Utf8UnitsIfWellFormed: the number of UTF-16 code units
/// of `in` if it is well-formed UTF-8, and for ill-formed text no less than
/// DecodeWellFormedUtf8 writes before it fails.
std::size_t Utf8UnitsIfWellFormed(std::string_view in);

/// Decodes whole characters of well-formed UTF-8 from the front of `in` into
/// `out`, which has room for `room` code units (at least 80), and advances
/// `in` past them. Returns the units written, 0 only once `in` is empty; or
/// CodePage::Impl::kIllFormed once it meets an ill-formed sequence, with `in`
/// and what was written then of no use.
std::size_t DecodeWellFormedUtf8(std::string_view& in, char16_t* out, std::size_t room);

/// Writes the notation of the `n` code units at `units` (four upper-case
/// digits each, high first) from `out` on, which has room for 4 * n bytes;
/// returns the end of it.
char* WriteGroups(char* out, const char16_t* units, std::size_t n);

/// Reads whole steps of sixteen groups of notation from the front of the
/// `count` groups at `groups` while every byte is a digit and no group is
/// 0000, and adds the UTF-8 length of their units to `bytes` (1 to 3 bytes
/// each, 2 for a surrogate). Returns the groups read, a multiple of 16: the
/// step that stopped it is left to be read again.
std::size_t ReadUtf8Lengths(const char* groups, std::size_t count, std::size_t& bytes);

/// Writes the first `units` groups of notation at `groups`, checked already,
/// as UTF-8 from `out` on: a lone surrogate as "?". Returns the end of what
/// it wrote. `out` needs the room counted for the units (1 to 3 bytes each, 2
/// for a surrogate) and 15 bytes more.
char* WriteUtf8(const char* groups, std::size_t units, char* out);

/// As ReadUtf8Lengths, eight groups a step, for a double-byte code page: its
/// lengths are added up by `length`. Returns a multiple of 8.
std::size_t ReadDoubleByteLengths(const char* groups, std::size_t count, DoubleByteLength& length);

/// As WriteUtf8, for a double-byte code page with the given DoubleByteBytes()
/// (65536 entries): a character it lacks, a lone surrogate and a surrogate
/// pair each as "?". `out` needs the room its lengths count and 1 byte more.
char* WriteDoubleByte(const std::uint16_t* bytes_of, const char* groups, std::size_t units, char* out);

/// What decoding a double-byte code page needs of its tables, when its lead
/// bytes and the bytes that follow them in pairs form ranges (see
/// CodePage::Impl).
struct DoubleByteDecodeTables {
  const char16_t* single_unit;  // 256 entries
  const char16_t* pair_unit;    // 65536 entries, lead << 8 | trail
  const CodePage::Impl::ByteRange* lead_ranges;   // 2
  const CodePage::Impl::ByteRange* trail_ranges;  // 2
};

/// Decodes whole blocks of 64 bytes or so of a double-byte code page from
/// the front of `in` into `out`, which has room for `room` code units, while
/// at least 68 bytes and room for 64 units are left, and advances `in` past
/// them. Returns the units written, 0 when no block was left; or
/// CodePage::Impl::kIllFormed at a lead byte and a byte that can follow one
/// that together are no character, with `in` and what was written then of no
/// use.
std::size_t DecodeDoubleByteBlocks(const DoubleByteDecodeTables& tables, std::string_view& in, char16_t* out,
                                   std::size_t room);

}  // namespace hanhex::avx2
