// The conversions on code units: an edit box's text to notation and back in
// one pass from its storage into the sink's, with what a trip through the
// code page does to each unit, so that the result is the ANSI path's. Code
// pages where that trip is no unit-by-unit table (GB18030's four-byte forms,
// those iconv converts) and notation that is not all digits in whole groups
// (whose error quotes ANSI bytes) take the ANSI path itself.
#include <algorithm>

#include "code_page_impl.h"
#include "kernels/kernels.h"
#include "notation_units.h"

namespace hanhex {
namespace {

// Units a sink is asked for at a time: a multiple of four, so that a group
// of notation is never split, and small enough to stay in the cache.
constexpr std::size_t kStretch = 16 * 1024;

// What a trip through the code page does to a text, where it is a table.
struct RoundTrip {
  // Each unit's replacement; null for UTF-8, where units stay as they are.
  const char16_t* table;
  // A surrogate pair becomes one "?" (a double-byte page has no character
  // beyond the BMP); in UTF-8 it stays. A lone surrogate is "?" in both.
  bool pair_as_one;
};

const RoundTrip* RoundTripOf(const CodePage::Impl& page, RoundTrip& trip) {
  if (page.IsUtf8()) {
    trip = {nullptr, false};
    return &trip;
  }
  const DoubleByteTables* tables = page.DoubleByte();
  if (tables == nullptr || tables->round_trip.empty()) return nullptr;
  trip = {tables->round_trip.data(), true};
  return &trip;
}

// The units of a text held in spans, read as one text.
class SpannedUnits {
 public:
  explicit SpannedUnits(UnitSpans spans) : spans_(spans) {
    for (const std::u16string_view s : spans_) size_ += s.size();
  }
  std::size_t size() const { return size_; }
  // The units from `i` (below size()) to the end of the span that holds it.
  std::u16string_view RunAt(std::size_t i) const {
    for (const std::u16string_view s : spans_) {
      if (i < s.size()) return s.substr(i);
      i -= s.size();
    }
    return {};
  }
  char16_t At(std::size_t i) const { return RunAt(i).front(); }
  // The units of group `g` of notation, or a value above 0xFFFF if any of
  // its four units is no digit.
  unsigned GroupAt(std::size_t g) const {
    const char16_t units[4] = {At(4 * g), At(4 * g + 1), At(4 * g + 2), At(4 * g + 3)};
    return GroupOfUnits(units);
  }
  // The whole groups from group `g` on that lie in one span, at most `limit`.
  std::pair<const char16_t*, std::size_t> GroupsAt(std::size_t g, std::size_t limit) const {
    const std::u16string_view run = RunAt(4 * g);
    return {run.data(), std::min(run.size() / 4, limit)};
  }
  std::u16string Joined() const {
    std::u16string joined;
    joined.reserve(size_);
    for (const std::u16string_view s : spans_) joined += s;
    return joined;
  }

 private:
  UnitSpans spans_;
  std::size_t size_ = 0;
};

// Hands a sink its stretches and tells the writing loops how much room is
// left in the current one.
class StretchWriter {
 public:
  StretchWriter(UnitSink& sink, std::size_t total) : sink_(sink), left_(total) { sink_.Start(total); }
  // Room in the current stretch, asking for the next one once it is full;
  // 0 only once every unit is written.
  std::size_t Room() {
    if (room_ == 0 && left_ != 0) {
      room_ = std::min(kStretch, left_);
      left_ -= room_;
      at_ = sink_.Next(room_);
    }
    return room_;
  }
  char16_t* At() const { return at_; }
  void Wrote(std::size_t units) {
    at_ += units;
    room_ -= units;
  }
  void Finish() { sink_.Finish(); }

 private:
  UnitSink& sink_;
  std::size_t left_;
  std::size_t room_ = 0;
  char16_t* at_ = nullptr;
};

// Where the kernels stop at a surrogate (or, for notation, at a group that
// lies across two spans), the text is taken a unit or a pair at a time.
struct Step {
  std::size_t taken;  // units or groups of the input
  char16_t unit;      // the one unit they give
};

// `unit_at(i)` gives the units of the input, `end` of them; for notation, a
// value above 0xFFFF for a bad group, which is no half of a pair.
template <class UnitAt>
Step StepAt(std::size_t i, std::size_t end, const RoundTrip& trip, UnitAt unit_at) {
  const auto is_high = [](unsigned u) { return u <= 0xFFFF && IsHighSurrogate(static_cast<char16_t>(u)); };
  const auto is_low = [](unsigned u) { return u <= 0xFFFF && IsLowSurrogate(static_cast<char16_t>(u)); };
  const unsigned u = unit_at(i);
  if (!IsSurrogate(u)) return {1, trip.table != nullptr ? trip.table[u] : static_cast<char16_t>(u)};
  if (is_high(u) && i + 1 < end && is_low(unit_at(i + 1))) {
    return trip.pair_as_one ? Step{2, kDefaultCharacter} : Step{1, static_cast<char16_t>(u)};
  }
  // A low surrogate after a high one is the second half of a pair kept.
  if (!trip.pair_as_one && is_low(u) && i > 0 && is_high(unit_at(i - 1))) return {1, static_cast<char16_t>(u)};
  return {1, kDefaultCharacter};
}

void WriteAll(std::u16string_view units, UnitSink& sink) {
  StretchWriter out(sink, units.size());
  for (std::size_t i = 0; out.Room() != 0;) {
    const std::size_t n = out.Room();
    std::copy_n(units.data() + i, n, out.At());
    out.Wrote(n);
    i += n;
  }
  out.Finish();
}

void NotationThroughAnsi(const SpannedUnits& text, UnitSink& sink, const CodePage& page, const Kernels& kernels) {
  const std::string notation = ChineseToUnicode(page.FromUtf16(text.Joined()), page, kernels);
  StretchWriter out(sink, notation.size());
  for (std::size_t i = 0; out.Room() != 0;) {
    const std::size_t n = out.Room();
    std::copy_n(notation.data() + i, n, out.At());
    out.Wrote(n);
    i += n;
  }
  out.Finish();
}

void UnitsThroughAnsi(const SpannedUnits& notation, UnitSink& sink, const CodePage& page, const Kernels& kernels) {
  WriteAll(page.ToUtf16(UnicodeToChinese(page.FromUtf16(notation.Joined()), page, kernels)), sink);
}

}  // namespace

void UnitsToNotation(UnitSpans spans, UnitSink& sink, const CodePage& page, const Kernels& kernels) {
  const SpannedUnits text(spans);
  RoundTrip storage;
  const RoundTrip* const trip = RoundTripOf(ImplementationOf(page), storage);
  if (trip == nullptr) return NotationThroughAnsi(text, sink, page, kernels);
  const auto unit_at = [&text](std::size_t i) -> unsigned { return text.At(i); };

  // Counted first, up to the first zero unit, for the sink's exact length.
  std::size_t end = 0, groups = 0;
  while (end < text.size()) {
    const std::u16string_view run = text.RunAt(end);
    const std::size_t plain = kernels.units_before_stop(run.data(), run.size());
    end += plain;
    groups += plain;
    if (plain == run.size()) continue;
    if (run[plain] == 0) break;
    end += StepAt(end, text.size(), *trip, unit_at).taken;
    ++groups;
  }

  StretchWriter out(sink, 4 * groups);
  for (std::size_t i = 0; i < end;) {
    const std::u16string_view run = text.RunAt(i).substr(0, std::min(end - i, out.Room() / 4));
    const std::size_t plain = kernels.units_to_notation(run.data(), run.size(), trip->table, out.At());
    out.Wrote(4 * plain);
    i += plain;
    if (plain == run.size()) continue;
    const Step step = StepAt(i, end, *trip, unit_at);
    WriteGroupUnits(out.At(), step.unit);
    out.Wrote(4);
    i += step.taken;
  }
  out.Finish();
}

void NotationToUnits(UnitSpans spans, UnitSink& sink, const CodePage& page, const Kernels& kernels) {
  const SpannedUnits text(spans);
  RoundTrip storage;
  const RoundTrip* const trip = RoundTripOf(ImplementationOf(page), storage);
  if (trip == nullptr || text.size() % 4 != 0) return UnitsThroughAnsi(text, sink, page, kernels);
  const auto group_at = [&text](std::size_t g) { return text.GroupAt(g); };

  // Every group is checked before anything is written, so that bad notation
  // leaves the sink as it was; the units before the first 0000 group are
  // counted.
  const std::size_t groups = text.size() / 4;
  std::size_t end = groups, units = 0;
  for (std::size_t g = 0; g < groups;) {
    const auto [digits, whole] = text.GroupsAt(g, groups - g);
    const std::size_t plain = kernels.plain_groups(digits, whole);
    g += plain;
    if (end == groups) units += plain;
    if (plain == whole && whole != 0) continue;
    const unsigned u = text.GroupAt(g);
    if (IsBad(u)) return UnitsThroughAnsi(text, sink, page, kernels);
    if (u == 0 && end == groups) end = g;
    if (end != groups) {
      ++g;
      continue;
    }
    g += StepAt(g, groups, *trip, group_at).taken;
    ++units;
  }

  StretchWriter out(sink, units);
  for (std::size_t g = 0; g < end;) {
    const auto [digits, whole] = text.GroupsAt(g, std::min(end - g, out.Room()));
    const std::size_t plain = kernels.notation_to_units(digits, whole, trip->table, out.At());
    out.Wrote(plain);
    g += plain;
    if (plain == whole && whole != 0) continue;
    const Step step = StepAt(g, end, *trip, group_at);
    *out.At() = step.unit;
    out.Wrote(1);
    g += step.taken;
  }
  out.Finish();
}

void UnitsToNotation(UnitSpans text, UnitSink& out, const CodePage& page) {
  UnitsToNotation(text, out, page, ChosenKernels());
}
void UnitsToNotation(UnitSpans text, UnitSink& out) { UnitsToNotation(text, out, ConversionCodePage()); }
void NotationToUnits(UnitSpans notation, UnitSink& out, const CodePage& page) {
  NotationToUnits(notation, out, page, ChosenKernels());
}
void NotationToUnits(UnitSpans notation, UnitSink& out) { NotationToUnits(notation, out, ConversionCodePage()); }

}  // namespace hanhex
