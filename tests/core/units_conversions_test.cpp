// The conversions on code units against the ANSI path, their definition:
// the text read as ANSI text in the code page, converted, and the result
// made code units again, for every implementation and every code page the
// program takes from a locale, with the input split in two spans anywhere,
// as an edit box's gap splits it.
#include <gtest/gtest.h>
#include <hanhex/hanhex.h>
#include <hanhex/kernels.h>
#include <hanhex_testing/code_pages.h>

#include <algorithm>
#include <array>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "every_implementation.h"

namespace {

using hanhex::CodePage;
using hanhex::EConvertError;
using hanhex::Kernels;

// A result in a string, checking that the conversion keeps to the sink's
// terms: one Start, stretches that add up to it, then Finish.
class StringSink final : public hanhex::UnitSink {
 public:
  void Start(std::size_t units) override {
    EXPECT_FALSE(started_) << "started twice";
    started_ = true;
    units_.assign(units, u'\xFFFF');
  }
  char16_t* Next(std::size_t units) override {
    EXPECT_TRUE(started_);
    EXPECT_GT(units, 0u);
    EXPECT_LE(written_ + units, units_.size()) << "asked past the end";
    char16_t* const at = units_.data() + written_;
    written_ += units;
    return at;
  }
  void Finish() override {
    EXPECT_EQ(written_, units_.size()) << "finished short";
    finished_ = true;
  }
  bool Started() const { return started_; }
  const std::u16string& Units() const {
    EXPECT_TRUE(finished_);
    return units_;
  }

 private:
  std::u16string units_;
  std::size_t written_ = 0;
  bool started_ = false, finished_ = false;
};

// The code pages a locale can give the program: UTF-8, the Chinese
// double-byte ones, GB18030 (which takes the ANSI path) and single-byte ones.
const std::vector<CodePage>& LocalePages() {
  static const std::vector<CodePage> pages = [] {
    std::vector<CodePage> p;
    for (const char* name : {"UTF-8", "CP936", "GBK", "GB18030", "BIG5", "ISO-8859-1", "CP1252"}) p.emplace_back(name);
    return p;
  }();
  return pages;
}

std::u16string ThroughAnsiToNotation(std::u16string_view text, const CodePage& page, const Kernels& kernels) {
  return page.ToUtf16(hanhex::ChineseToUnicode(page.FromUtf16(text), page, kernels));
}

// The ANSI path's text, or its error's message.
struct Outcome {
  std::u16string units;
  std::string error;
  bool operator==(const Outcome&) const = default;
};

Outcome ThroughAnsiToUnits(std::u16string_view notation, const CodePage& page, const Kernels& kernels) {
  try {
    return {page.ToUtf16(hanhex::UnicodeToChinese(page.FromUtf16(notation), page, kernels)), {}};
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
                               const Kernels& kernels) {
  StringSink sink;
  const auto spans = Split(text, split);
  hanhex::UnitsToNotation(spans, sink, page, kernels);
  return sink.Units();
}

Outcome OnePassUnits(std::u16string_view notation, std::size_t split, const CodePage& page, const Kernels& kernels) {
  StringSink sink;
  const auto spans = Split(notation, split);
  try {
    hanhex::NotationToUnits(spans, sink, page, kernels);
  } catch (const EConvertError& e) {
    EXPECT_FALSE(sink.Started()) << "wrote before the error";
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
// (much of which a double-byte page lacks), pairs from every plane, lone
// surrogates of both kinds, and now and then a zero unit.
std::u16string RandomUnits(std::mt19937& random, std::size_t length, bool zeros) {
  std::uniform_int_distribution<int> kind(0, 99);
  std::uniform_int_distribution<unsigned> ascii(1, 0x7F), cjk(0x4E00, 0x9FFF), bmp(0x80, 0xFFFF),
      plane(0x10000, 0x10FFFF), high(0xD800, 0xDBFF), low(0xDC00, 0xDFFF);
  std::u16string units;
  while (units.size() < length) {
    const int k = kind(random);
    if (k < 25) {
      units += static_cast<char16_t>(ascii(random));
    } else if (k < 60) {
      units += static_cast<char16_t>(cjk(random));
    } else if (k < 80) {
      const auto u = static_cast<char16_t>(bmp(random));
      units += u == 0 ? u'x' : u;
    } else if (k < 90) {
      const char32_t c = plane(random) - 0x10000;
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

TEST_P(UnitsConversions, RandomTextGivesTheAnsiPathsNotation) {
  std::mt19937 random(20260119);
  for (const CodePage& page : LocalePages()) {
    for (int round = 0; round < 200; ++round) {
      const std::size_t length = round % 40 == 0 ? 70000 : random() % 200;
      const std::u16string text = RandomUnits(random, length, round % 3 == 0);
      const std::size_t split = random() % (length + 1);
      ASSERT_EQ(OnePassNotation(text, split, page, Implementation()),
                ThroughAnsiToNotation(text, page, Implementation()))
          << page.Name() << " round " << round << " split " << split;
    }
  }
}

TEST_P(UnitsConversions, RandomNotationGivesTheAnsiPathsText) {
  std::mt19937 random(20260120);
  for (const CodePage& page : LocalePages()) {
    for (int round = 0; round < 200; ++round) {
      const std::size_t length = round % 40 == 0 ? 30000 : random() % 120;
      // Zero groups end the text but are still read.
      const std::u16string notation = NotationOf(RandomUnits(random, length, round % 3 == 0), round % 5 == 0);
      const std::size_t split = random() % (notation.size() + 1);
      ASSERT_EQ(OnePassUnits(notation, split, page, Implementation()),
                ThroughAnsiToUnits(notation, page, Implementation()))
          << page.Name() << " round " << round << " split " << split;
    }
  }
}

// Each kind of unit the wide loops stop at, at every place in texts that end
// on and around each block edge, with the gap before and after it.
TEST_P(UnitsConversions, StopsAtEveryPlaceOfEveryBlock) {
  const std::array<std::u16string, 6> specials = {std::u16string(1, u'\0'), u"\xD83D\xDE00", u"\xD83D", u"\xDE00",
                                                   u"\x0100",  // a letter no Chinese page has
                                                   u"\x3000"};
  for (const CodePage& page : LocalePages()) {
    for (std::size_t length = 0; length <= 70; ++length) {
      for (std::size_t at = 0; at <= length; ++at) {
        for (const std::u16string& special : specials) {
          std::u16string text(length, u'中');
          text.replace(at, std::min<std::size_t>(special.size(), length - at), special);
          text.resize(length);
          for (const std::size_t split : {at, length / 2}) {
            ASSERT_EQ(OnePassNotation(text, split, page, Implementation()),
                      ThroughAnsiToNotation(text, page, Implementation()))
                << page.Name() << " length " << length << " at " << at;
            const std::u16string notation = NotationOf(text, false);
            ASSERT_EQ(OnePassUnits(notation, 4 * split + 1, page, Implementation()),
                      ThroughAnsiToUnits(notation, page, Implementation()))
                << page.Name() << " length " << length << " at " << at;
          }
        }
      }
    }
  }
}

// Bad notation anywhere, of each kind: the ANSI path's error, and nothing
// written. 0x130 and 0x8030 are no digits even though their low byte is one.
TEST_P(UnitsConversions, BadNotationAtEveryPositionGivesTheAnsiPathsError) {
  const std::u16string good = NotationOf(u"中文和Unicode转换\xD83D\xDE00 ok 0123456789", false);
  for (const CodePage& page : LocalePages()) {
    for (const char16_t bad : {u'G', u' ', u'中', u'\x0130', u'\x8030', u'\0'}) {
      for (std::size_t at = 0; at < good.size(); ++at) {
        std::u16string notation = good;
        notation[at] = bad;
        const Outcome expected = ThroughAnsiToUnits(notation, page, Implementation());
        ASSERT_FALSE(expected.error.empty());
        ASSERT_EQ(OnePassUnits(notation, at, page, Implementation()), expected) << page.Name() << " at " << at;
      }
    }
    for (std::size_t length = 0; length < good.size(); ++length) {
      const std::u16string notation = good.substr(0, length);
      ASSERT_EQ(OnePassUnits(notation, length / 3, page, Implementation()),
                ThroughAnsiToUnits(notation, page, Implementation()))
          << page.Name() << " length " << length;
    }
  }
}

}  // namespace
