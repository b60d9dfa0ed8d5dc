#include <array>
#include <bit>
#include <climits>

#include "code_page_impl.h"

namespace hanhex {
namespace {

constexpr std::uint8_t kNotADigit = 0xFF;

constexpr std::array<std::uint8_t, 256> kDigitValue = [] {
  std::array<std::uint8_t, 256> table{};
  table.fill(kNotADigit);
  for (std::size_t d = 0; d < 10; ++d) table['0' + d] = static_cast<std::uint8_t>(d);
  for (std::size_t d = 0; d < 6; ++d) {
    table['A' + d] = static_cast<std::uint8_t>(10 + d);
    table['a' + d] = static_cast<std::uint8_t>(10 + d);
  }
  return table;
}();

// Writes the four upper-case digits of `u`, high first. The digits are made
// side by side in one word, a nibble per byte, which is quicker than a digit
// table: a nibble of 10 or more carries into bit 4 once 6 is added, and those
// bytes get the 7 that lies between '9' and 'A'.
inline void WriteGroup(char* out, char16_t u) {
  const std::uint32_t v = u;
  // The first digit goes in the byte that comes first in memory.
  const std::uint32_t nibbles = std::endian::native == std::endian::little
                                    ? v >> 12 | (v & 0x0F00u) | (v & 0x00F0u) << 12 | (v & 0x000Fu) << 24
                                    : (v & 0xF000u) << 12 | (v & 0x0F00u) << 8 | (v & 0x00F0u) << 4 | (v & 0x000Fu);
  const std::uint32_t letters = ((nibbles + 0x06060606u) >> 4) & 0x01010101u;
  const std::uint32_t digits = nibbles + 0x30303030u + letters * 7;
  std::memcpy(out, &digits, 4);
}

// Counts the units up to the first zero unit.
struct UnitCounter {
  std::size_t count = 0;
  bool operator()(char16_t u) {
    if (u == 0) return false;
    ++count;
    return true;
  }
};

// Writes the notation of each unit it is given into storage sized beforehand.
struct NotationWriter {
  char* next;
  bool operator()(char16_t u) {
    WriteGroup(next, u);
    next += 4;
    return true;
  }
};

[[noreturn]] void ThrowNotAnInteger(std::string_view pair) {
  std::string message = "'$";
  message.append(pair);
  message += "' is not a valid integer value";
  throw EConvertError(std::move(message));
}

inline unsigned Digit(const char* p) { return kDigitValue[static_cast<unsigned char>(*p)]; }

// The code unit of a group of four bytes whose digits are known to be good.
inline char16_t ReadGroup(const char* g) {
  return static_cast<char16_t>(Digit(g) << 12 | Digit(g + 1) << 8 | Digit(g + 2) << 4 | Digit(g + 3));
}

[[noreturn]] void ThrowBadGroup(const char* g) {
  // The low pair is read before the high pair, so it is the one named when
  // both are bad.
  const std::string_view low(g + 2, 2), high(g, 2);
  HexToInt(low);
  HexToInt(high);
  ThrowNotAnInteger(low);  // not reached: one of the pairs is bad
}

// Feeds the code units of `groups` groups (good ones) to the code page's
// encoder, a chunk at a time, carrying a high surrogate across chunk
// boundaries.
template <class Out>
void EncodeGroups(const CodePage::Impl& page, const char* text, std::size_t groups, Out& out) {
  std::array<char16_t, 2048> chunk;
  std::size_t held = 0;
  std::size_t i = 0;
  while (i < groups) {
    std::size_t n = held;
    for (; n < chunk.size() && i < groups; ++n, ++i) chunk[n] = ReadGroup(text + 4 * i);
    const std::u16string_view units(chunk.data(), n);
    const std::size_t taken = page.Encode(units, i == groups, out);
    held = n - taken;
    std::copy(chunk.begin() + static_cast<std::ptrdiff_t>(taken), chunk.begin() + static_cast<std::ptrdiff_t>(n),
              chunk.begin());
  }
}

// Reads every group, in order, so that the first bad pair is the one
// reported, and counts into `counter` the bytes that the groups before the
// first 0000 group encode to; returns the number of those groups. Checking
// and counting share one pass: nothing is written before the whole text is
// known to be good.
std::size_t CheckAndCount(const CodePage::Impl& page, std::string_view text, ByteCounter& counter) {
  const std::size_t groups = text.size() / 4;
  const char* const data = text.data();
  std::size_t i = 0;
  for (; i < groups; ++i) {
    const char* g = data + 4 * i;
    const unsigned all = Digit(g) | Digit(g + 1) | Digit(g + 2) | Digit(g + 3);
    if (all > 15) ThrowBadGroup(g);
    if (ReadGroup(g) == 0) break;
  }
  const std::size_t end = i;
  for (; i < groups; ++i) {
    const char* g = data + 4 * i;
    if ((Digit(g) | Digit(g + 1) | Digit(g + 2) | Digit(g + 3)) > 15) ThrowBadGroup(g);
  }
  // A last group shorter than four bytes has an empty low pair.
  if (text.size() % 4 != 0) HexToInt({});
  EncodeGroups(page, data, end, counter);
  return end;
}

}  // namespace

int HexToInt(std::string_view pair) {
  if (pair.empty()) ThrowNotAnInteger(pair);
  unsigned value = 0;
  for (const char c : pair) {
    const unsigned d = kDigitValue[static_cast<unsigned char>(c)];
    if (d == kNotADigit || value > (INT_MAX >> 4)) ThrowNotAnInteger(pair);
    value = value << 4 | d;
  }
  return static_cast<int>(value);
}

std::string ChineseToUnicode(std::string_view text, const CodePage& page) {
  const CodePage::Impl& impl = page.Implementation();
  if (impl.IsUtf8()) {
    // In UTF-8 a zero unit comes from a zero byte and from nothing else, and
    // no sequence takes a zero byte in, so the text can end there at once.
    // Well-formed text, the usual case, is then sized without decoding and
    // decoded once; ill-formed text goes the general way below.
    text = text.substr(0, std::min(text.find('\0'), text.size()));
    std::string notation(4 * CodePage::Impl::Utf8UnitsIfWellFormed(text), '\0');
    NotationWriter writer{notation.data()};
    if (CodePage::Impl::DecodeUtf8<true>(text, writer)) return notation;
  }
  const std::size_t units = impl.ForEachUnit(text, UnitCounter{}).count;
  std::string notation(4 * units, '\0');
  impl.ForEachUnit(text, [writer = NotationWriter{notation.data()}](char16_t u) mutable { return u != 0 && writer(u); });
  return notation;
}

std::string UnicodeToChinese(std::string_view text, const CodePage& page) {
  const CodePage::Impl& impl = page.Implementation();
  ByteCounter counter;
  const std::size_t groups = CheckAndCount(impl, text, counter);
  std::string ansi(counter.count, '\0');
  ByteWriter writer{ansi.data()};
  EncodeGroups(impl, text.data(), groups, writer);
  return ansi;
}

std::string ChineseToUnicode(std::string_view text) { return ChineseToUnicode(text, ConversionCodePage()); }

std::string UnicodeToChinese(std::string_view text) { return UnicodeToChinese(text, ConversionCodePage()); }

}  // namespace hanhex
