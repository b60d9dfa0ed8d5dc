// Double-byte code pages (CP936, Big5, Shift_JIS ...) by lookup tables built
// once from iconv's own mapping: what the tables hold, and the scalar walks
// over them that every implementation of the inner loops shares.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "target_namespace.h"
#include "utf16.h"

namespace hanhex {

class IconvDescriptor;

/// What a byte can be in a double-byte code page.
enum class ByteClass : std::uint8_t { kInvalid, kSingle, kLead };

/// A range of byte values, each bound repeated over 16 bytes and moved by
/// 0x80, in the form signed byte compares need: a byte v lies in it when
/// (v - first) ^ 0x80 < bound as signed bytes. An empty range is first 0,
/// bound 0x80.
struct ByteRange {
  std::array<std::uint8_t, 16> first;
  std::array<std::uint8_t, 16> bound;
};

/// Units from `from` to `to`, both included, that a page's round trip
/// leaves as they are.
struct SameRun {
  char16_t from = 0, to = 0;
};

/// The units a page's round trip leaves as they are, a bit each: bit u % 32
/// of word u / 32. Unit 0 and the surrogates are never in it (each stops a
/// loop, or is a "?"), so a loop may keep every unit it finds here without
/// looking at it again.
using KeptUnits = std::vector<std::uint32_t>;
inline constexpr std::size_t kKeptUnitsWords = 0x10000 / 32;

/// The longest runs above ASCII a page's round trip leaves as they are, the
/// longest first (a place with none repeats the first, or ASCII): in CP936
/// the ideographs and the full-width forms, in GB18030 nearly all of the
/// BMP below the surrogates and above the private use area.
inline constexpr std::size_t kLongestRuns = 2;
using LongestRuns = std::array<SameRun, kLongestRuns>;

/// A page's round trip as the loops on code units read it: each unit's
/// replacement, the units it keeps as they are, and its longest runs of
/// those, which a loop tests by range before it looks at the bits.
struct RoundTripTable {
  const char16_t* units = nullptr;
  const std::uint32_t* kept = nullptr;
  LongestRuns longest{};
};

/// The tables of one double-byte code page.
struct DoubleByteTables {
  /// Asks iconv (`to_utf16`, from the code page to UTF-16 in the machine's
  /// byte order; `name` is the code page's) for every one- and two-byte
  /// sequence and every BMP code unit. Nothing when that does not describe
  /// the whole code page: each byte a character, a lead byte or invalid, each
  /// pair one code unit, each code unit one or two bytes. Single-byte code
  /// pages qualify too; GB18030's four-byte forms and shift states do not.
  static std::optional<DoubleByteTables> FromIconv(const std::string& name, const IconvDescriptor& to_utf16);

  std::array<ByteClass, 256> byte_class{};
  /// The unit of each byte by itself, U+FFFD for one that is no character.
  std::array<char16_t, 256> single_unit{};
  /// Whether each byte below 80 is the unit of the same number by itself, as
  /// in nearly every code page (not in EBCDIC ones); from single_unit.
  bool ascii_as_itself = false;
  /// The unit of each pair, indexed by lead << 8 | trail; 0 where the pair
  /// is no character (a zero byte never is part of one).
  std::vector<char16_t> pair_unit;
  /// Where the lead bytes and the bytes that follow them in pairs form no
  /// more than two ranges each, as in CP936, Big5 and Shift_JIS, pairs can be
  /// told by their bytes' ranges, many at a time; the ranges are of no use
  /// where pair_ranges is not set.
  bool pair_ranges = false;
  std::array<ByteRange, 2> lead_ranges{};
  std::array<ByteRange, 2> trail_ranges{};
  /// The bytes each code unit is written as, the first lowest: one byte
  /// (below 0x100) or lead | trail << 8, and "?" where the code page lacks
  /// the character or for a surrogate; indexed by unit.
  std::vector<std::uint16_t> written;
  /// What each BMP code unit is after a trip through the code page, encoded
  /// and decoded again ("?" for a surrogate and for a character the page
  /// lacks, 0 for 0), indexed by unit, with one unit more at the end for the
  /// kernels' 32-bit gathers. Empty where a trip through the page is not
  /// unit by unit that: where ASCII is not written and read as itself, or a
  /// unit is written as a pair that reads back as no character.
  std::vector<char16_t> round_trip;
  /// The units round_trip leaves as they are, and the longest runs of them
  /// above ASCII, as RoundTripTable holds them.
  KeptUnits kept;
  LongestRuns longest{};
};

/// The units `round_trip` (a table of every BMP unit's trip, with one entry
/// more) leaves as they are, as RoundTripTable holds them.
KeptUnits KeptUnitsOf(const std::vector<char16_t>& round_trip);
/// The longest runs above ASCII that `round_trip` leaves as they are.
LongestRuns LongestRunsOf(const std::vector<char16_t>& round_trip);

inline namespace HANHEX_TARGET {

/// Calls `sink(char16_t)` for each code unit of `in`, until the sink returns
/// false. An invalid byte, a lead byte at the end, or one before a byte that
/// does not pair with it is one U+FFFD, and decoding goes on at the next byte.
template <class Sink>
void DecodeDoubleByte(const DoubleByteTables& tables, std::string_view in, Sink& sink) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const auto* const end = p + in.size();
  const char16_t* const pair_unit = tables.pair_unit.data();
  while (p < end) {
    const unsigned b = *p;
    const ByteClass kind = tables.byte_class[b];
    if (end - p >= 2) {
      // Single bytes and pairs alternate at random in Chinese text: both are
      // looked up and chosen between without a branch. The pair table holds 0
      // for every index whose first byte is no lead byte.
      const char16_t single = tables.single_unit[b];
      const char16_t pair = pair_unit[b << 8 | p[1]];
      const std::uint32_t lead = kind == ByteClass::kLead;
      const std::uint32_t good =
          static_cast<std::uint32_t>(kind == ByteClass::kSingle) | (lead & static_cast<std::uint32_t>(pair != 0));
      if (__builtin_expect(good != 0, 1)) {
        const std::uint32_t keep_pair = 0u - lead;
        if (!sink(static_cast<char16_t>((pair & keep_pair) | (single & ~keep_pair)))) return;
        p += 1 + lead;
        continue;
      }
    }
    // The byte after a bad one may start a character of its own.
    const char16_t u = kind == ByteClass::kSingle ? tables.single_unit[b] : kReplacementCharacter;
    ++p;
    if (!sink(u)) return;
  }
}

/// Encodes code units from the front of `units`, each byte given to
/// `out.Put(char)`; returns how many it took: all of them, except that a high
/// surrogate at the very end is left for the next call unless `final` is set.
template <class Out>
std::size_t EncodeDoubleByte(const DoubleByteTables& tables, std::u16string_view units, bool final, Out& out) {
  const std::size_t n = units.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t u = units[i];
    if (IsHighSurrogate(u)) {
      // No double-byte code page has characters beyond the BMP: a pair is one
      // missing character, one "?".
      if (i + 1 == n && !final) return i;
      if (i + 1 < n && IsLowSurrogate(units[i + 1])) ++i;
      out.Put(kDefaultCharacter);
      continue;
    }
    const std::uint16_t bytes = tables.written[u];
    out.Put(static_cast<char>(bytes & 0xFF));
    if (bytes >= 0x100) out.Put(static_cast<char>(bytes >> 8));
  }
  return n;
}

// A byte starts a character unless it is the second byte of a pair, and
// which bytes those are is known only from the front: in a run of bytes that
// could each start a pair, the first, third, fifth ... do. So the second
// bytes of pairs among 64 bytes, the first of which starts a character, are
// found from the bits of those that could, run by run, with carries: adding
// a run's lowest bit to it clears the whole run. Whether a byte that is
// itself a second byte could start a pair changes nothing. `next_is_trail`
// tells whether the byte after the 64 is a second byte too.
inline std::uint64_t Trails(std::uint64_t could_pair, bool& next_is_trail) {
  constexpr std::uint64_t kEvenBits = 0x5555555555555555u;
  // The first byte of the block starts a character, and so does each run.
  const std::uint64_t run_starts = could_pair & ~(could_pair << 1);
  const std::uint64_t from_even = could_pair & ~(could_pair + (run_starts & kEvenBits));
  const std::uint64_t from_odd = could_pair & ~from_even;
  // A pair's second byte follows its first, an odd number of bytes into a run.
  next_is_trail = from_odd >> 63;
  return (from_even << 1 & ~kEvenBits) | (from_odd << 1 & kEvenBits);
}

// Trails for a block whose first byte may be the second byte of a pair the
// block before it started (`first_is_trail`, 0 or 1, set here for the next
// block): blocks then follow each other at a fixed stride, so that the loads
// and compares of the next block need not wait for this one's answer.
inline std::uint64_t TrailsAfter(std::uint64_t could_pair, std::uint64_t& first_is_trail) {
  bool next_is_trail;
  const std::uint64_t trails = Trails(could_pair & ~first_is_trail, next_is_trail) | first_is_trail;
  first_is_trail = next_is_trail;
  return trails;
}

/// Stores the bytes of a code unit that is not a surrogate, from its entry
/// in `bytes_of` (DoubleByteTables::written), at `p` as two bytes whatever
/// its length; returns the end of them.
inline char* PutDoubleByte(char* p, const std::uint16_t* bytes_of, std::uint32_t u) {
  const unsigned bytes = bytes_of[u];
  p[0] = static_cast<char>(bytes & 0xFF);
  p[1] = static_cast<char>(bytes >> 8);
  return p + 1 + (bytes >= 0x100);
}

/// Writes all of `units` as EncodeDoubleByte does (with `final` set) from
/// `out` on, two bytes at a time (so `out` needs a byte of room past what it
/// writes), and returns the end; `bytes_of` is DoubleByteTables::written.
inline char* PutDoubleByteUnits(const std::uint16_t* bytes_of, const char16_t* units, std::size_t n, char* out) {
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t u = units[i];
    if (IsHighSurrogate(u)) {
      // No double-byte code page has characters beyond the BMP: a pair is one
      // missing character.
      if (i + 1 < n && IsLowSurrogate(units[i + 1])) ++i;
      *out++ = kDefaultCharacter;
      continue;
    }
    out = PutDoubleByte(out, bytes_of, u);
  }
  return out;
}

}  // namespace HANHEX_TARGET
}  // namespace hanhex
