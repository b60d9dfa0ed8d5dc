// Seeded random round trips: text to notation and back is the identity for
// every text of characters the code page has, without a zero byte.
#include <gtest/gtest.h>
#include <hanhex/hanhex.h>
#include <hanhex_testing/unicode.h>

#include <random>
#include <string>
#include <vector>

#include "every_implementation.h"

namespace {

using hanhex::CodePage;

using hanhex::testing::AppendUtf8;

HANHEX_FOR_EVERY_IMPLEMENTATION(RoundTrip);

TEST_P(RoundTrip, RandomUtf8TextWithSupplementaryCharacters) {
  const CodePage page("UTF-8");
  std::mt19937 random(20261218);
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<char32_t> ascii(1, 0x7F), bmp(0x80, 0xFFFD), astral(0x10000, 0x10FFFF);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    std::size_t units = 0;
    const int length = round % 50 == 0 ? 5000 : round % 7;
    for (int i = 0; i < length; ++i) {
      const int k = kind(random);
      char32_t c = k < 2 ? ascii(random) : k < 8 ? bmp(random) : astral(random);
      if (c >= 0xD800 && c <= 0xDFFF) c = 0x4E2D;
      AppendUtf8(text, c);
      units += c < 0x10000 ? 1 : 2;
    }
    const std::string notation = ChineseToUnicode(text, page);
    ASSERT_EQ(notation.size(), 4 * units);
    ASSERT_EQ(UnicodeToChinese(notation, page), text) << "round " << round;
  }
}

// The characters of CP936 that iconv reads and writes back to the same bytes.
std::vector<std::string> Cp936Characters(const CodePage& page) {
  std::vector<std::string> characters;
  for (unsigned first = 1; first < 256; ++first) {
    for (unsigned second = 0; second < 256; ++second) {
      std::string bytes(1, static_cast<char>(first));
      if (second != 0) bytes += static_cast<char>(second);
      const std::u16string units = page.ToUtf16(bytes);
      if (units.size() == 1 && units[0] != 0xFFFD && page.FromUtf16(units) == bytes) characters.push_back(bytes);
      if (second == 0 && units.size() == 1 && units[0] != 0xFFFD) break;  // a single-byte character
    }
  }
  return characters;
}

TEST_P(RoundTrip, RandomCp936TextAcrossItsWholeTable) {
  const CodePage page("CP936");
  const std::vector<std::string> characters = Cp936Characters(page);
  ASSERT_GT(characters.size(), 21'000u);
  std::mt19937 random(936);
  std::uniform_int_distribution<std::size_t> pick(0, characters.size() - 1);
  for (int round = 0; round < 200; ++round) {
    std::string text;
    for (int i = 0; i < 200; ++i) text += characters[pick(random)];
    ASSERT_EQ(UnicodeToChinese(ChineseToUnicode(text, page), page), text) << "round " << round;
  }
  // And every character once, in table order.
  std::string all;
  for (const std::string& c : characters) all += c;
  EXPECT_EQ(UnicodeToChinese(ChineseToUnicode(all, page), page), all);
}

// Notation built from arbitrary units reads back to them up to the first
// zero unit, as long as they are well-formed UTF-16.
TEST_P(RoundTrip, NotationOfRandomUnits) {
  const CodePage page("UTF-8");
  std::mt19937 random(16);
  std::uniform_int_distribution<unsigned> unit(1, 0xFFFF);
  for (int round = 0; round < 200; ++round) {
    std::u16string units;
    while (units.size() < 100) {
      const auto u = static_cast<char16_t>(unit(random));
      if (u >= 0xD800 && u <= 0xDFFF) continue;
      units += u;
    }
    EXPECT_EQ(page.ToUtf16(UnicodeToChinese(hanhex::testing::Notation(units), page)), units);
  }
}

}  // namespace
