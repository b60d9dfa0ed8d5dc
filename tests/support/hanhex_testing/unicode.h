// Reference conversions for the tests, benchmarks and fuzz targets: plain
// code written from the Unicode rules, and glibc's iconv asked directly, so
// that none of them checks the core against the core's own walks.
#pragma once

#include <iconv.h>

#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace hanhex::testing {

inline void AppendUnits(std::u16string& units, char32_t c) {
  if (c < 0x10000) {
    units += static_cast<char16_t>(c);
  } else {
    units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
    units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
  }
}

// UTF-8 decoding byte by byte, by the "maximal subpart" practice of the
// Unicode standard (ch. 3): one U+FFFD for the longest prefix of a
// well-formed sequence, or for a single byte that starts none.
inline std::u16string DecodeUtf8ByTheRules(std::string_view in) {
  std::u16string out;
  std::size_t i = 0;
  while (i < in.size()) {
    const unsigned b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      ++i;
      continue;
    }
    std::size_t length = 0;
    unsigned lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
    if (length == 0) {
      out += u'\xFFFD';
      ++i;
      continue;
    }
    char32_t c = b & (0x7Fu >> length);
    std::size_t j = 1;
    for (; j < length && i + j < in.size(); ++j) {
      const unsigned t = static_cast<unsigned char>(in[i + j]);
      if (t < (j == 1 ? lo : 0x80) || t > (j == 1 ? hi : 0xBF)) break;
      c = c << 6 | (t & 0x3F);
    }
    if (j == length) {
      AppendUnits(out, c);
    } else {
      out += u'\xFFFD';
    }
    i += j;
  }
  return out;
}

inline void AppendUtf8(std::string& s, char32_t c) {
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | c >> 6);
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | c >> 12);
    s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | c >> 18);
    s += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The notation of code units, by the definition: four upper-case digits each.
inline std::string Notation(std::u16string_view units) {
  std::string out;
  out.reserve(4 * units.size());
  for (const char16_t u : units) {
    for (int shift = 12; shift >= 0; shift -= 4) out += "0123456789ABCDEF"[u >> shift & 0xF];
  }
  return out;
}

// iconv for one encoding, both ways, with the replacement rules the core
// promises: U+FFFD for an invalid byte (skipped) or for a sequence cut off by
// the end of the text; "?" for a character the encoding lacks.
class IconvCodec {
 public:
  explicit IconvCodec(const char* name) : decode_(iconv_open(kUtf16, name)), encode_(iconv_open(name, kUtf16)) {
    if (decode_ == kClosed || encode_ == kClosed) {
      std::fprintf(stderr, "hanhex testing: iconv lacks %s\n", name);
      std::abort();
    }
  }
  ~IconvCodec() {
    iconv_close(decode_);
    iconv_close(encode_);
  }
  IconvCodec(const IconvCodec&) = delete;
  IconvCodec& operator=(const IconvCodec&) = delete;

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

  // The bytes of one character (one unit or a surrogate pair), if it has them.
  // glibc's CP936 writes nothing at all for the tag characters (U+E0000 on):
  // the code page lacks them, and the core writes "?" for them like for any
  // other character it lacks.
  std::optional<std::string> EncodeCharacter(std::u16string_view units) const {
    iconv(encode_, nullptr, nullptr, nullptr, nullptr);
    char buffer[16];
    char* ip = reinterpret_cast<char*>(const_cast<char16_t*>(units.data()));
    std::size_t il = units.size() * 2;
    char* op = buffer;
    std::size_t ol = sizeof buffer;
    if (iconv(encode_, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1) ||
        iconv(encode_, nullptr, nullptr, &op, &ol) == static_cast<std::size_t>(-1)) {
      return std::nullopt;
    }
    if (ol == sizeof buffer) return std::nullopt;
    return std::string(buffer, sizeof buffer - ol);
  }

 private:
  static constexpr const char* kUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
  inline static const iconv_t kClosed = reinterpret_cast<iconv_t>(-1);
  iconv_t decode_;
  iconv_t encode_;
};

}  // namespace hanhex::testing
