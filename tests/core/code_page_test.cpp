// The code page: how it is chosen, and that its own tables never disagree
// with the platform's iconv.
#include <gtest/gtest.h>
#include <hanhex/hanhex.h>
#include <iconv.h>

#include <bit>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>

namespace {

using hanhex::CodePage;

// An independent decoder: iconv over the whole text, with the replacement
// rule the core promises (U+FFFD for an invalid byte, which is skipped, or
// for a sequence cut off by the end of the text).
class Reference {
 public:
  explicit Reference(const char* name)
      : decode_(iconv_open(kUtf16, name)), encode_(iconv_open(name, kUtf16)) {}
  ~Reference() {
    iconv_close(decode_);
    iconv_close(encode_);
  }

  std::u16string Decode(std::string_view bytes) const {
    std::u16string out;
    iconv(decode_, nullptr, nullptr, nullptr, nullptr);
    while (!bytes.empty()) {
      char16_t buffer[64];
      char* ip = const_cast<char*>(bytes.data());
      std::size_t il = bytes.size();
      char* op = reinterpret_cast<char*>(buffer);
      std::size_t ol = sizeof buffer;
      const bool ok = iconv(decode_, &ip, &il, &op, &ol) != static_cast<std::size_t>(-1);
      const int error = errno;
      out.append(buffer, (sizeof buffer - ol) / 2);
      bytes.remove_prefix(bytes.size() - il);
      if (ok || error == E2BIG) continue;
      out += u'\xFFFD';
      bytes.remove_prefix(error == EINVAL ? bytes.size() : 1);
    }
    return out;
  }

  // The bytes of one character, or nullopt where the code page lacks it.
  std::optional<std::string> Encode(std::u16string_view units) const {
    iconv(encode_, nullptr, nullptr, nullptr, nullptr);
    char buffer[16];
    char* ip = reinterpret_cast<char*>(const_cast<char16_t*>(units.data()));
    std::size_t il = units.size() * 2;
    char* op = buffer;
    std::size_t ol = sizeof buffer;
    if (iconv(encode_, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1)) return std::nullopt;
    return std::string(buffer, sizeof buffer - ol);
  }

 private:
  static constexpr const char* kUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
  iconv_t decode_;
  iconv_t encode_;
};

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
  void TearDown() override {
    setenv("LC_ALL", "C.UTF-8", 1);
    std::setlocale(LC_ALL, "C");
  }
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
      bytes.resize(1);
      bytes += static_cast<char>(second);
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
  for (unsigned unit = 0; unit < 0x10000; ++unit) {
    const std::u16string units(1, static_cast<char16_t>(unit));
    if (page.FromUtf16(units) != reference.Encode(units).value_or("?") && ++disagreements < 5) {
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
                         static_cast<char>(lead(random)),
                         static_cast<char>(i % 8 == 0 ? any(random) : digit(random))};
    const std::u16string units = reference.Decode(bytes);
    ASSERT_EQ(page.ToUtf16(bytes), units) << std::hex << i;
    if (units.find(u'\xFFFD') == std::u16string::npos) {
      ASSERT_EQ(page.FromUtf16(units), reference.Encode(units).value()) << i;
    }
  }
  // A character beyond the BMP, and a lone surrogate.
  EXPECT_EQ(page.FromUtf16(u"\U0001F600"), reference.Encode(u"\U0001F600").value());
  EXPECT_EQ(page.FromUtf16(std::u16string(1, u'\xD800') + u"A"), "?A");
}

TEST(CodePage, Utf8DecodingAgreesWithIconvOnValidText) {
  const CodePage page("UTF-8");
  const Reference reference("UTF-8");
  for (char32_t c = 1; c < 0x110000; c += (c < 0x10000 ? 1 : 37)) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::u32string one(1, c);
    char buffer[8];
    const std::size_t n = [&] {
      if (c < 0x80) return (buffer[0] = static_cast<char>(c)), std::size_t{1};
      std::u16string units = c < 0x10000 ? std::u16string(1, static_cast<char16_t>(c))
                                         : std::u16string{static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)),
                                                          static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF))};
      const std::string bytes = reference.Encode(units).value();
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
  const std::pair<std::string, std::u16string> cases[] = {
      {"\xFF", u"\xFFFD"},
      {"\xE4\xB8", u"\xFFFD"},
      {"\xE4\xB8" "A", u"\xFFFD" "A"},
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
  EXPECT_EQ(cp936.FromUtf16(u"\x4E2D\U0001F600\x0E01"), "\xD6\xD0??");
  EXPECT_EQ(latin1.FromUtf16(u"\xE9\x4E2D" + lone_high), "\xE9??");
  EXPECT_EQ(latin1.ToUtf16("\xE9"), u"\xE9");
}

}  // namespace
