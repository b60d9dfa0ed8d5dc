// One complete set of the conversions' inner loops: the table through which
// the two directions call them, whichever implementation it is.
#pragma once

#include <hanhex/kernels.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "double_byte_tables.h"

namespace hanhex {

/// Returned by the decoders for text that is not well-formed.
inline constexpr std::size_t kIllFormed = static_cast<std::size_t>(-1);

/// The conversions give each decoder this much room for code units.
inline constexpr std::size_t kDecodeRoom = 1024;

/// The encoders of code units store whole words and vectors, past the end
/// of what they write: this much room must follow it.
inline constexpr std::size_t kUtf8EncodeSlack = 15;
inline constexpr std::size_t kDoubleByteEncodeSlack = 8;

struct Kernels {
  std::string_view name;
  /// The ProcessorFeature bits it needs, all of them.
  unsigned needs;

  // Text to notation.

  /// Cuts `in` at its first zero byte, if it has one, and returns the number
  /// of UTF-16 code units of what is left if that is well-formed UTF-8; for
  /// ill-formed text no less than decode_well_formed_utf8 writes before it
  /// fails.
  std::size_t (*utf8_units_before_zero)(std::string_view& in);
  /// Decodes whole characters of well-formed UTF-8 from the front of `in`
  /// into `out`, which has room for `room` code units (kDecodeRoom), and
  /// advances `in` past them. Returns the units written, 0 only once `in` is
  /// empty; or kIllFormed at the first ill-formed sequence, with `in` and
  /// what was written then of no use.
  std::size_t (*decode_well_formed_utf8)(std::string_view& in, char16_t* out, std::size_t room);
  /// Cuts `in` at its first zero byte, if it has one, and returns the number
  /// of code units what is left decodes to in the double-byte code page of
  /// `tables`, unless it holds a lead byte and a byte that may follow one
  /// that together are no character; no less than decode_some_double_byte
  /// writes before it fails then.
  std::size_t (*double_byte_units_before_zero)(const DoubleByteTables& tables, std::string_view& in);
  /// As decode_well_formed_utf8, for the double-byte code page of `tables`:
  /// a byte that is no character by itself and starts no pair is U+FFFD, but
  /// a lead byte with a byte that may follow one and no character for the
  /// two is kIllFormed.
  std::size_t (*decode_some_double_byte)(const DoubleByteTables& tables, std::string_view& in, char16_t* out,
                                         std::size_t room);

  // Code units to text in a code page: what UnicodeToChinese does with the
  // units it has read from checked notation. Surrogates come out as the
  // page's codec writes them (EncodeUtf8, EncodeDoubleByte): in UTF-8 a pair
  // as its four bytes and a lone one as "?", in a double-byte page a pair and
  // a lone one each as one "?". The caller never cuts a pair between two
  // calls: a high surrogate last is a lone one.

  /// Writes the `n` units at `units` as UTF-8 from `out` on and returns the
  /// end of what it wrote. `out` needs room for what they take (3 bytes a
  /// unit at most) and kUtf8EncodeSlack bytes more.
  char* (*encode_utf8_units)(const char16_t* units, std::size_t n, char* out);
  /// As encode_utf8_units, for a double-byte code page with the given
  /// DoubleByteTables::written. `out` needs room for what the units take (2
  /// bytes a unit at most) and kDoubleByteEncodeSlack bytes more.
  char* (*encode_double_byte_units)(const std::uint16_t* written, const char16_t* units, std::size_t n, char* out);

  // Code units to notation and back, both held as code units (an edit box's
  // text). `round_trip`, where given, is a page's DoubleByteTables::round_trip
  // and replaces each unit before it is written; null leaves units as they are.
  // `surrogates_stop` is true for a page with a table: there a pair is one
  // "?", so a surrogate changes how many units a text has. In UTF-8 each unit
  // is one group whatever it is, and the counts step over surrogates.

  /// The number of the `n` units at `units`, from the front, before the first
  /// zero unit or, where `surrogates_stop`, surrogate.
  std::size_t (*units_before_stop)(const char16_t* units, std::size_t n, bool surrogates_stop);
  /// Writes the notation (four digit units each) of units from the front,
  /// from `out` on, and returns their number: never past a zero unit, nor,
  /// with `round_trip`, past a surrogate; without it (UTF-8, where a pair
  /// stays as it is and a lone half is "?") past only the halves of pairs
  /// that lie wholly in the `n` units, and it may stop before any
  /// surrogate. The caller takes the text on from where it stops.
  std::size_t (*units_to_notation)(const char16_t* units, std::size_t n, const RoundTripTable* round_trip,
                                   char16_t* out);
  /// The number of the `groups` groups of notation at `digits` (four units
  /// each), from the front, before the first one that holds a unit other
  /// than 0-9, A-F, a-f, or stands for zero or, where `surrogates_stop`, a
  /// surrogate. Sets `beyond_latin1` where one of those groups stands for a
  /// unit of U+0100 or more, and leaves it as it was otherwise.
  std::size_t (*plain_groups)(const char16_t* digits, std::size_t groups, bool surrogates_stop, bool& beyond_latin1);
  /// Writes the units of groups from the front, checked by plain_groups,
  /// from `out` on, and returns their number; where it stops is as for
  /// units_to_notation, a group standing for its unit.
  std::size_t (*notation_to_units)(const char16_t* digits, std::size_t groups, const RoundTripTable* round_trip,
                                   char16_t* out);

  // The same at one byte a unit where a text's units are all below U+0100
  // (Latin-1, a byte the unit of its value): notation written one byte a
  // digit, and text or notation read one byte a unit.

  /// As units_to_notation, each digit written as one byte.
  std::size_t (*units_to_digits)(const char16_t* units, std::size_t n, const RoundTripTable* round_trip, char* out);
  /// As units_to_notation for the `n` one-byte units at `units`, each digit
  /// written as one byte: the units before the first zero unit (one byte
  /// holds no surrogate); returns their number.
  std::size_t (*latin1_to_digits)(const unsigned char* units, std::size_t n, const RoundTripTable* round_trip,
                                  char* out);
  /// As plain_groups, for the `groups` groups of notation at `digits`, one
  /// byte a digit.
  std::size_t (*plain_digit_groups)(const char* digits, std::size_t groups, bool surrogates_stop, bool& beyond_latin1);
  /// As notation_to_units, for notation one byte a digit. The groups are
  /// all digits and none is 0000, as plain_digit_groups has found them; it
  /// need not look at either again.
  std::size_t (*digits_to_units)(const char* digits, std::size_t groups, const RoundTripTable* round_trip,
                                 char16_t* out);
};

}  // namespace hanhex
