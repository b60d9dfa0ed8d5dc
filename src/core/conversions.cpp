#include <array>
#include <bit>
#include <climits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "code_page_impl.h"
#include "notation_groups.h"

#if HANHEX_HAVE_SSE41
#include "sse41_kernels.h"
#endif
#if HANHEX_HAVE_AVX512
#include "avx512_kernels.h"
#endif

namespace hanhex {

// Filled at start-up, in microseconds: as a constant expression it is more
// work than clang allows one.
const std::array<std::uint16_t, 1u << 16> kPairValue = [] {
  std::array<std::uint16_t, 1u << 16> table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    const unsigned high = kDigitValue[i >> 8], low = kDigitValue[i & 0xFF];
    table[i] = static_cast<std::uint16_t>(high > 15 || low > 15 ? kBadPair : high << 4 | low);
  }
  return table;
}();

namespace {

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
struct UnitCounterToZero {
  std::size_t count = 0;
  bool operator()(char16_t u) {
    if (u == 0) return false;
    ++count;
    return true;
  }
};

// Writes the notation of `n` units. With SSE2, eight units at a time: their
// bytes, high first, are split into nibbles, and each nibble becomes its digit
// ('0' + n, and 7 more past 9).
inline char* WriteGroups(char* out, const char16_t* units, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 8 <= n; i += 8, out += 32) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
    const __m128i high_first = _mm_or_si128(_mm_srli_epi16(v, 8), _mm_slli_epi16(v, 8));
    const __m128i low_nibble = _mm_set1_epi8(0x0F);
    const __m128i high_nibbles = _mm_and_si128(_mm_srli_epi16(high_first, 4), low_nibble);
    const __m128i low_nibbles = _mm_and_si128(high_first, low_nibble);
    const auto digits = [](__m128i nibbles) {
      const __m128i past_nine = _mm_and_si128(_mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9)), _mm_set1_epi8(7));
      return _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')), past_nine);
    };
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), digits(_mm_unpacklo_epi8(high_nibbles, low_nibbles)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), digits(_mm_unpackhi_epi8(high_nibbles, low_nibbles)));
  }
#endif
  for (; i < n; ++i, out += 4) WriteGroup(out, units[i]);
  return out;
}

// Writes the notation of each unit it is given into storage sized
// beforehand, gathering units so that they are written many at a time. Its
// last units are written by Finish.
class NotationWriter {
 public:
  explicit NotationWriter(char* out) : next_(out) {}
  bool operator()(char16_t u) {
    units_[held_++] = u;
    if (held_ == kUnits) Finish();
    return true;
  }
  void Finish() {
    next_ = WriteGroups(next_, units_.data(), held_);
    held_ = 0;
  }

 private:
  static constexpr std::size_t kUnits = 256;
  std::array<char16_t, kUnits> units_;
  std::size_t held_ = 0;
  char* next_;
};

// The same, for a walk that must end at the first zero unit.
struct NotationWriterToZero {
  NotationWriter writer;
  bool operator()(char16_t u) { return u != 0 && writer(u); }
};

// Appends to `notation`, which has the room for it reserved, the notation of
// the units that decode(units, room) writes a chunk at a time, until it
// returns 0 (true) or CodePage::Impl::kIllFormed (false). The digits go through a small
// buffer rather than into the string itself, which would first have to be
// filled with zeros: for a large text that doubles what is written to memory.
template <class Decode>
bool AppendNotation(std::string& notation, Decode decode) {
  std::array<char16_t, 1024> units;
  std::array<char, 4 * 1024> digits;
  while (true) {
    const std::size_t n = decode(units.data(), units.size());
    if (n == CodePage::Impl::kIllFormed) return false;
    if (n == 0) return true;
#if HANHEX_HAVE_AVX512
    const char* const end = avx512::Supported() ? avx512::WriteGroups(digits.data(), units.data(), n)
                                                : WriteGroups(digits.data(), units.data(), n);
#else
    const char* const end = WriteGroups(digits.data(), units.data(), n);
#endif
    notation.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
  }
}

// Sets `notation` to that of `text` if it is well-formed UTF-8 and returns
// true; false otherwise, leaving `notation` of no use.
bool WellFormedUtf8ToNotation(std::string_view text, std::string& notation) {
#if HANHEX_HAVE_AVX512
  if (avx512::Supported()) {
    notation.reserve(4 * avx512::Utf8UnitsIfWellFormed(text));
    return AppendNotation(notation, [&text](char16_t* units, std::size_t room) {
      return avx512::DecodeWellFormedUtf8(text, units, room);
    });
  }
#endif
#if HANHEX_HAVE_SSE41
  if (sse41::Supported()) {
    notation.reserve(4 * sse41::Utf8UnitsIfWellFormed(text));
    return AppendNotation(notation, [&text](char16_t* units, std::size_t room) {
      return sse41::DecodeWellFormedUtf8(text, units, room);
    });
  }
#endif
  notation.assign(4 * CodePage::Impl::Utf8UnitsIfWellFormed(text), '\0');
  NotationWriter writer{notation.data()};
  if (!CodePage::Impl::DecodeUtf8<true>(text, writer)) return false;
  writer.Finish();
  return true;
}

[[noreturn]] void ThrowNotAnInteger(std::string_view pair) {
  std::string message = "'$";
  message.append(pair);
  message += "' is not a valid integer value";
  throw EConvertError(std::move(message));
}

[[noreturn]] void ThrowBadGroup(const char* g) {
  // The low pair is read before the high pair, so it is the one named when
  // both are bad.
  const std::string_view low(g + 2, 2), high(g, 2);
  HexToInt(low);
  HexToInt(high);
  ThrowNotAnInteger(low);  // not reached: one of the pairs is bad
}

// Adds up the UTF-8 length of four units at a time, as NotationToUtf8 counts
// it: 1 to 3 bytes, 2 for a surrogate.
#if defined(__SSE2__)
class Utf8Length {
 public:
  void Add(Block b) {
    // Compare masks are -1 where true: 1 + [>= 0x80] + [>= 0x800] - [surrogate].
    extra_ = _mm_sub_epi32(extra_, _mm_cmpgt_epi32(b, _mm_set1_epi32(0x7F)));
    extra_ = _mm_sub_epi32(extra_, _mm_cmpgt_epi32(b, _mm_set1_epi32(0x7FF)));
    extra_ = _mm_add_epi32(extra_, SurrogateLanes(b));
    bytes_ += 4;
    // A lane grows by at most 2 a block: emptied long before it could overflow.
    if (++blocks_ == (1u << 24)) Flush();
  }
  void Add(std::uint32_t u) { bytes_ += 1u + (u >= 0x80) + (u >= 0x800) - IsSurrogate(u); }
  void AddBytes(std::size_t bytes) { bytes_ += bytes; }
  std::size_t Total() {
    Flush();
    return bytes_;
  }

 private:
  void Flush() {
    std::uint32_t lanes[4];
    StoreUnits(extra_, lanes);
    for (const std::uint32_t lane : lanes) bytes_ += lane;
    extra_ = _mm_setzero_si128();
    blocks_ = 0;
  }
  __m128i extra_ = _mm_setzero_si128();
  std::size_t bytes_ = 0;
  std::uint32_t blocks_ = 0;
};
#else
class Utf8Length {
 public:
  void Add(const Block& b) {
    for (const std::uint32_t u : b.unit) Add(u);
  }
  void Add(std::uint32_t u) { bytes_ += 1u + (u >= 0x80) + (u >= 0x800) - IsSurrogate(u); }
  std::size_t Total() const { return bytes_; }

 private:
  std::size_t bytes_ = 0;
};
#endif

// Gives `count` the units of whole blocks of four groups from the front of the
// `groups` at `data`, while they are all digits and none is 0000; returns the
// groups read.
template <class Count>
std::size_t ReadWholeBlocks(const char* data, std::size_t groups, Count& count) {
  std::size_t i = 0;
  for (Block b; i + 4 <= groups && ReadBlock(data + 4 * i, b) && !AnyZero(b); i += 4) count.Add(b);
  return i;
}

#if HANHEX_HAVE_SSE41
std::size_t ReadWholeBlocks(const char* data, std::size_t groups, Utf8Length& length) {
  std::size_t read = 0;
#if HANHEX_HAVE_AVX512
  if (avx512::Supported()) {
    std::size_t bytes = 0;
    read = avx512::ReadUtf8Lengths(data, groups, bytes);
    length.AddBytes(bytes);
  } else
#endif
  if (sse41::Supported()) {
    std::size_t bytes = 0;
    read = sse41::ReadUtf8Lengths(data, groups, bytes);
    length.AddBytes(bytes);
  }
  // The blocks that stopped it, and all of them without SSE4.1.
  return read + ReadWholeBlocks<Utf8Length>(data + 4 * read, groups - read, length);
}

std::size_t ReadWholeBlocks(const char* data, std::size_t groups, DoubleByteLength& length) {
#if HANHEX_HAVE_AVX512
  if (avx512::Supported()) {
    const std::size_t read = avx512::ReadDoubleByteLengths(data, groups, length);
    return read + ReadWholeBlocks<DoubleByteLength>(data + 4 * read, groups - read, length);
  }
#endif
  if (!sse41::Supported()) return ReadWholeBlocks<DoubleByteLength>(data, groups, length);
  return sse41::ReadDoubleByteLengths(data, groups, length);
}
#endif

// Reads every group in order, so that the first bad pair is the one reported,
// then the incomplete last group if there is one. `count.Add` is given each
// unit before the first 0000 group, a Block of four at a time where it can;
// returns the number of those units.
template <class Count>
std::size_t CheckNotation(std::string_view text, Count& count) {
  const std::size_t groups = text.size() / 4;
  const char* const data = text.data();
  // Whole blocks while they are good and hold no 0000 group; the block that
  // stops this is read again group by group below.
  std::size_t i = ReadWholeBlocks(data, groups, count);
  for (; i < groups; ++i) {
    const unsigned unit = Group(data + 4 * i);
    if (IsBad(unit)) ThrowBadGroup(data + 4 * i);
    if (unit == 0) break;
    count.Add(unit);
  }
  const std::size_t end = i;
  for (Block b; i + 4 <= groups && ReadBlock(data + 4 * i, b);) i += 4;
  for (; i < groups; ++i) {
    if (IsBad(Group(data + 4 * i))) ThrowBadGroup(data + 4 * i);
  }
  // A last group shorter than four bytes has an empty low pair.
  if (text.size() % 4 != 0) HexToInt({});
  return end;
}

// Writes the units of the first `units` groups (checked ones) from `p` on and
// returns the end: put_unit(p, unit) for a unit that is not a surrogate,
// put_pair(p, high, low) for a surrogate pair, and "?" for a lone surrogate.
// Each returns the end of what it wrote.
template <class PutUnit, class PutPair>
char* WriteUnits(const char* data, std::size_t units, char* p, PutUnit put_unit, PutPair put_pair) {
  for (std::size_t i = 0; i < units;) {
    Block b;
    if (i + 4 <= units && ReadBlock(data + 4 * i, b) && !AnySurrogate(b)) {
      std::uint32_t u[4];
      StoreUnits(b, u);
      for (const std::uint32_t unit : u) p = put_unit(p, unit);
      i += 4;
    } else {
      i += PutGroup(data, i, units, p, put_unit, put_pair);
    }
  }
  return p;
}

// Notation to UTF-8. The bytes are counted from the units alone, exactly for
// well-formed UTF-16 (a surrogate counts two, half of its pair's four), and
// one too many for each lone surrogate, which becomes a one-byte "?"; the text
// is trimmed to what was written. Characters are stored four bytes at a
// time, and four of them sixteen bytes at a time, hence the room at the end.
std::string NotationToUtf8(std::string_view text) {
  Utf8Length length;
  const std::size_t units = CheckNotation(text, length);
  std::string utf8(length.Total() + 15, '\0');
#if HANHEX_HAVE_AVX512
  if (avx512::Supported()) {
    const char* const end = avx512::WriteUtf8(text.data(), units, utf8.data());
    utf8.resize(static_cast<std::size_t>(end - utf8.data()));
    return utf8;
  }
#endif
#if HANHEX_HAVE_SSE41
  const char* const end = sse41::Supported() ? sse41::WriteUtf8(text.data(), units, utf8.data())
                                             : WriteUnits(text.data(), units, utf8.data(), PutUtf8, PutUtf8Pair);
#else
  const char* const end = WriteUnits(text.data(), units, utf8.data(), PutUtf8, PutUtf8Pair);
#endif
  utf8.resize(static_cast<std::size_t>(end - utf8.data()));
  return utf8;
}

// Notation to a double-byte code page, on its table: a character it lacks, a
// lone surrogate and a whole surrogate pair each become one "?". The bytes
// are counted exactly.
std::string NotationToDoubleByte(const CodePage::Impl& page, std::string_view text) {
  DoubleByteLength length{page.DoubleByteLengths()};
  const std::size_t units = CheckNotation(text, length);
  std::string ansi(length.bytes + 1, '\0');
  const std::uint16_t* const bytes_of = page.DoubleByteBytes();
  const auto put_unit = [bytes_of](char* p, std::uint32_t u) { return PutDoubleByte(p, bytes_of, u); };
#if HANHEX_HAVE_AVX512
  if (avx512::Supported()) {
    const char* const end = avx512::WriteDoubleByte(bytes_of, text.data(), units, ansi.data());
    ansi.resize(static_cast<std::size_t>(end - ansi.data()));
    return ansi;
  }
#endif
#if HANHEX_HAVE_SSE41
  const char* const end = sse41::Supported() ? sse41::WriteDoubleByte(bytes_of, text.data(), units, ansi.data())
                                             : WriteUnits(text.data(), units, ansi.data(), put_unit, PutMissingPair);
#else
  const char* const end = WriteUnits(text.data(), units, ansi.data(), put_unit, PutMissingPair);
#endif
  ansi.resize(static_cast<std::size_t>(end - ansi.data()));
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
  struct Nothing {
    void Add(std::uint32_t) {}
    void Add(const Block&) {}
  } nothing;
  const std::size_t units = CheckNotation(text, nothing);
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
  if (impl.IsUtf8() || impl.IsDoubleByte()) {
    // In UTF-8 and in the double-byte code pages a zero unit comes from a
    // zero byte and from nothing else, and no character takes a zero byte
    // in, so the text can end there at once. Well-formed text, the usual
    // case, is then sized without decoding and decoded once; ill-formed text
    // goes the general way below.
    text = text.substr(0, std::min(text.find('\0'), text.size()));
    std::string notation;
    if (impl.IsUtf8()) {
      if (WellFormedUtf8ToNotation(text, notation)) return notation;
    } else {
      notation.reserve(4 * impl.DoubleByteUnitsIfWellFormed(text));
      std::string_view rest = text;
      const auto decode = [&impl, &rest](char16_t* units, std::size_t room) {
#if HANHEX_HAVE_AVX512
        if (avx512::Supported()) return avx512::DecodeSomeDoubleByte(impl, rest, units, room);
#endif
        return impl.DecodeSomeDoubleByte(rest, units, room);
      };
      if (AppendNotation(notation, decode)) return notation;
    }
  }
  const std::size_t units = impl.ForEachUnit(text, UnitCounterToZero{}).count;
  std::string notation(4 * units, '\0');
  impl.ForEachUnit(text, NotationWriterToZero{NotationWriter{notation.data()}}).writer.Finish();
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
