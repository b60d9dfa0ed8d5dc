// The two conversions, in CP936 (bytes written as escapes) and in UTF-8.
#include <gtest/gtest.h>
#include <hanhex/hanhex.h>
#include <hanhex_testing/code_pages.h>

#include <string>
#include <vector>

#include "every_implementation.h"

namespace {

using hanhex::CodePage;
using hanhex::EConvertError;
using hanhex::HexToInt;
using namespace std::string_literals;
using hanhex::testing::Cp936;
using hanhex::testing::Utf8;

// The page is held by reference, so it must outlive the case; those in BothWays last as long as
// its static vector.
struct Case {
  const char* what;
  const CodePage& page;
  std::string text;
  std::string notation;
};

// Names the page as well, since descriptions such as "empty" occur once for each code page.
std::string Trace(const Case& c) { return c.page.Name() + ": " + c.what; }

// Cases that hold both ways.
const std::vector<Case>& BothWays() {
  // Only a whole 0000 group ends a text, so 4E00 before 0041 must come through although its low
  // byte is zero. An emoji is one character but two groups, D83D and DE00.
  static const std::vector<Case> cases = {
      {"empty", Cp936(), "", ""},
      {"an ASCII letter", Cp936(), "A", "0041"},
      {"a lower-case letter", Cp936(), "a", "0061"},
      {"a space", Cp936(), " ", "0020"},
      {"two Chinese characters", Cp936(), "\xD6\xD0\xCE\xC4", "4E2D6587"},
      {"ASCII before Chinese", Cp936(), "a\xD6\xD0", "00614E2D"},
      {"a unit whose low byte is zero", Cp936(),
       "\xD2\xBB"
       "A",
       "4E000041"},
      {"the euro sign at byte 80", Cp936(), "\x80", "20AC"},
      {"full-width punctuation", Cp936(), "\xA3\xAC\xA1\xA3", "FF0C3002"},
      {"empty", Utf8(), "", ""},
      {"an ASCII letter", Utf8(), "A", "0041"},
      {"two Chinese characters", Utf8(), "\xE4\xB8\xAD\xE6\x96\x87", "4E2D6587"},
      {"ASCII before Chinese", Utf8(), "a\xE4\xB8\xAD", "00614E2D"},
      {"a unit whose low byte is zero", Utf8(), "\xE4\xB8\x80", "4E00"},
      {"a two-byte form", Utf8(), "\xC3\xA9", "00E9"},
      {"an emoji, a surrogate pair", Utf8(), "\xF0\x9F\x98\x80", "D83DDE00"},
      {"CJK Extension B", Utf8(), "\xF0\xA0\x80\x80", "D840DC00"},
      {"the last BMP character", Utf8(), "\xEF\xBF\xBF", "FFFF"},
      {"an ASCII run longer than eight bytes", Utf8(), "abcdefghij",
       "00610062006300640065006600670068"
       "0069006A"},
  };
  return cases;
}

HANHEX_FOR_EVERY_IMPLEMENTATION(Conversions);
HANHEX_FOR_EVERY_IMPLEMENTATION(TextToNotation);
HANHEX_FOR_EVERY_IMPLEMENTATION(NotationToText);

// A case fits here only if nothing is lost on the way: text with a replacement or a zero unit
// would not come back the same, and belongs in the one-way tests.
TEST_P(Conversions, TextAndNotationBothWays) {
  for (const Case& c : BothWays()) {
    SCOPED_TRACE(Trace(c));
    EXPECT_EQ(ChineseToUnicode(c.text, c.page), c.notation);
    EXPECT_EQ(UnicodeToChinese(c.notation, c.page), c.text);
  }
}

TEST_P(TextToNotation, OneWayCases) {
  // The s suffix keeps the bytes after a zero; without it the string would end there and the case
  // would test nothing. A lead byte that finds no trail is replaced alone, and the next byte is
  // read afresh: D6 7F gives FFFD, then 007F.
  const Case cases[] = {
      {"the walk ends at the first zero unit", Utf8(), "A\0B"s, "0041"},
      {"a zero byte first", Cp936(), "\0A"s, ""},
      {"an invalid byte", Utf8(), "\xFF", "FFFD"},
      {"a truncated sequence before ASCII", Utf8(),
       "\xE4\xB8"
       "A",
       "FFFD0041"},
      {"a lone continuation byte", Utf8(),
       "\x80"
       "A",
       "FFFD0041"},
      {"an overlong form, byte by byte", Utf8(), "\xC0\xAF", "FFFDFFFD"},
      {"an encoded surrogate", Utf8(), "\xED\xA0\x80", "FFFDFFFDFFFD"},
      {"past U+10FFFF", Utf8(), "\xF4\x90\x80\x80", "FFFDFFFDFFFDFFFD"},
      {"a lead byte at the end", Cp936(), "A\xD6", "0041FFFD"},
      {"a lead byte before a byte that cannot trail", Cp936(), "\xD6\x7F", "FFFD007F"},
      {"byte FF", Cp936(), "\xFF", "FFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Trace(c));
    EXPECT_EQ(ChineseToUnicode(c.text, c.page), c.notation);
  }
}

// Zero times gives an empty string, which the tests of long text rely on for a run of no letters.
std::string Repeat(std::string_view piece, std::size_t times) {
  std::string s;
  for (std::size_t i = 0; i < times; ++i) s += piece;
  return s;
}

// A fixed 500-unit buffer once made every longer text come back empty.
TEST_P(TextToNotation, TextOfAnyLength) {
  for (const std::size_t units : {499u, 500u, 501u, 100'000u}) {
    SCOPED_TRACE(units);
    EXPECT_EQ(ChineseToUnicode(Repeat("\xD6\xD0", units), Cp936()), Repeat("4E2D", units));
    // Each emoji makes two units, hence half as many: 501 gives 250 emoji, or 500 units.
    EXPECT_EQ(ChineseToUnicode(Repeat("\xF0\x9F\x98\x80", units / 2), Utf8()), Repeat("D83DDE00", units / 2));
  }
}

TEST_P(NotationToText, OneWayCases) {
  // A high surrogate without a low one after it becomes "?" and must not swallow the next unit:
  // D800 0041 gives "?A". A whole pair that the code page lacks gives a single "?".
  const Case cases[] = {
      {"lower-case digits", Cp936(), "\xD6\xD0\xCE\xC4", "4e2d6587"},
      {"the text ends before the first 0000 group", Utf8(), "A", "004100000042"},
      {"0000 alone", Utf8(), "", "0000"},
      {"0000 first", Utf8(), "", "00000041"},
      {"a lone high surrogate", Utf8(), "?A", "D8000041"},
      {"a lone low surrogate", Utf8(), "?A", "DC000041"},
      {"a high surrogate at the end", Utf8(), "A?", "0041D800"},
      {"two high surrogates", Utf8(), "??", "D800D800"},
      {"a character CP936 lacks", Cp936(), "?", "0E01"},
      {"a pair CP936 lacks is one character", Cp936(), "?A", "D83DDE000041"},
      {"a lone surrogate in CP936", Cp936(), "?", "DFFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Trace(c));
    EXPECT_EQ(UnicodeToChinese(c.notation, c.page), c.text);
  }
}

struct BadNotation {
  const char* what;
  std::string notation;
  // Empty when the last group is incomplete, which makes the message start with '$'.
  std::string pair;  // the message names "$" and this
};

TEST_P(NotationToText, BadNotationNamesTheFirstBadPair) {
  // Groups are cut every four bytes, whatever they hold, and the low pair is read before the high
  // one. "4E2D 6587" splits into "4E2D" and " 658": there "58" is good, then " 6" is bad and is
  // reported before the leftover "7" is reached.
  const BadNotation cases[] = {
      {"a length of 2: the low pair is empty", "4E", ""},
      {"a length of 6", "4E2D65", ""},
      {"a length of 1: an incomplete group", "A", ""},
      {"a length of 5: the last byte is not dropped", "4E2D6", ""},
      {"a length of 7: no one-digit low pair", "4E2D658", ""},
      {"a space", "4E2D 6587", " 6"},
      {"a sign", "00+1", "+1"},
      {"a letter after F", "00G1", "G1"},
      {"a \\u prefix", "\\u4E2D", "\\u"},
      {"a U+ prefix", "U+4E2D", "U+"},
      {"both pairs bad: the low pair is read first", "ZZYY", "YY"},
      {"the first bad group is reported", "0041ZZ00GG00", "ZZ"},
      {"groups after 0000 are still read", "00410000XY00", "XY"},
      {"a bad group before an incomplete one", "ZZ00A", "ZZ"},
      {"a byte of a Chinese character", "00\xD6\xD0", "\xD6\xD0"},
  };
  for (const BadNotation& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string expected = "'$" + c.pair + "' is not a valid integer value";
    // Digits are checked without regard to the code page, so both must give the same message.
    for (const CodePage* page : {&Utf8(), &Cp936()}) {
      try {
        UnicodeToChinese(c.notation, *page);
        // Records the failure and goes on, so the remaining cases still run.
        ADD_FAILURE() << "no error for " << c.notation;
      } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), expected);
        EXPECT_STREQ(e.what(), expected.c_str());
      }
    }
  }
}

TEST_P(NotationToText, TextOfAnyLength) {
  const std::size_t units = 300'000;
  EXPECT_EQ(UnicodeToChinese(Repeat("4E2D", units), Utf8()), Repeat("\xE4\xB8\xAD", units));
  // Chunks of units must not split a surrogate pair wherever their edge falls.
  for (const std::size_t ascii : {0u, 1u, 2047u, 2048u}) {
    SCOPED_TRACE(ascii);
    EXPECT_EQ(UnicodeToChinese(Repeat("0041", ascii) + Repeat("D83DDE00", 3000), Utf8()),
              Repeat("A", ascii) + Repeat("\xF0\x9F\x98\x80", 3000));
  }
}

TEST(HexToInt, ReadsOneOrTwoDigitsOfEitherCase) {
  // Two digits give the first times 16 plus the second: "Ab" is 10 * 16 + 11 = 171. The last case
  // shows that longer input is read too, not cut to two digits.
  const std::pair<std::string_view, int> cases[] = {{"0", 0},    {"9", 9},    {"00", 0},   {"7f", 127},
                                                    {"Ab", 171}, {"FF", 255}, {"ff", 255}, {"1234", 0x1234}};
  for (const auto& [pair, value] : cases) EXPECT_EQ(HexToInt(pair), value) << pair;
}

TEST(HexToInt, RejectsWhatIsNotADigit) {
  // Signs, spaces and prefixes that other number readers accept are errors here, and so is a zero
  // byte after a good digit. "80000000" has only good digits, but is one more than a 32-bit int
  // can hold.
  const std::string cases[] = {"", " 1", "1 ", "+1", "-1", "$1", "0x", "G0", "\xD6\xD0", "\x80", "1\0"s, "80000000"};
  for (const std::string& pair : cases) {
    try {
      HexToInt(pair);
      ADD_FAILURE() << "accepted " << pair;
    } catch (const EConvertError& e) {
      // Compares whole strings, so the zero byte in "1\0" must be in the message as well.
      EXPECT_EQ(e.Message(), "'$" + pair + "' is not a valid integer value");
    }
  }
}

TEST(HexToInt, TheErrorIsAnException) {
  try {
    HexToInt("G");
    FAIL();
  } catch (const hanhex::Exception& e) {
    EXPECT_EQ(e.Message(), "'$G' is not a valid integer value");
  }
}

}  // namespace
