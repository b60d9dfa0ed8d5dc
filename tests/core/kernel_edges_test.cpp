// Each implementation's inner loops called directly, against the scalar
// walks of the core's headers, on inputs built to reach their block edges:
// every offset of a fault, characters cut by a block's end, texts that end
// anywhere in a block, the exact room each is promised, and bytes around the
// input that must not be read as part of it.
#include <gtest/gtest.h>
#include <hanhex/kernels.h>
#include <hanhex_testing/code_pages.h>
#include <hanhex_testing/unicode.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "code_page_impl.h"
#include "code_unit_sinks.h"
#include "double_byte_tables.h"
#include "kernels/kernels.h"
#include "notation.h"
#include "utf8_codec.h"

namespace {

using hanhex::kIllFormed;
using hanhex::testing::AppendUtf8;

class KernelEdges : public ::testing::TestWithParam<const hanhex::Kernels*> {
 protected:
  static const hanhex::Kernels& K() { return *GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Kernels, KernelEdges, ::testing::ValuesIn(hanhex::RunnableKernels()),
                         [](const ::testing::TestParamInfo<const hanhex::Kernels*>& info) {
                           return std::string(hanhex::NameOf(*info.param));
                         });

const hanhex::DoubleByteTables& Cp936Tables() {
  return *hanhex::ImplementationOf(hanhex::testing::Cp936()).DoubleByte();
}

// A text inside bytes that would change its meaning if they were read as
// part of it: an unfinished four-byte character before it and continuation
// bytes after it.
class Guarded {
 public:
  explicit Guarded(std::string_view text, char after = '\x80')
      : storage_("\xF0\x90\x80" + std::string(text) + std::string(80, after)) {}
  std::string_view View() const { return std::string_view(storage_).substr(3, storage_.size() - 83); }

 private:
  std::string storage_;
};

struct Decoded {
  bool well_formed;
  std::u16string units;  // when well-formed
  bool operator==(const Decoded&) const = default;
};

void PrintTo(const Decoded& d, std::ostream* os) {
  *os << (d.well_formed ? "well-formed: " : "ill-formed") << (d.well_formed ? hanhex::testing::Notation(d.units) : "");
}

// As the conversion drives it: a chunk at a time into `room` units.
Decoded KernelDecode(const hanhex::Kernels& k, std::string_view text, std::size_t room) {
  Decoded result{true, {}};
  std::vector<char16_t> chunk(room);
  for (int guard = 0; guard < 1'000'000; ++guard) {
    const std::size_t n = k.decode_well_formed_utf8(text, chunk.data(), room);
    if (n == kIllFormed) return {false, {}};
    if (n == 0) return result;
    result.units.append(chunk.data(), n);
  }
  ADD_FAILURE() << "the decoder does not come to an end";
  return result;
}

Decoded ScalarDecode(std::string_view text) {
  std::u16string units(hanhex::Utf8UnitsIfWellFormed(text), u'\0');
  hanhex::UnitWriter writer{units.data()};
  if (!hanhex::DecodeUtf8<true>(text, writer)) return {false, {}};
  units.resize(static_cast<std::size_t>(writer.next - units.data()));
  return {true, units};
}

void ExpectSameDecoding(const hanhex::Kernels& k, std::string_view text) {
  const Guarded guarded(text);
  const std::string_view view = guarded.View();
  const Decoded expected = ScalarDecode(text);
  SCOPED_TRACE(::testing::Message() << "text of " << text.size() << " bytes");
  EXPECT_EQ(KernelDecode(k, view, 80), expected);
  EXPECT_EQ(KernelDecode(k, view, hanhex::kDecodeRoom), expected);
  const std::string_view before_zero = text.substr(0, std::min(text.find('\0'), text.size()));
  std::string_view counted = view;
  EXPECT_EQ(k.utf8_units_before_zero(counted), hanhex::Utf8UnitsIfWellFormed(before_zero));
  EXPECT_EQ(counted.size(), before_zero.size());
  EXPECT_EQ(counted.data(), view.data());
}

// Random well-formed UTF-8 of a mix of character kinds, weighted.
struct Mix {
  const char* name;
  int ascii, two, cjk, other_three, four;
};

constexpr Mix kMixes[] = {
    {"ascii", 1, 0, 0, 0, 0},
    {"cjk", 0, 0, 1, 0, 0},
    {"chinese prose", 12, 0, 85, 2, 1},
    {"every length", 1, 1, 1, 1, 1},
    {"mostly four bytes", 1, 0, 1, 0, 6},
    {"two bytes", 1, 4, 0, 0, 0},
};

std::string RandomUtf8(std::mt19937& random, const Mix& mix, std::size_t characters) {
  std::discrete_distribution<int> kind(
      {double(mix.ascii), double(mix.two), double(mix.cjk), double(mix.other_three), double(mix.four)});
  const auto in = [&random](char32_t low, char32_t high) {
    return std::uniform_int_distribution<char32_t>(low, high)(random);
  };
  std::string text;
  for (std::size_t i = 0; i < characters; ++i) {
    char32_t c = 0;
    switch (kind(random)) {
      case 0:
        c = in(1, 0x7F);
        break;
      case 1:
        c = in(0x80, 0x7FF);
        break;
      case 2:
        c = in(0x4E00, 0x9FFF);
        break;
      case 3:
        c = in(0, 1) ? in(0x800, 0xD7FF) : in(0xE000, 0xFFFF);
        break;
      default:
        c = in(0x10000, 0x10FFFF);
        break;
    }
    AppendUtf8(text, c);
  }
  return text;
}

TEST_P(KernelEdges, DecodesWellFormedTextOfEveryMixAndLength) {
  std::mt19937 random(11);
  for (const Mix& mix : kMixes) {
    SCOPED_TRACE(mix.name);
    for (std::size_t characters = 0; characters < 150; ++characters) {
      ExpectSameDecoding(K(), RandomUtf8(random, mix, characters));
    }
    ExpectSameDecoding(K(), RandomUtf8(random, mix, 5000));
  }
}

TEST_P(KernelEdges, CutTextsStartingAndEndingAnywhere) {
  // Every start and every end of a text: characters cut at either end.
  std::mt19937 random(12);
  const std::string text = RandomUtf8(random, kMixes[3], 60);
  for (std::size_t from = 0; from < text.size(); ++from) {
    for (std::size_t to = from; to <= text.size(); to += 1 + (to - from) / 4) {
      ExpectSameDecoding(K(), std::string_view(text).substr(from, to - from));
    }
  }
}

TEST_P(KernelEdges, OneWrongByteAtEveryPosition) {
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
        ExpectSameDecoding(K(), wrong);
      }
    }
  }
}

TEST_P(KernelEdges, SequencesAtTheirBoundsAtEveryOffset) {
  // The first and last of each range of well-formed forms, and the forms
  // just outside, with text before them putting them at every place in a
  // block and across its end.
  const char* const kSequences[] = {"\xC2\x80",         "\xDF\xBF",
                                    "\xC1\xBF",         "\xC0\x80",
                                    "\xE0\xA0\x80",     "\xE0\x9F\xBF",
                                    "\xED\x9F\xBF",     "\xED\xA0\x80",
                                    "\xED\xBF\xBF",     "\xEE\x80\x80",
                                    "\xEF\xBF\xBF",     "\xF0\x90\x80\x80",
                                    "\xF0\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF",
                                    "\xF4\x90\x80\x80", "\xF5\x80\x80\x80",
                                    "\xF8\x88\x80\x80", "\xE4\xB8",
                                    "\xF0\x9F\x98",     "\x80",
                                    "\xE4\xB8\xAD\x80", "\xC2"};
  for (const char* fill : {"a", "\xE4\xB8\xAD", "\xC3\xA9"}) {
    for (const char* sequence : kSequences) {
      for (std::size_t before = 0; before < 140; ++before) {
        std::string text;
        while (text.size() < before) text += fill;
        text += sequence;
        for (int k = 0; k < 30; ++k) text += fill;
        ExpectSameDecoding(K(), text);
        ExpectSameDecoding(K(), text.substr(0, before + std::strlen(sequence)));
      }
    }
  }
}

TEST_P(KernelEdges, RandomBytes) {
  std::mt19937 random(14);
  std::uniform_int_distribution<int> byte(0, 255), length(0, 200);
  for (int round = 0; round < 20000; ++round) {
    std::string text(static_cast<std::size_t>(length(random)), '\0');
    for (char& c : text) c = static_cast<char>(byte(random) | (round % 2 ? 0x80 : 0));
    ExpectSameDecoding(K(), text);
  }
}

// The loop on units with no round trip, as the text to notation of the
// decoded text runs it: every unit but zero and the surrogates written as it
// is, at every length and alignment, and nothing after it.
TEST_P(KernelEdges, WritesTheNotationOfEveryUnitAndNothingAfterIt) {
  std::u16string all;
  for (unsigned u = 1; u < 0x10000; ++u) {
    if (u < 0xD800 || u >= 0xE000) all += static_cast<char16_t>(u);
  }
  for (std::size_t from : {std::size_t{0}, std::size_t{1}, std::size_t{31}}) {
    for (std::size_t n = 0; n < 100; ++n) {
      const std::u16string_view units = std::u16string_view(all).substr(0x4E00 + 97 * n + from, n);
      std::string out(4 * n + 64, '#');
      ASSERT_EQ(K().units_to_digits(units.data(), n, nullptr, out.data()), n);
      EXPECT_EQ(out.substr(0, 4 * n), hanhex::testing::Notation(units));
      EXPECT_EQ(out.substr(4 * n), std::string(64, '#')) << n << " units wrote past their end";
    }
  }
  std::string out(4 * all.size(), '\0');
  ASSERT_EQ(K().units_to_digits(all.data(), all.size(), nullptr, out.data()), all.size());
  EXPECT_EQ(out, hanhex::testing::Notation(all));
}

// Notation of random units of every kind the readers tell apart.
std::u16string RandomUnits(std::mt19937& random, std::size_t n, bool with_zero) {
  std::discrete_distribution<int> kind({10, 5, 40, 10, 4, 4, with_zero ? 1.0 : 0.0});
  const auto in = [&random](unsigned low, unsigned high) {
    return static_cast<char16_t>(std::uniform_int_distribution<unsigned>(low, high)(random));
  };
  std::u16string units;
  while (units.size() < n) {
    switch (kind(random)) {
      case 0:
        units += in(1, 0x7F);
        break;
      case 1:
        units += in(0x80, 0x7FF);
        break;
      case 2:
        units += in(0x4E00, 0x9FFF);
        break;
      case 3:
        units += in(0x800, 0xFFFF);
        break;
      case 4:
        units += in(0xD800, 0xDBFF);
        break;
      case 5:
        units += in(0xDC00, 0xDFFF);
        break;
      default:
        units += u'\0';
        break;
    }
  }
  units.resize(n);
  return units;
}

// The units of a text in a page as its codec's scalar walk encodes them.
std::string ScalarEncoded(const hanhex::DoubleByteTables* page, std::u16string_view units) {
  hanhex::ByteCounter counter;
  page == nullptr ? hanhex::EncodeUtf8(units, true, counter) : hanhex::EncodeDoubleByte(*page, units, true, counter);
  std::string bytes(counter.count, '\0');
  hanhex::ByteWriter writer{bytes.data()};
  page == nullptr ? hanhex::EncodeUtf8(units, true, writer) : hanhex::EncodeDoubleByte(*page, units, true, writer);
  return bytes;
}

TEST_P(KernelEdges, EncodeUnitsAsTheScalarEncodersDo) {
  // Surrogates alone, in pairs and a pair across every step's edge.
  const hanhex::DoubleByteTables& cp936 = Cp936Tables();
  std::mt19937 random(16);
  std::vector<std::u16string> texts;
  for (std::size_t n = 0; n < 100; ++n) texts.push_back(RandomUnits(random, n, false));
  for (std::size_t at = 0; at < 40; ++at) {
    std::u16string units = RandomUnits(random, 40, false);
    for (char16_t& u : units) u = hanhex::IsSurrogate(u) ? u'中' : u;
    units[at] = 0xD83D;
    if (at + 1 < units.size()) units[at + 1] = 0xDE00;
    texts.push_back(units);
    units[at] = 0xDC00;
    texts.push_back(units);
    // A high surrogate last, with nothing after it to pair with.
    texts.push_back(units.substr(0, at) + u'\xD83D');
  }
  // Runs of ASCII long enough to fill whole steps, from every offset.
  for (std::size_t at = 0; at < 20; ++at) {
    std::u16string units = RandomUnits(random, 70, false);
    for (char16_t& u : units) u = hanhex::IsSurrogate(u) ? u'中' : u;
    for (std::size_t k = at; k < at + 17 + 2 * at; ++k) units[k] = static_cast<char16_t>(0x20 + k % 0x5F);
    texts.push_back(units);
    // And one unit just past ASCII among them.
    units[at + 3 + at % 11] = at % 2 == 0 ? u'\xB7' : u'\x80';
    texts.push_back(units);
  }
  texts.push_back(std::u16string(48, u'\x7F'));
  std::u16string all_but_zero;
  for (unsigned u = 1; u < 0x10000; ++u) all_but_zero += static_cast<char16_t>(u);
  texts.push_back(all_but_zero);

  // A page whose ASCII is not itself: EBCDIC, where 'A' is C1.
  const hanhex::CodePage ebcdic("IBM037");
  const hanhex::DoubleByteTables* const other = hanhex::ImplementationOf(ebcdic).DoubleByte();
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(other->written['A'], 0xC1);
  for (const std::u16string& units : texts) {
    SCOPED_TRACE(::testing::Message() << units.size() << " units");
    for (const hanhex::DoubleByteTables* page :
         {static_cast<const hanhex::DoubleByteTables*>(nullptr), &cp936, other}) {
      SCOPED_TRACE(page == nullptr ? "UTF-8" : page == other ? "IBM037" : "CP936");
      const bool utf8 = page == nullptr;
      const std::string expected = ScalarEncoded(page, units);
      // Exactly the room each encoder is promised, and bytes after it that
      // must stay as they are.
      const std::size_t slack = utf8 ? hanhex::kUtf8EncodeSlack : hanhex::kDoubleByteEncodeSlack;
      std::vector<char> out(expected.size() + slack + 16, '#');
      const char* const end =
          utf8 ? K().encode_utf8_units(units.data(), units.size(), out.data())
               : K().encode_double_byte_units(page->written.data(), units.data(), units.size(), out.data());
      EXPECT_EQ(std::string(static_cast<const char*>(out.data()), end), expected);
      EXPECT_EQ(std::string(out.end() - 16, out.end()), std::string(16, '#'));
    }
  }
}

struct Collect {
  std::u16string units;
  bool operator()(char16_t u) {
    units += u;
    return true;
  }
};

// The double-byte decoder, chunk by chunk as the conversion drives it.
Decoded KernelDecode(const hanhex::Kernels& k, const hanhex::DoubleByteTables& tables, std::string_view text,
                     std::size_t room) {
  Decoded result{true, {}};
  std::vector<char16_t> chunk(room);
  for (int guard = 0; guard < 1'000'000; ++guard) {
    const std::size_t n = k.decode_some_double_byte(tables, text, chunk.data(), room);
    if (n == kIllFormed) return {false, {}};
    if (n == 0) return result;
    result.units.append(chunk.data(), n);
  }
  ADD_FAILURE() << "the decoder does not come to an end";
  return result;
}

// Pieces of text in a double-byte code page, from its own tables: single
// bytes and pairs that are characters, and what is none: a byte that is
// nothing, a lead byte alone or before a byte that cannot follow one, and a
// lead byte before one that can with no character for the two.
struct DoubleBytePieces {
  std::vector<std::string> good, bad;
};

DoubleBytePieces PiecesOf(const hanhex::DoubleByteTables& t) {
  DoubleBytePieces pieces;
  std::vector<bool> trail(256);
  for (unsigned pair = 0; pair < 0x10000; ++pair) trail[pair & 0xFF] = trail[pair & 0xFF] || t.pair_unit[pair] != 0;
  for (unsigned b = 1; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    if (t.byte_class[b] == hanhex::ByteClass::kSingle) pieces.good.push_back(byte);
    if (t.byte_class[b] == hanhex::ByteClass::kInvalid) pieces.bad.push_back(byte);
    if (t.byte_class[b] != hanhex::ByteClass::kLead) continue;
    pieces.bad.push_back(byte);
    for (unsigned second = 1; second < 256; second += 7) {
      const std::string pair = byte + static_cast<char>(second);
      if (t.pair_unit[b << 8 | second] != 0) {
        pieces.good.push_back(pair);
      } else {
        pieces.bad.push_back(pair);  // no character, whether `second` could follow a lead or not
      }
    }
  }
  pieces.bad.push_back(std::string(1, '\0'));
  return pieces;
}

TEST_P(KernelEdges, DecodeDoubleByteTextAsTheTablesSay) {
  // CP936 and Big5, whose lead and trail bytes lie in ranges the kernels
  // test many at a time; and CP936 as if it read 5C as the yen sign, as
  // Shift_JIS does, for a code page that does not read all of ASCII as itself.
  const hanhex::CodePage big5("BIG5");
  hanhex::DoubleByteTables yen = Cp936Tables();
  yen.single_unit[0x5C] = u'\u00A5';
  yen.ascii_as_itself = false;
  const std::pair<const char*, const hanhex::DoubleByteTables*> pages[] = {
      {"CP936", &Cp936Tables()},
      {"BIG5", hanhex::ImplementationOf(big5).DoubleByte()},
      {"CP936 with a yen sign", &yen}};
  for (const auto& [name, tables] : pages) {
    SCOPED_TRACE(name);
    ASSERT_NE(tables, nullptr);
    EXPECT_TRUE(tables->pair_ranges);
    const DoubleBytePieces pieces = PiecesOf(*tables);
    std::mt19937 random(17);
    std::uniform_int_distribution<std::size_t> good(0, pieces.good.size() - 1), bad(0, pieces.bad.size() - 1);
    for (int round = 0; round < 1500; ++round) {
      std::string text;
      const bool well_formed = round % 2 == 0;
      for (int k = 0; k < round % 300; ++k) {
        text += well_formed || random() % 16 != 0 ? pieces.good[good(random)] : pieces.bad[bad(random)];
      }
      for (std::size_t from : {std::size_t{0}, std::size_t{1}}) {
        const std::string_view view = std::string_view(text).substr(std::min(from, text.size()));
        SCOPED_TRACE(::testing::Message() << view.size() << " bytes");
        // A lead byte after the text would pair with one at its end.
        const Guarded guarded(view, '\x81');
        Collect all;
        hanhex::DecodeDoubleByte(*tables, view, all);
        if (well_formed && from == 0) {
          std::string_view counted = guarded.View();
          EXPECT_EQ(K().double_byte_units_before_zero(*tables, counted), all.units.size());
          EXPECT_EQ(counted, guarded.View());
        }
        for (const std::size_t room : {std::size_t{64}, hanhex::kDecodeRoom}) {
          const Decoded decoded = KernelDecode(K(), *tables, guarded.View(), room);
          // Well-formed text must decode, and as the tables say.
          if (well_formed && from == 0) {
            EXPECT_TRUE(decoded.well_formed);
          }
          if (decoded.well_formed) {
            EXPECT_EQ(decoded.units, all.units);
          }
          EXPECT_EQ(decoded.well_formed,
                    KernelDecode(*hanhex::RunnableKernels().front(), *tables, view, room).well_formed);
        }
      }
    }
  }
}

TEST_P(KernelEdges, CountsEndAtTheFirstZeroByteWhereverItIs) {
  // A zero byte at every place of texts long enough for several blocks, a
  // second one after it, and nothing counted from the first on.
  std::mt19937 random(18);
  const DoubleBytePieces pieces = PiecesOf(Cp936Tables());
  std::uniform_int_distribution<std::size_t> piece(0, pieces.good.size() - 1);
  std::string cp936;
  while (cp936.size() < 300) cp936 += pieces.good[piece(random)];
  const std::string utf8 = RandomUtf8(random, kMixes[2], 120);
  for (const bool is_utf8 : {true, false}) {
    const std::string& text = is_utf8 ? utf8 : cp936;
    for (std::size_t at = 0; at <= text.size(); ++at) {
      std::string with_zero = text;
      if (at < text.size()) with_zero[at] = '\0';
      if (at + 70 < text.size()) with_zero[at + 70] = '\0';
      // What lies before the zero, counted by the scalar walks.
      const std::string_view before(with_zero.data(), at);
      const Guarded guarded(with_zero);
      std::string_view counted = guarded.View();
      std::size_t units;
      std::size_t expected;
      if (is_utf8) {
        units = K().utf8_units_before_zero(counted);
        expected = hanhex::Utf8UnitsIfWellFormed(before);
      } else {
        units = K().double_byte_units_before_zero(Cp936Tables(), counted);
        hanhex::UnitCounter counter;
        hanhex::DecodeDoubleByte(Cp936Tables(), before, counter);
        expected = counter.count;
      }
      SCOPED_TRACE(::testing::Message() << (is_utf8 ? "UTF-8" : "CP936") << ", zero at " << at);
      EXPECT_EQ(counted.size(), at);
      EXPECT_EQ(counted.data(), guarded.View().data());
      EXPECT_EQ(units, expected);
    }
  }
}

}  // namespace
