// What a trip through a code page (a text encoded in it, then decoded)
// does to a text of code units, held so that the conversions on code units
// give what the conversions on ANSI text give without running the codec on
// the text: a table for the BMP, the supplementary characters, and the few
// two-unit sequences a page writes as one character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <hanhex/hanhex.h>

#include "double_byte_tables.h"

namespace hanhex {

/// The units a supplementary character (a surrogate pair) comes back as:
/// itself, one "?", or whatever else the page reads its bytes as.
struct PairTrip {
  std::uint8_t count = 0;  // 0 to 2
  char16_t units[2] = {};
};

/// Where a page writes two units as one character that reads back as both:
/// after `leader`, `follower` comes back as itself where the table alone
/// would make it something else (Big5-HKSCS's 0x8862 is U+00CA U+0304,
/// though U+0304 by itself is no character of it). The leader comes back
/// as its own entry either way, and no other unit comes back as that.
struct Digraph {
  char16_t leader = 0, follower = 0;
  char16_t becomes = 0;
};

/// A page's round trip on code units. A text's trip is the trips of its
/// units one after the other (its pairs each as one), but for a follower
/// right after its leader in `digraphs`.
class PageRoundTrip {
 public:
  /// For the UTF-8 page: every unit but a lone surrogate stays.
  static PageRoundTrip Utf8();
  /// From a double-byte page's own table, which must not be empty.
  static PageRoundTrip OfDoubleByte(const DoubleByteTables& tables);

  /// Null for UTF-8, where units stay as they are.
  const RoundTripTable* Table() const { return table_.units != nullptr ? &table_ : nullptr; }
  /// The BMP unit `u` (no surrogate) after the trip, where Table() is set.
  char16_t Unit(char16_t u) const { return table_.units[u]; }
  /// The surrogate pair of `code_point` after the trip.
  PairTrip Pair(char32_t code_point) const;
  /// The units that change how the next one comes back, at most kLeaders;
  /// each comes back as a unit that no other unit comes back as.
  static constexpr std::size_t kLeaders = 4;
  std::size_t LeaderCount() const { return leader_count_; }
  const char16_t* Leaders() const { return leaders_; }
  bool IsLeader(char16_t u) const {
    for (std::size_t k = 0; k < leader_count_; ++k) {
      if (leaders_[k] == u) return true;
    }
    return false;
  }
  /// What `follower` comes back as right after `leader`.
  char16_t After(char16_t leader, char16_t follower) const;

  /// The round trip of any other page, sent through the page's own codec
  /// once: every unit, every pair, and each unit its encoder holds back
  /// for what follows (a leader) with every unit after it. Null where the
  /// trip is no such table: ASCII not as itself, a unit that comes back as
  /// none or several, a decoder that holds units back for what follows
  /// (which makes a unit's trip depend on the next one's bytes), a digraph
  /// that is not as Digraph says, or more leaders than kLeaders.
  static std::unique_ptr<PageRoundTrip> Build(const CodePage::Impl& page);

 private:
  struct PairException {
    char32_t code_point;
    PairTrip trip;
  };

  std::vector<char16_t> owned_;  // the table, for a page without one of its own
  KeptUnits owned_kept_;         // and its units kept
  RoundTripTable table_;
  bool pairs_kept_ = true;
  std::vector<PairException> pair_exceptions_;  // sorted by code point
  std::vector<Digraph> digraphs_;               // sorted by leader, then follower
  char16_t leaders_[kLeaders] = {};
  std::size_t leader_count_ = 0;
};

}  // namespace hanhex
