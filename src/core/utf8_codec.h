// UTF-8 by hand, one character at a time: the decoder and the encoder behind
// CodePage for UTF-8, and the scalar stretches of every implementation of the
// inner loops that decode and encode it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "code_unit_sinks.h"
#include "target_namespace.h"
#include "utf16.h"

namespace hanhex {
inline namespace HANHEX_TARGET {

/// Calls `sink(char16_t)` for each UTF-16 code unit of the UTF-8 text `in`,
/// until the sink returns false (returns true then) or, when `kStrict` is
/// set, until an ill-formed sequence, where it returns false. Without
/// `kStrict` an ill-formed sequence is one U+FFFD, and decoding goes on after
/// the longest start of a character it holds.
template <bool kStrict, class Sink>
bool DecodeUtf8(std::string_view in, Sink& sink) {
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

/// Decodes `in`, all of it, as DecodeUtf8<true> does into the code units
/// from `out` on, and moves `out` past them: the scalar stretch of every
/// implementation's well-formed decoder. False at an ill-formed sequence,
/// with what was written then of no use.
inline bool DecodeStrictUtf8(std::string_view in, char16_t*& out) {
  UnitWriter writer{out};
  if (!DecodeUtf8<true>(in, writer)) return false;
  out = writer.next;
  return true;
}

/// The number of bytes of `w` whose top bit is set. Not std::popcount:
/// without a -march option that is a library call, slower than this.
inline std::size_t TopBitsSet(std::uint64_t w) {
  return static_cast<std::size_t>((((w >> 7) & 0x0101010101010101u) * 0x0101010101010101u) >> 56);
}

/// The number of UTF-16 code units of `in` if it is well-formed UTF-8, found
/// without decoding it. For ill-formed text it is no less than the number of
/// units DecodeUtf8<true> gives before it stops, so a buffer of that size
/// always holds them.
inline std::size_t Utf8UnitsIfWellFormed(std::string_view in) {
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

/// Stores the UTF-8 of a code unit `v` that is not a surrogate at `p` as one
/// four-byte word (so `p` needs 4 bytes of room) and returns the end of its 1
/// to 3 bytes. All three forms are made and one is chosen without a branch:
/// Chinese text mixes ASCII and three-byte forms too unpredictably for one.
inline char* PutUtf8(char* p, std::uint32_t v) {
  const std::uint32_t two = v >= 0x80, three = v >= 0x800;
  const std::uint32_t two_bytes = (0xC0u | v >> 6) | (0x80u | (v & 0x3F)) << 8;
  const std::uint32_t three_bytes = (0xE0u | v >> 12) | (0x80u | (v >> 6 & 0x3F)) << 8 | (0x80u | (v & 0x3F)) << 16;
  StoreLittleEndian32(p, three ? three_bytes : two ? two_bytes : v);
  return p + 1 + two + three;
}

/// Stores the four UTF-8 bytes of the surrogate pair `high`, `low` at `p` and
/// returns their end.
inline char* PutUtf8Pair(char* p, unsigned high, unsigned low) {
  const char32_t c = 0x10000 + ((high - 0xD800u) << 10) + (low - 0xDC00u);
  StoreLittleEndian32(p, (0xF0u | c >> 18) | (0x80u | (c >> 12 & 0x3F)) << 8 | (0x80u | (c >> 6 & 0x3F)) << 16 |
                             (0x80u | (c & 0x3F)) << 24);
  return p + 4;
}

/// Encodes code units from the front of `units` as UTF-8, each byte given to
/// `out.Put(char)`, a lone surrogate as "?"; returns how many it took: all of
/// them, except that a high surrogate at the very end is left for the next
/// call unless `final` is set.
template <class Out>
std::size_t EncodeUtf8(std::u16string_view units, bool final, Out& out) {
  const std::size_t n = units.size();
  char bytes[4];
  for (std::size_t i = 0; i < n;) {
    const char16_t u = units[i];
    const char* end;
    if (!IsSurrogate(u)) {
      end = PutUtf8(bytes, u);
      i += 1;
    } else if (IsHighSurrogate(u) && i + 1 == n && !final) {
      return i;
    } else if (IsHighSurrogate(u) && i + 1 < n && IsLowSurrogate(units[i + 1])) {
      end = PutUtf8Pair(bytes, u, units[i + 1]);
      i += 2;
    } else {
      bytes[0] = kDefaultCharacter;
      end = bytes + 1;
      i += 1;
    }
    for (const char* b = bytes; b != end; ++b) out.Put(*b);
  }
  return n;
}

/// Writes all of `units` as EncodeUtf8 does (with `final` set) from `out`
/// on, a word a character (so `out` needs 3 bytes of room past what it
/// writes), and returns the end: the scalar stretch of every
/// implementation's encoder.
inline char* PutUtf8Units(const char16_t* units, std::size_t n, char* out) {
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t u = units[i];
    if (!IsSurrogate(u)) {
      out = PutUtf8(out, u);
    } else if (IsHighSurrogate(u) && i + 1 < n && IsLowSurrogate(units[i + 1])) {
      out = PutUtf8Pair(out, u, units[i + 1]);
      ++i;
    } else {
      *out++ = kDefaultCharacter;
    }
  }
  return out;
}

}  // namespace HANHEX_TARGET
}  // namespace hanhex
