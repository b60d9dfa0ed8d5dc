// The machinery behind CodePage: three ways of converting between ANSI text
// and UTF-16, chosen once when the code page is made.
//   UTF-8        decoded and encoded by hand, with a fast path for ASCII runs;
//   double-byte  lookup tables built once from iconv's own mapping (CP936 ...);
//   any other    glibc iconv, with descriptors opened once.
// The walks are templates over a sink so that the conversions can count their
// output exactly in one pass and write it in place in a second one.
#pragma once

#include <hanhex/hanhex.h>
#include <iconv.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace hanhex {

inline constexpr char16_t kReplacementCharacter = 0xFFFD;
inline constexpr char kDefaultCharacter = '?';

inline bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

/// The four bytes at `p`, the first one lowest, in one load where the
/// machine allows it.
inline std::uint32_t LoadLittleEndian32(const unsigned char* p) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
  } else {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
  }
}

/// Stores the four bytes of `w` at `p`, the lowest first.
inline void StoreLittleEndian32(char* p, std::uint32_t w) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &w, 4);
  } else {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<char>(w >> (8 * k));
  }
}

// One code unit that is not a surrogate, as UTF-8, stored as one four-byte
// word; returns the end of its bytes. All three forms are made and one is
// chosen without a branch: Chinese text mixes ASCII and three-byte forms too
// unpredictably for one.
inline char* PutUtf8(char* p, std::uint32_t v) {
  const std::uint32_t two = v >= 0x80, three = v >= 0x800;
  const std::uint32_t two_bytes = (0xC0u | v >> 6) | (0x80u | (v & 0x3F)) << 8;
  const std::uint32_t three_bytes = (0xE0u | v >> 12) | (0x80u | (v >> 6 & 0x3F)) << 8 | (0x80u | (v & 0x3F)) << 16;
  StoreLittleEndian32(p, three ? three_bytes : two ? two_bytes : v);
  return p + 1 + two + three;
}

// A surrogate pair as UTF-8, stored as one four-byte word; returns its end.
inline char* PutUtf8Pair(char* p, unsigned high, unsigned low) {
  const char32_t c = 0x10000 + ((high - 0xD800u) << 10) + (low - 0xDC00u);
  StoreLittleEndian32(p, (0xF0u | c >> 18) | (0x80u | (c >> 12 & 0x3F)) << 8 | (0x80u | (c >> 6 & 0x3F)) << 16 |
                             (0x80u | (c & 0x3F)) << 24);
  return p + 4;
}

/// Stores the bytes of a code unit that is not a surrogate in a double-byte
/// code page, from its DoubleByteBytes(), at `p` as two bytes whatever its
/// length; returns the end of them.
inline char* PutDoubleByte(char* p, const std::uint16_t* bytes_of, std::uint32_t u) {
  const unsigned bytes = bytes_of[u];
  p[0] = static_cast<char>(bytes & 0xFF);
  p[1] = static_cast<char>(bytes >> 8);
  return p + 1 + (bytes >= 0x100);
}

/// A surrogate pair in a double-byte code page, which has no character for
/// it, as one "?"; returns the end of it.
inline char* PutMissingPair(char* p, unsigned /*high*/, unsigned /*low*/) {
  *p = kDefaultCharacter;
  return p + 1;
}

/// Counts the code units a decoder gives.
struct UnitCounter {
  std::size_t count = 0;
  bool operator()(char16_t) {
    ++count;
    return true;
  }
};

/// Writes code units into storage with room for them.
struct UnitWriter {
  char16_t* next;
  bool operator()(char16_t u) {
    *next++ = u;
    return true;
  }
};

/// Counts the bytes an encoder would write.
struct ByteCounter {
  std::size_t count = 0;
  void Put(char) { ++count; }
};

/// Writes bytes into storage sized beforehand by a ByteCounter.
struct ByteWriter {
  char* next;
  void Put(char c) { *next++ = c; }
};

/// An iconv descriptor, closed with its owner.
class IconvDescriptor {
 public:
  IconvDescriptor(const char* to, const char* from);
  ~IconvDescriptor();
  IconvDescriptor(const IconvDescriptor&) = delete;
  IconvDescriptor& operator=(const IconvDescriptor&) = delete;
  bool IsOpen() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t Get() const { return cd_; }
  /// Returns the descriptor to its initial shift state.
  void Reset() const { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

 private:
  iconv_t cd_;
};

class CodePage::Impl {
 public:
  explicit Impl(std::string_view name);

  const std::string& Name() const { return name_; }

  /// Calls `sink(char16_t)` for each UTF-16 code unit of `in`, in order, until
  /// the sink returns false; returns the sink. Sinks are small values, taken
  /// and given back by value so that what they count or where they write can
  /// stay in registers through the walk.
  template <class Sink>
  Sink ForEachUnit(std::string_view in, Sink sink) const;

  bool IsUtf8() const { return kind_ == Kind::kUtf8; }
  bool IsDoubleByte() const { return kind_ == Kind::kDoubleByte; }

  /// Double-byte only: the number of code units `in` decodes to, unless it
  /// holds a lead byte and a byte that may follow one that together are no
  /// character; no less than DecodeSomeDoubleByte writes before it fails then.
  std::size_t DoubleByteUnitsIfWellFormed(std::string_view in) const;

  /// Returned by DecodeSomeDoubleByte for such a pair.
  static constexpr std::size_t kIllFormed = static_cast<std::size_t>(-1);

  /// Double-byte only: decodes from the front of `in` into `out`, which has
  /// room for `room` code units (at least 64), and advances `in` past what it
  /// decoded. Returns the units written, 0 only once `in` is empty; or
  /// kIllFormed, with `in` and what was written then of no use.
  std::size_t DecodeSomeDoubleByte(std::string_view& in, char16_t* out, std::size_t room) const;

  /// A range of byte values, each bound repeated over 16 bytes, in the form
  /// the comparisons that use it need.
  struct ByteRange {
    std::array<std::uint8_t, 16> first;
    std::array<std::uint8_t, 16> bound;
  };

  /// Double-byte only: what a decoder that reads many bytes at a time needs of
  /// the tables (see the members of the same names below).
  struct DoubleByteDecodeTables {
    const char16_t* single_unit;
    const char16_t* pair_unit;
    bool pair_ranges;
    const ByteRange* lead_ranges;   // two of them, when pair_ranges
    const ByteRange* trail_ranges;  // likewise
  };
  DoubleByteDecodeTables DecodeTables() const {
    return {single_unit_.data(), pair_unit_.data(), pair_ranges_, lead_ranges_.data(), trail_ranges_.data()};
  }

  /// Double-byte only: the bytes each code unit is written as (1 or 2, and 1
  /// for a surrogate or a character the code page lacks), indexed by unit.
  const std::uint8_t* DoubleByteLengths() const { return lengths_.data(); }

  /// Double-byte only: the bytes each code unit is written as, the first
  /// lowest: one byte (below 0x100) or lead | trail << 8, and "?" where the
  /// code page lacks the character or for a surrogate; indexed by unit.
  const std::uint16_t* DoubleByteBytes() const { return written_.data(); }

  /// UTF-8 only. Calls `sink(char16_t)` for each unit, as ForEachUnit does,
  /// until the sink returns false (returns true then) or, when `kStrict` is
  /// set, until an ill-formed sequence, where it returns false.
  template <bool kStrict, class Sink>
  static bool DecodeUtf8(std::string_view in, Sink& sink);

  /// UTF-8 only. The number of code units in `in` if it is well-formed UTF-8,
  /// found without decoding it. For ill-formed text it is no less than the
  /// number of units DecodeUtf8<true> gives before it stops, so a buffer of
  /// that size always holds them.
  static std::size_t Utf8UnitsIfWellFormed(std::string_view in);

  /// Encodes code units from the front of `units` and returns how many it
  /// took: all of them, except that a high surrogate at the very end is left
  /// for the next call unless `final` is set.
  template <class Out>
  std::size_t Encode(std::u16string_view units, bool final, Out& out) const;

 private:
  enum class Kind { kUtf8, kDoubleByte, kIconv };
  enum class ByteClass : std::uint8_t { kInvalid, kSingle, kLead };

  bool BuildDoubleByteTables();

  template <class Out>
  static std::size_t EncodeUtf8(std::u16string_view units, bool final, Out& out);
  template <class Sink>
  void DecodeDoubleByte(std::string_view in, Sink& sink) const;
  /// The bytes among the 64 at `p` that are lead bytes followed by a byte
  /// that can follow one, a bit each: with pair_ranges_ at least those that
  /// start a pair, otherwise exactly those. Reads 65 bytes.
  std::uint64_t CouldPair(const unsigned char* p) const;
  /// The second bytes of pairs among 64 bytes, the first of which starts a
  /// character, a bit each, from what CouldPair says of them; `next_is_trail`
  /// tells whether the byte after them is one too.
  static std::uint64_t Trails(std::uint64_t could_pair, bool& next_is_trail);
  template <class Out>
  std::size_t EncodeDoubleByte(std::u16string_view units, bool final, Out& out) const;

  /// Decodes from the front of `in` into `out` (at least 2 units), advancing
  /// `in`; returns the units written, 0 only once `in` is empty.
  std::size_t DecodeSomeWithIconv(std::string_view& in, std::span<char16_t> out) const;
  /// Encodes from the front of `units` into `out` (at least 16 bytes),
  /// advancing `units`; returns the bytes written, 0 only once no unit is left
  /// (or only a high surrogate that waits for its pair, unless `final`).
  std::size_t EncodeSomeWithIconv(std::u16string_view& units, bool final, std::span<char> out) const;

  std::string name_;
  Kind kind_ = Kind::kIconv;
  IconvDescriptor to_utf16_;
  IconvDescriptor from_utf16_;

  // Double-byte tables. single_unit_ holds U+FFFD for a byte that is not a
  // character by itself; pair_unit_ is indexed by lead << 8 | trail and holds
  // 0 where the pair is not a character (a zero byte never is part of one);
  // written_ holds the bytes each code unit is written as, the first lowest:
  // one byte (below 0x100) or lead | trail << 8, and "?" where the code page
  // lacks the character or for a surrogate.
  std::array<ByteClass, 256> byte_class_{};
  std::array<char16_t, 256> single_unit_{};
  std::vector<char16_t> pair_unit_;
  // Where the lead bytes and the bytes that follow them in pairs form no more
  // than two ranges each, as in CP936, Big5 and Shift_JIS, pairs are told by
  // their bytes' ranges, many at a time.
  bool pair_ranges_ = false;
  std::array<ByteRange, 2> lead_ranges_{};
  std::array<ByteRange, 2> trail_ranges_{};
  std::vector<std::uint16_t> written_;
  // The byte count of each written_, 1 or 2: what counting needs, in a table
  // half the size, which stays in the cache better.
  std::vector<std::uint8_t> lengths_;
};

template <class Sink>
Sink CodePage::Impl::ForEachUnit(std::string_view in, Sink sink) const {
  switch (kind_) {
    case Kind::kUtf8:
      DecodeUtf8<false>(in, sink);
      return sink;
    case Kind::kDoubleByte:
      DecodeDoubleByte(in, sink);
      return sink;
    case Kind::kIconv: {
      to_utf16_.Reset();
      std::array<char16_t, 4096> buffer;
      while (std::size_t n = DecodeSomeWithIconv(in, buffer)) {
        for (std::size_t i = 0; i < n; ++i) {
          if (!sink(buffer[i])) return sink;
        }
      }
      return sink;
    }
  }
  return sink;
}

template <class Out>
std::size_t CodePage::Impl::Encode(std::u16string_view units, bool final, Out& out) const {
  switch (kind_) {
    case Kind::kUtf8:
      return EncodeUtf8(units, final, out);
    case Kind::kDoubleByte:
      return EncodeDoubleByte(units, final, out);
    case Kind::kIconv:
      break;
  }
  const std::size_t total = units.size();
  from_utf16_.Reset();
  std::array<char, 4096> buffer;
  while (std::size_t n = EncodeSomeWithIconv(units, final, buffer)) {
    for (std::size_t i = 0; i < n; ++i) out.Put(buffer[i]);
  }
  return total - units.size();
}

template <bool kStrict, class Sink>
bool CodePage::Impl::DecodeUtf8(std::string_view in, Sink& sink) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const auto* const end = p + in.size();
  const auto continuation = [](unsigned char b) { return (b & 0xC0) == 0x80; };
  while (p < end) {
    if (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      if ((word & 0x8080808080808080u) == 0) {
        // A run of ASCII, eight bytes at a time.
        for (int k = 0; k < 8; ++k) {
          if (!sink(static_cast<char16_t>(p[k]))) return true;
        }
        p += 8;
        continue;
      }
      // Chinese text mixes ASCII and three-byte forms (all of CJK) at random,
      // which a branch per character would mispredict often: both are read
      // here on one 32-bit load and chosen between without a branch. A
      // three-byte form is known by its marker bits (1110xxxx 10xxxxxx
      // 10xxxxxx); a value of at least U+0800 then rules out the overlong
      // forms of E0, and one outside U+D800..U+DFFF the surrogates of ED, as
      // the second byte's range does below.
      const std::uint32_t w = LoadLittleEndian32(p);
      const std::uint32_t first = w & 0xFFu;
      const std::uint32_t three = (w & 0x0Fu) << 12 | (w >> 2 & 0x0FC0u) | (w >> 16 & 0x3Fu);
      // Plain integers and masks, not bools: the compiler turns a test of
      // two bools into two branches.
      const std::uint32_t ascii = first < 0x80;
      const std::uint32_t whole_three = static_cast<std::uint32_t>((w & 0x00C0C0F0u) == 0x008080E0u) &
                                        static_cast<std::uint32_t>(three >= 0x800) &
                                        static_cast<std::uint32_t>((three & 0xF800) != 0xD800);
      if (__builtin_expect((ascii | whole_three) != 0, 1)) {
        const std::uint32_t keep_first = 0u - ascii;
        if (!sink(static_cast<char16_t>((first & keep_first) | (three & ~keep_first)))) return true;
        p += 3 - 2 * ascii;
        continue;
      }
    }
    const unsigned b = *p;
    if (b < 0x80) {
      if (!sink(static_cast<char16_t>(b))) return true;
      ++p;
      continue;
    }
    const auto left = end - p;
    char32_t c = kReplacementCharacter;
    std::ptrdiff_t length = 1;  // bytes taken, also by an invalid sequence
    bool valid = false;
    if (b >= 0xC2 && b <= 0xDF) {
      if (left >= 2 && continuation(p[1])) {
        c = (b & 0x1Fu) << 6 | (p[1] & 0x3Fu);
        length = 2;
        valid = true;
      }
    } else if (b >= 0xE0 && b <= 0xEF) {
      // The second byte's range excludes overlong forms (E0) and surrogates (ED).
      const unsigned lo = b == 0xE0 ? 0xA0 : 0x80;
      const unsigned hi = b == 0xED ? 0x9F : 0xBF;
      if (left >= 2 && p[1] >= lo && p[1] <= hi) {
        length = 2;
        if (left >= 3 && continuation(p[2])) {
          // Whole, but among the last three bytes, out of the load above.
          length = 3;
          c = (b & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
          valid = true;
        }
      }
    } else if (b >= 0xF0 && b <= 0xF4) {
      // Likewise overlong forms (F0) and code points past U+10FFFF (F4).
      const unsigned lo = b == 0xF0 ? 0x90 : 0x80;
      const unsigned hi = b == 0xF4 ? 0x8F : 0xBF;
      if (left >= 2 && p[1] >= lo && p[1] <= hi) {
        length = 2;
        if (left >= 3 && continuation(p[2])) {
          length = 3;
          if (left >= 4 && continuation(p[3])) {
            length = 4;
            c = (b & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
            valid = true;
          }
        }
      }
    }
    if (kStrict && !valid) return false;
    p += length;
    if (c >= 0x10000) {
      const char32_t v = c - 0x10000;
      if (!sink(static_cast<char16_t>(0xD800 + (v >> 10)))) return true;
      if (!sink(static_cast<char16_t>(0xDC00 + (v & 0x3FF)))) return true;
    } else if (!sink(static_cast<char16_t>(c))) {
      return true;
    }
  }
  return true;
}

// The number of bytes of `w` whose top bit is set. Not std::popcount: without
// a -march option that is a library call, slower than this.
inline std::size_t TopBitsSet(std::uint64_t w) {
  return static_cast<std::size_t>((((w >> 7) & 0x0101010101010101u) * 0x0101010101010101u) >> 56);
}

inline std::size_t CodePage::Impl::Utf8UnitsIfWellFormed(std::string_view in) {
  // In well-formed UTF-8 every byte but a continuation byte (10xxxxxx) starts
  // a character, and those of four bytes (11110xxx) take two units. Counted
  // eight bytes at a time on the top bits of each byte.
  constexpr std::uint64_t kTop = 0x8080808080808080u;
  const char* p = in.data();
  const char* const end = p + in.size();
  std::size_t continuations = 0;
  std::size_t four_byte_leads = 0;
  for (; end - p >= 8; p += 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if ((w & kTop) == 0) continue;
    continuations += TopBitsSet(w & ~(w << 1));
    four_byte_leads += TopBitsSet(w & w << 1 & w << 2 & w << 3);
  }
  for (; p < end; ++p) {
    const auto b = static_cast<unsigned char>(*p);
    continuations += (b & 0xC0) == 0x80;
    four_byte_leads += b >= 0xF0;
  }
  return in.size() - continuations + four_byte_leads;
}

template <class Out>
std::size_t CodePage::Impl::EncodeUtf8(std::u16string_view units, bool final, Out& out) {
  const std::size_t n = units.size();
  std::size_t i = 0;
  while (i < n) {
    const char16_t u = units[i];
    if (u < 0x80) {
      out.Put(static_cast<char>(u));
    } else if (u < 0x800) {
      out.Put(static_cast<char>(0xC0 | u >> 6));
      out.Put(static_cast<char>(0x80 | (u & 0x3F)));
    } else if (IsHighSurrogate(u)) {
      if (i + 1 == n && !final) return i;
      if (i + 1 < n && IsLowSurrogate(units[i + 1])) {
        const char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
        out.Put(static_cast<char>(0xF0 | c >> 18));
        out.Put(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
        out.Put(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.Put(static_cast<char>(0x80 | (c & 0x3F)));
        i += 2;
        continue;
      }
      out.Put(kDefaultCharacter);
    } else if (IsLowSurrogate(u)) {
      out.Put(kDefaultCharacter);
    } else {
      out.Put(static_cast<char>(0xE0 | u >> 12));
      out.Put(static_cast<char>(0x80 | (u >> 6 & 0x3F)));
      out.Put(static_cast<char>(0x80 | (u & 0x3F)));
    }
    ++i;
  }
  return n;
}

template <class Sink>
void CodePage::Impl::DecodeDoubleByte(std::string_view in, Sink& sink) const {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const auto* const end = p + in.size();
  while (p < end) {
    const unsigned b = *p;
    const ByteClass kind = byte_class_[b];
    if (end - p >= 2) {
      // Single bytes and pairs alternate at random in Chinese text: both are
      // looked up and chosen between without a branch. The pair table holds 0
      // for every index whose first byte is no lead byte.
      const char16_t single = single_unit_[b];
      const char16_t pair = pair_unit_[b << 8 | p[1]];
      const std::uint32_t lead = kind == ByteClass::kLead;
      const std::uint32_t good = static_cast<std::uint32_t>(kind == ByteClass::kSingle) |
                                 (lead & static_cast<std::uint32_t>(pair != 0));
      if (__builtin_expect(good != 0, 1)) {
        const std::uint32_t keep_pair = 0u - lead;
        if (!sink(static_cast<char16_t>((pair & keep_pair) | (single & ~keep_pair)))) return;
        p += 1 + lead;
        continue;
      }
    }
    // An invalid byte, a lead byte at the end, or one before a byte that does
    // not pair with it: U+FFFD for it alone, since the byte after it may
    // start a character of its own.
    const char16_t u = kind == ByteClass::kSingle ? single_unit_[b] : kReplacementCharacter;
    ++p;
    if (!sink(u)) return;
  }
}

template <class Out>
std::size_t CodePage::Impl::EncodeDoubleByte(std::u16string_view units, bool final, Out& out) const {
  const std::size_t n = units.size();
  std::size_t i = 0;
  for (; i < n; ++i) {
    const char16_t u = units[i];
    if (IsHighSurrogate(u)) {
      // No double-byte code page has characters beyond the BMP: a pair is one
      // missing character, one "?".
      if (i + 1 == n && !final) return i;
      if (i + 1 < n && IsLowSurrogate(units[i + 1])) ++i;
      out.Put(kDefaultCharacter);
      continue;
    }
    const std::uint16_t bytes = written_[u];
    out.Put(static_cast<char>(bytes & 0xFF));
    if (bytes >= 0x100) out.Put(static_cast<char>(bytes >> 8));
  }
  return n;
}

}  // namespace hanhex
