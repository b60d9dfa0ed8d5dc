// The core against the plain reference (hanhex_testing/reference.h), with
// every implementation of the inner loops, in the code page of every locale
// this system has: seeded random texts both ways, through the ANSI
// conversions and through the ones on code units (runs of both widths, cut
// anywhere, into sinks of every kind), and bad notation at every position.
// The texts are short: GB18030 and Big5-HKSCS go through iconv, which is
// slow.
#include <gtest/gtest.h>
#include <hanhex/hanhex.h>
#include <hanhex/kernels.h>
#include <hanhex_testing/reference.h>
#include <hanhex_testing/string_sink.h>
#include <hanhex_testing/unicode.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "every_implementation.h"

namespace {

using hanhex::CodePage;
using hanhex::EConvertError;
using hanhex::Kernels;
using hanhex::testing::StringSink;
namespace reference = hanhex::testing::reference;

struct LocalePage {
  std::string locale;  // the first that has it
  CodePage page;
  std::unique_ptr<reference::Page> reference;
  std::u16string changed;  // the BMP's units the page does not give back as they were
};

std::u16string UnitsThePageChanges(const reference::Page& page) {
  std::u16string changed;
  for (unsigned u = 1; u < 0x10000; ++u) {
    const auto unit = static_cast<char16_t>(u);
    if (unit >= 0xD800 && unit <= 0xDFFF) continue;
    const std::u16string_view alone(&unit, 1);
    if (page.Decode(page.Encode(alone)) != alone) changed += unit;
  }
  return changed;
}

// The code page of each locale `locale -a` lists, once each, as the program
// makes it from the locale: C and POSIX, always there, give UTF-8.
std::vector<LocalePage> FindLocalePages() {
  std::vector<std::string> locales = {"C"};
  if (FILE* list = popen("locale -a 2>/dev/null", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, list)) {
      std::string name(line);
      while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
      if (!name.empty()) locales.push_back(name);
    }
    pclose(list);
  }
  std::vector<LocalePage> pages;
  for (const std::string& locale : locales) {
    const locale_t l = newlocale(LC_CTYPE_MASK, locale.c_str(), static_cast<locale_t>(nullptr));
    if (l == static_cast<locale_t>(nullptr)) continue;
    std::string codeset = nl_langinfo_l(CODESET, l);
    freelocale(l);
    if (codeset.empty() || codeset == "ANSI_X3.4-1968" || codeset == "ASCII") codeset = "UTF-8";
    if (std::any_of(pages.begin(), pages.end(), [&](const LocalePage& p) { return p.page.Name() == codeset; })) {
      continue;
    }
    auto ref = std::make_unique<reference::Page>(codeset);
    std::u16string changed = UnitsThePageChanges(*ref);
    pages.push_back({locale, CodePage(codeset), std::move(ref), std::move(changed)});
  }
  return pages;
}

const std::vector<LocalePage>& LocalePages() {
  static const std::vector<LocalePage> pages = FindLocalePages();
  return pages;
}

// The pages of the Chinese locales, UTF-8 and a single-byte page, by name,
// whatever locales this system has: one of each codec the page may hold.
const std::vector<LocalePage>& NamedPages() {
  static const std::vector<LocalePage> pages = [] {
    std::vector<LocalePage> named;
    for (const char* name : {"UTF-8", "CP936", "BIG5", "GB18030", "BIG5-HKSCS", "ISO-8859-1"}) {
      auto ref = std::make_unique<reference::Page>(name);
      std::u16string changed = UnitsThePageChanges(*ref);
      named.push_back({"named", CodePage(name), std::move(ref), std::move(changed)});
    }
    return named;
  }();
  return pages;
}

std::string Where(const LocalePage& p) { return p.page.Name() + " (" + p.locale + ")"; }

// What a conversion gave, or the message of the EConvertError it raised.
template <class Text>
struct Outcome {
  Text text;
  std::optional<std::string> error;
  bool operator==(const Outcome&) const = default;
};

template <class Convert>
auto Catching(Convert convert) -> Outcome<decltype(convert())> {
  try {
    return {convert(), std::nullopt};
  } catch (const EConvertError& e) {
    return {{}, e.Message()};
  }
}

template <class Text>
std::ostream& operator<<(std::ostream& os, const Outcome<Text>& o) {
  if (o.error) return os << "error " << ::testing::PrintToString(*o.error);
  return os << ::testing::PrintToString(o.text);
}

// Units of every kind: ASCII, Chinese, the rest of the BMP, units the page
// lacks or changes, pairs from every plane (the tag characters among them,
// which glibc skips where a page lacks them), lone halves, Ê and ê before a
// macron or caron (one code each in Big5-HKSCS), and zero units.
std::u16string RandomUnits(std::mt19937& random, std::size_t length, const LocalePage& p) {
  std::u16string units;
  while (units.size() < length) {
    const unsigned kind = random() % 100, r = static_cast<unsigned>(random());
    if (kind < 20) {
      units += static_cast<char16_t>(1 + r % 0x7F);
    } else if (kind < 45) {
      units += static_cast<char16_t>(0x4E00 + r % 0x5200);
    } else if (kind < 55) {
      const auto u = static_cast<char16_t>(0x80 + r % 0xFF80);
      units += u >= 0xD800 && u <= 0xDFFF ? u'\x3002' : u;
    } else if (kind < 65) {
      units += p.changed.empty() ? u'\xFF0C' : p.changed[r % p.changed.size()];
    } else if (kind < 72) {
      units += static_cast<char16_t>(0x80 + r % 0x80);
    } else if (kind < 82) {
      const char32_t c = (1 + r % 16) << 16 | (random() & 0xFFFF);
      units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else if (kind < 84) {
      units += u'\xDB40';
      units += static_cast<char16_t>(0xDC00 + r % 0x80);
    } else if (kind < 89) {
      units += static_cast<char16_t>(0xD800 + r % 0x800);
    } else if (kind < 93) {
      units += r % 2 ? u'\x00CA' : u'\x00EA';
      units += r % 4 < 2 ? u'\x0304' : u'\x030C';
    } else if (kind < 96) {
      units += u'\x3000';
    } else {
      units += u'\0';
    }
  }
  units.resize(length);
  return units;
}

// Bytes as a user's file may hold them: the page's own text with now and
// then a byte that may break it, or any bytes at all.
std::string RandomAnsi(std::mt19937& random, std::size_t length, const LocalePage& p) {
  std::string bytes;
  if (random() % 4 == 0) {
    for (std::size_t i = 0; i < length; ++i) bytes += static_cast<char>(random());
    return bytes;
  }
  bytes = p.reference->Encode(RandomUnits(random, length / 2, p));
  for (std::size_t n = random() % 3; n > 0 && !bytes.empty(); --n) {
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(random() % bytes.size()), static_cast<char>(random()));
  }
  return bytes;
}

// Notation of `units`, each digit of either case, with now and then a byte
// that is no digit or a last group cut short.
std::string RandomNotation(std::mt19937& random, std::size_t length, const LocalePage& p) {
  static constexpr char kDigits[] = "0123456789ABCDEF0123456789abcdef";
  const bool lower = random() % 3 == 0;
  std::string notation;
  for (const char16_t u : RandomUnits(random, length, p)) {
    for (int shift = 12; shift >= 0; shift -= 4) notation += kDigits[(u >> shift & 0xF) + (lower ? 16 : 0)];
  }
  if (!notation.empty() && random() % 5 == 0) notation[random() % notation.size()] = " G\0\xD6-x"[random() % 6];
  if (!notation.empty() && random() % 7 == 0) notation.resize(notation.size() - 1 - random() % 3);
  return notation;
}

std::u16string Widen(std::string_view bytes) {
  std::u16string units;
  for (const char c : bytes) units += static_cast<char16_t>(static_cast<unsigned char>(c));
  return units;
}

// `units` cut into up to four runs at random places, each all below U+0100
// held at one byte a unit, as an edit box holds it, or not.
class RandomRuns {
 public:
  RandomRuns(std::mt19937& random, std::u16string_view units) {
    std::vector<std::size_t> cuts = {0, units.size()};
    for (std::size_t n = random() % 4; n > 0; --n) cuts.push_back(random() % (units.size() + 1));
    std::sort(cuts.begin(), cuts.end());
    narrow_.reserve(cuts.size());
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
      const std::u16string_view piece = units.substr(cuts[k], cuts[k + 1] - cuts[k]);
      if (random() % 2 == 0 && std::all_of(piece.begin(), piece.end(), [](char16_t u) { return u < 0x100; })) {
        std::string& bytes = narrow_.emplace_back();
        for (const char16_t u : piece) bytes += static_cast<char>(u);
        runs_.emplace_back(std::string_view(bytes));
      } else {
        runs_.emplace_back(piece);
      }
    }
  }
  hanhex::UnitRuns Runs() const { return runs_; }

 private:
  std::vector<std::string> narrow_;  // reserved up front: the runs view them
  std::vector<hanhex::UnitRun> runs_;
};

// A code-unit conversion prepared, then filled into a sink of a random kind
// that checks the terms of a fill (at once, or in stretches of 5 to 7 units);
// an error comes from the preparing, before anything can be written.
template <class Prepare>
Outcome<std::u16string> IntoSink(std::mt19937& random, Prepare prepare) {
  StringSink sink([](const std::string& what) { ADD_FAILURE() << what; }, random() % 2 == 0, random() % 2 == 0 ? 0 : 5);
  try {
    sink.Take(prepare());
  } catch (const EConvertError& e) {
    return {{}, e.Message()};
  }
  return {sink.Units(), std::nullopt};
}

TEST(AgainstReference, FindsThePageOfEveryLocale) {
  std::string found;
  for (const LocalePage& p : LocalePages()) found += " " + Where(p);
  std::printf("code pages of the locales:%s\n", found.c_str());
  ASSERT_FALSE(LocalePages().empty());
  EXPECT_EQ(LocalePages().front().page.Name(), "UTF-8");
  EXPECT_TRUE(LocalePages().front().changed.empty()) << "UTF-8 gives every unit back";
}

HANHEX_FOR_EVERY_IMPLEMENTATION(AgainstReference);

// Where glibc's converters leave a character out without a word (a tag
// character the page lacks, which must be "?" as any other) or hold one back
// for what may follow (Big5-HKSCS's Ê and ê before a macron or caron, a
// Vietnamese or Hebrew letter before a combining mark), next to what the page
// lacks, a lone half, a byte that starts no character or the end of the text:
// nothing is lost or put out of its place, in the conversions of the page and
// in those on code units, with the page's round-trip table or without.
TEST_P(AgainstReference, HeldBackAndLeftOutCharacters) {
  struct Encoded {
    const char* page;
    std::u16string units;
    std::string bytes;
  };
  const Encoded encoded[] = {
      {"BIG5-HKSCS", u"\xDB40\xDC01", "?"},
      {"BIG5-HKSCS",
       u"a\xDB40\xDC7F"
       u"b",
       "a?b"},
      {"BIG5-HKSCS", u"\x00CA\xD800", "\x88\x66?"},
      {"BIG5-HKSCS", u"\x00EA\xDC00x", "\x88\xA7?x"},
      {"BIG5-HKSCS", u"\x00CA\x0304\x00EA\x030C", "\x88\x62\x88\xA5"},
      {"BIG5-HKSCS", u"\x00CA\xDB40\xDC01\x0304", "\x88\x66??"},
      {"BIG5-HKSCS", u"\x00EA\xDB40\xDC20", "\x88\xA7?"},
      {"TCVN5712-1", u"a\xDB40\xDC41\x0300", "a?\xB0"},
      {"CP1258", u"a\xDB40\xDC41", "a?"},
      {"CP1255", u"\x05D0\xDB40\xDC7F\x05BC", "\xE0?\xCC"},
  };
  for (const Encoded& c : encoded) {
    const CodePage page(c.page);
    const reference::Page ref(c.page);
    const std::string where = std::string(c.page) + " " + ::testing::PrintToString(c.units);
    EXPECT_EQ(ref.Encode(c.units), c.bytes) << where;
    EXPECT_EQ(page.FromUtf16(c.units), c.bytes) << where;
    std::mt19937 random(static_cast<unsigned>(c.units.size()));
    const RandomRuns text(random, c.units);
    EXPECT_EQ(IntoSink(random, [&] { return hanhex::PrepareUnitsToNotation(text.Runs(), page, Implementation()); }),
              (Outcome<std::u16string>{reference::UnitsToNotation(c.units, ref), std::nullopt}))
        << where;
    const std::u16string notation = Widen(reference::ChineseToUnicode(ref.Encode(c.units + u'\0'), ref));
    const std::u16string units = ref.Decode(c.bytes);
    const std::u16string units_notation = Widen(reference::ChineseToUnicode(ref.Encode(units), ref));
    for (const std::u16string& n : {notation, units_notation}) {
      const RandomRuns runs(random, n);
      EXPECT_EQ(IntoSink(random, [&] { return hanhex::PrepareNotationToUnits(runs.Runs(), page, Implementation()); }),
                Catching([&] { return reference::NotationToUnits(n, ref); }))
          << where << " notation " << ::testing::PrintToString(n);
    }
  }

  struct Decoded {
    const char* page;
    std::string bytes;
    std::u16string units;
  };
  const Decoded decoded[] = {
      {"CP1258", "a\x81", u"a\xFFFD"},
      {"CP1258", "A\x81\x62",
       u"A\xFFFD"
       u"b"},
      {"CP1258", "a\xCC\x81", u"\x00E0\xFFFD"},
      {"CP1255", "\xE0\xFF", u"\x05D0\xFFFD"},
      {"CP1255", "\xE0\xCC\xFC", u"\xFB30\xFFFD"},
      {"BIG5-HKSCS", "\x88\x62\x88", u"\x00CA\x0304\xFFFD"},
  };
  for (const Decoded& c : decoded) {
    const CodePage page(c.page);
    const reference::Page ref(c.page);
    const std::string where = std::string(c.page) + " " + ::testing::PrintToString(c.bytes);
    EXPECT_EQ(ref.Decode(c.bytes), c.units) << where;
    EXPECT_EQ(page.ToUtf16(c.bytes), c.units) << where;
    EXPECT_EQ(ChineseToUnicode(c.bytes, page), reference::ChineseToUnicode(c.bytes, ref)) << where;
  }
}

// Notation of a letter Big5-HKSCS writes with its accent as one character,
// in a result otherwise all below U+0100: the accent, "?" by itself, comes
// back as itself, which a result held at one byte a unit cannot hold.
TEST_P(AgainstReference, AccentAfterItsLetterInAResultOtherwiseNarrow) {
  const CodePage page("BIG5-HKSCS");
  const reference::Page ref("BIG5-HKSCS");
  std::mt19937 random(20270109);
  for (const std::u16string notation :
       {u"00EA0304", u"00CA030C0041", u"00568D3500EA0304003ADB41DC5CDA0C", u"004100ca0304", u"00EA00000304"}) {
    for (int round = 0; round < 8; ++round) {
      const RandomRuns runs(random, notation);
      ASSERT_EQ(IntoSink(random, [&] { return hanhex::PrepareNotationToUnits(runs.Runs(), page, Implementation()); }),
                Catching([&] { return reference::NotationToUnits(notation, ref); }))
          << ::testing::PrintToString(notation);
    }
  }
}

TEST_P(AgainstReference, AnsiTextToNotation) {
  std::mt19937 random(20270104);
  for (const LocalePage& p : LocalePages()) {
    for (int round = 0; round < 1000; ++round) {
      const std::string text = RandomAnsi(random, round % 100 == 0 ? 3000 : random() % 120, p);
      ASSERT_EQ(ChineseToUnicode(text, p.page), reference::ChineseToUnicode(text, *p.reference))
          << Where(p) << " round " << round << " text " << ::testing::PrintToString(text);
      ASSERT_EQ(p.page.ToUtf16(text), p.reference->Decode(text)) << Where(p) << " round " << round;
    }
  }
}

TEST_P(AgainstReference, NotationToAnsiText) {
  std::mt19937 random(20270105);
  for (const LocalePage& p : LocalePages()) {
    for (int round = 0; round < 1000; ++round) {
      const std::string notation = RandomNotation(random, round % 100 == 0 ? 1000 : random() % 80, p);
      ASSERT_EQ(Catching([&] { return UnicodeToChinese(notation, p.page); }),
                Catching([&] { return reference::UnicodeToChinese(notation, *p.reference); }))
          << Where(p) << " round " << round << " notation " << ::testing::PrintToString(notation);
    }
  }
}

TEST_P(AgainstReference, UnitsToNotation) {
  std::mt19937 random(20270106);
  for (const LocalePage& p : LocalePages()) {
    for (int round = 0; round < 1000; ++round) {
      const std::u16string units = RandomUnits(random, round % 100 == 0 ? 3000 : random() % 120, p);
      ASSERT_EQ(p.page.FromUtf16(units), p.reference->Encode(units)) << Where(p) << " round " << round;
      const RandomRuns runs(random, units);
      ASSERT_EQ(IntoSink(random, [&] { return hanhex::PrepareUnitsToNotation(runs.Runs(), p.page, Implementation()); }),
                (Outcome<std::u16string>{reference::UnitsToNotation(units, *p.reference), std::nullopt}))
          << Where(p) << " round " << round << " units " << ::testing::PrintToString(units);
    }
  }
}

TEST_P(AgainstReference, NotationToUnits) {
  std::mt19937 random(20270107);
  for (const LocalePage& p : LocalePages()) {
    for (int round = 0; round < 1000; ++round) {
      std::u16string notation = Widen(RandomNotation(random, round % 100 == 0 ? 1000 : random() % 80, p));
      // Now and then a unit an edit box holds at two bytes, which encodes to
      // bytes of the page that are no digits, or to "?".
      if (!notation.empty() && random() % 6 == 0)
        notation[random() % notation.size()] = u"中\x0130\xD800"[random() % 3];
      const RandomRuns runs(random, notation);
      ASSERT_EQ(IntoSink(random, [&] { return hanhex::PrepareNotationToUnits(runs.Runs(), p.page, Implementation()); }),
                Catching([&] { return reference::NotationToUnits(notation, *p.reference); }))
          << Where(p) << " round " << round << " notation " << ::testing::PrintToString(notation);
    }
  }
}

// UnicodeToChinese reads notation a block of units at a time and hands each
// block to the page's codec, so a pair, a lone half, a letter and the accent
// a page writes with it as one character, a 0000 group or a bad pair may lie
// across the edge between two blocks: texts of a few blocks with one of each
// at every place around the edges of blocks of 512 to 4096 groups, in each
// named page.
TEST_P(AgainstReference, NotationToAnsiTextAcrossBlockEdges) {
  struct Piece {
    const char* what;
    std::string notation;
  };
  const Piece pieces[] = {{"a pair", "D83DDE00"},
                          {"a lone high half", "DBFF0041"},
                          {"a lone low half", "DC00DC01"},
                          {"two high halves and a low", "D800D801DC02"},
                          {"a letter and its accent", "00CA0304"},
                          {"two such letters and an accent", "00CA00EA030C"},
                          {"0000 and a pair", "0000D83DDE00"},
                          {"a lone high half before a tag character", "D8B4DB40DC01"},
                          {"a bad high pair", "4G2D"},
                          {"a bad low pair", "4E2g"}};
  std::mt19937 random(20270110);
  for (const LocalePage& p : NamedPages()) {
    std::u16string units = RandomUnits(random, 4200, p);
    // A zero unit would end the text before the edges.
    std::replace(units.begin(), units.end(), u'\0', u'中');
    const std::string notation = hanhex::testing::Notation(units);
    for (const Piece& piece : pieces) {
      for (const std::size_t edge : {512, 1024, 2048, 4096}) {
        for (std::size_t at = edge - 3; at <= edge + 1; ++at) {
          std::string text = notation;
          text.replace(4 * at, piece.notation.size(), piece.notation);
          ASSERT_EQ(Catching([&] { return UnicodeToChinese(text, p.page); }),
                    Catching([&] { return reference::UnicodeToChinese(text, *p.reference); }))
              << Where(p) << ": " << piece.what << " at group " << at;
        }
      }
    }
  }
}

// Each kind of bad unit at every position, both in ANSI notation and on code
// units: the reference's error, with nothing written to the sink.
TEST_P(AgainstReference, BadNotationAtEveryPosition) {
  std::mt19937 random(20270108);
  for (const LocalePage& p : LocalePages()) {
    const std::string good =
        reference::ChineseToUnicode(p.reference->Encode(u"中文和Unicode转换\xD83D\xDE00 00"), *p.reference) + "0000" +
        "4e2d";
    for (const char16_t bad : {u'G', u' ', u'\0', u'\xE9', u'中', u'\x0130'}) {
      for (std::size_t at = 0; at < good.size(); ++at) {
        std::u16string notation = Widen(good);
        notation[at] = bad;
        const auto expected = Catching([&] { return reference::NotationToUnits(notation, *p.reference); });
        ASSERT_TRUE(expected.error.has_value()) << Where(p) << " at " << at;
        const RandomRuns runs(random, notation);
        ASSERT_EQ(
            IntoSink(random, [&] { return hanhex::PrepareNotationToUnits(runs.Runs(), p.page, Implementation()); }),
            expected)
            << Where(p) << " at " << at << " bad " << static_cast<unsigned>(bad);
        if (bad > 0xFF) continue;
        std::string ansi = good;
        ansi[at] = static_cast<char>(bad);
        // And with the other pair of its group bad too, which of the two is
        // read first shows.
        std::string both = ansi;
        both[at ^ 2] = 'x';
        for (const std::string& n : {ansi, both}) {
          ASSERT_EQ(Catching([&] { return UnicodeToChinese(n, p.page); }),
                    Catching([&] { return reference::UnicodeToChinese(n, *p.reference); }))
              << Where(p) << " " << ::testing::PrintToString(n);
        }
      }
    }
    for (std::size_t length = 0; length < good.size(); ++length) {
      const std::string cut = good.substr(0, length);
      ASSERT_EQ(Catching([&] { return UnicodeToChinese(cut, p.page); }),
                Catching([&] { return reference::UnicodeToChinese(cut, *p.reference); }))
          << Where(p) << " cut to " << length;
    }
  }
}

}  // namespace
