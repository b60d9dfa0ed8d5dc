#include <array>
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

// The two upper-case digits of every byte value.
constexpr std::array<std::array<char, 2>, 256> kByteDigits = [] {
  constexpr char digits[] = "0123456789ABCDEF";
  std::array<std::array<char, 2>, 256> table{};
  for (std::size_t b = 0; b < 256; ++b) table[b] = {digits[b >> 4], digits[b & 15]};
  return table;
}();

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

// Reads every group, in order, so that the first bad pair is the one
// reported; returns the number of groups before the first 0000 group.
std::size_t CheckNotation(std::string_view text) {
  const std::size_t groups = text.size() / 4;
  std::size_t end = groups;
  const char* g = text.data();
  for (std::size_t i = 0; i < groups; ++i, g += 4) {
    const unsigned all = Digit(g) | Digit(g + 1) | Digit(g + 2) | Digit(g + 3);
    if (all > 15) ThrowBadGroup(g);
    if (end == groups && ReadGroup(g) == 0) end = i;
  }
  // A last group shorter than four bytes has an empty low pair.
  if (text.size() % 4 != 0) HexToInt({});
  return end;
}

// Feeds the code units of `groups` checked groups to the code page's encoder,
// a chunk at a time, carrying a high surrogate across chunk boundaries.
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
  std::size_t units = 0;
  impl.ForEachUnit(text, [&](char16_t u) {
    if (u == 0) return false;
    ++units;
    return true;
  });
  std::string notation(4 * units, '\0');
  char* next = notation.data();
  impl.ForEachUnit(text, [&](char16_t u) {
    if (u == 0) return false;
    std::memcpy(next, kByteDigits[u >> 8].data(), 2);
    std::memcpy(next + 2, kByteDigits[u & 0xFF].data(), 2);
    next += 4;
    return true;
  });
  return notation;
}

std::string UnicodeToChinese(std::string_view text, const CodePage& page) {
  const std::size_t groups = CheckNotation(text);
  const CodePage::Impl& impl = page.Implementation();
  ByteCounter counter;
  EncodeGroups(impl, text.data(), groups, counter);
  std::string ansi(counter.count, '\0');
  ByteWriter writer{ansi.data()};
  EncodeGroups(impl, text.data(), groups, writer);
  return ansi;
}

std::string ChineseToUnicode(std::string_view text) { return ChineseToUnicode(text, ConversionCodePage()); }

std::string UnicodeToChinese(std::string_view text) { return UnicodeToChinese(text, ConversionCodePage()); }

}  // namespace hanhex
