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

// Two digits of notation, read as the byte they stand for, or kBadPair when
// either is not a digit: indexed by first << 8 | second. One lookup a pair
// both checks and reads it.
constexpr unsigned kBadPair = 0x100;
constexpr std::array<std::uint16_t, 1u << 16> kPairValue = [] {
  std::array<std::uint16_t, 1u << 16> table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    const unsigned high = kDigitValue[i >> 8], low = kDigitValue[i & 0xFF];
    table[i] = static_cast<std::uint16_t>(high > 15 || low > 15 ? kBadPair : high << 4 | low);
  }
  return table;
}();

inline unsigned Pair(const char* p) {
  return kPairValue[static_cast<unsigned char>(p[0]) << 8 | static_cast<unsigned char>(p[1])];
}

// The code unit of a group of four bytes (the high pair first in the text),
// or a value above 0xFFFF when either pair is bad.
inline unsigned Group(const char* g) {
  const unsigned high = Pair(g), low = Pair(g + 2);
  // A bad high pair already lands above 0xFFFF; a bad low pair is lifted there.
  return high << 8 | low | (low & kBadPair) << 8;
}
inline bool IsBad(unsigned group) { return group > 0xFFFF; }

[[noreturn]] void ThrowBadGroup(const char* g) {
  // The low pair is read before the high pair, so it is the one named when
  // both are bad.
  const std::string_view low(g + 2, 2), high(g, 2);
  HexToInt(low);
  HexToInt(high);
  ThrowNotAnInteger(low);  // not reached: one of the pairs is bad
}

// Reads every group in order, so that the first bad pair is the one reported,
// then the incomplete last group if there is one. `count(unit)` is called for
// each unit before the first 0000 group; returns the number of those units.
template <class Count>
std::size_t CheckNotation(std::string_view text, Count&& count) {
  const std::size_t groups = text.size() / 4;
  const char* g = text.data();
  std::size_t i = 0;
  for (; i < groups; ++i, g += 4) {
    const unsigned unit = Group(g);
    if (IsBad(unit)) ThrowBadGroup(g);
    if (unit == 0) break;
    count(static_cast<char16_t>(unit));
  }
  const std::size_t end = i;
  for (; i < groups; ++i, g += 4) {
    if (IsBad(Group(g))) ThrowBadGroup(g);
  }
  // A last group shorter than four bytes has an empty low pair.
  if (text.size() % 4 != 0) HexToInt({});
  return end;
}

inline void StoreLittleEndian32(char* p, std::uint32_t w) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &w, 4);
  } else {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<char>(w >> (8 * k));
  }
}

inline bool IsSurrogate(char16_t u) { return (u & 0xF800) == 0xD800; }

// Notation to UTF-8. The bytes are counted from the units alone, exactly for
// well-formed UTF-16 (a surrogate counts two, half of its pair's four), and
// one too many for each lone surrogate, which becomes a one-byte "?"; the text
// is trimmed to what was written. Every character is stored as one four-byte
// word, hence the three bytes of room at the end.
std::string NotationToUtf8(std::string_view text) {
  std::size_t bytes = 0;
  const std::size_t units = CheckNotation(text, [&](char16_t u) {
    bytes += 1u + (u >= 0x80) + (u >= 0x800) - IsSurrogate(u);
  });
  std::string utf8(bytes + 3, '\0');
  char* p = utf8.data();
  const char* g = text.data();
  for (std::size_t i = 0; i < units; ++i, g += 4) {
    const auto u = static_cast<char16_t>(Group(g));
    if (IsSurrogate(u)) {
      if (IsHighSurrogate(u) && i + 1 < units && IsLowSurrogate(static_cast<char16_t>(Group(g + 4)))) {
        const char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (Group(g + 4) - 0xDC00u);
        StoreLittleEndian32(p, (0xF0u | c >> 18) | (0x80u | (c >> 12 & 0x3F)) << 8 | (0x80u | (c >> 6 & 0x3F)) << 16 |
                                   (0x80u | (c & 0x3F)) << 24);
        p += 4;
        ++i;
        g += 4;
      } else {
        *p++ = kDefaultCharacter;
      }
      continue;
    }
    // All three forms are made and one is chosen without a branch: Chinese
    // text mixes ASCII and three-byte forms too unpredictably for one.
    const std::uint32_t v = u;
    const std::uint32_t two = v >= 0x80, three = v >= 0x800;
    const std::uint32_t one_byte = v;
    const std::uint32_t two_bytes = (0xC0u | v >> 6) | (0x80u | (v & 0x3F)) << 8;
    const std::uint32_t three_bytes = (0xE0u | v >> 12) | (0x80u | (v >> 6 & 0x3F)) << 8 | (0x80u | (v & 0x3F)) << 16;
    StoreLittleEndian32(p, three ? three_bytes : two ? two_bytes : one_byte);
    p += 1 + two + three;
  }
  utf8.resize(static_cast<std::size_t>(p - utf8.data()));
  return utf8;
}

// Notation to a double-byte code page, on its table: a character it lacks, a
// lone surrogate and a whole surrogate pair each become one "?". Counted as
// for UTF-8: exact but for a surrogate pair, counted two and written one.
std::string NotationToDoubleByte(const CodePage::Impl& page, std::string_view text) {
  std::size_t bytes = 0;
  const std::size_t units = CheckNotation(text, [&](char16_t u) {
    bytes += 1u + (!IsSurrogate(u) && page.DoubleByteEncoding(u) >= 0x100);
  });
  std::string ansi(bytes + 1, '\0');
  char* p = ansi.data();
  const char* g = text.data();
  for (std::size_t i = 0; i < units; ++i, g += 4) {
    const auto u = static_cast<char16_t>(Group(g));
    if (IsSurrogate(u)) {
      if (IsHighSurrogate(u) && i + 1 < units && IsLowSurrogate(static_cast<char16_t>(Group(g + 4)))) {
        ++i;
        g += 4;
      }
      *p++ = kDefaultCharacter;
      continue;
    }
    const unsigned e = page.DoubleByteEncoding(u);
    const unsigned pair = e >= 0x100;
    // Two bytes are always stored; a single byte advances by one.
    p[0] = static_cast<char>(pair ? e >> 8 : e != 0 ? e : static_cast<unsigned>(kDefaultCharacter));
    p[1] = static_cast<char>(e & 0xFF);
    p += 1 + pair;
  }
  ansi.resize(static_cast<std::size_t>(p - ansi.data()));
  return ansi;
}

// Any other code page: its encoder is fed the units a chunk at a time,
// carrying a high surrogate across chunk boundaries.
template <class Out>
void EncodeGroups(const CodePage::Impl& page, const char* text, std::size_t groups, Out& out) {
  std::array<char16_t, 2048> chunk;
  std::size_t held = 0;
  std::size_t i = 0;
  while (i < groups) {
    std::size_t n = held;
    for (; n < chunk.size() && i < groups; ++n, ++i) chunk[n] = static_cast<char16_t>(Group(text + 4 * i));
    const std::u16string_view units(chunk.data(), n);
    const std::size_t taken = page.Encode(units, i == groups, out);
    held = n - taken;
    std::copy(chunk.begin() + static_cast<std::ptrdiff_t>(taken), chunk.begin() + static_cast<std::ptrdiff_t>(n),
              chunk.begin());
  }
}

std::string NotationThroughEncoder(const CodePage::Impl& page, std::string_view text) {
  const std::size_t units = CheckNotation(text, [](char16_t) {});
  ByteCounter counter;
  EncodeGroups(page, text.data(), units, counter);
  std::string ansi(counter.count, '\0');
  ByteWriter writer{ansi.data()};
  EncodeGroups(page, text.data(), units, writer);
  return ansi;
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
  if (impl.IsUtf8()) return NotationToUtf8(text);
  if (impl.IsDoubleByte()) return NotationToDoubleByte(impl, text);
  return NotationThroughEncoder(impl, text);
}

std::string ChineseToUnicode(std::string_view text) { return ChineseToUnicode(text, ConversionCodePage()); }

std::string UnicodeToChinese(std::string_view text) { return UnicodeToChinese(text, ConversionCodePage()); }

}  // namespace hanhex
