// What the fuzz targets share: the code page an input asks for, oracles that
// do not go through the core's own walks (the plain reference of the
// conversions, iconv, and a UTF-8 codec written here from the Unicode rules),
// and the report of a failed check.
//
// A failed check prints the whole input in hex, then aborts, so that libFuzzer
// saves it and the corpus replay fails. See README.md for how a finding
// becomes a regression test.
#pragma once

#include <hanhex/hanhex.h>
#include <hanhex/kernels.h>
#include <hanhex_testing/reference.h>
#include <hanhex_testing/unicode.h>
#include <iconv.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hanhex::fuzz {

using testing::AppendUnits;
using testing::AppendUtf8;
using testing::DecodeUtf8ByTheRules;
using testing::IconvCodec;
using testing::Notation;

// The input being run, for the report of a failed check.
inline std::string_view& CurrentInput() {
  static std::string_view input;
  return input;
}

[[noreturn]] inline void Fail(const char* check, const std::string& detail) {
  const std::string_view input = CurrentInput();
  std::fprintf(stderr, "\nhanhex fuzz: check failed: %s\n  %s\ninput, %zu bytes, hex: ", check, detail.c_str(),
               input.size());
  for (const char c : input) std::fprintf(stderr, "%02x", static_cast<unsigned char>(c));
  std::fprintf(stderr, "\ninput as a C++ literal: \"");
  for (const char c : input) std::fprintf(stderr, "\\x%02x", static_cast<unsigned char>(c));
  std::fprintf(stderr, "\"\n");
  std::abort();
}

#define HANHEX_FUZZ_CHECK(condition, detail)                      \
  do {                                                            \
    if (!(condition)) ::hanhex::fuzz::Fail(#condition, (detail)); \
  } while (false)

inline std::string Printable(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      out += c;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", b);
      out += escape;
    }
  }
  return out;
}

inline std::string Printable(std::u16string_view units) {
  std::string out;
  for (const char16_t u : units) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X ", static_cast<unsigned>(u));
    out += hex;
  }
  return out;
}

// What one conversion gave: its result, or the message of the EConvertError
// it raised.
struct Outcome {
  std::string result;
  std::optional<std::string> error;
  bool operator==(const Outcome&) const = default;
};

// Runs `convert` with every implementation of the inner loops this processor
// has, which must all give the same outcome, and returns it. Any exception
// but EConvertError fails the check `what`.
inline Outcome InEveryImplementation(const char* what,
                                     const std::function<std::string(const hanhex::Kernels&)>& convert) {
  const auto run = [&](const hanhex::Kernels& kernels) {
    Outcome o;
    try {
      o.result = convert(kernels);
    } catch (const hanhex::EConvertError& e) {
      o.error = e.Message();
    } catch (const std::exception& e) {
      Fail(what, std::string(hanhex::NameOf(kernels)) + ": " + e.what());
    }
    return o;
  };
  const auto implementations = hanhex::RunnableKernels();
  const Outcome first = run(*implementations.front());
  for (const hanhex::Kernels* k : implementations.subspan(1)) {
    const Outcome o = run(*k);
    if (o == first) continue;
    const auto describe = [](const Outcome& x) {
      return x.error ? "error " + Printable(*x.error) : "result " + Printable(x.result);
    };
    Fail("every implementation gives the same",
         std::string(what) + ": " + std::string(hanhex::NameOf(*implementations.front())) + " " + describe(first) +
             ", " + std::string(hanhex::NameOf(*k)) + " " + describe(o));
  }
  return first;
}

// What the reference gives, or the message of the error it raises.
inline Outcome FromTheReference(const std::function<std::string()>& convert) {
  Outcome o;
  try {
    o.result = convert();
  } catch (const hanhex::EConvertError& e) {
    o.error = e.Message();
  }
  return o;
}

inline bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

inline std::u16string_view BeforeFirstZero(std::u16string_view units) { return units.substr(0, units.find(u'\0')); }

// The code pages a target runs in, picked by a byte of its input: the one
// encoded by hand, one of the table-driven ones, and one left to iconv.
enum class Page { kUtf8, kCp936, kGb18030 };

struct PageUnderTest {
  PageUnderTest(Page w, const char* name) : which(w), page(name), reference(name) {
    if (which == Page::kUtf8) return;
    iconv.emplace(name);
    // Every BMP character's bytes, asked of iconv once: long inputs would
    // otherwise spend their time in iconv_open's state resets.
    bmp.resize(0x10000);
    for (unsigned u = 1; u < 0x10000; ++u) {
      const auto unit = static_cast<char16_t>(u);
      if (!IsHigh(unit) && !IsLow(unit)) bmp[u] = iconv->EncodeCharacter(std::u16string_view(&unit, 1));
    }
  }

  // The bytes of one character (a unit or a surrogate pair) in a page with an
  // iconv oracle; nullopt where the page lacks it.
  std::optional<std::string> Encode(std::u16string_view character) const {
    return character.size() == 1 ? bmp[character[0]] : iconv->EncodeCharacter(character);
  }

  Page which;
  CodePage page;
  testing::reference::Page reference;
  std::optional<IconvCodec> iconv;  // the oracle, for all but UTF-8
  std::vector<std::optional<std::string>> bmp;
};

inline const PageUnderTest& PickPage(std::uint8_t selector) {
  static const PageUnderTest utf8(Page::kUtf8, "UTF-8"), cp936(Page::kCp936, "CP936"),
      gb18030(Page::kGb18030, "GB18030");
  switch ((selector & 3u) % 3u) {
    case 0:
      return utf8;
    case 1:
      return cp936;
    default:
      return gb18030;
  }
}

// What the oracle decodes ANSI text to.
inline std::u16string ExpectedUnits(const PageUnderTest& p, std::string_view text) {
  return p.which == Page::kUtf8 ? DecodeUtf8ByTheRules(text) : p.iconv->Decode(text);
}

// What the oracle encodes UTF-16 to: each character in turn, "?" for one the
// code page lacks and for a lone surrogate.
inline std::string ExpectedText(const PageUnderTest& p, std::u16string_view units) {
  std::string out;
  for (std::size_t i = 0; i < units.size();) {
    const bool pair = IsHigh(units[i]) && i + 1 < units.size() && IsLow(units[i + 1]);
    const std::u16string_view character = units.substr(i, pair ? 2 : 1);
    i += character.size();
    if (!pair && (IsHigh(character[0]) || IsLow(character[0]))) {
      out += '?';
    } else if (p.which == Page::kUtf8) {
      AppendUtf8(out,
                 pair ? 0x10000 + ((character[0] - 0xD800u) << 10) + (character[1] - 0xDC00u) : char32_t{character[0]});
    } else {
      out += p.Encode(character).value_or("?");
    }
  }
  return out;
}

}  // namespace hanhex::fuzz
