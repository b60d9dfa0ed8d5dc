// Throughput of the two conversions on the generated corpora, in both
// encodings and at sizes from a word's worth to a large document. Every
// result is compared once with the iconv reference before it is timed, so a
// fast wrong answer shows as an error, not as a figure.
//
// The ANSI conversions (ChineseToUnicode/, UnicodeToChinese/) run with the
// chosen implementation of the inner loops. The one-pass conversions on code
// units (UnitsToNotation/, NotationToUnits/: prepared, then filled) run with every implementation the
// processor has, named in the benchmark, on texts that stay in the caches and
// into storage made once, as a click writes into the result box's chunks; each
// sits beside its floor (UnitsToNotation/floor/...), the input read once and
// the result written once at its smallest form into the same storage, and
// reports its time over the floor's as the counter times_floor.
//
// The loops of the kernel table that those conversions run (KernelLoop/) are
// timed alone too, each on a whole text in one run, beside a floor of its
// own: what it reads read once and what it writes written once (nothing, for
// the loops that only count or check). With --text NAME=FILE, the loops of
// the round trip are timed on those texts too, in every page a locale gives
// (TextLoop/).
#include <benchmark/benchmark.h>
#include <hanhex/hanhex.h>
#include <hanhex/kernels.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "code_page_impl.h"
#include "corpus.h"
#include "kernels/kernels.h"
#include "round_trip.h"

namespace {

using hanhex::bench::Encoding;

constexpr std::size_t kSizes[] = {1 << 10, 64 << 10, 1 << 20, 16 << 20};

struct Sample {
  hanhex::bench::Corpus corpus;
  std::string notation;  // the reference notation of corpus.text
};

// Corpora are made once per encoding and size: Google Benchmark calls each
// function several times while it settles on an iteration count.
const Sample& SampleOf(Encoding encoding, std::size_t bytes) {
  static std::map<std::pair<Encoding, std::size_t>, Sample> samples;
  auto [it, made] = samples.try_emplace({encoding, bytes});
  if (made) {
    it->second.corpus = hanhex::bench::MakeCorpus(encoding, bytes);
    it->second.notation = hanhex::bench::ReferenceNotation(it->second.corpus.text, encoding);
  }
  return it->second;
}

const hanhex::CodePage& PageOf(Encoding encoding) {
  static const hanhex::CodePage utf8("UTF-8"), cp936("CP936");
  return encoding == Encoding::kUtf8 ? utf8 : cp936;
}

void Report(benchmark::State& state, std::size_t input_bytes, std::size_t characters) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input_bytes));
  state.counters["chars/s"] =
      benchmark::Counter(static_cast<double>(characters), benchmark::Counter::kIsIterationInvariantRate);
}

void TextToNotation(benchmark::State& state, Encoding encoding) {
  const Sample& sample = SampleOf(encoding, static_cast<std::size_t>(state.range(0)));
  const hanhex::CodePage& page = PageOf(encoding);
  if (hanhex::ChineseToUnicode(sample.corpus.text, page) != sample.notation) {
    state.SkipWithError("ChineseToUnicode disagrees with the iconv reference");
    return;
  }
  for (auto _ : state) {
    std::string notation = hanhex::ChineseToUnicode(sample.corpus.text, page);
    benchmark::DoNotOptimize(notation.data());
  }
  Report(state, sample.corpus.text.size(), sample.corpus.characters);
}

void NotationToText(benchmark::State& state, Encoding encoding) {
  const Sample& sample = SampleOf(encoding, static_cast<std::size_t>(state.range(0)));
  const hanhex::CodePage& page = PageOf(encoding);
  static std::map<std::pair<Encoding, std::size_t>, bool> checked;
  bool& ok = checked[{encoding, sample.corpus.text.size()}];
  if (!ok) {
    // The iconv reference reads the notation itself, so the corpus text is
    // checked to be what it stands for, and the core against both.
    const std::string text = hanhex::UnicodeToChinese(sample.notation, page);
    if (text != sample.corpus.text || text != hanhex::bench::ReferenceText(sample.notation, encoding)) {
      state.SkipWithError("UnicodeToChinese disagrees with the iconv reference");
      return;
    }
    ok = true;
  }
  for (auto _ : state) {
    std::string text = hanhex::UnicodeToChinese(sample.notation, page);
    benchmark::DoNotOptimize(text.data());
  }
  Report(state, sample.notation.size(), sample.corpus.characters);
}

// The one-pass conversions on code units.

// Sizes of the text in its page, bytes: from one L1 cache's worth to a few
// L2 caches', so that the loops are measured rather than the memory.
constexpr std::size_t kOnePassSizes[] = {1 << 10, 4 << 10, 16 << 10, 64 << 10, 256 << 10, 1 << 20};

struct UnitSample {
  std::u16string units;  // the corpus text as UTF-16 code units, read by iconv
  std::string notation;  // their notation, one byte a digit
  std::size_t characters;
};

// The corpus text of `bytes` bytes in `encoding`, its units taken from the
// iconv reference notation, so that neither side of a check is the core's.
const UnitSample& UnitSampleOf(Encoding encoding, std::size_t bytes) {
  static std::map<std::pair<Encoding, std::size_t>, UnitSample> samples;
  auto [it, made] = samples.try_emplace({encoding, bytes});
  if (made) {
    const Sample& sample = SampleOf(encoding, bytes);
    UnitSample& units = it->second;
    units.notation = sample.notation;
    units.characters = sample.corpus.characters;
    units.units.resize(sample.notation.size() / 4);
    for (std::size_t i = 0; i < units.units.size(); ++i) {
      unsigned value = 0;
      const char* group = sample.notation.data() + 4 * i;
      if (std::from_chars(group, group + 4, value, 16).ptr != group + 4) {
        throw std::runtime_error("the reference notation is not all groups of four digits");
      }
      units.units[i] = static_cast<char16_t>(value);
    }
  }
  return it->second;
}

// Notation at one byte a digit into storage made once and written again by
// every conversion, prepared and filled in one stretch. It refuses notation
// at two bytes a digit, which the conversion must not fall back to.
class ReusedNotationSink final {
 public:
  explicit ReusedNotationSink(std::size_t digits) : digits_(digits, '\0') {}
  void Take(hanhex::PreparedConversion&& conversion) {
    if (!conversion.OneByte()) throw std::logic_error("notation offered at two bytes a digit");
    if (conversion.Length() > digits_.size()) throw std::length_error("notation longer than the storage made for it");
    length_ = conversion.Length();
    written_ = conversion.Fill(hanhex::UnitStretch(std::span<char>(digits_.data(), length_)));
  }

  /// What the last conversion wrote, for the check before timing.
  std::string_view Written() const { return {digits_.data(), written_ == length_ ? length_ : 0}; }
  char* Storage() { return digits_.data(); }
  std::size_t StorageBytes() const { return digits_.size(); }

 private:
  std::vector<char> digits_;
  std::size_t length_ = 0, written_ = 0;
};

// Text at two bytes a unit into storage made once, as ReusedNotationSink.
class ReusedTextSink final {
 public:
  explicit ReusedTextSink(std::size_t units) : units_(units, u'\0') {}
  void Take(hanhex::PreparedConversion&& conversion) {
    if (conversion.Length() > units_.size()) throw std::length_error("text longer than the storage made for it");
    length_ = conversion.Length();
    written_ = conversion.Fill(hanhex::UnitStretch(std::span<char16_t>(units_.data(), length_)));
  }

  std::u16string_view Written() const { return {units_.data(), written_ == length_ ? length_ : 0}; }
  char* Storage() { return reinterpret_cast<char*>(units_.data()); }
  std::size_t StorageBytes() const { return 2 * units_.size(); }

 private:
  std::vector<char16_t> units_;
  std::size_t length_ = 0, written_ = 0;
};

// The floor's read is made for AVX2 as well as the baseline, picked at run
// time, so that it loads as widely as the fastest kernel row it is set beside.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define CLONED_FOR_AVX2 [[gnu::target_clones("avx2", "default")]]
#else
#define CLONED_FOR_AVX2
#endif

// Every byte of `bytes` (`size` of them) read once and folded into a word
// the caller keeps.
CLONED_FOR_AVX2 std::uint64_t FoldBytes(const char* bytes, std::size_t size) {
  using Block = std::uint64_t __attribute__((vector_size(32)));
  Block a{}, b{}, c{}, d{};
  std::size_t i = 0;
  for (; i + 4 * sizeof(Block) <= size; i += 4 * sizeof(Block)) {
    Block w, x, y, z;
    std::memcpy(&w, bytes + i, sizeof(Block));
    std::memcpy(&x, bytes + i + sizeof(Block), sizeof(Block));
    std::memcpy(&y, bytes + i + 2 * sizeof(Block), sizeof(Block));
    std::memcpy(&z, bytes + i + 3 * sizeof(Block), sizeof(Block));
    a |= w;
    b |= x;
    c |= y;
    d |= z;
  }
  a |= b | c | d;
  std::uint64_t folded = a[0] | a[1] | a[2] | a[3];
  for (; i < size; ++i) folded |= static_cast<unsigned char>(bytes[i]);
  return folded;
}

// What no conversion can beat: `input_bytes` read once and `output_bytes`
// written once into `output`, kept from the compiler by the clobbers.
void Floor(const char* input, std::size_t input_bytes, char* output, std::size_t output_bytes) {
  benchmark::DoNotOptimize(FoldBytes(input, input_bytes));
  std::memset(output, 0x30, output_bytes);
  benchmark::DoNotOptimize(output);
  benchmark::ClobberMemory();
}

// The time of `convert` over that of `floor`, the two taking turns batch by
// batch so that a busy spell of a shared machine falls on both, best batch
// of each. The batches together take about a quarter of the `iterations`
// the benchmark's own loop ran.
template <class Convert, class FloorStep>
double TimesFloor(std::int64_t iterations, const Convert& convert, const FloorStep& floor) {
  using Clock = std::chrono::steady_clock;
  constexpr int kRounds = 9;
  const std::int64_t batch = std::max<std::int64_t>(1, iterations / (4 * kRounds));
  const auto time_batch = [batch](const auto& step) {
    const Clock::time_point start = Clock::now();
    for (std::int64_t i = 0; i < batch; ++i) step();
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  double best_convert = 1e300, best_floor = 1e300;
  for (int round = 0; round < kRounds; ++round) {
    best_convert = std::min(best_convert, time_batch(convert));
    best_floor = std::min(best_floor, time_batch(floor));
  }
  return best_convert / best_floor;
}

using OnePassConversion = hanhex::PreparedConversion (*)(hanhex::UnitRuns, const hanhex::CodePage&,
                                                         const hanhex::Kernels&);

// `convert` of `input` into `sink` with `kernels`, checked once against
// `expected` and then timed, with its time over the floor's; or, with no
// kernels, the floor itself: `input` read once and the sink's storage
// written once.
template <class Sink, class Result>
void MeasureOnePass(benchmark::State& state, OnePassConversion convert, hanhex::UnitRun input, Sink& sink,
                    const Result& expected, std::size_t characters, Encoding encoding, const hanhex::Kernels* kernels) {
  const hanhex::UnitRuns runs(&input, 1);
  const char* const input_bytes =
      input.OneByte() ? input.Latin1().data() : reinterpret_cast<const char*>(input.Wide().data());
  const std::size_t input_size = input.OneByte() ? input.size() : 2 * input.size();
  const auto floor = [&] { Floor(input_bytes, input_size, sink.Storage(), sink.StorageBytes()); };
  if (kernels == nullptr) {
    for (auto _ : state) floor();
    Report(state, input_size, characters);
    return;
  }
  const hanhex::CodePage& page = PageOf(encoding);
  const auto conversion = [&] {
    sink.Take(convert(runs, page, *kernels));
    benchmark::DoNotOptimize(sink.Storage());
    benchmark::ClobberMemory();
  };
  try {
    sink.Take(convert(runs, page, *kernels));
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  if (sink.Written() != expected) {
    state.SkipWithError("the conversion disagrees with the iconv reference");
    return;
  }
  for (auto _ : state) conversion();
  Report(state, input_size, characters);
  state.counters["times_floor"] = TimesFloor(state.iterations(), conversion, floor);
}

// Text held at two bytes a unit to notation at one byte a digit.
void UnitsToNotationBench(benchmark::State& state, Encoding encoding, const hanhex::Kernels* kernels) {
  const UnitSample& sample = UnitSampleOf(encoding, static_cast<std::size_t>(state.range(0)));
  ReusedNotationSink sink(sample.notation.size());
  MeasureOnePass(state, static_cast<OnePassConversion>(hanhex::PrepareUnitsToNotation),
                 std::u16string_view(sample.units), sink, std::string_view(sample.notation), sample.characters,
                 encoding, kernels);
}

// Notation held at one byte a digit (a Latin-1 run) to text at two bytes a
// unit.
void NotationToUnitsBench(benchmark::State& state, Encoding encoding, const hanhex::Kernels* kernels) {
  const UnitSample& sample = UnitSampleOf(encoding, static_cast<std::size_t>(state.range(0)));
  ReusedTextSink sink(sample.units.size());
  MeasureOnePass(state, static_cast<OnePassConversion>(hanhex::PrepareNotationToUnits),
                 std::string_view(sample.notation), sink, std::u16string_view(sample.units), sample.characters,
                 encoding, kernels);
}

std::size_t CountUnits(const hanhex::Kernels& k, const UnitSample& s, const hanhex::RoundTripTable*, char*,
                       bool stops) {
  return k.units_before_stop(s.units.data(), s.units.size(), stops);
}
std::size_t WriteDigits(const hanhex::Kernels& k, const UnitSample& s, const hanhex::RoundTripTable* trip, char* out,
                        bool) {
  return k.units_to_digits(s.units.data(), s.units.size(), trip, out);
}
std::size_t CheckGroups(const hanhex::Kernels& k, const UnitSample& s, const hanhex::RoundTripTable*, char*,
                        bool stops) {
  bool beyond_latin1 = false;
  return k.plain_digit_groups(s.notation.data(), s.notation.size() / 4, stops, beyond_latin1);
}
std::size_t WriteUnits(const hanhex::Kernels& k, const UnitSample& s, const hanhex::RoundTripTable* trip, char* out,
                       bool) {
  return k.digits_to_units(s.notation.data(), s.notation.size() / 4, trip, reinterpret_cast<char16_t*>(out));
}

// One loop of the kernel table, run on a whole sample: it reads the units
// (two bytes each) or their notation (a byte a digit), writes
// `written_per_unit` bytes for each unit of text, and returns the units or
// groups it took, which must be all of them.
struct KernelLoop {
  const char* name;
  bool reads_notation;
  std::size_t written_per_unit;
  std::size_t (*run)(const hanhex::Kernels&, const UnitSample&, const hanhex::RoundTripTable*, char* out, bool stops);
};

constexpr KernelLoop kKernelLoops[] = {
    {"units_before_stop", false, 0, CountUnits},
    {"units_to_digits", false, 4, WriteDigits},
    {"plain_digit_groups", true, 0, CheckGroups},
    {"digits_to_units", true, 2, WriteUnits},
};

// KernelLoop/<loop>/<row>/<enc>/<bytes of text in the page>, the floor as
// the row "floor" first. The samples hold no zero unit and, in the synthetic
// corpus, surrogate pairs, which a double-byte page's loops stop at: those
// are timed on the sample's units up to the first pair.
void KernelLoopBench(benchmark::State& state, const KernelLoop& loop, Encoding encoding,
                     const hanhex::Kernels* kernels) {
  const UnitSample& sample = UnitSampleOf(encoding, static_cast<std::size_t>(state.range(0)));
  const hanhex::DoubleByteTables* tables = hanhex::ImplementationOf(PageOf(encoding)).DoubleByte();
  const hanhex::RoundTripTable round_trip =
      tables == nullptr ? hanhex::RoundTripTable{}
                        : hanhex::RoundTripTable{tables->round_trip.data(), tables->kept.data(), tables->longest};
  const hanhex::RoundTripTable* const trip = tables == nullptr ? nullptr : &round_trip;
  static std::map<std::pair<Encoding, std::size_t>, UnitSample> before_pairs;
  auto [it, made] = before_pairs.try_emplace({encoding, sample.units.size()});
  if (made) {
    const auto pair = std::find_if(sample.units.begin(), sample.units.end(),
                                   [trip](char16_t u) { return trip != nullptr && u >= 0xD800 && u < 0xE000; });
    it->second.units.assign(sample.units.begin(), pair);
    it->second.notation = sample.notation.substr(0, 4 * it->second.units.size());
    it->second.characters = it->second.units.size();
  }
  const UnitSample& s = it->second;
  const char* const input = loop.reads_notation ? s.notation.data() : reinterpret_cast<const char*>(s.units.data());
  const std::size_t input_bytes = loop.reads_notation ? s.notation.size() : 2 * s.units.size();
  const std::size_t written = loop.written_per_unit * s.units.size();
  std::vector<char> out(written + 64, '\0');
  const auto floor = [&] { Floor(input, input_bytes, out.data(), written); };
  if (kernels == nullptr) {
    for (auto _ : state) floor();
    Report(state, input_bytes, s.characters);
    return;
  }
  const bool stops = trip != nullptr;
  const auto run = [&] {
    benchmark::DoNotOptimize(loop.run(*kernels, s, trip, out.data(), stops));
    benchmark::ClobberMemory();
  };
  // A group of notation for each unit: the same count either way.
  if (loop.run(*kernels, s, trip, out.data(), stops) != s.units.size()) {
    state.SkipWithError("the loop stopped before the end of a text it should take whole");
    return;
  }
  for (auto _ : state) run();
  Report(state, input_bytes, s.characters);
  state.counters["times_floor"] = TimesFloor(state.iterations(), run, floor);
}

void RegisterKernelLoops() {
  std::vector<const hanhex::Kernels*> rows = {nullptr};
  for (const hanhex::Kernels* kernels : hanhex::RunnableKernels()) rows.push_back(kernels);
  for (const KernelLoop& loop : kKernelLoops) {
    for (const Encoding encoding : {Encoding::kUtf8, Encoding::kCp936}) {
      for (const std::size_t bytes : kOnePassSizes) {
        for (const hanhex::Kernels* kernels : rows) {
          const std::string row = kernels == nullptr ? "floor" : std::string(hanhex::NameOf(*kernels));
          const std::string name =
              std::string("KernelLoop/") + loop.name + "/" + row + "/" + hanhex::bench::ShortName(encoding);
          benchmark::RegisterBenchmark(name.c_str(), KernelLoopBench, loop, encoding, kernels)
              ->Arg(static_cast<std::int64_t>(bytes));
        }
      }
    }
  }
}

// The loops of the round trip on the kinds of text named on the command line
// (--text NAME=FILE, a UTF-8 file each, repeatable; bench/corpora.py writes
// them), in each page a locale gives: TextLoop/<loop>/<row>/<page>/<kind>/
// <bytes of units>. The text is first put through the page, as a box holds
// what the page has after a paste, and repeated to the size; each row's
// result is checked against the baseline's before it is timed.
struct NamedText {
  std::string name;
  std::u16string units;
};

std::vector<NamedText>& NamedTexts() {
  static std::vector<NamedText> texts;
  return texts;
}

// UTF-8, as Python writes it, to UTF-16 without the core.
std::u16string Utf16Of(std::string_view utf8) {
  std::u16string units;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? b : b & (0x7F >> length);
    for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) c = c << 6 | (utf8[i + k] & 0x3F);
    i += length;
    if (c < 0x10000) {
      units += static_cast<char16_t>(c);
    } else {
      units += static_cast<char16_t>(0xD7C0 + (c >> 10));
      units += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    }
  }
  return units;
}

constexpr const char* kTextPages[] = {"UTF-8", "GBK", "GB18030", "BIG5", "BIG5-HKSCS", "ISO-8859-1"};
constexpr std::size_t kTextSizes[] = {1 << 10, 16 << 10, 256 << 10, 1 << 20};

struct TextSample {
  std::u16string units;  // no zero unit, no surrogate
  std::string notation;  // of the units as they are, one byte a digit
};

const TextSample& TextSampleOf(const NamedText& text, const hanhex::CodePage& page, std::size_t bytes) {
  static std::map<std::tuple<std::string, std::string, std::size_t>, TextSample> samples;
  auto [it, made] = samples.try_emplace({text.name, page.Name(), bytes});
  if (made) {
    std::u16string kept = page.ToUtf16(page.FromUtf16(text.units));
    std::erase_if(kept, [](char16_t u) { return u == 0 || (u >= 0xD800 && u < 0xE000); });
    if (kept.empty()) throw std::runtime_error("a text with nothing the page keeps");
    TextSample& sample = it->second;
    while (sample.units.size() < bytes / 2) sample.units.append(kept, 0, bytes / 2 - sample.units.size());
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (const char16_t u : sample.units) {
      for (int shift = 12; shift >= 0; shift -= 4) sample.notation += kDigits[u >> shift & 0xF];
    }
  }
  return it->second;
}

// A loop of the round trip on a sample, with what it writes, which the
// baseline's must equal; how many bytes it writes a unit.
struct TextLoop {
  const char* name;
  bool reads_notation;
  std::size_t written_per_unit;
  std::size_t (*run)(const hanhex::Kernels&, const TextSample&, const hanhex::RoundTripTable*, char* out);
};

constexpr TextLoop kTextLoops[] = {
    {"units_to_digits", false, 4,
     [](const hanhex::Kernels& k, const TextSample& s, const hanhex::RoundTripTable* trip, char* out) {
       return k.units_to_digits(s.units.data(), s.units.size(), trip, out);
     }},
    // Notation to units as a click runs it: checked, then written.
    {"check_and_digits_to_units", true, 2,
     [](const hanhex::Kernels& k, const TextSample& s, const hanhex::RoundTripTable* trip, char* out) {
       bool beyond_latin1 = false;
       const std::size_t groups = s.notation.size() / 4;
       if (k.plain_digit_groups(s.notation.data(), groups, trip != nullptr, beyond_latin1) != groups)
         return std::size_t{0};
       return k.digits_to_units(s.notation.data(), groups, trip, reinterpret_cast<char16_t*>(out));
     }},
};

void TextLoopBench(benchmark::State& state, const TextLoop& loop, const NamedText& text, const char* page_name,
                   const hanhex::Kernels* kernels) {
  const hanhex::CodePage page(page_name);
  const TextSample& s = TextSampleOf(text, page, static_cast<std::size_t>(state.range(0)));
  const hanhex::PageRoundTrip* const round_trip = hanhex::ImplementationOf(page).RoundTrip();
  if (round_trip == nullptr) {
    state.SkipWithError("the page has no round trip on units");
    return;
  }
  const hanhex::RoundTripTable* const trip = round_trip->Table();
  const char* const input = loop.reads_notation ? s.notation.data() : reinterpret_cast<const char*>(s.units.data());
  const std::size_t input_bytes = loop.reads_notation ? s.notation.size() : 2 * s.units.size();
  const std::size_t written = loop.written_per_unit * s.units.size();
  std::vector<char> out(written + 64, '\0');
  if (kernels == nullptr) {
    for (auto _ : state) Floor(input, input_bytes, out.data(), written);
    Report(state, input_bytes, s.units.size());
    return;
  }
  std::vector<char> expected(written + 64, '\0');
  if (loop.run(*kernels, s, trip, out.data()) != s.units.size() ||
      loop.run(*hanhex::RunnableKernels().front(), s, trip, expected.data()) != s.units.size() ||
      !std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(written), expected.begin())) {
    state.SkipWithError("the loop disagrees with the baseline's");
    return;
  }
  const auto run = [&] {
    benchmark::DoNotOptimize(loop.run(*kernels, s, trip, out.data()));
    benchmark::ClobberMemory();
  };
  for (auto _ : state) run();
  Report(state, input_bytes, s.units.size());
  state.counters["times_floor"] =
      TimesFloor(state.iterations(), run, [&] { Floor(input, input_bytes, out.data(), written); });
}

void RegisterTextLoops() {
  std::vector<const hanhex::Kernels*> rows = {nullptr};
  for (const hanhex::Kernels* kernels : hanhex::RunnableKernels()) rows.push_back(kernels);
  for (const TextLoop& loop : kTextLoops) {
    for (const NamedText& text : NamedTexts()) {
      for (const char* page : kTextPages) {
        for (const std::size_t bytes : kTextSizes) {
          for (const hanhex::Kernels* kernels : rows) {
            const std::string row = kernels == nullptr ? "floor" : std::string(hanhex::NameOf(*kernels));
            const std::string name = std::string("TextLoop/") + loop.name + "/" + row + "/" + page + "/" + text.name;
            benchmark::RegisterBenchmark(name.c_str(), TextLoopBench, loop, text, page, kernels)
                ->Arg(static_cast<std::int64_t>(bytes));
          }
        }
      }
    }
  }
}

// Takes the --text options out of argv, before the benchmark library reads
// it.
void TakeTexts(int& argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg != "--text" || i + 1 == argc) {
      argv[kept++] = argv[i];
      continue;
    }
    const std::string_view named = argv[++i];
    const std::size_t equals = named.find('=');
    if (equals == std::string_view::npos) throw std::runtime_error("--text NAME=FILE");
    std::FILE* file = std::fopen(std::string(named.substr(equals + 1)).c_str(), "rb");
    if (file == nullptr) throw std::runtime_error("cannot read " + std::string(named.substr(equals + 1)));
    std::string utf8;
    char buffer[1 << 16];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) utf8.append(buffer, n);
    std::fclose(file);
    NamedTexts().push_back({std::string(named.substr(0, equals)), Utf16Of(utf8)});
  }
  argc = kept;
  argv[argc] = nullptr;
}

// UnitsToNotation/<row>/<enc>/<bytes of text in the page>: at each size the
// floor first, as the row "floor", then every row the processor runs, so
// that a size's figures print together.
void RegisterOnePass() {
  std::vector<const hanhex::Kernels*> rows = {nullptr};
  for (const hanhex::Kernels* kernels : hanhex::RunnableKernels()) rows.push_back(kernels);
  using Function = void (*)(benchmark::State&, Encoding, const hanhex::Kernels*);
  const std::pair<const char*, Function> directions[] = {{"UnitsToNotation", UnitsToNotationBench},
                                                         {"NotationToUnits", NotationToUnitsBench}};
  for (const auto& [direction, function] : directions) {
    for (const Encoding encoding : {Encoding::kUtf8, Encoding::kCp936}) {
      for (const std::size_t bytes : kOnePassSizes) {
        for (const hanhex::Kernels* kernels : rows) {
          const std::string row = kernels == nullptr ? "floor" : std::string(hanhex::NameOf(*kernels));
          const std::string name = std::string(direction) + "/" + row + "/" + hanhex::bench::ShortName(encoding);
          benchmark::RegisterBenchmark(name.c_str(), function, encoding, kernels)
              ->Arg(static_cast<std::int64_t>(bytes));
        }
      }
    }
  }
}

void RegisterAll() {
  for (const Encoding encoding : {Encoding::kUtf8, Encoding::kCp936}) {
    const std::string name = hanhex::bench::ShortName(encoding);
    auto* to = benchmark::RegisterBenchmark(("ChineseToUnicode/" + name).c_str(), TextToNotation, encoding);
    auto* from = benchmark::RegisterBenchmark(("UnicodeToChinese/" + name).c_str(), NotationToText, encoding);
    for (const std::size_t bytes : kSizes) {
      to->Arg(static_cast<std::int64_t>(bytes));
      from->Arg(static_cast<std::int64_t>(bytes));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Chosen before any timing: a HANHEX_KERNELS this processor cannot have
  // stops the run with the program's message, not inside a benchmark.
  try {
    hanhex::ChosenKernels();
  } catch (const hanhex::KernelsRefused& refused) {
    std::fprintf(stderr, "%s\n", refused.what());
    return 2;
  }
  RegisterAll();
  RegisterOnePass();
  RegisterKernelLoops();
  try {
    TakeTexts(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
  RegisterTextLoops();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
