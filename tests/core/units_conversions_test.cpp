// The conversions on code units against the plain reference of their
// definition (the text read as ANSI text in the code page, converted, and
// the result made code units again), for every implementation and every code
// page the program takes from a locale, with the input split in two spans
// anywhere, as an edit box's gap splits it.
#include <gtest/gtest.h>
#include <hanhex/hanhex.h>
#include <hanhex/kernels.h>
#include <hanhex_testing/code_pages.h>
#include <hanhex_testing/reference.h>
#include <hanhex_testing/span_conversions.h>
#include <hanhex_testing/string_sink.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "every_implementation.h"

namespace {

using hanhex::CodePage;
using hanhex::EConvertError;
using hanhex::Kernels;

using hanhex::testing::StringSink;

// A result in a string, filled `stretch` units at a time (0: at once); a
// conversion that breaks Fill's terms fails the test.
StringSink Sink(bool takes_latin1 = false, std::size_t stretch = 0) {
  return StringSink([](const std::string& what) { ADD_FAILURE() << what; }, takes_latin1, stretch);
}

// The code pages a locale can give the program: UTF-8, the Chinese
// double-byte ones, GB18030 (four-byte forms for the rest of Unicode),
// Big5-HKSCS (characters beyond the BMP, and two units written as one
// character), single-byte ones, and TCVN5712-1, whose decoder joins a
// letter to the accent after it.
const std::vector<CodePage>& LocalePages() {
  static const std::vector<CodePage> pages = [] {
    std::vector<CodePage> p;
    for (const char* name :
         {"UTF-8", "CP936", "GBK", "GB18030", "BIG5", "BIG5-HKSCS", "ISO-8859-1", "CP1252", "TCVN5712-1"}) {
      p.emplace_back(name);
    }
    return p;
  }();
  return pages;
}

// Each page's reference, made once.
const hanhex::testing::reference::Page& ReferenceOf(const CodePage& page) {
  static std::map<std::string, std::unique_ptr<hanhex::testing::reference::Page>> pages;
  auto& reference = pages[page.Name()];
  if (!reference) reference = std::make_unique<hanhex::testing::reference::Page>(page.Name());
  return *reference;
}

std::u16string ReferenceNotation(std::u16string_view text, const CodePage& page) {
  return hanhex::testing::reference::UnitsToNotation(text, ReferenceOf(page));
}

// The reference's text, or its error's message.
struct Outcome {
  std::u16string units;
  std::string error;
  bool operator==(const Outcome&) const = default;
};

Outcome ReferenceUnits(std::u16string_view notation, const CodePage& page) {
  try {
    return {hanhex::testing::reference::NotationToUnits(notation, ReferenceOf(page)), {}};
  } catch (const EConvertError& e) {
    return {{}, e.Message()};
  }
}

// `text` as two spans, split after `split` units (or at its end).
std::array<std::u16string_view, 2> Split(std::u16string_view text, std::size_t split) {
  split = std::min(split, text.size());
  return {text.substr(0, split), text.substr(split)};
}

std::u16string OnePassNotation(std::u16string_view text, std::size_t split, const CodePage& page,
                               const Kernels& kernels, bool in_stretches = false) {
  // Stretches of 5, 6 and 7 units: groups lie across them.
  StringSink sink = Sink(in_stretches, in_stretches ? 5 : 0);
  const auto spans = Split(text, split);
  sink.Take(hanhex::testing::PrepareUnitsToNotation(spans, page, kernels));
  return sink.Units();
}

Outcome OnePassUnits(std::u16string_view notation, std::size_t split, const CodePage& page, const Kernels& kernels) {
  StringSink sink = Sink(split % 2 == 0, split % 3 == 0 ? 3 : 0);  // now and then in pieces
  const auto spans = Split(notation, split);
  try {
    sink.Take(hanhex::testing::PrepareNotationToUnits(spans, page, kernels));
  } catch (const EConvertError& e) {
    return {{}, e.Message()};
  }
  return {sink.Units(), {}};
}

// The same with notation held one byte a digit, as an edit box holds it.
Outcome OnePassUnitsOfDigits(std::u16string_view notation, std::size_t split, const CodePage& page,
                             const Kernels& kernels) {
  std::string digits;
  for (const char16_t u : notation) digits += static_cast<char>(u);
  split = std::min(split, digits.size());
  const std::array<std::string_view, 2> spans = {std::string_view(digits).substr(0, split),
                                                 std::string_view(digits).substr(split)};
  StringSink sink = Sink();
  try {
    sink.Take(hanhex::testing::PrepareNotationToUnits(hanhex::testing::Latin1Spans(spans), page, kernels));
  } catch (const EConvertError& e) {
    return {{}, e.Message()};
  }
  return {sink.Units(), {}};
}

std::u16string NotationOf(std::u16string_view units, bool lower_case) {
  const char* const digits = lower_case ? "0123456789abcdef" : "0123456789ABCDEF";
  std::u16string notation;
  for (const char16_t u : units) {
    for (int shift = 12; shift >= 0; shift -= 4) notation += static_cast<char16_t>(digits[u >> shift & 0xF]);
  }
  return notation;
}

// Units of every kind a box can hold: ASCII, Chinese, the rest of the BMP
// (much of which a double-byte page lacks), pairs from every plane and from
// the plane Big5-HKSCS has characters in, the letters and accents it writes
// two as one, lone surrogates of both kinds, and now and then a zero unit.
std::u16string RandomUnits(std::mt19937& random, std::size_t length, bool zeros) {
  std::uniform_int_distribution<int> kind(0, 99);
  std::uniform_int_distribution<unsigned> ascii(1, 0x7F), cjk(0x4E00, 0x9FFF), bmp(0x80, 0xFFFF),
      plane(0x10000, 0x10FFFF), extension_b(0x20000, 0x2A6DF), high(0xD800, 0xDBFF), low(0xDC00, 0xDFFF);
  constexpr char16_t kJoined[] = {u'\x00CA', u'\x00EA', u'\x0304', u'\x030C', u'a', u'\x0301'};
  std::u16string units;
  while (units.size() < length) {
    const int k = kind(random);
    if (k < 20) {
      units += static_cast<char16_t>(ascii(random));
    } else if (k < 25) {
      units += kJoined[random() % std::size(kJoined)];
    } else if (k < 60) {
      units += static_cast<char16_t>(cjk(random));
    } else if (k < 80) {
      const auto u = static_cast<char16_t>(bmp(random));
      units += u == 0 ? u'x' : u;
    } else if (k < 90) {
      const char32_t c = (k % 2 == 0 ? plane(random) : extension_b(random)) - 0x10000;
      units += static_cast<char16_t>(0xD800 + (c >> 10));
      units += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else if (k < 95) {
      units += static_cast<char16_t>(high(random));
    } else if (k < 99 || !zeros) {
      units += static_cast<char16_t>(low(random));
    } else {
      units += u'\0';
    }
  }
  units.resize(length);
  return units;
}

HANHEX_FOR_EVERY_IMPLEMENTATION(UnitsConversions);

TEST_P(UnitsConversions, RandomTextGivesTheReferencesNotation) {
  std::mt19937 random(20260119);
  for (const CodePage& page : LocalePages()) {
    for (int round = 0; round < 200; ++round) {
      const std::size_t length = round % 40 == 0 ? 70000 : random() % 200;
      const std::u16string text = RandomUnits(random, length, round % 3 == 0);
      const std::size_t split = random() % (length + 1);
      // Every other round into a sink that takes the notation without a count.
      ASSERT_EQ(OnePassNotation(text, split, page, Implementation(), round % 2 == 1), ReferenceNotation(text, page))
          << page.Name() << " round " << round << " split " << split;
    }
  }
}

TEST_P(UnitsConversions, RandomNotationGivesTheReferencesText) {
  std::mt19937 random(20260120);
  for (const CodePage& page : LocalePages()) {
    for (int round = 0; round < 200; ++round) {
      const std::size_t length = round % 40 == 0 ? 30000 : random() % 120;
      // Zero groups end the text but are still read.
      const std::u16string notation = NotationOf(RandomUnits(random, length, round % 3 == 0), round % 5 == 0);
      const std::size_t split = random() % (notation.size() + 1);
      ASSERT_EQ(OnePassUnits(notation, split, page, Implementation()), ReferenceUnits(notation, page))
          << page.Name() << " round " << round << " split " << split;
    }
  }
}

// Each kind of unit the wide loops stop at, at every place in texts that end
// on and around each block edge, with the gap before and after it; notation
// held at either width, in upper case or lower.
TEST_P(UnitsConversions, StopsAtEveryPlaceOfEveryBlock) {
  const std::array<std::u16string, 7> specials = {std::u16string(1, u'\0'),
                                                  u"\xD83D\xDE00",
                                                  u"\xD83D",
                                                  u"\xDE00",
                                                  u"\x0100",  // a letter no Chinese page has
                                                  u"\x3000",
                                                  u"\xD55C"};  // no surrogate, though its notation starts with D
  for (const CodePage& page : LocalePages()) {
    for (std::size_t length = 0; length <= 70; ++length) {
      for (std::size_t at = 0; at <= length; ++at) {
        for (const std::u16string& special : specials) {
          std::u16string text(length, u'中');
          text.replace(at, std::min<std::size_t>(special.size(), length - at), special);
          text.resize(length);
          for (const std::size_t split : {at, length / 2}) {
            for (const bool in_stretches : {false, true}) {
              ASSERT_EQ(OnePassNotation(text, split, page, Implementation(), in_stretches),
                        ReferenceNotation(text, page))
                  << page.Name() << " length " << length << " at " << at << " in stretches " << in_stretches;
            }
            const std::u16string notation = NotationOf(text, length % 2 == 1);
            const Outcome expected = ReferenceUnits(notation, page);
            ASSERT_EQ(OnePassUnits(notation, 4 * split + 1, page, Implementation()), expected)
                << page.Name() << " length " << length << " at " << at;
            ASSERT_EQ(OnePassUnitsOfDigits(notation, 4 * split + 1, page, Implementation()), expected)
                << page.Name() << " length " << length << " at " << at << ", one byte a digit";
          }
        }
      }
    }
  }
}

// Up to three halves of pairs, high or low, at places around the edges of
// the vector loops' steps (16 and 32 groups): whole pairs across an edge next
// to lone halves on either side of it, as the loops see them only when they
// look past the edge.
TEST_P(UnitsConversions, SurrogateHalvesAroundStepEdges) {
  const std::size_t places[] = {0, 1, 14, 15, 16, 17, 30, 31, 32, 33, 47, 48, 62, 63, 64};
  constexpr std::size_t kLength = 66;
  for (const char* name : {"UTF-8", "CP936"}) {
    const CodePage page(name);
    for (std::size_t a = 0; a < std::size(places); ++a) {
      for (std::size_t b = a; b < std::size(places); ++b) {
        for (std::size_t c = b; c < std::size(places); ++c) {
          for (unsigned kinds = 0; kinds < 8; ++kinds) {
            std::u16string text(kLength, u'中');
            text[places[a]] = kinds & 1 ? u'\xD83D' : u'\xDE00';
            text[places[b]] = kinds & 2 ? u'\xD83D' : u'\xDE00';
            text[places[c]] = kinds & 4 ? u'\xD83D' : u'\xDE00';
            const std::u16string notation = NotationOf(text, kinds % 2 == 0);
            const Outcome expected = ReferenceUnits(notation, page);
            ASSERT_EQ(OnePassUnits(notation, 0, page, Implementation()), expected)
                << name << " halves at " << places[a] << "," << places[b] << "," << places[c] << " kinds " << kinds;
            ASSERT_EQ(OnePassUnitsOfDigits(notation, 0, page, Implementation()), expected)
                << name << " halves at " << places[a] << "," << places[b] << "," << places[c] << " kinds " << kinds
                << ", one byte a digit";
          }
        }
      }
    }
  }
}

// Every unit of the BMP at which whether a page gives a unit back as it is
// changes, and the one before it: the ends of every run a loop may keep
// without a look-up lie among them. Each stands alone among fifteen units
// every page keeps, so that a vector step sees it by itself.
TEST_P(UnitsConversions, UnitsWhereAPageStartsOrStopsKeepingThem) {
  std::size_t pages_with_edges = 0;
  for (const CodePage& page : LocalePages()) {
    std::u16string bmp;
    for (unsigned u = 1; u < 0x10000; ++u) {
      if (u < 0xD800 || u >= 0xE000) bmp += static_cast<char16_t>(u);
    }
    const std::u16string back = page.ToUtf16(page.FromUtf16(bmp));
    if (back.size() != bmp.size()) continue;  // not a unit a unit: the ANSI path itself
    std::u16string text;
    for (std::size_t i = 1; i < bmp.size(); ++i) {
      if ((back[i] == bmp[i]) == (back[i - 1] == bmp[i - 1])) continue;
      for (const char16_t edge : {bmp[i - 1], bmp[i]}) {
        text.append(15, u'a');
        text += edge;
      }
    }
    if (text.empty()) continue;  // every unit kept: UTF-8
    ++pages_with_edges;
    ASSERT_EQ(OnePassNotation(text, 0, page, Implementation()), ReferenceNotation(text, page)) << page.Name();
    const std::u16string notation = NotationOf(text, false);
    const Outcome expected = ReferenceUnits(notation, page);
    ASSERT_EQ(OnePassUnits(notation, 0, page, Implementation()), expected) << page.Name();
    ASSERT_EQ(OnePassUnitsOfDigits(notation, 0, page, Implementation()), expected) << page.Name();
  }
  EXPECT_EQ(pages_with_edges, LocalePages().size() - 1) << "only UTF-8 keeps every unit";
}

// A few units of every block of 256 (its first and last, one from its
// middle, and the first one the page changes, if any) at each lane of a
// vector step in turn, the rest of the step ideographs or ASCII: a block the
// page keeps whole, one it keeps in part and one it changes throughout, with
// a unit of either half of a step looked up alone or beside others.
TEST_P(UnitsConversions, UnitsOfEveryBlockAtEveryLane) {
  for (const CodePage& page : LocalePages()) {
    std::u16string text;
    std::size_t lane = 0;
    for (unsigned block = 0; block < 0x100; ++block) {
      if (block >= 0xD8 && block < 0xE0) continue;  // surrogates, which stop the loops
      std::vector<char16_t> units = {static_cast<char16_t>(block << 8 | 0xFF),
                                     static_cast<char16_t>(block << 8 | 0x7F)};
      if (block != 0) units.push_back(static_cast<char16_t>(block << 8));
      std::u16string all;
      for (unsigned low = block == 0 ? 1 : 0; low < 0x100; ++low) all += static_cast<char16_t>(block << 8 | low);
      const std::u16string back = page.ToUtf16(page.FromUtf16(all));
      if (back.size() == all.size()) {
        const auto changed = std::mismatch(all.begin(), all.end(), back.begin()).first;
        if (changed != all.end()) units.push_back(*changed);
      }
      for (const char16_t u : units) {
        std::u16string step(16, lane % 3 == 0 ? u'a' : u'中');
        step[lane % 16] = u;
        // Now and then a second unit of the block in the other half.
        if (lane % 5 == 0) step[(lane + 8) % 16] = units[0];
        text += step;
        ++lane;
      }
    }
    ASSERT_EQ(OnePassNotation(text, 0, page, Implementation()), ReferenceNotation(text, page)) << page.Name();
    const std::u16string notation = NotationOf(text, false);
    const Outcome expected = ReferenceUnits(notation, page);
    ASSERT_EQ(OnePassUnits(notation, 0, page, Implementation()), expected) << page.Name();
    ASSERT_EQ(OnePassUnitsOfDigits(notation, 0, page, Implementation()), expected) << page.Name();
  }
}

// Every unit of the BMP but the surrogates, in order and at three offsets
// from the start of a vector step, so that each is told by its own bit of
// the units a page keeps and comes to several lanes, with kept and changed
// units beside it.
TEST_P(UnitsConversions, EveryUnitOfThePlaneAtSeveralLanes) {
  std::u16string text;
  for (const std::size_t offset : {0, 5, 11}) {
    text.append(offset, u'a');
    for (unsigned u = 1; u < 0x10000; ++u) {
      if (u < 0xD800 || u >= 0xE000) text += static_cast<char16_t>(u);
    }
  }
  for (const CodePage& page : LocalePages()) {
    ASSERT_EQ(OnePassNotation(text, 0, page, Implementation()), ReferenceNotation(text, page)) << page.Name();
    const std::u16string notation = NotationOf(text, false);
    const Outcome expected = ReferenceUnits(notation, page);
    ASSERT_EQ(OnePassUnits(notation, 0, page, Implementation()), expected) << page.Name();
    ASSERT_EQ(OnePassUnitsOfDigits(notation, 0, page, Implementation()), expected) << page.Name();
  }
}

// Bad notation anywhere, of each kind: the reference's error, and nothing
// written. 0x130 and 0x8030 are no digits even though their low byte is one.
TEST_P(UnitsConversions, BadNotationAtEveryPositionGivesTheReferencesError) {
  const std::u16string good = NotationOf(u"中文和Unicode转换\xD83D\xDE00 ok 0123456789", false);
  for (const CodePage& page : LocalePages()) {
    for (const char16_t bad : {u'G', u' ', u'中', u'\x0130', u'\x8030', u'\0'}) {
      for (std::size_t at = 0; at < good.size(); ++at) {
        std::u16string notation = good;
        notation[at] = bad;
        const Outcome expected = ReferenceUnits(notation, page);
        ASSERT_FALSE(expected.error.empty());
        ASSERT_EQ(OnePassUnits(notation, at, page, Implementation()), expected) << page.Name() << " at " << at;
      }
    }
    for (std::size_t length = 0; length < good.size(); ++length) {
      const std::u16string notation = good.substr(0, length);
      ASSERT_EQ(OnePassUnits(notation, length / 3, page, Implementation()), ReferenceUnits(notation, page))
          << page.Name() << " length " << length;
    }
  }
}

// The same texts held at one byte a unit, in runs of both widths as an
// edit box holds them, into sinks that take notation at one byte a digit and
// sinks that do not: the reference's result in every case. One-byte units
// cover every value below U+0100 (what a double-byte page lacks among them
// is "?"), zero units anywhere, and runs that end at every block edge.
struct Latin1Case {
  std::u16string text;  // all below U+0100
  std::size_t first_cut, second_cut;
};

// `text` in three runs cut at the two places, the middle one at two bytes a
// unit and the others at one; `narrow` keeps the bytes they view.
std::vector<hanhex::UnitRun> MixedRuns(std::u16string_view text, std::size_t a, std::size_t b,
                                       std::array<std::string, 2>& narrow) {
  a = std::min(a, text.size());
  b = std::clamp(b, a, text.size());
  narrow = {std::string(), std::string()};
  for (const char16_t u : text.substr(0, a)) narrow[0] += static_cast<char>(u);
  for (const char16_t u : text.substr(b)) narrow[1] += static_cast<char>(u);
  return {hanhex::UnitRun(std::string_view(narrow[0])), hanhex::UnitRun(text.substr(a, b - a)),
          hanhex::UnitRun(std::string_view(narrow[1]))};
}

std::vector<Latin1Case> Latin1Cases() {
  std::vector<Latin1Case> cases;
  std::mt19937 random(20260121);
  for (std::size_t length = 0; length <= 70; ++length) {
    for (std::size_t at = 0; at <= length; at += 1 + length / 8) {
      std::u16string text;
      for (std::size_t i = 0; i < length; ++i) text += static_cast<char16_t>(1 + random() % 0xFF);
      if (at < length && length % 3 == 0) text[at] = u'\0';
      cases.push_back({text, at, at + length / 3});
    }
  }
  for (int round = 0; round < 20; ++round) {
    std::u16string text;
    const std::size_t length = round % 5 == 0 ? 50000 : random() % 300;
    for (std::size_t i = 0; i < length; ++i) text += static_cast<char16_t>(random() % 0x100);
    cases.push_back({text, random() % (length + 1), random() % (length + 1)});
  }
  return cases;
}

TEST_P(UnitsConversions, OneByteTextGivesTheReferencesNotation) {
  for (const CodePage& page : LocalePages()) {
    for (const Latin1Case& c : Latin1Cases()) {
      const std::u16string expected = ReferenceNotation(c.text, page);
      std::array<std::string, 2> narrow;
      const std::vector<hanhex::UnitRun> runs = MixedRuns(c.text, c.first_cut, c.second_cut, narrow);
      std::string whole;
      for (const char16_t u : c.text) whole += static_cast<char>(u);
      const std::array<std::string_view, 1> latin1 = {whole};
      for (const auto& [takes_latin1, stretch] : {std::pair<bool, std::size_t>{true, 0}, {false, 0}, {true, 7}}) {
        StringSink mixed = Sink(takes_latin1, stretch), one_byte = Sink(takes_latin1, stretch);
        mixed.Take(hanhex::PrepareUnitsToNotation(hanhex::UnitRuns(runs), page, Implementation()));
        one_byte.Take(
            hanhex::testing::PrepareUnitsToNotation(hanhex::testing::Latin1Spans(latin1), page, Implementation()));
        ASSERT_EQ(mixed.Units(), expected)
            << page.Name() << " length " << c.text.size() << " cut " << c.first_cut << "," << c.second_cut
            << " latin1 sink " << takes_latin1 << " stretch " << stretch;
        ASSERT_EQ(one_byte.Units(), expected) << page.Name() << " length " << c.text.size();
        ASSERT_EQ(mixed.TookLatin1(), takes_latin1 && !expected.empty());
      }
    }
  }
}

TEST_P(UnitsConversions, OneByteNotationGivesTheReferencesText) {
  std::mt19937 random(20260122);
  for (const CodePage& page : LocalePages()) {
    for (int round = 0; round < 120; ++round) {
      const std::size_t length = round % 30 == 0 ? 20000 : random() % 80;
      std::u16string notation = NotationOf(RandomUnits(random, length, round % 3 == 0), round % 4 == 0);
      // Now and then a bad unit below U+0100 (one above is no one-byte text),
      // or a last group cut short.
      if (round % 7 == 0 && !notation.empty()) notation[random() % notation.size()] = u"G \xE9\0"[round % 4];
      if (round % 11 == 0 && !notation.empty()) notation.pop_back();
      const Outcome expected = ReferenceUnits(notation, page);
      std::array<std::string, 2> narrow;
      const std::size_t a = random() % (notation.size() + 1), b = random() % (notation.size() + 1);
      const std::vector<hanhex::UnitRun> runs = MixedRuns(notation, a, b, narrow);
      StringSink sink = Sink(true);
      Outcome got;
      try {
        sink.Take(hanhex::PrepareNotationToUnits(hanhex::UnitRuns(runs), page, Implementation()));
        got.units = sink.Units();
      } catch (const EConvertError& e) {
        got.error = e.Message();
      }
      ASSERT_EQ(got, expected) << page.Name() << " round " << round << " cuts " << a << "," << b;
    }
  }
}

// Text read back from notation is offered at one byte a unit where every
// unit it keeps is below U+0100, and at two where one of the result is not:
// a unit of U+0100 or more anywhere before the first 0000 group (in a whole
// block, in the last few groups, as half of a pair) against one after that
// group, which is dropped. A unit the page makes "?" may go either way.
TEST_P(UnitsConversions, OneByteNotationIsOfferedAtOneByteAUnitWhereItsUnitsAllAre) {
  struct Case {
    const char16_t* put;  // in a text of units below U+0100
    bool after_zero;      // behind a 0000 group
  };
  const Case cases[] = {{u"", false},       {u"\x0100", false},       {u"\x4E2D", false},
                        {u"\xFFFF", false}, {u"\xD83D\xDE00", false}, {u"\x4E2D", true}};
  std::mt19937 random(20260123);
  for (const char* name : {"UTF-8", "CP936"}) {
    const CodePage page(name);
    for (const Case& c : cases) {
      for (const std::size_t length : {1u, 15u, 16u, 17u, 33u, 64u, 100u}) {
        for (std::size_t at = 0; at < length; ++at) {
          std::u16string text;
          for (std::size_t i = 0; i < length; ++i) text += static_cast<char16_t>(1 + random() % 0xFF);
          text.replace(at, 0, c.put);
          if (c.after_zero) text.insert(at, 1, u'\0');
          const std::u16string notation = NotationOf(text, at % 2 == 0);
          const Outcome expected = ReferenceUnits(notation, page);
          const bool all_below = *c.put == 0 || c.after_zero;
          const bool kept_below =
              std::all_of(expected.units.begin(), expected.units.end(), [](char16_t u) { return u < 0x100; });
          std::array<std::string, 2> narrow;
          const std::size_t cut = random() % (notation.size() + 1);
          for (const std::size_t wide_from : {notation.size(), cut / 2}) {
            const std::vector<hanhex::UnitRun> runs = MixedRuns(notation, wide_from, cut, narrow);
            StringSink sink = Sink(true);
            sink.Take(hanhex::PrepareNotationToUnits(hanhex::UnitRuns(runs), page, Implementation()));
            ASSERT_EQ(sink.Units(), expected.units) << name << " length " << length << " at " << at;
            if (all_below || !kept_below) {
              ASSERT_EQ(sink.TookLatin1(), all_below && !expected.units.empty())
                  << name << " length " << length << " at " << at << " runs cut at " << wide_from << "," << cut;
            }
          }
        }
      }
    }
  }
}

// Big5-HKSCS writes a letter and the accent after it as one character (U+00CA
// U+0304 is 0x8862), though the accent alone is no character of it: the pair
// at every place around the loops' steps and the stretches a sink is asked
// for, split between runs anywhere near it, after another such letter, both
// ways, as the reference gives it.
TEST_P(UnitsConversions, LettersWrittenWithTheirAccentAsOneCharacter) {
  const CodePage page("BIG5-HKSCS");
  const std::u16string joined[] = {u"\u00CA\u0304", u"\u00EA\u030C", u"\u00CA\u00CA\u0304", u"\u00CA\u0301"};
  for (const std::size_t length : {std::size_t{40}, std::size_t{16384 + 40}}) {
    for (std::size_t at = length - 40; at < length; ++at) {
      for (const std::u16string& pair : joined) {
        std::u16string text(length, u'中');
        text.replace(at, pair.size(), pair);
        text.resize(length);
        for (const std::size_t split : {at, at + 1, length / 2}) {
          ASSERT_EQ(OnePassNotation(text, split, page, Implementation()), ReferenceNotation(text, page))
              << "length " << length << " at " << at << " split " << split;
          const std::u16string notation = NotationOf(text, at % 2 == 0);
          const Outcome expected = ReferenceUnits(notation, page);
          ASSERT_EQ(OnePassUnits(notation, 4 * split, page, Implementation()), expected)
              << "length " << length << " at " << at << " split " << split;
          ASSERT_EQ(OnePassUnitsOfDigits(notation, 4 * split + 2, page, Implementation()), expected)
              << "length " << length << " at " << at << " split " << split;
        }
      }
    }
  }
}

}  // namespace

namespace {

// The error of bad notation is made from the bad group's bytes in the page:
// which pair it names (the low one is read first), how a unit of two bytes or
// more shifts the groups after it, and a last group too short, in units or in
// bytes. Each case is checked against the message the reference gives too.
TEST(UnitsConversionsErrors, NameThePairTheAnsiPathNames) {
  struct Case {
    const char* page;
    std::u16string notation;
    std::string message;
  };
  const std::string tail = "' is not a valid integer value";
  const Case cases[] = {
      {"UTF-8", u"GGHH", "'$HH" + tail},
      {"UTF-8", u"G0FF", "'$G0" + tail},
      {"UTF-8", u"4E2D00G1", "'$G1" + tail},
      {"UTF-8", u"4E2D0", "'$" + tail},
      {"UTF-8", u"4E2D000", "'$" + tail},
      {"UTF-8", u"0000G", "'$" + tail},
      {"UTF-8", u"00\u00E9", "'$\xC3\xA9" + tail},
      {"GBK", u"0中", "'$" + tail},
      {"GBK", u"00中", "'$\xD6\xD0" + tail},
      {"GBK", u"中00", "'$\xD6\xD0" + tail},
      {"GBK", u"4E2D中0", "'$" + tail},
      {"GBK", u"4E2D000中", "'$0\xD6" + tail},
      {"GBK", u"12中", "'$\xD6\xD0" + tail},
      {"GBK", u"1中", "'$" + tail},
      {"GB18030", u"00\u0080", "'$\x81\x30" + tail},
      {"GB18030", u"0\u0080", "'$\x30\x81" + tail},
      {"BIG5-HKSCS", u"00\u00CA\u0304", "'$\x88\x62" + tail},
      {"BIG5-HKSCS", u"000\u00CA\u0304", "'$0\x88" + tail},
      {"BIG5-HKSCS", u"00\u00CA", "'$\x88\x66" + tail},
      {"ISO-8859-1", u"0041\u4E2D000", "'$?0" + tail},
  };
  for (const Case& c : cases) {
    const CodePage page(c.page);
    for (const Kernels* kernels : hanhex::RunnableKernels()) {
      const Outcome expected = ReferenceUnits(c.notation, page);
      ASSERT_EQ(expected.error, c.message) << c.page << " " << testing::PrintToString(NotationOf(c.notation, false));
      for (std::size_t split = 0; split <= c.notation.size(); ++split) {
        ASSERT_EQ(OnePassUnits(c.notation, split, page, *kernels), expected) << c.page << " split " << split;
      }
    }
  }
}

}  // namespace
