// The code page: how it is chosen, and that its own tables never disagree
// with the platform's iconv.
#include <gtest/gtest.h>
#include <hanhex/hanhex.h>
#include <hanhex_testing/unicode.h>

#include <bit>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>

namespace {

using hanhex::CodePage;

// iconv itself, with the replacement rules the core promises.
using Reference = hanhex::testing::IconvCodec;

// The error must be std::invalid_argument and its text must hold the name asked for; an exception
// of another type passes the catch and fails the test.
TEST(CodePage, UnknownNameIsAnErrorThatNamesIt) {
  try {
    CodePage page("NO-SUCH-ENCODING");
    FAIL() << "made " << page.Name();
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("NO-SUCH-ENCODING"), std::string::npos) << e.what();
  }
}

class LocaleTest : public testing::Test {
 protected:
  // The environment and the locale belong to the whole process, so what one test sets would reach
  // the next. setlocale goes back to "C", the locale every C program starts in.
  void TearDown() override {
    setenv("LC_ALL", "C.UTF-8", 1);
    std::setlocale(LC_ALL, "C");
  }
  // LC_ALL is set first because it overrides LANG and the other LC_ variables; it stays set until
  // the next call or TearDown.
  static std::string CodePageOf(const char* locale) {
    setenv("LC_ALL", locale, 1);
    return CodePage::FromLocale().Name();
  }
};

TEST_F(LocaleTest, PlainAsciiLocalesStandForUtf8) {
  EXPECT_EQ(CodePageOf("C"), "UTF-8");
  EXPECT_EQ(CodePageOf("POSIX"), "UTF-8");
  EXPECT_EQ(CodePageOf("C.UTF-8"), "UTF-8");
}

TEST_F(LocaleTest, ChineseLocaleGivesItsCodeset) {
  setenv("LC_ALL", "zh_CN.GBK", 1);
  // setlocale returns null for a locale that is not installed, so a missing one stops the test
  // here instead of looking like a wrong code page.
  ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr) << "the zh_CN.GBK locale is missing: run scripts/setup";
  EXPECT_EQ(CodePageOf("zh_CN.GBK"), "GBK");
}

// Every one- and two-byte sequence decodes as iconv decodes it.
void ExpectDecodingAgreesWithIconv(const char* name) {
  const CodePage page(name);
  const Reference reference(name);
  int disagreements = 0;
  for (unsigned first = 0; first < 256; ++first) {
    std::string bytes(1, static_cast<char>(first));
    if (page.ToUtf16(bytes) != reference.Decode(bytes)) ++disagreements;
    for (unsigned second = 0; second < 256; ++second) {
      // Drops the second byte of the round before, so the text is again two bytes long.
      bytes.resize(1);
      bytes += static_cast<char>(second);
      // The && counts a pair only when the results differ, and a message is printed only while the
      // count is below 5. One-byte differences count too, without a message; the check after the
      // loops fails on any.
      if (page.ToUtf16(bytes) != reference.Decode(bytes) && ++disagreements < 5) {
        ADD_FAILURE() << name << std::hex << ": bytes " << first << ' ' << second;
      }
    }
  }
  EXPECT_EQ(disagreements, 0);
}

// Every UTF-16 code unit encodes as iconv encodes it, "?" where it fails.
void ExpectEncodingAgreesWithIconv(const char* name) {
  const CodePage page(name);
  const Reference reference(name);
  int disagreements = 0;
  // The counter must be wider than a code unit: a char16_t would wrap from FFFF to 0 and the loop
  // would never end.
  for (unsigned unit = 0; unit < 0x10000; ++unit) {
    const std::u16string units(1, static_cast<char16_t>(unit));
    if (page.FromUtf16(units) != reference.EncodeCharacter(units).value_or("?") && ++disagreements < 5) {
      ADD_FAILURE() << name << std::hex << ": unit " << unit;
    }
  }
  EXPECT_EQ(disagreements, 0);
}

TEST(CodePage, DoubleByteTablesAgreeWithIconv) {
  for (const char* name : {"CP936", "GBK", "BIG5"}) {
    SCOPED_TRACE(name);
    ExpectDecodingAgreesWithIconv(name);
    ExpectEncodingAgreesWithIconv(name);
  }
}

TEST(CodePage, Gb18030FourByteFormsAgreeWithIconv) {
  const CodePage page("GB18030");
  const Reference reference("GB18030");
  std::mt19937 random(18030);
  std::uniform_int_distribution<int> lead(0x81, 0xFE), digit(0x30, 0x39), any(0, 255);
  for (int i = 0; i < 20'000; ++i) {
    // Mostly well-formed four-byte sequences, some with a stray last byte.
    std::string bytes = {static_cast<char>(lead(random)), static_cast<char>(digit(random)),
                         static_cast<char>(lead(random)), static_cast<char>(i % 8 == 0 ? any(random) : digit(random))};
    const std::u16string units = reference.Decode(bytes);
    ASSERT_EQ(page.ToUtf16(bytes), units) << std::hex << i;
    // Text with U+FFFD in it does not tell which bytes it came from, so only the rest is encoded
    // again. There value() throws, and so fails the test, if iconv has no encoding.
    if (units.find(u'\xFFFD') == std::u16string::npos) {
      ASSERT_EQ(page.FromUtf16(units), reference.EncodeCharacter(units).value()) << i;
    }
  }
  // A character beyond the BMP, and a lone surrogate.
  EXPECT_EQ(page.FromUtf16(u"\U0001F600"), reference.EncodeCharacter(u"\U0001F600").value());
  EXPECT_EQ(page.FromUtf16(std::u16string(1, u'\xD800') + u"A"), "?A");
}

TEST(CodePage, Utf8DecodingAgreesWithIconvOnValidText) {
  const CodePage page("UTF-8");
  const Reference reference("UTF-8");
  // Tries each code point up to U+FFFF, then one in 37 from U+10000 on.
  for (char32_t c = 1; c < 0x110000; c += (c < 0x10000 ? 1 : 37)) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::u32string one(1, c);
    char buffer[8];
    const std::size_t n = [&] {
      if (c < 0x80) return (buffer[0] = static_cast<char>(c)), std::size_t{1};
      // Past U+FFFF the character becomes a surrogate pair: for U+1F600 the offset is F600, whose
      // upper bits 3D give D83D and whose low ten bits 200 give DE00.
      std::u16string units = c < 0x10000 ? std::u16string(1, static_cast<char16_t>(c))
                                         : std::u16string{static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)),
                                                          static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF))};
      const std::string bytes = reference.EncodeCharacter(units).value();
      std::copy(bytes.begin(), bytes.end(), buffer);
      return bytes.size();
    }();
    const std::string_view bytes(buffer, n);
    ASSERT_EQ(page.ToUtf16(bytes), reference.Decode(bytes)) << std::hex << static_cast<unsigned>(c);
    ASSERT_EQ(page.FromUtf16(page.ToUtf16(bytes)), bytes) << std::hex << static_cast<unsigned>(c);
  }
}

TEST(CodePage, InvalidUtf8BecomesReplacementCharacters) {
  const CodePage page("UTF-8");
  // A sequence cut short gives one U+FFFD for all its bytes, and reading resumes at the byte that
  // broke it: F0 9F 98 before a whole emoji gives one. C0 and F5 can start nothing, so each of
  // their bytes gives its own.
  const std::pair<std::string, std::u16string> cases[] = {
      {"\xFF", u"\xFFFD"},
      {"\xE4\xB8", u"\xFFFD"},
      {"\xE4\xB8"
       "A",
       u"\xFFFD"
       "A"},
      {"\xF0\x9F\x98", u"\xFFFD"},
      {"\xF0\x9F\x98\xF0\x9F\x98\x80", u"\xFFFD\U0001F600"},
      {"\xC0\x80", u"\xFFFD\xFFFD"},
      {"\xF5\x80\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},
  };
  for (const auto& [bytes, units] : cases) EXPECT_EQ(page.ToUtf16(bytes), units);
}

TEST(CodePage, EncodingNeverFails) {
  const std::u16string lone_high(1, u'\xD800'), lone_low(1, u'\xDC00');
  const CodePage utf8("UTF-8"), cp936("CP936"), latin1("ISO-8859-1");
  EXPECT_EQ(utf8.FromUtf16(lone_high + u"A" + lone_low), "?A?");
  // The surrogate pair counts as one character, so it and U+0E01 give two question marks, not
  // three.
  EXPECT_EQ(cp936.FromUtf16(u"\x4E2D\U0001F600\x0E01"), "\xD6\xD0??");
  EXPECT_EQ(latin1.FromUtf16(u"\xE9\x4E2D" + lone_high), "\xE9??");
  EXPECT_EQ(latin1.ToUtf16("\xE9"), u"\xE9");
}

}  // namespace
