#include "double_byte_tables.h"

#include <tuple>
#include <utility>

#include <algorithm>
#include <cerrno>

#include "iconv_codec.h"

namespace hanhex {
namespace {

// The bytes in `set` as at most ranges.size() ranges, if they can be.
template <std::size_t kRanges>
bool DescribeAsRanges(const std::array<bool, 256>& set, std::array<ByteRange, kRanges>& ranges) {
  std::size_t count = 0;
  for (unsigned b = 0; b < 256;) {
    if (!set[b]) {
      ++b;
      continue;
    }
    unsigned last = b;
    while (last < 255 && set[last + 1]) ++last;
    if (count == kRanges || last - b == 255) return false;
    ranges[count].first.fill(static_cast<std::uint8_t>(b ^ 0x80));
    ranges[count].bound.fill(static_cast<std::uint8_t>((last - b + 1) ^ 0x80));
    ++count;
    b = last + 1;
  }
  // The ranges left over hold nothing: no byte compares below -128.
  for (; count < kRanges; ++count) {
    ranges[count].first.fill(0);
    ranges[count].bound.fill(0x80);
  }
  return true;
}

}  // namespace

LongestRuns LongestRunsOf(const std::vector<char16_t>& round_trip) {
  LongestRuns longest{};
  const auto length = [](SameRun r) { return r.to - r.from + (r.to != 0 ? 1 : 0); };
  unsigned from = 0x80;
  for (unsigned u = 0x80; u <= 0x10000; ++u) {
    if (u < 0x10000 && round_trip[u] == u) continue;
    if (u > from) {
      SameRun run{static_cast<char16_t>(from), static_cast<char16_t>(u - 1)};
      for (SameRun& place : longest) {
        if (length(run) > length(place)) std::swap(run, place);
      }
    }
    from = u + 1;
  }
  // A place with no run takes one that is there, or ASCII: 0 to 0 would
  // keep a zero unit, which must stop the loops.
  for (SameRun& place : longest) {
    if (length(place) == 0) place = length(longest[0]) != 0 ? longest[0] : SameRun{1, 0x7F};
  }
  return longest;
}

KeptUnits KeptUnitsOf(const std::vector<char16_t>& round_trip) {
  KeptUnits kept(kKeptUnitsWords, 0);
  for (unsigned u = 1; u < 0x10000; ++u) {
    if (!IsSurrogate(u) && round_trip[u] == u) kept[u / 32] |= 1u << (u % 32);
  }
  return kept;
}

namespace {

// DoubleByteTables::round_trip of `t`, from its two directions. Text the
// page writes decodes character by character only because each written byte
// or pair reads back by itself, which is checked here unit by unit.
std::vector<char16_t> RoundTrip(const DoubleByteTables& t) {
  for (unsigned b = 0; b < 0x80; ++b) {
    if (t.written[b] != b || t.single_unit[b] != b) return {};
  }
  std::vector<char16_t> round_trip(std::size_t{1} << 16 | 1, 0);
  for (unsigned u = 1; u < (1u << 16); ++u) {
    const unsigned bytes = t.written[u];
    const char16_t back = bytes < 0x100 ? t.single_unit[bytes] : t.pair_unit[(bytes & 0xFF) << 8 | bytes >> 8];
    if (back == 0 || back == kReplacementCharacter) return {};
    round_trip[u] = back;
  }
  return round_trip;
}

}  // namespace

std::optional<DoubleByteTables> DoubleByteTables::FromIconv(const std::string& name, const IconvDescriptor& to_utf16) {
  DoubleByteTables t;
  for (unsigned b = 0; b < 256; ++b) {
    const unsigned char in = static_cast<unsigned char>(b);
    char16_t out[4];
    const IconvResult r = ConvertOnce(to_utf16, &in, 1, out, sizeof out);
    if (r.complete) {
      if (r.produced != 2) return std::nullopt;
      t.byte_class[b] = ByteClass::kSingle;
      t.single_unit[b] = out[0];
    } else if (r.error == EINVAL) {
      t.byte_class[b] = ByteClass::kLead;
      t.single_unit[b] = kReplacementCharacter;
    } else if (r.error == EILSEQ && r.consumed == 0) {
      t.byte_class[b] = ByteClass::kInvalid;
      t.single_unit[b] = kReplacementCharacter;
    } else {
      return std::nullopt;
    }
  }
  t.ascii_as_itself = true;
  for (unsigned b = 0; b < 0x80; ++b) t.ascii_as_itself = t.ascii_as_itself && t.single_unit[b] == b;

  // The pairs of one lead byte go to iconv as one text, from the first pair
  // not yet read on; an invalid pair stops it and is skipped. Each pair must
  // be one code unit, which a stateless double-byte code page's pairs are.
  t.pair_unit.assign(1u << 16, 0);
  std::array<bool, 256> leads{}, trails{};  // those in pairs that are characters
  for (unsigned lead = 0; lead < 256; ++lead) {
    if (t.byte_class[lead] != ByteClass::kLead) continue;
    std::array<unsigned char, 512> row;
    for (unsigned trail = 0; trail < 256; ++trail) {
      row[2 * trail] = static_cast<unsigned char>(lead);
      row[2 * trail + 1] = static_cast<unsigned char>(trail);
    }
    std::array<char16_t, 256> units;
    for (unsigned trail = 0; trail < 256;) {
      const IconvResult r =
          ConvertOnce(to_utf16, row.data() + 2 * trail, 2 * (256 - trail), units.data(), sizeof units);
      const std::size_t read = r.produced / sizeof(char16_t);
      if (r.consumed != 2 * read) return std::nullopt;
      for (std::size_t k = 0; k < read; ++k, ++trail) {
        // A zero byte is never part of a character, as in every code page
        // known: the conversions rely on it.
        const char16_t u = units[k];
        if (u == 0 || trail == 0 || IsHighSurrogate(u) || IsLowSurrogate(u)) return std::nullopt;
        t.pair_unit[lead << 8 | trail] = u;
        leads[lead] = trails[trail] = true;
      }
      if (r.complete) break;
      if (r.error != EILSEQ) return std::nullopt;
      ++trail;
    }
  }

  t.pair_ranges = DescribeAsRanges(leads, t.lead_ranges) && DescribeAsRanges(trails, t.trail_ranges);

  // Every code unit goes to iconv in one text, each followed by U+0000 to
  // mark where its bytes end: with //IGNORE, one the code page lacks gives
  // no bytes at all.
  t.written.assign(1u << 16, static_cast<unsigned char>(kDefaultCharacter));
  t.written[0] = 0;
  const IconvDescriptor ignoring((name + "//IGNORE").c_str(), kUtf16);
  if (!ignoring.IsOpen()) return std::nullopt;
  std::vector<char16_t> units;
  units.reserve(2u << 16);
  for (unsigned unit = 1; unit < (1u << 16); ++unit) {
    if (IsSurrogate(unit)) continue;
    units.push_back(static_cast<char16_t>(unit));
    units.push_back(0);
  }
  std::vector<unsigned char> bytes(2 * units.size());  // at most 2 a unit and 1 a mark
  char* ip = reinterpret_cast<char*>(units.data());
  std::size_t il = units.size() * sizeof(char16_t);
  char* op = reinterpret_cast<char*>(bytes.data());
  std::size_t ol = bytes.size();
  while (il != 0) {
    // glibc reports what it ignored with EILSEQ, a stretch of text at a time.
    const std::size_t left = il;
    if (iconv(ignoring.Get(), &ip, &il, &op, &ol) == static_cast<std::size_t>(-1) && errno != EILSEQ) {
      return std::nullopt;
    }
    if (il == left) return std::nullopt;
  }
  if (iconv(ignoring.Get(), nullptr, nullptr, &op, &ol) == static_cast<std::size_t>(-1)) return std::nullopt;
  const unsigned char* b = bytes.data();
  const unsigned char* const end = reinterpret_cast<const unsigned char*>(op);
  for (std::size_t k = 0; k < units.size(); k += 2) {
    const char16_t unit = units[k];
    const unsigned char* const mark = std::find(b, end, 0);
    if (mark == end) return std::nullopt;
    const std::size_t n = static_cast<std::size_t>(mark - b);
    if (n == 1 && t.byte_class[b[0]] == ByteClass::kSingle) {
      t.written[unit] = b[0];
    } else if (n == 2 && t.byte_class[b[0]] == ByteClass::kLead) {
      t.written[unit] = static_cast<std::uint16_t>(b[0] | b[1] << 8);
    } else if (n != 0) {
      return std::nullopt;
    }
    b = mark + 1;
  }
  if (b != end) return std::nullopt;

  t.round_trip = RoundTrip(t);
  if (!t.round_trip.empty()) {
    t.kept = KeptUnitsOf(t.round_trip);
    t.longest = LongestRunsOf(t.round_trip);
  }
  return t;
}

}  // namespace hanhex
