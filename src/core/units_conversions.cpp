// The conversions on code units: an edit box's text to notation and back,
// from its storage into the room the box gives, with what a trip through the
// code page does to each unit, so that the result is the ANSI path's. A
// conversion is prepared first (checked and counted, every error raised
// then) and filled after, a stretch of room at a time, which cannot fail.
// Code pages where that trip is no unit-by-unit table take the ANSI path
// itself, whose result is made when the conversion is prepared.
#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "code_page_impl.h"
#include "kernels/kernels.h"
#include "notation_units.h"

namespace hanhex {
namespace {

// The page's round trip: null where it is no table, and the text then takes
// the ANSI path.
const PageRoundTrip* RoundTripOf(const CodePage::Impl& page) { return page.RoundTrip(); }

// Where a page has a table, its kernels stop at every surrogate: a pair's
// trip is the page's, not the table's.
bool SurrogatesStop(const PageRoundTrip& trip) { return trip.Table() != nullptr; }

// The first of `n` units at `units` that is one of `set`'s `count` (at
// most PageRoundTrip::kLeaders), or n.
std::size_t FindAnyOf(const char16_t* units, std::size_t n, const char16_t* set, std::size_t count) {
  std::size_t i = 0;
#if defined(__SSE2__)
  __m128i wanted[PageRoundTrip::kLeaders];
  for (std::size_t k = 0; k < count; ++k) wanted[k] = _mm_set1_epi16(static_cast<short>(set[k]));
  for (; i + 8 <= n; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
    __m128i hit = _mm_setzero_si128();
    for (std::size_t k = 0; k < count; ++k) hit = _mm_or_si128(hit, _mm_cmpeq_epi16(v, wanted[k]));
    if (const int bits = _mm_movemask_epi8(hit))
      return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(bits))) / 2;
  }
#endif
  for (; i < n; ++i) {
    if (std::find(set, set + count, units[i]) != set + count) return i;
  }
  return n;
}

std::size_t FindAnyOf(const char* bytes, std::size_t n, const char16_t* set, std::size_t count) {
  std::size_t first = n;
  for (std::size_t k = 0; k < count; ++k) {
    if (set[k] >= 0x100) continue;
    const void* const at = std::memchr(bytes, set[k], first);
    if (at != nullptr) first = static_cast<std::size_t>(static_cast<const char*>(at) - bytes);
  }
  return first;
}

// The units of a text held in runs of either width, read as one text. Reads
// go mostly forwards, a unit or a run at a time, so the run last read is
// kept and the next one found from it.
class SpannedUnits {
 public:
  explicit SpannedUnits(UnitRuns runs) : runs_(runs) {
    for (const UnitRun& r : runs_) size_ += r.size();
  }
  std::size_t size() const { return size_; }
  // The units from `i` (below size()) to the end of the run that holds it.
  UnitRun RunAt(std::size_t i) const {
    while (i < start_) start_ -= runs_[--index_].size();
    while (index_ < runs_.size() && i - start_ >= runs_[index_].size()) start_ += runs_[index_++].size();
    if (index_ == runs_.size()) return {};
    return runs_[index_].substr(i - start_);
  }
  char16_t At(std::size_t i) const { return RunAt(i)[0]; }
  // The units of group `g` of notation, or a value above 0xFFFF if any of
  // its four units is no digit.
  unsigned GroupAt(std::size_t g) const {
    const char16_t units[4] = {At(4 * g), At(4 * g + 1), At(4 * g + 2), At(4 * g + 3)};
    return GroupOfUnits(units);
  }
  std::u16string Joined() const {
    std::u16string joined;
    joined.reserve(size_);
    for (const UnitRun& r : runs_) {
      if (!r.OneByte()) {
        joined += r.Wide();
      } else {
        for (const char c : r.Latin1()) joined += static_cast<char16_t>(static_cast<unsigned char>(c));
      }
    }
    return joined;
  }

 private:
  UnitRuns runs_;
  std::size_t size_ = 0;
  mutable std::size_t index_ = 0, start_ = 0;  // the run last read, and where it starts
};

// How many of `limit` groups from the front of `run` lie whole in it. The
// loops make a run where they use it and pass it on by reference: a copy,
// read back whole from what was just written field by field, waits for
// those writes.
std::size_t WholeGroups(const UnitRun& run, std::size_t limit) { return std::min(run.size() / 4, limit); }

// Units written past the room of one Fill, for the next: a step's second
// group, or the rest of a group that did not fit a stretch.
struct Pending {
  char16_t units[8];
  std::size_t count = 0;
};

// Writes a result into the stretches of one Fill, at each one's width, and
// tells the writing loops how much room is left in the current one: always
// a whole number of `granule` units (4 for notation, so that a group is
// never split). Where a stretch's end leaves less, or the stretches are
// full, the room is a small buffer of its own, whose units go to the
// stretches once written, and to `pending` what does not fit.
class StretchWriter {
 public:
  StretchWriter(std::span<const UnitStretch> room, Pending& pending, std::size_t granule)
      : stretches_(room), pending_(pending), granule_(granule) {
    const std::size_t carried = pending_.count;
    pending_.count = 0;
    Emit(pending_.units, carried);
  }
  // Whether there is room in the stretches for more; moves on to it.
  bool Ready() {
    if (room_ == 0) Next();
    return !bounced_ || !Full();
  }
  // Room in the current stretch, moving on once it is full; never 0.
  std::size_t Room() {
    if (room_ == 0) Next();
    return room_;
  }
  bool OneByte() const { return one_byte_; }
  char16_t* At() const { return wide_; }
  char* AtLatin1() const { return narrow_; }
  void Wrote(std::size_t units) {
    if (one_byte_) {
      narrow_ += units;
    } else {
      wide_ += units;
    }
    room_ -= units;
    if (!bounced_) written_ += units;
    if (room_ == 0 && bounced_) Flush();
  }
  void Put(char16_t unit) {
    if (one_byte_) {
      *narrow_ = static_cast<char>(unit);
    } else {
      *wide_ = unit;
    }
    Wrote(1);
  }
  // Units written into the stretches.
  std::size_t Written() const { return written_; }
  // Once the result is all written: a part of the buffer left unwritten is
  // no part of it.
  void Finish() {
    if (bounced_ && room_ != 0) {
      bounce_fill_ = granule_ - room_;
      room_ = 0;
      Flush();
    }
  }

 private:
  bool Full() const { return stretch_ == stretches_.size(); }
  void Next() {
    while (!Full() && used_ == stretches_[stretch_].size()) {
      ++stretch_;
      used_ = 0;
    }
    const std::size_t left = Full() ? 0 : stretches_[stretch_].size() - used_;
    bounced_ = left < granule_;
    if (bounced_) {
      one_byte_ = false;
      wide_ = bounce_;
      room_ = granule_;
      bounce_fill_ = granule_;
      return;
    }
    const UnitStretch& s = stretches_[stretch_];
    one_byte_ = s.OneByte();
    room_ = left / granule_ * granule_;
    if (one_byte_) {
      narrow_ = s.Latin1() + used_;
    } else {
      wide_ = s.Wide() + used_;
    }
    used_ += room_;
  }
  void Flush() {
    bounced_ = false;
    Emit(bounce_, bounce_fill_);
  }
  // Copies `n` units into the stretches from where they stand, the rest to
  // pending_.
  void Emit(const char16_t* units, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
      while (!Full() && used_ == stretches_[stretch_].size()) {
        ++stretch_;
        used_ = 0;
      }
      if (Full()) {
        pending_.units[pending_.count++] = units[k];
        continue;
      }
      const UnitStretch& s = stretches_[stretch_];
      if (s.OneByte()) {
        s.Latin1()[used_++] = static_cast<char>(units[k]);
      } else {
        s.Wide()[used_++] = units[k];
      }
      ++written_;
    }
  }

  std::span<const UnitStretch> stretches_;
  Pending& pending_;
  std::size_t granule_;
  std::size_t stretch_ = 0, used_ = 0;  // the current stretch, and its units handed out
  std::size_t room_ = 0, written_ = 0;
  bool one_byte_ = false, bounced_ = false;
  char16_t* wide_ = nullptr;
  char* narrow_ = nullptr;
  char16_t bounce_[4];
  std::size_t bounce_fill_ = 0;
};

// Where the kernels stop at a surrogate (or, for notation, at a group that
// lies across two spans), the text is taken a unit or a pair at a time.
struct Step {
  std::size_t taken;  // units or groups of the input
  std::size_t count;  // the units they give, 0 to 2
  char16_t units[2];
};

// `unit_at(i)` gives the units of the input, `end` of them; for notation, a
// value above 0xFFFF for a bad group, which is no half of a pair.
template <class UnitAt>
Step StepAt(std::size_t i, std::size_t end, const PageRoundTrip& trip, UnitAt unit_at) {
  const auto is_high = [](unsigned u) { return u <= 0xFFFF && IsHighSurrogate(static_cast<char16_t>(u)); };
  const auto is_low = [](unsigned u) { return u <= 0xFFFF && IsLowSurrogate(static_cast<char16_t>(u)); };
  const unsigned u = unit_at(i);
  const bool table = trip.Table() != nullptr;
  if (!IsSurrogate(u)) return {1, 1, {table ? trip.Unit(static_cast<char16_t>(u)) : static_cast<char16_t>(u), 0}};
  if (is_high(u) && i + 1 < end && is_low(unit_at(i + 1))) {
    // Without a table (UTF-8) the pair stays, its low half taken next.
    if (!table) return {1, 1, {static_cast<char16_t>(u), 0}};
    const PairTrip pair = trip.Pair(0x10000 + ((u - 0xD800) << 10) + (unit_at(i + 1) - 0xDC00));
    return {2, pair.count, {pair.units[0], pair.units[1]}};
  }
  // A low surrogate after a high one is the second half of a pair kept.
  if (!table && is_low(u) && i > 0 && is_high(unit_at(i - 1))) return {1, 1, {static_cast<char16_t>(u), 0}};
  return {1, 1, {kDefaultCharacter, 0}};
}

bool IsDigitUnit(char16_t u) { return u < 0x100 && kDigitValue[u] != kNotADigit; }

// Raises the error of notation whose first unit that is no digit is at
// `first_bad`, from the group it lies in alone: every unit before it is a
// digit, one byte in the page, so the ANSI text's groups start where the
// units' do up to that group, and all before it are good. Its bytes are the
// page's for the units from the group on, a few more than the four needed
// taken with them so that what the page writes two as one (Big5-HKSCS's
// digraphs) comes out as in the whole text. Returns where the bytes make no
// bad group after all, which no page known does; the ANSI path decides then.
void RaiseForBadNotation(const SpannedUnits& text, std::size_t first_bad, const CodePage& page) {
  const std::size_t from = first_bad / 4 * 4;
  std::size_t to = std::min(text.size(), first_bad + 6);
  if (to < text.size() && IsHighSurrogate(text.At(to - 1))) ++to;
  std::u16string window;
  for (std::size_t i = from; i < to; ++i) window += text.At(i);
  const std::string bytes = page.FromUtf16(window);
  if (bytes.size() < 4) {
    // The text ends within the group: a last group shorter than four.
    if (to == text.size()) HexToInt({});
    return;
  }
  const std::string_view low(bytes.data() + 2, 2), high(bytes.data(), 2);
  HexToInt(low);
  HexToInt(high);
}

// The zero byte that ends a Latin-1 run's text, or its end.
std::size_t Latin1BeforeZero(std::string_view run) {
  const void* const zero = std::memchr(run.data(), 0, run.size());
  return zero == nullptr ? run.size() : static_cast<std::size_t>(static_cast<const char*>(zero) - run.data());
}

// The notation of a run's units from the front, into the writer's current
// stretch, up to where the kernels stop; returns the units done.
std::size_t RunToNotation(UnitRun run, const PageRoundTrip& trip, StretchWriter& out, const Kernels& kernels) {
  const RoundTripTable* const table = trip.Table();
  if (!run.OneByte()) {
    const std::u16string_view units = run.Wide();
    return out.OneByte() ? kernels.units_to_digits(units.data(), units.size(), table, out.AtLatin1())
                         : kernels.units_to_notation(units.data(), units.size(), table, out.At());
  }
  const auto* const bytes = reinterpret_cast<const unsigned char*>(run.Latin1().data());
  if (out.OneByte()) return kernels.latin1_to_digits(bytes, run.size(), table, out.AtLatin1());
  // A sink that takes only two bytes a unit: the digits a piece at a time
  // through a small buffer.
  constexpr std::size_t kPiece = 256;
  char digits[4 * kPiece];
  std::size_t done = 0;
  while (done < run.size()) {
    const std::size_t n = std::min(kPiece, run.size() - done);
    const std::size_t plain = kernels.latin1_to_digits(bytes + done, n, table, digits);
    std::copy_n(digits, 4 * plain, out.At() + 4 * done);
    done += plain;
    if (plain != n) break;
  }
  return done;
}

// The units of `whole` groups of a run from the front, into the writer's
// current stretch, up to where the kernels stop; returns the groups done.
std::size_t GroupsToUnits(const UnitRun& run, std::size_t whole, const PageRoundTrip& trip, StretchWriter& out,
                          const Kernels& kernels) {
  const RoundTripTable* const table = trip.Table();
  const auto to_units = [&kernels, &run, table](std::size_t from, std::size_t groups, char16_t* to) {
    return run.OneByte() ? kernels.digits_to_units(run.Latin1().data() + 4 * from, groups, table, to)
                         : kernels.notation_to_units(run.Wide().data() + 4 * from, groups, table, to);
  };
  if (!out.OneByte()) return to_units(0, whole, out.At());
  // A sink that takes one byte a unit: the units a piece at a time through a
  // small buffer.
  constexpr std::size_t kPiece = 256;
  char16_t units[kPiece];
  std::size_t done = 0;
  while (done < whole) {
    const std::size_t n = std::min(kPiece, whole - done);
    const std::size_t plain = to_units(done, n, units);
    std::transform(units, units + plain, out.AtLatin1() + done, [](char16_t u) { return static_cast<char>(u); });
    done += plain;
    if (plain != n) break;
  }
  return done;
}

// Where a page writes a leader and its follower as one character (see
// Digraph), the kernels, which take each unit by itself, wrote the follower
// as the table has it: it is written again here. `from` is where the units
// just written start in the text, `written` of them, each one group.

// The groups of the units of text from `from`, as a run of it holds them.
void MendNotation(const SpannedUnits& text, std::size_t from, const UnitRun& run, std::size_t written,
                  const PageRoundTrip& trip, StretchWriter& out) {
  const auto mend = [&](std::size_t k, char16_t leader) {
    const char16_t becomes = trip.After(leader, run[k]);
    if (becomes == trip.Unit(run[k])) return;
    if (out.OneByte()) {
      WriteGroup(out.AtLatin1() + 4 * k, becomes);
    } else {
      WriteGroupUnits(out.At() + 4 * k, becomes);
    }
  };
  if (written == 0) return;
  if (from > 0 && trip.IsLeader(text.At(from - 1))) mend(0, text.At(from - 1));
  for (std::size_t k = 0; k + 1 < written;) {
    const std::size_t rest = written - 1 - k;
    const std::size_t found = run.OneByte()
                                  ? FindAnyOf(run.Latin1().data() + k, rest, trip.Leaders(), trip.LeaderCount())
                                  : FindAnyOf(run.Wide().data() + k, rest, trip.Leaders(), trip.LeaderCount());
    if (found == rest) break;
    k += found;
    mend(k + 1, run[k]);
    k += 1;
  }
}

// The units written from group `from`: each leader's is its own image, no
// other unit's (see PageRoundTrip::Leaders).
void MendUnits(const SpannedUnits& text, std::size_t from, std::size_t written, const PageRoundTrip& trip,
               StretchWriter& out) {
  const auto mend = [&](std::size_t k, char16_t leader) {
    const unsigned follower = text.GroupAt(from + k);
    if (follower > 0xFFFF || IsSurrogate(follower)) return;
    const char16_t becomes = trip.After(leader, static_cast<char16_t>(follower));
    if (out.OneByte()) {
      out.AtLatin1()[k] = static_cast<char>(becomes);
    } else {
      out.At()[k] = becomes;
    }
  };
  if (written == 0) return;
  if (from > 0) {
    const unsigned before = text.GroupAt(from - 1);
    if (before <= 0xFFFF && trip.IsLeader(static_cast<char16_t>(before))) mend(0, static_cast<char16_t>(before));
  }
  char16_t images[PageRoundTrip::kLeaders];
  for (std::size_t k = 0; k < trip.LeaderCount(); ++k) images[k] = trip.Unit(trip.Leaders()[k]);
  for (std::size_t k = 0; k + 1 < written;) {
    const std::size_t rest = written - 1 - k;
    const std::size_t found = out.OneByte() ? FindAnyOf(out.AtLatin1() + k, rest, images, trip.LeaderCount())
                                            : FindAnyOf(out.At() + k, rest, images, trip.LeaderCount());
    if (found == rest) break;
    k += found;
    const auto image =
        out.OneByte() ? static_cast<char16_t>(static_cast<unsigned char>(out.AtLatin1()[k])) : out.At()[k];
    const std::size_t leader = static_cast<std::size_t>(std::find(images, images + trip.LeaderCount(), image) - images);
    mend(k + 1, trip.Leaders()[leader]);
    k += 1;
  }
}

// Whether a follower among the first `end` groups comes back, after its
// leader, as a unit beyond U+00FF, though by itself the table makes it one
// below (Big5-HKSCS's macron after Ê, "?" alone): the checking loops, which
// take each group by itself, do not see it.
bool WidensAfterLeader(const SpannedUnits& text, std::size_t end, const PageRoundTrip& trip) {
  char16_t before = 0;  // no leader
  for (std::size_t g = 0; g < end; ++g) {
    const auto unit = static_cast<char16_t>(text.GroupAt(g));
    if (trip.IsLeader(before) && !IsSurrogate(unit) && trip.After(before, unit) >= 0x100) return true;
    before = unit;
  }
  return false;
}

}  // namespace

// The conversion's own data, and where a fill stands.
struct PreparedConversion::State {
  explicit State(UnitRuns input) : runs(input.begin(), input.end()), text(runs) {}

  std::vector<UnitRun> runs;
  SpannedUnits text;
  const PageRoundTrip* trip = nullptr;  // null: the result in `through_ansi`
  const Kernels* kernels = nullptr;
  bool to_notation = false;
  std::size_t end = 0;  // units of the text, or groups of notation, converted
  // Notation of a text is counted only when asked for (see Length); till
  // then `end` is the text's end, and the fill stops at a zero unit.
  mutable bool counted = true;
  mutable std::size_t length = 0;
  std::size_t at_most = 0;
  bool one_byte = false;
  // The ANSI path's result, for a page with no table.
  std::u16string through_ansi;

  std::size_t at = 0;  // where the next fill goes on: a unit of the text, or a group
  std::size_t written = 0;
  bool finished = false;
  Pending pending;

  void Count() const;
  void FillNotation(StretchWriter& out);
  void FillUnits(StretchWriter& out);
  void FillFromAnsi(StretchWriter& out);
};

PreparedConversion::PreparedConversion(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
PreparedConversion::PreparedConversion(PreparedConversion&&) noexcept = default;
PreparedConversion& PreparedConversion::operator=(PreparedConversion&&) noexcept = default;
PreparedConversion::~PreparedConversion() = default;
std::size_t PreparedConversion::Length() const noexcept {
  if (!state_->counted) state_->Count();
  return state_->length;
}
std::size_t PreparedConversion::AtMost() const noexcept { return state_->counted ? state_->length : state_->at_most; }
void PreparedConversion::Restart() noexcept {
  state_->at = 0;
  state_->written = 0;
  state_->finished = false;
  state_->pending.count = 0;
}
bool PreparedConversion::OneByte() const noexcept { return state_->one_byte; }
std::size_t PreparedConversion::Written() const noexcept { return state_->written; }

std::size_t PreparedConversion::Fill(std::span<const UnitStretch> destination) noexcept {
  State& s = *state_;
  StretchWriter out(destination, s.pending, s.trip == nullptr || !s.to_notation ? 1 : 4);
  if (s.trip == nullptr) {
    s.FillFromAnsi(out);
  } else if (s.to_notation) {
    s.FillNotation(out);
  } else {
    s.FillUnits(out);
  }
  s.written += out.Written();
  if (s.finished && !s.counted) {
    // What did not fit this room is the next fill's, and of the result.
    s.length = s.written + s.pending.count;
    s.counted = true;
  }
  return out.Written();
}

void PreparedConversion::State::FillFromAnsi(StretchWriter& out) {
  while (at < through_ansi.size() && out.Ready()) {
    const std::size_t n = std::min(out.Room(), through_ansi.size() - at);
    if (out.OneByte()) {
      std::transform(through_ansi.data() + at, through_ansi.data() + at + n, out.AtLatin1(),
                     [](char16_t u) { return static_cast<char>(u); });
    } else {
      std::copy_n(through_ansi.data() + at, n, out.At());
    }
    out.Wrote(n);
    at += n;
  }
  if (at == through_ansi.size()) out.Finish();
}

PreparedConversion PrepareUnitsToNotation(UnitRuns runs, const CodePage& page, const Kernels& kernels) {
  auto s = std::make_unique<PreparedConversion::State>(runs);
  const SpannedUnits& text = s->text;
  s->to_notation = true;
  s->kernels = &kernels;
  s->one_byte = true;  // notation is all ASCII
  s->trip = RoundTripOf(ImplementationOf(page));
  if (s->trip == nullptr) {
    const std::string notation = ChineseToUnicode(page.FromUtf16(text.Joined()), page, kernels);
    s->through_ansi.assign(notation.begin(), notation.end());
    s->length = s->at_most = notation.size();
    return PreparedConversion(std::move(s));
  }
  s->counted = false;
  s->end = text.size();
  s->at_most = 4 * text.size();
  return PreparedConversion(std::move(s));
}

// The groups of notation, up to the first zero unit.
void PreparedConversion::State::Count() const {
  const PageRoundTrip& t = *trip;
  const bool stop = SurrogatesStop(t);
  const auto unit_at = [this](std::size_t i) -> unsigned { return text.At(i); };
  std::size_t units = 0, groups = 0;
  while (units < text.size()) {
    const UnitRun run = text.RunAt(units);
    const std::size_t plain = run.OneByte() ? Latin1BeforeZero(run.Latin1())
                                            : kernels->units_before_stop(run.Wide().data(), run.size(), stop);
    units += plain;
    groups += plain;
    if (plain == run.size()) continue;
    if (run[plain] == 0) break;
    const Step step = StepAt(units, text.size(), t, unit_at);
    units += step.taken;
    groups += step.count;
  }
  length = 4 * groups;
  counted = true;
}

void PreparedConversion::State::FillNotation(StretchWriter& out) {
  const PageRoundTrip& t = *trip;
  const auto unit_at = [this](std::size_t i) -> unsigned { return text.At(i); };
  const bool leaders = t.LeaderCount() != 0;
  std::size_t i = at;
  while (i < end && out.Ready()) {
    const UnitRun run = text.RunAt(i).substr(0, std::min(end - i, out.Room() / 4));
    const std::size_t plain = RunToNotation(run, t, out, *kernels);
    if (leaders) MendNotation(text, i, run, plain, t, out);
    out.Wrote(4 * plain);
    i += plain;
    if (plain == run.size()) continue;
    if (run[plain] == 0) {
      i = end;  // the text ends there
      break;
    }
    const Step step = StepAt(i, end, t, unit_at);
    for (std::size_t k = 0; k < step.count; ++k) {
      out.Room();
      if (out.OneByte()) {
        WriteGroup(out.AtLatin1(), step.units[k]);
      } else {
        WriteGroupUnits(out.At(), step.units[k]);
      }
      out.Wrote(4);
    }
    i += step.taken;
  }
  at = i;
  if (at == end) {
    out.Finish();
    finished = true;
  }
}

PreparedConversion PrepareNotationToUnits(UnitRuns runs, const CodePage& page, const Kernels& kernels) {
  auto s = std::make_unique<PreparedConversion::State>(runs);
  const SpannedUnits& text = s->text;
  s->kernels = &kernels;
  s->trip = RoundTripOf(ImplementationOf(page));
  const auto through_ansi = [&] {
    s->trip = nullptr;
    s->through_ansi = page.ToUtf16(UnicodeToChinese(page.FromUtf16(text.Joined()), page, kernels));
    s->length = s->at_most = s->through_ansi.size();
    return PreparedConversion(std::move(s));
  };
  if (s->trip == nullptr) return through_ansi();
  const PageRoundTrip& trip = *s->trip;
  const bool stop = SurrogatesStop(trip);
  const auto group_at = [&text](std::size_t g) { return text.GroupAt(g); };
  // Whether a unit of the text is U+0100 or more; those after a 0000 group
  // go into `dropped`.
  bool beyond_latin1 = false, dropped = false;
  const auto plain_groups = [&kernels, stop](const UnitRun& run, std::size_t whole, bool& into) {
    return run.OneByte() ? kernels.plain_digit_groups(run.Latin1().data(), whole, stop, into)
                         : kernels.plain_groups(run.Wide().data(), whole, stop, into);
  };

  // Every group is checked, and the units before the first 0000 group are
  // counted.
  const std::size_t groups = text.size() / 4;
  std::size_t end = groups, units = 0;
  for (std::size_t g = 0; g < groups;) {
    const UnitRun run = text.RunAt(4 * g);
    const std::size_t whole = WholeGroups(run, groups - g);
    const std::size_t plain = plain_groups(run, whole, end == groups ? beyond_latin1 : dropped);
    g += plain;
    if (end == groups) units += plain;
    if (plain == whole && whole != 0) continue;
    const unsigned u = text.GroupAt(g);
    if (IsBad(u)) {
      std::size_t first_bad = 4 * g;
      while (IsDigitUnit(text.At(first_bad))) ++first_bad;
      RaiseForBadNotation(text, first_bad, page);
      return through_ansi();
    }
    if (u == 0 && end == groups) end = g;
    if (end != groups) {
      ++g;
      continue;
    }
    const Step step = StepAt(g, groups, trip, group_at);
    for (std::size_t k = 0; k < step.count; ++k) beyond_latin1 = beyond_latin1 || step.units[k] >= 0x100;
    g += step.taken;
    units += step.count;
  }

  // What follows the whole groups, fewer than four units: bytes enough for
  // a whole group where one of them is not a digit, and a short group
  // otherwise.
  if (text.size() % 4 != 0) {
    std::size_t first_bad = 4 * groups;
    while (first_bad < text.size() && IsDigitUnit(text.At(first_bad))) ++first_bad;
    if (first_bad == text.size()) HexToInt({});
    RaiseForBadNotation(text, first_bad, page);
    return through_ansi();
  }

  // A text all below U+0100 (the page keeping those so) may be held at one
  // byte a unit, as an edit box holds it.
  const RoundTripTable* const table = trip.Table();
  s->one_byte = !beyond_latin1 && (table == nullptr || std::all_of(table->units, table->units + 0x100,
                                                                   [](char16_t u) { return u < 0x100; }));
  if (s->one_byte && trip.LeaderCount() != 0) s->one_byte = !WidensAfterLeader(text, end, trip);
  s->end = end;
  s->length = s->at_most = units;
  return PreparedConversion(std::move(s));
}

void PreparedConversion::State::FillUnits(StretchWriter& out) {
  const PageRoundTrip& t = *trip;
  const auto group_at = [this](std::size_t g) { return text.GroupAt(g); };
  // The groups before `end` are all digits, none 0000, which the kernels
  // writing them take as given.
  const bool leaders = t.LeaderCount() != 0;
  std::size_t g = at;
  while (g < end && out.Ready()) {
    const UnitRun run = text.RunAt(4 * g);
    const std::size_t whole = WholeGroups(run, std::min(end - g, out.Room()));
    const std::size_t plain = GroupsToUnits(run, whole, t, out, *kernels);
    if (leaders) MendUnits(text, g, plain, t, out);
    out.Wrote(plain);
    g += plain;
    if (plain == whole && whole != 0) continue;
    Step step = StepAt(g, end, t, group_at);
    // A group across two runs is taken here, and may follow its leader.
    if (leaders && g > 0 && step.taken == 1 && !IsSurrogate(text.GroupAt(g))) {
      const unsigned before = text.GroupAt(g - 1);
      if (before <= 0xFFFF && t.IsLeader(static_cast<char16_t>(before))) {
        step.units[0] = t.After(static_cast<char16_t>(before), static_cast<char16_t>(text.GroupAt(g)));
      }
    }
    for (std::size_t k = 0; k < step.count; ++k) {
      out.Room();
      out.Put(step.units[k]);
    }
    g += step.taken;
  }
  at = g;
  if (at == end) out.Finish();
}

PreparedConversion PrepareUnitsToNotation(UnitRuns text) {
  const CodePage& page = ConversionCodePage();
  return PrepareUnitsToNotation(text, page, ChosenKernels());
}
PreparedConversion PrepareNotationToUnits(UnitRuns notation) {
  const CodePage& page = ConversionCodePage();
  return PrepareNotationToUnits(notation, page, ChosenKernels());
}

}  // namespace hanhex
