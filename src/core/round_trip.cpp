#include "round_trip.h"

#include <algorithm>
#include <array>
#include <string>

#include "code_page_impl.h"
#include "code_unit_sinks.h"

namespace hanhex {
namespace {

constexpr std::size_t kTableSize = std::size_t{1} << 16 | 1;  // one more for the kernels' 32-bit gathers

// `text`, whose characters are each followed by U+0000, encoded in the
// page and decoded again as the conversions on ANSI text do it, but for
// what the page lacks: its trip is "?", and here it comes back as nothing.
std::u16string TripOf(const CodePage::Impl& page, std::u16string_view text) {
  const std::string bytes = page.EncodeLeavingOut(text);
  std::u16string back;
  back.reserve(text.size());
  page.ForEachUnit(bytes, [&back](char16_t u) {
    back += u;
    return true;
  });
  return back;
}

// `text` through the page's own codec, which is slower where the page lacks
// characters, but exact: what came back as nothing above may be a character
// the encoder leaves out where it has no "?" for it (glibc's, for the tag
// characters), which the codec makes "?".
std::u16string ExactTripOf(const CodePage::Impl& page, std::u16string_view text) {
  struct Appender {
    std::string& bytes;
    void Put(char c) { bytes += c; }
  };
  std::string bytes;
  Appender appender{bytes};
  page.Encode(text, true, appender);
  std::u16string back;
  page.ForEachUnit(bytes, [&back](char16_t u) {
    back += u;
    return true;
  });
  return back;
}

// What comes back as nothing came back as "?".
std::u16string_view Lacked(std::u16string_view back) { return back.empty() ? u"?" : back; }

// Calls `piece(k, units)` for the k-th stretch of `text` between zero
// units; returns how many there were.
template <class Piece>
std::size_t ForEachPiece(std::u16string_view text, Piece piece) {
  std::size_t k = 0;
  while (!text.empty()) {
    const std::size_t zero = text.find(u'\0');
    if (zero == std::u16string_view::npos) break;
    if (!piece(k++, text.substr(0, zero))) return 0;
    text.remove_prefix(zero + 1);
  }
  return text.empty() ? k : 0;
}

}  // namespace

PageRoundTrip PageRoundTrip::Utf8() { return {}; }

PageRoundTrip PageRoundTrip::OfDoubleByte(const DoubleByteTables& tables) {
  PageRoundTrip trip;
  trip.table_ = {tables.round_trip.data(), tables.kept.data(), tables.longest};
  // No double-byte page has a character beyond the BMP: a pair is one "?".
  trip.pairs_kept_ = false;
  return trip;
}

PairTrip PageRoundTrip::Pair(char32_t code_point) const {
  const auto found = std::lower_bound(pair_exceptions_.begin(), pair_exceptions_.end(), code_point,
                                      [](const PairException& e, char32_t c) { return e.code_point < c; });
  if (found != pair_exceptions_.end() && found->code_point == code_point) return found->trip;
  if (!pairs_kept_) return {1, {static_cast<char16_t>(kDefaultCharacter), 0}};
  return {2,
          {static_cast<char16_t>(0xD7C0 + (code_point >> 10)), static_cast<char16_t>(0xDC00 | (code_point & 0x3FF))}};
}

char16_t PageRoundTrip::After(char16_t leader, char16_t follower) const {
  const auto found = std::lower_bound(digraphs_.begin(), digraphs_.end(), Digraph{leader, follower, 0},
                                      [](const Digraph& a, const Digraph& b) {
                                        return a.leader != b.leader ? a.leader < b.leader : a.follower < b.follower;
                                      });
  if (found != digraphs_.end() && found->leader == leader && found->follower == follower) return found->becomes;
  return table_.units[follower];
}

std::unique_ptr<PageRoundTrip> PageRoundTrip::Build(const CodePage::Impl& page) {
  auto trip = std::make_unique<PageRoundTrip>();
  // Each unit followed by U+0000, which ends whatever a held unit waits for
  // and marks where the unit's trip ends.
  std::u16string text;
  text.reserve(2u << 16);
  for (unsigned u = 1; u < (1u << 16); ++u) {
    if (IsSurrogate(u)) continue;
    text += static_cast<char16_t>(u);
    text += u'\0';
  }
  trip->owned_.assign(kTableSize, static_cast<char16_t>(kDefaultCharacter));
  trip->owned_[0] = 0;
  trip->owned_.back() = 0;
  const std::size_t units = ForEachPiece(TripOf(page, text), [&](std::size_t k, std::u16string_view back) {
    back = Lacked(back);
    if (back.size() != 1) return false;
    trip->owned_[text[2 * k]] = back[0];
    return true;
  });
  if (units != text.size() / 2) return nullptr;
  for (char16_t u = 0; u < 0x80; ++u) {
    if (trip->owned_[u] != u) return nullptr;
  }
  if (page.DecoderHoldsBack()) return nullptr;

  // Every supplementary character, each followed by U+0000 in the same
  // way, a block at a time. Those that do not stay pairs are kept apart
  // from those that do not become "?", each list dropped once it holds
  // more than half of them: the shorter one is the page's.
  constexpr std::size_t kBlock = 1u << 12, kCharacters = 0x100000;
  std::vector<PairException> not_kept, not_lacked;
  bool keep_not_kept = true, keep_not_lacked = true;
  for (char32_t first = 0x10000; first < 0x110000; first += kBlock) {
    text.clear();
    for (char32_t c = first; c < first + kBlock; ++c) {
      text += static_cast<char16_t>(0xD7C0 + (c >> 10));
      text += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
      text += u'\0';
    }
    // Where the page has nothing for a stretch of 128, it is asked about
    // the first of them as it is, and about each only if that comes back
    // as nothing too; any other that came back as nothing is asked about.
    std::array<bool, kBlock / 128> none_in{};
    std::vector<std::u16string> pieces;
    pieces.reserve(kBlock);
    const std::size_t characters = ForEachPiece(TripOf(page, text), [&](std::size_t, std::u16string_view back) {
      pieces.emplace_back(back);
      return true;
    });
    if (characters != kBlock) return nullptr;
    for (std::size_t run = 0; run < none_in.size(); ++run) {
      const auto from = pieces.begin() + static_cast<std::ptrdiff_t>(128 * run);
      none_in[run] = std::all_of(from, from + 128, [](const std::u16string& p) { return p.empty(); });
    }
    for (std::size_t k = 0; k < kBlock; ++k) {
      if (!pieces[k].empty()) continue;
      if (none_in[k / 128] && k % 128 != 0 && pieces[k - k % 128] == u"?") {
        pieces[k].push_back(kDefaultCharacter);
        continue;
      }
      pieces[k] = ExactTripOf(page, std::u16string_view(text.data() + 3 * k, 2));
    }
    for (std::size_t k = 0; k < kBlock; ++k) {
      const std::u16string_view back = pieces[k];
      if (back.size() > 2) return nullptr;
      const std::u16string_view sent(text.data() + 3 * k, 2);
      const PairException e{static_cast<char32_t>(first + k),
                            {static_cast<std::uint8_t>(back.size()),
                             {back.empty() ? u'\0' : back[0], back.empty() ? u'\0' : back.back()}}};
      if (keep_not_kept && back != sent) not_kept.push_back(e);
      if (keep_not_lacked && back != u"?") not_lacked.push_back(e);
    }
    keep_not_kept = keep_not_kept && not_kept.size() <= kCharacters / 2;
    keep_not_lacked = keep_not_lacked && not_lacked.size() <= kCharacters / 2;
    if (!keep_not_kept) not_kept.clear();
    if (!keep_not_lacked) not_lacked.clear();
  }
  if (!keep_not_kept && !keep_not_lacked) return nullptr;
  trip->pairs_kept_ = keep_not_kept;
  trip->pair_exceptions_ = std::move(keep_not_kept ? not_kept : not_lacked);

  // Each unit the encoder holds back, followed by every unit.
  for (const char16_t leader : page.HeldBack()) {
    if (trip->leader_count_ == kLeaders) return nullptr;
    const char16_t image = trip->owned_[leader];
    if (std::count(trip->owned_.begin(), trip->owned_.end() - 1, image) != 1) return nullptr;
    trip->leaders_[trip->leader_count_++] = leader;
    text.clear();
    for (unsigned u = 1; u < (1u << 16); ++u) {
      if (IsSurrogate(u)) continue;
      text += leader;
      text += static_cast<char16_t>(u);
      text += u'\0';
    }
    const std::size_t sent = ForEachPiece(TripOf(page, text), [&](std::size_t k, std::u16string_view back) {
      const char16_t follower = text[3 * k + 1];
      // A follower the page lacks is left out after its leader.
      if (back.size() == 1 && back[0] == image && trip->owned_[follower] == kDefaultCharacter) return true;
      if (back.size() != 2 || back[0] != image) return false;
      if (back[1] != trip->owned_[follower]) {
        // A follower that fits a byte must come back as one that does, so
        // that a result all below U+0100 can be told from its groups.
        if (follower < 0x100 && back[1] >= 0x100) return false;
        trip->digraphs_.push_back({leader, follower, back[1]});
      }
      return true;
    });
    if (sent != text.size() / 3) return nullptr;
  }
  // A follower is never a leader, so that where a digraph starts is told
  // from the unit before alone.
  for (const Digraph& d : trip->digraphs_) {
    if (trip->IsLeader(d.follower)) return nullptr;
  }
  std::sort(trip->digraphs_.begin(), trip->digraphs_.end(), [](const Digraph& a, const Digraph& b) {
    return a.leader != b.leader ? a.leader < b.leader : a.follower < b.follower;
  });
  trip->owned_kept_ = KeptUnitsOf(trip->owned_);
  trip->table_ = {trip->owned_.data(), trip->owned_kept_.data(), LongestRunsOf(trip->owned_)};
  return trip;
}

}  // namespace hanhex
