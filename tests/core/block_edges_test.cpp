// The conversions read and write many bytes at a time, in blocks of 16 to 64
// bytes, with the last few bytes left to a loop of their own; a fault at any
// offset from a block's edge, or a text that ends at any offset, must give
// exactly what the rules give. Every result here is checked against plain
// code written from the Unicode rules, or iconv, never the core's own walks.
#include <gtest/gtest.h>
#include <hanhex/hanhex.h>
#include <hanhex_testing/code_pages.h>
#include <hanhex_testing/unicode.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "every_implementation.h"

namespace {

using hanhex::CodePage;
using hanhex::testing::AppendUnits;
using hanhex::testing::AppendUtf8;
using hanhex::testing::Cp936;
using hanhex::testing::MessageOf;
using hanhex::testing::Notation;
using hanhex::testing::Utf8;

// UTF-8 to UTF-16 by the Unicode rules, up to the first zero byte, where
// the conversions end the text.
std::u16string DecodeUtf8BeforeZero(std::string_view s) {
  return hanhex::testing::DecodeUtf8ByTheRules(s.substr(0, s.find('\0')));
}

// Notation read as the conversions read it: a group of four digits a unit,
// the low pair of each read first, then an incomplete last group as an empty
// pair; the message of the first bad pair, or the units up to the first 0000
// group.
struct ReadNotation {
  std::u16string units;
  std::optional<std::string> error;
};

ReadNotation ReadByTheRules(std::string_view text) {
  const auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  const auto message = [](std::string_view pair) {
    return "'$" + std::string(pair) + "' is not a valid integer value";
  };
  ReadNotation read;
  bool ended = false;
  for (std::size_t i = 0; i + 4 <= text.size(); i += 4) {
    int value[2];  // the low pair's, then the high pair's
    for (const int k : {0, 1}) {
      const std::string_view pair = text.substr(k == 0 ? i + 2 : i, 2);
      if (digit(pair[0]) < 0 || digit(pair[1]) < 0) {
        read.error = message(pair);
        return read;
      }
      value[k] = digit(pair[0]) * 16 + digit(pair[1]);
    }
    const auto unit = static_cast<char16_t>(value[1] << 8 | value[0]);
    if (unit == 0) ended = true;
    if (!ended) read.units += unit;
  }
  if (text.size() % 4 != 0) read.error = message("");
  return read;
}

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Code units to UTF-8: a surrogate pair as its character, a lone surrogate
// as "?".
std::string EncodeUtf8ByTheRules(std::u16string_view units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (IsHigh(u) && i + 1 < units.size() && IsLow(units[i + 1])) {
      AppendUtf8(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
      ++i;
    } else if (IsHigh(u) || IsLow(u)) {
      out += '?';
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

const hanhex::testing::IconvCodec& Cp936Reference() {
  static const hanhex::testing::IconvCodec codec("CP936");
  return codec;
}

// Code units to CP936 through iconv, a character at a time: "?" for one it
// lacks, for a lone surrogate and for a surrogate pair.
std::string EncodeCp936ByIconv(std::u16string_view units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (IsHigh(u) || IsLow(u)) {
      if (IsHigh(u) && i + 1 < units.size() && IsLow(units[i + 1])) ++i;
      out += '?';
      continue;
    }
    out += Cp936Reference().EncodeCharacter(std::u16string_view(&u, 1)).value_or("?");
  }
  return out;
}

HANHEX_FOR_EVERY_IMPLEMENTATION(BlockEdges);

// Checks both conversions of `notation` with `kernels` against the rules.
void ExpectNotationRead(const std::string& notation, const hanhex::Kernels& kernels, const std::string& trace) {
  const ReadNotation read = ReadByTheRules(notation);
  for (const CodePage* page : {&Utf8(), &Cp936()}) {
    SCOPED_TRACE(page->Name() + ": " + trace);
    if (read.error) {
      ASSERT_EQ(MessageOf(notation, *page, kernels), *read.error);
    } else {
      const std::string expected = page == &Utf8() ? EncodeUtf8ByTheRules(read.units) : EncodeCp936ByIconv(read.units);
      ASSERT_EQ(hanhex::UnicodeToChinese(notation, *page, kernels), expected);
    }
  }
}

// Characters of every UTF-8 length, and what a test mixes them from.
const char32_t kCharacters[] = {U'a',          U'\n',         U'~',          U'\u00E9',    U'\u07FF', U'\u0800',
                                U'\u4E2D',     U'\u3002',     U'\uFF0C',     U'\uD7FF',    U'\uE000', U'\uFFFF',
                                U'\U00010000', U'\U0001F600', U'\U00020000', U'\U0010FFFF'};

std::string RandomUtf8(std::mt19937& random, std::size_t characters, int ascii_share) {
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kCharacters) - 1);
  std::uniform_int_distribution<char32_t> cjk(0x4E00, 0x9FFF), ascii(1, 0x7F);
  std::string s;
  for (std::size_t k = 0; k < characters; ++k) {
    const int p = percent(random);
    AppendUtf8(s, p < ascii_share ? ascii(random) : p < 90 ? cjk(random) : kCharacters[pick(random)]);
  }
  return s;
}

// Well-formed texts of every length up to a few blocks, and longer ones that
// cross the core's chunks of units, in Chinese, in ASCII and mixed.
TEST_P(BlockEdges, WellFormedUtf8OfEveryLength) {
  std::mt19937 random(1218);
  for (const int ascii_share : {0, 12, 50, 100}) {
    for (std::size_t n = 0; n < 200; ++n) {
      const std::string text = RandomUtf8(random, n, ascii_share);
      ASSERT_EQ(ChineseToUnicode(text, Utf8()), Notation(DecodeUtf8BeforeZero(text)))
          << n << " characters, " << ascii_share << "% ASCII";
    }
    for (const std::size_t n : {1000u, 1023u, 1024u, 1025u, 5000u}) {
      const std::string text = RandomUtf8(random, n, ascii_share);
      ASSERT_EQ(ChineseToUnicode(text, Utf8()), Notation(DecodeUtf8BeforeZero(text))) << n << " characters";
    }
  }
}

// A sequence put in at every offset of a text long enough for several blocks,
// and at its very end: the well-formed ones at the edges of their ranges,
// the ill-formed ones of every kind a byte and the one before it can show,
// and continuation bytes too many or too few.
TEST_P(BlockEdges, EverySequenceAtEveryOffsetInUtf8) {
  const std::string sequences[] = {// Well-formed, at the edges of the ranges.
                                   "\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEE\x80\x80",
                                   "\xEF\xBF\xBF", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF", "\xF3\xBF\xBF\xBF",
                                   // Ill-formed.
                                   "\x80", "\xBF", "\xC0\x80", "\xC1\xBF", "\xC2", "\xC2\xC2\x80", "\xE0\x9F\xBF",
                                   "\xE4\xB8", "\xE4\xB8\xAD\xAD", "\xED\xA0\x80", "\xED\xBF\xBF", "\xF0\x8F\xBF\xBF",
                                   "\xF0\x9F\x98", "\xF0\x9F", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80",
                                   "\xF8\x88\x80\x80\x80", "\xFE", "\xFF",
                                   "\xE4"
                                   "a",
                                   "\xF0"
                                   "a",
                                   "\xF0\x9F\x98\x80\x80"};
  std::mt19937 random(2026);
  const std::string base = RandomUtf8(random, 60, 12);
  for (const std::string& sequence : sequences) {
    for (std::size_t at = 0; at <= base.size(); ++at) {
      // Offsets inside a character as well: those split it.
      const std::string text = base.substr(0, at) + sequence + base.substr(at);
      ASSERT_EQ(ChineseToUnicode(text, Utf8()), Notation(DecodeUtf8BeforeZero(text)))
          << "sequence " << testing::PrintToString(sequence) << " at " << at;
      const std::string ending = base.substr(0, at) + sequence;
      ASSERT_EQ(ChineseToUnicode(ending, Utf8()), Notation(DecodeUtf8BeforeZero(ending)))
          << "ending in " << testing::PrintToString(sequence) << " at " << at;
    }
  }
}

// Random damage to long Chinese text: a byte changed, dropped or doubled.
TEST_P(BlockEdges, DamagedUtf8) {
  std::mt19937 random(4);
  std::uniform_int_distribution<int> byte(1, 255), what(0, 2);
  for (int round = 0; round < 2000; ++round) {
    std::string text = RandomUtf8(random, 100, 12);
    std::uniform_int_distribution<std::size_t> at(0, text.size() - 1);
    const std::size_t where = at(random);
    switch (what(random)) {
      case 0:
        text[where] = static_cast<char>(byte(random));
        break;
      case 1:
        text.erase(where, 1);
        break;
      default:
        text.insert(where, 1, text[where]);
        break;
    }
    ASSERT_EQ(ChineseToUnicode(text, Utf8()), Notation(DecodeUtf8BeforeZero(text))) << "round " << round;
  }
}

// Random text in double-byte code pages, made of characters, of bytes that
// are none, of lead bytes without a trail and of pairs the code page lacks,
// at every length up to a few blocks: CP936; Shift_JIS, whose byte 5C is the
// yen sign, not the backslash, and whose lead bytes are told by its table;
// and VISCII, a single-byte code page with letters among its control bytes.
// iconv says what each text is.
TEST_P(BlockEdges, DoubleByteTextOfEveryLength) {
  struct Page {
    const char* name;
    std::vector<std::string> pieces;  // characters and bad sequences
  };
  const Page pages[] = {
      {"CP936",
       {"\xD6\xD0", "\xCE\xC4", "\xA3\xAC", "\x81\x40", "\xFE\xFE", "a", "\n", "\x80", "\xFF", "\xD6", "\xA1\x7F",
        "\xD6\xD6"}},
      {"SHIFT_JIS",
       {"\x93\xFA", "\x96\x7B", "\xB1", "\\", "~", "a", "\x81\x40", "\x80", "\xA0", "\xFD", "\x93", "\x85\x40",
        "\x93\x7F"}},
      {"VISCII", {"\x02", "\x05", "\x06", "\x14", "\x19", "\x1E", "\\", "\xC3", "\xFF"}},
  };
  std::mt19937 random(936);
  std::uniform_int_distribution<int> lead(0x81, 0xFE), trail(0x40, 0xFE), percent(0, 99);
  for (const Page& page_of : pages) {
    const CodePage page(page_of.name);
    const hanhex::testing::IconvCodec reference(page_of.name);
    std::uniform_int_distribution<std::size_t> piece(0, page_of.pieces.size() - 1);
    for (const int bad_share : {0, 2, 30}) {
      for (std::size_t n = 0; n < 200; ++n) {
        std::string text;
        for (std::size_t k = 0; k < n; ++k) {
          const int p = percent(random);
          if (p < bad_share) {
            text += page_of.pieces[piece(random)];
          } else if (p < 88) {
            text += static_cast<char>(lead(random));
            text += static_cast<char>(trail(random));
          } else {
            text += static_cast<char>('A' + p % 26);
          }
        }
        ASSERT_EQ(ChineseToUnicode(text, page), Notation(reference.Decode(text)))
            << page_of.name << ", " << n << " characters, " << bad_share << "% bad";
      }
    }
  }
}

// Notation of random units, surrogates alone and in pairs among them, in
// either case, at every length up to a few blocks, and with 1 to 3 bytes
// over, which make an incomplete group.
TEST_P(BlockEdges, NotationOfEveryLength) {
  std::mt19937 random(16);
  std::uniform_int_distribution<int> unit(1, 0xFFFF), cjk(0x4E00, 0x9FFF), ascii(1, 0x7F), kind(0, 19);
  std::uniform_int_distribution<int> surrogate(0xD800, 0xDFFF);
  for (std::size_t n = 0; n < 150; ++n) {
    std::u16string units;
    for (std::size_t k = 0; k < n; ++k) {
      const int what = kind(random);
      units += static_cast<char16_t>(what < 10   ? cjk(random)
                                     : what < 13 ? ascii(random)
                                     : what < 16 ? unit(random)
                                                 : surrogate(random));
    }
    std::string notation = Notation(units);
    if (n % 2 == 1) {
      for (char& c : notation) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    ExpectNotationRead(notation, Implementation(), std::to_string(n) + " units");
    for (const char* over : {"4", "4E", "4E2"}) {
      ExpectNotationRead(notation + over, Implementation(), std::to_string(n) + " + " + over);
    }
  }
}

// In notation of 100 units: a bad byte at every position (the message names
// the first bad pair, the low one of its group first), and the group 0000
// at every position (the text ends before it, and the groups after it are
// still read).
TEST_P(BlockEdges, BadDigitsAndZeroGroupsAtEveryPosition) {
  std::mt19937 random(0);
  std::uniform_int_distribution<int> cjk(0x4E00, 0x9FFF);
  std::u16string units;
  for (int k = 0; k < 100; ++k) units += static_cast<char16_t>(k % 7 == 3 ? 0x41 + k % 26 : cjk(random));
  const std::string notation = Notation(units);
  const char bad_bytes[] = {'G', 'g', '/', ':', '@', '`', ' ', '$', '\x80', '\xFF', '\0'};
  for (const char bad : bad_bytes) {
    for (std::size_t at = 0; at < notation.size(); ++at) {
      std::string text = notation;
      text[at] = bad;
      ExpectNotationRead(text, Implementation(),
                         "bad byte " + std::to_string(static_cast<unsigned char>(bad)) + " at " + std::to_string(at));
    }
  }
  for (std::size_t group = 0; group < units.size(); ++group) {
    std::string text = notation;
    text.replace(4 * group, 4, "0000");
    ExpectNotationRead(text, Implementation(), "0000 as group " + std::to_string(group));
    // A bad pair after the 0000 group is still reported.
    std::string bad_after = text;
    bad_after[notation.size() - 1] = 'x';
    ExpectNotationRead(bad_after, Implementation(), "0000 as group " + std::to_string(group) + ", a bad digit last");
  }
}

}  // namespace
