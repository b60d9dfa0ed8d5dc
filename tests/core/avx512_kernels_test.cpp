// The AVX-512 kernels against the baseline code they stand in for, called
// directly, on inputs built to reach their block edges: every offset of a
// fault, characters cut by a block's end, texts that end anywhere in a
// block, and bytes around the input that must not be read as part of it.
#include <gtest/gtest.h>
#include <hanhex_testing/code_pages.h>
#include <hanhex_testing/unicode.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "avx512_kernels.h"
#include "code_page_impl.h"
#include "notation_groups.h"

namespace {

namespace avx512 = hanhex::avx512;
using Impl = hanhex::CodePage::Impl;
using hanhex::testing::AppendUtf8;
using hanhex::testing::AppendUnits;

// BMI2 and POPCNT are asked for along with the three AVX-512 sets because the tests call the
// kernels directly: on a processor that lacks one of them, an instruction from that set would end
// the whole test program.
bool ProcessorHasThem() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}

class Avx512Kernels : public ::testing::Test {
 protected:
  // A skip raised in SetUp keeps the test's body from running, so no kernel is entered on an unfit
  // processor.
  void SetUp() override {
    if (!ProcessorHasThem()) GTEST_SKIP() << "this processor lacks AVX-512BW/VL";
  }
};

// A text inside bytes that would change its meaning if they were read as
// part of it: an unfinished four-byte character before it and continuation
// bytes after it.
class Guarded {
 public:
  // The 80 bytes after the text are more than one 64-byte vector, so a whole-vector load that
  // starts anywhere in the text, or right at its end, stays inside the storage.
  explicit Guarded(std::string_view text, char after = '\x80')
      : storage_("\xF0\x90\x80" + std::string(text) + std::string(80, after)) {}
  // 83 is the 3 bytes before the text plus the 80 after it: a text of 5 bytes is stored as 88 and
  // seen as the 5 from offset 3 on. The view points into `storage_`, so the Guarded must outlive
  // it.
  std::string_view View() const { return std::string_view(storage_).substr(3, storage_.size() - 83); }

 private:
  std::string storage_;
};

// An ill-formed result is built with empty units, so two of them compare equal however far each
// decoder got before it met the fault.
struct Decoded {
  bool well_formed;
  std::u16string units;  // when well-formed
  bool operator==(const Decoded&) const = default;
};

// GoogleTest finds this by its name and argument type, and a failed comparison then shows the
// units as notation.
void PrintTo(const Decoded& d, std::ostream* os) {
  *os << (d.well_formed ? "well-formed: " : "ill-formed") << (d.well_formed ? hanhex::testing::Notation(d.units) : "");
}

// As the conversion drives it: a chunk at a time into `room` units.
Decoded KernelDecode(std::string_view text, std::size_t room) {
  // The view is this function's own copy and shrinks as the decoder takes text from it; a return
  // of 0 is the normal end. Units from earlier chunks are dropped when a later chunk turns out
  // ill-formed.
  Decoded result{true, {}};
  std::vector<char16_t> chunk(room);
  // The bound turns a decoder that keeps returning units without finishing into a failed test
  // instead of a hang.
  for (int guard = 0; guard < 1'000'000; ++guard) {
    const std::size_t n = avx512::DecodeWellFormedUtf8(text, chunk.data(), room);
    if (n == Impl::kIllFormed) return {false, {}};
    if (n == 0) return result;
    result.units.append(chunk.data(), n);
  }
  ADD_FAILURE() << "the decoder does not come to an end";
  return result;
}

Decoded BaselineDecode(std::string_view text) {
  // The writer stores through a bare pointer, so the string gets its full length before decoding
  // starts. Afterwards it is cut to where the writer stopped, so the length compared is that of
  // the units really written.
  std::u16string units(Impl::Utf8UnitsIfWellFormed(text), u'\0');
  hanhex::UnitWriter writer{units.data()};
  if (!Impl::DecodeUtf8<true>(text, writer)) return {false, {}};
  units.resize(static_cast<std::size_t>(writer.next - units.data()));
  return {true, units};
}

// The kernels get the guarded view and the baseline the bare text, so a kernel that takes a
// neighbouring byte for text gives a different answer.
void ExpectSameDecoding(std::string_view text) {
  const Guarded guarded(text);
  const std::string_view view = guarded.View();
  const Decoded expected = BaselineDecode(text);
  SCOPED_TRACE(::testing::Message() << "text of " << text.size() << " bytes");
  // A small room makes the decoder stop and resume within one text: 150 ASCII bytes take at least
  // two calls at 80 units but fit in one at 1024.
  EXPECT_EQ(KernelDecode(view, 80), expected);
  EXPECT_EQ(KernelDecode(view, 1024), expected);
  // The count is compared for ill-formed texts as well, so both functions must report those in the
  // same way.
  EXPECT_EQ(avx512::Utf8UnitsIfWellFormed(view), Impl::Utf8UnitsIfWellFormed(text));
}

// Random well-formed UTF-8 of a mix of character kinds, weighted.
struct Mix {
  const char* name;
  // These are relative weights, not percentages: in {1, 0, 1, 0, 6} a character has four bytes 6
  // times in 8.
  int ascii, two, cjk, other_three, four;
};

// Tests pick some of these by index, [3] for every length and [2] to [4] for multi-byte text, so a
// new mix belongs at the end.
constexpr Mix kMixes[] = {
    {"ascii", 1, 0, 0, 0, 0},        {"cjk", 0, 0, 1, 0, 0},          {"chinese prose", 12, 0, 85, 2, 1},
    {"every length", 1, 1, 1, 1, 1}, {"mostly four bytes", 1, 0, 1, 0, 6}, {"two bytes", 1, 4, 0, 0, 0},
};

// The length is in characters, so the byte length varies from one to four times that with the mix.
std::string RandomUtf8(std::mt19937& random, const Mix& mix, std::size_t characters) {
  std::discrete_distribution<int> kind({double(mix.ascii), double(mix.two), double(mix.cjk), double(mix.other_three),
                                        double(mix.four)});
  const auto in = [&random](char32_t low, char32_t high) {
    return std::uniform_int_distribution<char32_t>(low, high)(random);
  };
  std::string text;
  for (std::size_t i = 0; i < characters; ++i) {
    char32_t c = 0;
    switch (kind(random)) {
      case 0: c = in(1, 0x7F); break;
      case 1: c = in(0x80, 0x7FF); break;
      case 2: c = in(0x4E00, 0x9FFF); break;
      // The draw of 0 or 1 picks a side of the surrogates, D800 to DFFF, which have no well-formed
      // UTF-8 of their own; a single range across them would make some texts ill-formed.
      case 3: c = in(0, 1) ? in(0x800, 0xD7FF) : in(0xE000, 0xFFFF); break;
      default: c = in(0x10000, 0x10FFFF); break;
    }
    AppendUtf8(text, c);
  }
  return text;
}

TEST_F(Avx512Kernels, DecodesWellFormedTextOfEveryMixAndLength) {
  // Each test seeds its own generator with a fixed number, so a failure comes back on the next run
  // and does not depend on which other tests ran.
  std::mt19937 random(11);
  for (const Mix& mix : kMixes) {
    SCOPED_TRACE(mix.name);
    for (std::size_t characters = 0; characters < 150; ++characters) {
      ExpectSameDecoding(RandomUtf8(random, mix, characters));
    }
    // Long enough that even the 1024-unit room needs several calls: 5000 characters give at least
    // 5000 units, hence five chunks or more.
    ExpectSameDecoding(RandomUtf8(random, mix, 5000));
  }
}

TEST_F(Avx512Kernels, CutTextsStartingAndEndingAnywhere) {
  // Every start and every end of a text: characters cut at either end.
  std::mt19937 random(12);
  const std::string text = RandomUtf8(random, kMixes[3], 60);
  for (std::size_t from = 0; from < text.size(); ++from) {
    // The step grows with the length, so from each start the lengths run 0, 1, 2, 3, 4, 6, 8, 11,
    // 14 and on: the short ones are all tried, and the long ones thin out to keep the number of
    // cases down.
    for (std::size_t to = from; to <= text.size(); to += 1 + (to - from) / 4) {
      ExpectSameDecoding(std::string_view(text).substr(from, to - from));
    }
  }
}

TEST_F(Avx512Kernels, OneWrongByteAtEveryPosition) {
  // Bytes at the edges of what each position allows, put in place of one
  // byte of well-formed text in turn.
  constexpr unsigned char kBytes[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1,
                                      0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xF8, 0xFF};
  std::mt19937 random(13);
  for (const Mix& mix : {kMixes[2], kMixes[3], kMixes[4]}) {
    const std::string text = RandomUtf8(random, mix, 60);
    for (std::size_t at = 0; at < text.size(); ++at) {
      for (const unsigned char b : kBytes) {
        std::string wrong = text;
        wrong[at] = static_cast<char>(b);
        // The new byte may equal the old one or leave the text well-formed, as 0x41 does in place
        // of an ASCII character. No verdict is assumed here; the baseline gives it.
        ExpectSameDecoding(wrong);
      }
    }
  }
}

TEST_F(Avx512Kernels, SequencesAtTheirBoundsAtEveryOffset) {
  // The first and last of each range of well-formed forms, and the forms
  // just outside, with text before them putting them at every place in a
  // block and across its end.
  const char* const kSequences[] = {
      "\xC2\x80",         "\xDF\xBF",         "\xC1\xBF",         "\xC0\x80",         "\xE0\xA0\x80",
      "\xE0\x9F\xBF",     "\xED\x9F\xBF",     "\xED\xA0\x80",     "\xED\xBF\xBF",     "\xEE\x80\x80",
      "\xEF\xBF\xBF",     "\xF0\x90\x80\x80", "\xF0\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", "\xF4\x90\x80\x80",
      "\xF5\x80\x80\x80", "\xF8\x88\x80\x80", "\xE4\xB8",         "\xF0\x9F\x98",     "\x80",
      "\xE4\xB8\xAD\x80", "\xC2"};
  for (const char* fill : {"a", "\xE4\xB8\xAD", "\xC3\xA9"}) {
    for (const char* sequence : kSequences) {
      // 140 places go past two 64-byte blocks, so each sequence meets the first and the second
      // block edge at each of its bytes.
      for (std::size_t before = 0; before < 140; ++before) {
        std::string text;
        while (text.size() < before) text += fill;
        text += sequence;
        // With text following, the sequence is decoded in mid-text; the shortened copy below has
        // the text stop at or near it.
        for (int k = 0; k < 30; ++k) text += fill;
        ExpectSameDecoding(text);
        // With the one-byte fill this ends right after the sequence. A longer fill can overshoot
        // `before`: at 64 the three-byte fill reaches 66, so a four-byte sequence is cut to its
        // first two bytes. `strlen` measures them all, as none holds a zero byte.
        ExpectSameDecoding(text.substr(0, before + std::strlen(sequence)));
      }
    }
  }
}

TEST_F(Avx512Kernels, RandomBytes) {
  std::mt19937 random(14);
  std::uniform_int_distribution<int> byte(0, 255), length(0, 200);
  for (int round = 0; round < 20000; ++round) {
    std::string text(static_cast<std::size_t>(length(random)), '\0');
    // In odd rounds the top bit is set on every byte, which leaves no ASCII and packs lead and
    // continuation bytes together.
    for (char& c : text) c = static_cast<char>(byte(random) | (round % 2 ? 0x80 : 0));
    ExpectSameDecoding(text);
  }
}

TEST_F(Avx512Kernels, WritesTheNotationOfEveryUnitAndNothingAfterIt) {
  std::u16string all;
  // Each unit stands at the index equal to its value, lone surrogates and zero included.
  for (unsigned u = 0; u < 0x10000; ++u) all += static_cast<char16_t>(u);
  for (std::size_t from : {std::size_t{0}, std::size_t{1}, std::size_t{31}}) {
    for (std::size_t n = 0; n < 100; ++n) {
      // Stepping by 97 gives each length other units, and `from` shifts the start of the source.
      // The furthest read, 0x4E00 + 97 * 99 + 31 + 99, ends well inside the 0x10000 units.
      const std::u16string_view units = std::u16string_view(all).substr(0x4E00 + 97 * n + from, n);
      // '#' is no hexadecimal digit, so a group written too far cannot pass for untouched filler.
      std::string out(4 * n + 64, '#');
      const char* const end = avx512::WriteGroups(out.data(), units.data(), n);
      ASSERT_EQ(end, out.data() + 4 * n);
      EXPECT_EQ(out.substr(0, 4 * n), hanhex::testing::Notation(units));
      EXPECT_EQ(out.substr(4 * n), std::string(64, '#')) << n << " units wrote past their end";
    }
  }
  // There is no room to spare here: four characters for each unit and nothing behind them.
  std::string out(4 * all.size(), '\0');
  avx512::WriteGroups(out.data(), all.data(), all.size());
  EXPECT_EQ(out, hanhex::testing::Notation(all));
}

// Notation of random units of every kind the readers tell apart.
std::u16string RandomUnits(std::mt19937& random, std::size_t n, bool with_zero) {
  // The weights follow the order of the cases below. Zero has 1 part in 74 when wanted; otherwise
  // its weight is 0, and no other case can yield it, as their ranges start at 1 or higher.
  std::discrete_distribution<int> kind({10, 5, 40, 10, 4, 4, with_zero ? 1.0 : 0.0});
  const auto in = [&random](unsigned low, unsigned high) {
    return static_cast<char16_t>(std::uniform_int_distribution<unsigned>(low, high)(random));
  };
  std::u16string units;
  while (units.size() < n) {
    switch (kind(random)) {
      case 0: units += in(1, 0x7F); break;
      case 1: units += in(0x80, 0x7FF); break;
      case 2: units += in(0x4E00, 0x9FFF); break;
      case 3: units += in(0x800, 0xFFFF); break;
      case 4: units += in(0xD800, 0xDBFF); break;
      case 5: units += in(0xDC00, 0xDFFF); break;
      default: units += u'\0'; break;
    }
  }
  units.resize(n);
  return units;
}

// Lower-case digits are digits too.
std::string MixedCaseNotation(std::mt19937& random, std::u16string_view units) {
  std::string notation = hanhex::testing::Notation(units);
  for (char& c : notation) {
    // Letters sort after the decimal digits, so the comparison passes A to F only, and about half
    // of those are lowered. This relies on `Notation` giving upper-case letters.
    if (c >= 'A' && random() % 2) c = static_cast<char>(c + 'a' - 'A');
  }
  return notation;
}

// What a reader of blocks of 16 groups must give: the blocks before the one
// holding the first bad or zero group, and their lengths.
struct Read {
  std::size_t groups;
  std::vector<unsigned> units;
};

Read ExpectedRead(std::string_view notation) {
  const std::size_t groups = notation.size() / 4;
  std::size_t good = 0;
  std::vector<unsigned> units;
  for (; good < groups; ++good) {
    const unsigned u = hanhex::Group(notation.data() + 4 * good);
    if (hanhex::IsBad(u) || u == 0) break;
    units.push_back(u);
  }
  // Rounds down to whole blocks: with the first bad group at 37, 32 groups count as read. The same
  // holds without a bad group, so 40 good groups also give 32.
  const std::size_t read = good / 16 * 16;
  units.resize(read);
  return {read, units};
}

// A surrogate comes to 1 + 1 + 1 - 1 = 2, so that a pair adds up to the 4 bytes of its character;
// 0x41 gives 1 and 0x4E2D gives 3.
std::size_t Utf8Length(unsigned u) { return 1 + (u >= 0x80) + (u >= 0x800) - hanhex::IsSurrogate(u); }

void ExpectReadAsExpected(std::string_view notation) {
  SCOPED_TRACE(std::string(notation));
  const Read expected = ExpectedRead(notation);
  // The notation ends where the 64 bytes after it would make more groups.
  const std::string guarded = std::string(notation) + std::string(64, '1');
  // Starting from 5 instead of 0 shows whether the kernel adds to the caller's total or overwrites
  // it.
  std::size_t bytes = 5;
  EXPECT_EQ(avx512::ReadUtf8Lengths(guarded.data(), notation.size() / 4, bytes), expected.groups);
  std::size_t expected_bytes = 5;
  for (const unsigned u : expected.units) expected_bytes += Utf8Length(u);
  EXPECT_EQ(bytes, expected_bytes);

  const Impl& cp936 = hanhex::testing::Cp936().Implementation();
  // Both start from the same tables and the same state; the kernel advances one a block at a time,
  // `Add` the other a unit at a time.
  hanhex::DoubleByteLength length{cp936.DoubleByteLengths()}, expected_length{cp936.DoubleByteLengths()};
  EXPECT_EQ(avx512::ReadDoubleByteLengths(guarded.data(), notation.size() / 4, length), expected.groups);
  for (const unsigned u : expected.units) expected_length.Add(u);
  EXPECT_EQ(length.bytes, expected_length.bytes);
  // The state carried from unit to unit has to agree too, or whatever is added after the blocks
  // would be measured wrongly.
  EXPECT_EQ(length.after_high, expected_length.after_high);
}

TEST_F(Avx512Kernels, ReadsNotationUpToTheBlockOfTheFirstBadDigitOrZeroGroup) {
  std::mt19937 random(15);
  for (std::size_t n = 0; n < 80; ++n) ExpectReadAsExpected(MixedCaseNotation(random, RandomUnits(random, n, true)));
  // The characters next to the digits' ranges, and a digit with its top bit set.
  const char kNotDigits[] = {'/', ':', '@', 'G', '`', 'g', ' ', '\0', static_cast<char>('0' | 0x80),
                             static_cast<char>('a' | 0x80)};
  // Four full blocks without a zero, so the only thing that can stop a reader is what the loops
  // below plant.
  const std::string notation = MixedCaseNotation(random, RandomUnits(random, 64, false));
  for (std::size_t at = 0; at < notation.size(); ++at) {
    for (const char c : kNotDigits) {
      std::string bad = notation;
      // A bad character at 130 falls in group 32, so exactly two blocks must be read; at 127, in
      // group 31, only one.
      bad[at] = c;
      ExpectReadAsExpected(bad);
    }
    // Only at the start of a group do four '0's make a zero group; elsewhere they would straddle
    // two groups.
    if (at % 4 == 0) {
      std::string zero = notation;
      zero.replace(at, 4, "0000");
      ExpectReadAsExpected(zero);
    }
  }
}

TEST_F(Avx512Kernels, WritesCheckedNotationAsTheBaselineEncodersDo) {
  // Surrogates alone, in pairs and a pair across every block edge.
  const Impl& utf8 = hanhex::testing::Utf8().Implementation();
  const Impl& cp936 = hanhex::testing::Cp936().Implementation();
  std::mt19937 random(16);
  std::vector<std::u16string> texts;
  for (std::size_t n = 0; n < 100; ++n) texts.push_back(RandomUnits(random, n, false));
  for (std::size_t at = 0; at < 40; ++at) {
    std::u16string units = RandomUnits(random, 40, false);
    // Other surrogates are replaced first, so the planted ones stand alone and cannot pair with a
    // random neighbour.
    for (char16_t& u : units) u = hanhex::IsSurrogate(u) ? u'中' : u;
    units[at] = 0xD83D;
    // At the last place there is no room for the second half, which leaves a high surrogate alone
    // at the text's end.
    if (at + 1 < units.size()) units[at + 1] = 0xDE00;
    texts.push_back(units);
    // This overwrites the high half, so two low surrogates now stand side by side with no pair
    // between them.
    units[at] = 0xDC00;
    texts.push_back(units);
  }
  std::u16string all_but_zero;
  // In rising order DBFF is followed by DC00, which makes one pair; every other surrogate here is
  // unpaired.
  for (unsigned u = 1; u < 0x10000; ++u) all_but_zero += static_cast<char16_t>(u);
  texts.push_back(all_but_zero);

  for (const std::u16string& units : texts) {
    const std::string notation = MixedCaseNotation(random, units);
    for (const Impl* page : {&utf8, &cp936}) {
      // The encoder runs twice, first to count and then to write, because the writer needs a
      // buffer that is already large enough.
      hanhex::ByteCounter counter;
      page->Encode(units, true, counter);
      std::string expected(counter.count, '\0');
      hanhex::ByteWriter writer{expected.data()};
      page->Encode(units, true, writer);
      // Exactly the room each kernel is promised.
      std::vector<char> out(expected.size() + (page == &utf8 ? 15 : 1));
      const char* const end = page == &utf8
                                  ? avx512::WriteUtf8(notation.data(), units.size(), out.data())
                                  : avx512::WriteDoubleByte(page->DoubleByteBytes(), notation.data(), units.size(),
                                                            out.data());
      // The string runs up to the returned pointer, so a wrong end fails as surely as a wrong
      // byte; spare room behind it is not compared.
      EXPECT_EQ(std::string(static_cast<const char*>(out.data()), end), expected) << page->Name() << ", " << units.size() << " units";
    }
  }
}

// The units are read from the object `ForEachUnit` returns, since the one handed in is a
// temporary.
struct Collect {
  std::u16string units;
  bool operator()(char16_t u) {
    units += u;
    return true;
  }
};

// The double-byte decoder, chunk by chunk as the conversion drives it.
Decoded KernelDecode(const Impl& page, std::string_view text, std::size_t room) {
  Decoded result{true, {}};
  std::vector<char16_t> chunk(room);
  for (int guard = 0; guard < 1'000'000; ++guard) {
    const std::size_t n = avx512::DecodeSomeDoubleByte(page, text, chunk.data(), room);
    if (n == Impl::kIllFormed) return {false, {}};
    if (n == 0) return result;
    result.units.append(chunk.data(), n);
  }
  ADD_FAILURE() << "the decoder does not come to an end";
  return result;
}

Decoded BaselineDecode(const Impl& page, std::string_view text, std::size_t room) {
  Decoded result{true, {}};
  std::vector<char16_t> chunk(room);
  // Same protocol as the kernel's loop, with the same room, but without a bound on the passes.
  while (true) {
    const std::size_t n = page.DecodeSomeDoubleByte(text, chunk.data(), room);
    if (n == Impl::kIllFormed) return {false, {}};
    if (n == 0) return result;
    result.units.append(chunk.data(), n);
  }
}

TEST_F(Avx512Kernels, DecodesDoubleByteTextAsTheTablesSay) {
  const Impl& cp936 = hanhex::testing::Cp936().Implementation();
  // Ends the test before any kernel is called if the page has no pair ranges.
  ASSERT_TRUE(cp936.DecodeTables().pair_ranges);
  std::mt19937 random(17);
  // Characters of CP936, and bytes that are none: a lone lead byte, a lead
  // byte before one that cannot follow it, 0x80 and 0xFF.
  const std::vector<std::string> pieces = {"a", "\n", "\xD6\xD0", "\xCE\xC4", "\x81\x40", "\xFE\xFE", "\xA1\xA1",
                                           "\x80", "\xFF", "\x81", "\x81\x7F", "\x81\xFF", "\xA2\xA0", std::string(1, '\0')};
  std::discrete_distribution<std::size_t> pick({20, 2, 30, 30, 5, 5, 5, 1, 1, 1, 1, 1, 1, 1});
  // The weights match `pieces` by position, so both lists must change together. The last seven
  // pieces have weight 0 here and about 7 parts in 104 together in `pick`.
  std::discrete_distribution<std::size_t> pick_good({20, 2, 30, 30, 5, 5, 5, 0, 0, 0, 0, 0, 0, 0});
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // Each piece count from 0 to 299 comes up ten times; even rounds draw from `pick_good`, odd
    // ones from `pick`.
    const std::size_t pieces_wanted = static_cast<std::size_t>(round % 300);
    const bool good = round % 2 == 0;
    for (std::size_t k = 0; k < pieces_wanted; ++k) text += pieces[good ? pick_good(random) : pick(random)];
    // Dropping the first byte can shift the pairing: D6 D0 CE C4 then reads as D0 CE followed by
    // C4 and whatever comes next.
    for (std::size_t from : {std::size_t{0}, std::size_t{1}}) {
      // `substr` throws when its start is past the end, as 1 would be for an empty text.
      const std::string_view view = std::string_view(text).substr(std::min(from, text.size()));
      SCOPED_TRACE(::testing::Message() << view.size() << " bytes");
      // 0x81 can be the second byte of a pair, so a lead byte cut off at the text's end would look
      // complete to a kernel that reads on.
      const Guarded guarded(view, '\x81');
      for (const std::size_t room : {std::size_t{64}, std::size_t{1024}}) {
        const Decoded decoded = KernelDecode(cp936, guarded.View(), room);
        EXPECT_EQ(decoded, BaselineDecode(cp936, view, room));
        if (decoded.well_formed) {
          // A second reference, which walks the text unit by unit without chunks, so that a
          // mistake shared by the two chunked decoders would still show.
          EXPECT_EQ(decoded.units, cp936.ForEachUnit(view, Collect{}).units);
        }
      }
    }
  }
}

}  // namespace
