// Inputs at the extremes, in the three kinds of code page the core has: UTF-8
// (its own codec), CP936 (lookup tables) and GB18030 (glibc iconv).
#include <gtest/gtest.h>
#include <hanhex/hanhex.h>
#include <hanhex_testing/code_pages.h>
#include <hanhex_testing/unicode.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "every_implementation.h"

namespace {

using hanhex::CodePage;
using hanhex::testing::MessageOf;
using namespace std::string_literals;
using hanhex::testing::Cp936;
using hanhex::testing::Gb18030;
using hanhex::testing::Utf8;

std::string Repeat(std::string_view piece, std::size_t times) {
  std::string s;
  s.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) s += piece;
  return s;
}

// EXPECT_EQ would print both strings, megabytes each; this names the first
// difference instead.
testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return testing::AssertionSuccess();
  std::size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
  return testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                     << ", first difference at byte " << i << ": \"" << actual.substr(i, 16)
                                     << "\" instead of \"" << expected.substr(i, 16) << '"';
}

constexpr std::size_t kMiB = 1024 * 1024;

HANHEX_FOR_EVERY_IMPLEMENTATION(Extremes);

// A conversion counts its result before it writes it, and what it counts
// too much stays allocated: the results of long mixed texts hold no more than
// a few bytes of room beyond what they are.
TEST_P(Extremes, ResultsAreSizedToWhatTheyHold) {
  struct Piece {
    std::string notation;
    std::size_t share;  // of 100
  };
  const Piece pieces[] = {{"0041", 12}, {"00E9", 5}, {"4E2D", 70}, {"6587", 10}, {"D83DDE00", 2}, {"3000", 1}};
  std::mt19937 random(20261218);
  std::uniform_int_distribution<std::size_t> percent(0, 99);
  std::string notation;
  while (notation.size() < 4 * kMiB) {
    std::size_t p = percent(random), k = 0;
    while (p >= pieces[k].share) p -= pieces[k++].share;
    notation += pieces[k].notation;
  }
  for (const CodePage* page : {&Utf8(), &Cp936(), &Gb18030()}) {
    SCOPED_TRACE(page->Name());
    const std::string text = UnicodeToChinese(notation, *page);
    EXPECT_LE(text.capacity(), text.size() + 16);
    const std::string back = ChineseToUnicode(text, *page);
    EXPECT_LE(back.capacity(), back.size() + 16);
  }
}

// 64 MiB of text (about 120 MiB of notation) each way in one call: no limit,
// no quadratic step. It takes about a second (several under the sanitizers).
TEST_P(Extremes, SixtyFourMebibyteTextBothWays) {
  struct Piece {
    const CodePage& page;
    std::string text;
    std::string notation;
  };
  const Piece pieces[] = {
      {Utf8(), "a\xE4\xB8\xAD\xE6\x96\x87\xF0\x9F\x98\x80", "00614E2D6587D83DDE00"},
      {Cp936(), "a\xD6\xD0\xCE\xC4\x80", "00614E2D658720AC"},
  };
  for (const Piece& piece : pieces) {
    SCOPED_TRACE(piece.page.Name());
    const std::size_t times = (64 * kMiB + piece.text.size() - 1) / piece.text.size();
    const std::string text = Repeat(piece.text, times);
    ASSERT_GE(text.size(), 64 * kMiB);
    const auto start = std::chrono::steady_clock::now();
    {
      const std::string notation = ChineseToUnicode(text, piece.page);
      EXPECT_TRUE(SameBytes(notation, Repeat(piece.notation, times)));
      EXPECT_TRUE(SameBytes(UnicodeToChinese(notation, piece.page), text));
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    RecordProperty(piece.page.Name() + "_seconds", std::to_string(took.count()));
  }
}

// Every byte decodes to U+FFFD on its own, however many there are; U+FFFD
// reads back as itself where the code page has it, else as "?".
TEST_P(Extremes, TextOfOnlyInvalidBytes) {
  std::string never_in_utf8;  // lone continuation bytes, and bytes that start no sequence
  for (unsigned b = 0x80; b <= 0xBF; ++b) never_in_utf8 += static_cast<char>(b);
  for (const unsigned b : {0xC0u, 0xC1u, 0xF5u, 0xF6u, 0xF7u, 0xF8u, 0xFBu, 0xFCu, 0xFEu, 0xFFu}) {
    never_in_utf8 += static_cast<char>(b);
  }
  struct Case {
    const CodePage& page;
    std::string invalid;      // bytes each invalid alone and after one another
    std::string replacement;  // U+FFFD written back in the code page
  };
  const Case cases[] = {
      {Utf8(), never_in_utf8, "\xEF\xBF\xBD"},
      {Cp936(), "\xFF", "?"},
      // Through iconv's buffers of 4096 units more than once.
      {Gb18030(), "\x80\xFF", "\x84\x31\xA4\x37"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page.Name());
    const std::string text = Repeat(c.invalid, 10'000);
    const std::string notation = ChineseToUnicode(text, c.page);
    EXPECT_TRUE(SameBytes(notation, Repeat("FFFD", text.size())));
    EXPECT_TRUE(SameBytes(UnicodeToChinese(notation, c.page), Repeat(c.replacement, text.size())));
  }
  // A lead byte cut off by the end of the text is one more.
  EXPECT_EQ(ChineseToUnicode("\xFF\xFF\xD6", Cp936()), "FFFDFFFDFFFD");
  EXPECT_EQ(ChineseToUnicode("\xFF\x81\x30\x81", Gb18030()), "FFFDFFFD");
}

// The text ends at the first 0000 group, yet every group is still read.
TEST_P(Extremes, OnlyZeroGroups) {
  for (const CodePage* page : {&Utf8(), &Cp936(), &Gb18030()}) {
    SCOPED_TRACE(page->Name());
    for (const std::size_t groups : {std::size_t{1}, std::size_t{2}, std::size_t{1} << 20}) {
      SCOPED_TRACE(groups);
      const std::string zeros = Repeat("0000", groups);
      EXPECT_EQ(UnicodeToChinese(zeros, *page), "");
      EXPECT_EQ(MessageOf(zeros + "000", *page, Implementation()), "'$' is not a valid integer value");
      EXPECT_EQ(MessageOf(zeros + "00g0", *page, Implementation()), "'$g0' is not a valid integer value");
    }
  }
}

TEST_P(Extremes, LoneSurrogatesToText) {
  struct Case {
    const char* what;
    std::string notation;
    std::string utf8, cp936, gb18030;
  };
  const std::string emoji_utf8 = "\xF0\x9F\x98\x80", emoji_gb18030 = "\x94\x39\xFC\x36";
  const Case cases[] = {
      {"a lone high surrogate", "D800", "?", "?", "?"},
      {"a lone low surrogate", "DFFF", "?", "?", "?"},
      {"a pair in the wrong order", "DE00D83D", "??", "??", "??"},
      {"a high surrogate before a pair", "D83DD83DDE00", "?" + emoji_utf8, "??", "?" + emoji_gb18030},
      {"a pair before a low surrogate", "D83DDE00DE00", emoji_utf8 + "?", "??", emoji_gb18030 + "?"},
      {"a high surrogate before 0000", "D83D0000DE00", "?", "?", "?"},
      {"only lone high surrogates", Repeat("DBFF", 100'000), Repeat("?", 100'000), Repeat("?", 100'000),
       Repeat("?", 100'000)},
      {"lone ones and pairs at every place in blocks of units", Repeat("D83DD83DDE00DE004E2D", 5'000),
       Repeat("?" + emoji_utf8 + "?\xE4\xB8\xAD", 5'000), Repeat("???\xD6\xD0", 5'000),
       Repeat("?" + emoji_gb18030 + "?\xD6\xD0", 5'000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(SameBytes(UnicodeToChinese(c.notation, Utf8()), c.utf8));
    EXPECT_TRUE(SameBytes(UnicodeToChinese(c.notation, Cp936()), c.cp936));
    EXPECT_TRUE(SameBytes(UnicodeToChinese(c.notation, Gb18030()), c.gb18030));
  }
}

bool HasLoneSurrogate(std::string_view notation) {
  const auto unit = [&](std::size_t i) { return std::stoul(std::string(notation.substr(4 * i, 4)), nullptr, 16); };
  const std::size_t units = notation.size() / 4;
  for (std::size_t i = 0; i < units; ++i) {
    const unsigned long u = unit(i);
    if (u >= 0xDC00 && u <= 0xDFFF) return true;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 == units || unit(i + 1) < 0xDC00 || unit(i + 1) > 0xDFFF) return true;
      ++i;
    }
  }
  return false;
}

// No text decodes to a lone surrogate: surrogates written as UTF-8, one or a
// pair of them (CESU-8), are invalid bytes, and so is every GB18030 four-byte
// form that would stand for one.
TEST_P(Extremes, LoneSurrogatesFromText) {
  EXPECT_EQ(ChineseToUnicode("\xED\xA0\xBD\xED\xB8\x80", Utf8()), Repeat("FFFD", 6));
  EXPECT_EQ(ChineseToUnicode("\xED\xBF\xBF"
                             "a",
                             Utf8()),
            Repeat("FFFD", 3) + "0061");
  int checked = 0;
  for (int b1 = 0x81; b1 <= 0x84; ++b1) {
    for (int b2 = 0x30; b2 <= 0x39; ++b2) {
      for (int b3 = 0x81; b3 <= 0xFE; ++b3) {
        for (int b4 = 0x30; b4 <= 0x39; ++b4) {
          const char text[] = {static_cast<char>(b1), static_cast<char>(b2), static_cast<char>(b3),
                               static_cast<char>(b4)};
          const std::string notation = ChineseToUnicode(std::string_view(text, 4), Gb18030());
          ASSERT_FALSE(HasLoneSurrogate(notation)) << std::hex << b1 << ' ' << b2 << ' ' << b3 << ' ' << b4;
          ++checked;
        }
      }
    }
  }
  EXPECT_EQ(checked, 4 * 10 * 126 * 10);
}

// Well-formed UTF-8 is decoded many bytes at a time, and an ill-formed
// sequence must be found wherever it falls among them: after each of the
// first 24 characters of a text that mixes all four lengths, and followed by
// enough text that it lies well inside what is read at once.
TEST_P(Extremes, IllFormedUtf8AtEveryOffset) {
  struct Piece {
    std::string text, notation;
  };
  const Piece mixed[] = {{"a", "0061"},
                         {"\xE4\xB8\xAD", "4E2D"},
                         {"\xC3\xA9", "00E9"},
                         {"\xF0\x9F\x98\x80", "D83DDE00"},
                         {"\xE6\x96\x87", "6587"},
                         {"b", "0062"}};
  const Piece ill_formed[] = {
      {"\x80", "FFFD"},  // a continuation byte alone
      {"\xC3"
       "A",
       "FFFD0041"},                      // a first byte without its continuation
      {"\xE4\xB8", "FFFD"},              // cut short
      {"\xE4\xB8\xAD\x80", "4E2DFFFD"},  // one continuation too many
      {"\xC3\xA9\xA9", "00E9FFFD"},
      {"\xC0\xAF", "FFFDFFFD"},  // overlong
      {"\xE0\x80\xAF", "FFFDFFFDFFFD"},
      {"\xED\xA0\x80", "FFFDFFFDFFFD"},                  // a surrogate
      {"\xF0\x9F\x98", "FFFD"},                          // a four-byte form cut short
      {"\xF4\x90\x80\x80", "FFFDFFFDFFFDFFFD"},          // past U+10FFFF
      {"\xF8\x88\x80\x80\x80", "FFFDFFFDFFFDFFFDFFFD"},  // a five-byte form
      {"\xFF", "FFFD"},
  };
  const std::string tail = Repeat(
                        "\xE4\xB8\xAD"
                        "a",
                        32),
                    tail_notation = Repeat("4E2D0061", 32);
  for (const Piece& bad : ill_formed) {
    std::string text, notation;
    for (std::size_t before = 0; before < 24; ++before) {
      SCOPED_TRACE(bad.notation + " after " + std::to_string(before) + " characters");
      EXPECT_EQ(ChineseToUnicode(text + bad.text + tail, Utf8()), notation + bad.notation + tail_notation);
      const Piece& next = mixed[before % std::size(mixed)];
      text += next.text;
      notation += next.notation;
    }
  }
}

// In a double-byte code page a byte may start a character or end one, and
// which it does is known only from the bytes before it; iconv says what each
// text is. Random bytes, most of them ones that can start a pair, make every
// kind of run and of pair the code page lacks. Text put together from
// characters and from bytes that are invalid in other ways (a byte that is no
// character, a lead byte before one that cannot follow it or at the very
// end) is read many bytes at a time, which pairs the code page lacks stop.
TEST_P(Extremes, RandomBytesInCp936AgreeWithIconv) {
  const hanhex::testing::IconvCodec reference("CP936");
  const auto notation_of = [&reference](const std::string& text) {
    return hanhex::testing::Notation(reference.Decode(text));
  };
  const std::string pieces[] = {"\xD6\xD0", "\xCE\xC4", "\x81\x40", "\xFE\x4F", "\xA3\xAC", "a",
                                "\x80",     "\xFF",     "\x81 ",    "\xB0\x7F", "\xD6",     "\xD6\xD6\xD0"};
  std::mt19937 random(20261218);
  // Zero bytes end the text, and have a test of their own.
  std::uniform_int_distribution<int> byte(1, 255), high(0x81, 0xFE), kind(0, 9), length(1, 400);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
  for (int round = 0; round < 300; ++round) {
    std::string bytes(static_cast<std::size_t>(length(random)), '\0');
    for (char& c : bytes) c = static_cast<char>(kind(random) < 6 ? high(random) : byte(random));
    ASSERT_EQ(ChineseToUnicode(bytes, Cp936()), notation_of(bytes)) << "random bytes, round " << round;
    std::string text;
    for (int n = length(random); n > 0; --n) text += pieces[piece(random)];
    ASSERT_EQ(ChineseToUnicode(text, Cp936()), notation_of(text)) << "pieces, round " << round;
  }
}

// The core takes lengths, not C strings: a zero byte inside a string is data.
// The conversions stop at the first zero unit; the code page converts it.
TEST_P(Extremes, ZeroBytesInsideTheString) {
  struct Case {
    const char* what;
    const CodePage& page;
    std::string text;
    std::string notation;
  };
  const Case cases[] = {
      {"between two characters", Utf8(), "\xE4\xB8\xAD\0\xE6\x96\x87"s, "4E2D"},
      {"between two characters", Cp936(), "\xD6\xD0\0\xCE\xC4"s, "4E2D"},
      {"between two characters", Gb18030(), "\xD6\xD0\0\xCE\xC4"s, "4E2D"},
      {"in place of a trail byte", Cp936(), "\xD6\0\xD0"s, "FFFD"},
      {"inside a four-byte form", Gb18030(), "\x81\x30\0\x30"s, "FFFD0030"},
      {"inside a three-byte form", Utf8(), "\xE4\xB8\0\xAD"s, "FFFD"},
      {"only zero bytes", Utf8(), std::string(kMiB, '\0'), ""},
      {"only zero bytes", Gb18030(), std::string(kMiB, '\0'), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page.Name() + ": " + c.what);
    EXPECT_EQ(ChineseToUnicode(c.text, c.page), c.notation);
  }

  // Zero bytes in the notation are bad digits, quoted whole in the message.
  EXPECT_EQ(MessageOf("4E2D\0\0\0\0"s, Utf8(), Implementation()), "'$\0\0' is not a valid integer value"s);
  EXPECT_EQ(MessageOf("4E2D00\0D"s, Cp936(), Implementation()), "'$\0D' is not a valid integer value"s);

  // The code pages themselves convert zero like any other unit.
  for (const CodePage* page : {&Utf8(), &Cp936(), &Gb18030()}) {
    SCOPED_TRACE(page->Name());
    EXPECT_EQ(page->ToUtf16("a\0b"s), u"a\0b"s);
    EXPECT_EQ(page->FromUtf16(u"a\0b"s), "a\0b"s);
  }
}

// Inputs long enough to cross the core's internal chunks (2048 units) and
// iconv's buffers (4096 units or bytes), with a character that needs two
// units or several bytes at every position around each edge.
TEST_P(Extremes, CharactersAcrossInternalBufferEdges) {
  struct Filler {
    const CodePage& page;
    std::string text;       // one padding character
    std::string unit;       // its notation
    std::string emoji;      // U+1F600 in the code page, or "?"
    std::string four_byte;  // a character of several bytes, and its unit
    std::string four_byte_unit;
  };
  const Filler fillers[] = {
      {Utf8(), "a", "0061", "\xF0\x9F\x98\x80", "\xE4\xB8\xAD", "4E2D"},
      {Cp936(), "\xD6\xD0", "4E2D", "?", "\xCE\xC4", "6587"},
      {Gb18030(), "a", "0061", "\x94\x39\xFC\x36", "\x81\x30\x81\x30", "0080"},
      {Gb18030(), "\xD6\xD0", "4E2D", "\x94\x39\xFC\x36", "\x81\x30\x81\x30", "0080"},
  };
  for (const Filler& f : fillers) {
    for (const std::size_t edge : {std::size_t{2048}, std::size_t{4096}}) {
      for (std::size_t before = edge - 3; before <= edge + 2; ++before) {
        SCOPED_TRACE(f.page.Name() + " " + f.text + " x " + std::to_string(before));
        const std::string padding = Repeat(f.text, before), padding_notation = Repeat(f.unit, before);
        // A surrogate pair, a lone high surrogate at the very end.
        const std::string notation = padding_notation + "D83DDE00" + f.unit + "D800";
        EXPECT_TRUE(SameBytes(UnicodeToChinese(notation, f.page), padding + f.emoji + f.text + "?"));
        // A character of several bytes, and an invalid byte, then the end.
        const std::string text = padding + f.four_byte + "\xFF" + f.text;
        EXPECT_TRUE(SameBytes(ChineseToUnicode(text, f.page), padding_notation + f.four_byte_unit + "FFFD" + f.unit));
        if (f.emoji != "?") {
          EXPECT_TRUE(SameBytes(ChineseToUnicode(padding + f.emoji, f.page), padding_notation + "D83DDE00"));
        }
      }
    }
  }
}

}  // namespace
