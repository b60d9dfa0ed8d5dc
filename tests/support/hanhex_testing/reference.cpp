#include "hanhex_testing/reference.h"

#include <hanhex/hanhex.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "hanhex_testing/unicode.h"

namespace hanhex::testing::reference {
namespace {

constexpr const char* kUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
const iconv_t kNotOpen = reinterpret_cast<iconv_t>(-1);
constexpr std::size_t kFailed = static_cast<std::size_t>(-1);
constexpr std::size_t kPiece = 256;

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
std::size_t CharacterLength(std::u16string_view units) {
  return units.size() >= 2 && IsHigh(units[0]) && IsLow(units[1]) ? 2 : 1;
}
// U+E0000 to U+E007F, which glibc's converters skip without a word where the
// page lacks them, rather than refuse.
bool IsTag(std::u16string_view units) { return units.size() >= 2 && units[0] == 0xDB40 && units[1] <= 0xDC7F; }

iconv_t Open(const char* to, const char* from, const std::string& name) {
  const iconv_t cd = iconv_open(to, from);
  if (cd == kNotOpen) {
    std::fprintf(stderr, "hanhex reference: iconv lacks %s\n", name.c_str());
    std::abort();
  }
  return cd;
}

// HexToInt on a pair of notation: the value of its digits; an empty pair, or
// one with any other byte, is no number.
int PairValue(std::string_view pair) {
  const auto error = [&] { return EConvertError("'$" + std::string(pair) + "' is not a valid integer value"); };
  if (pair.empty()) throw error();
  int value = 0;
  for (const char c : pair) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      throw error();
    }
    value = value * 16 + digit;
  }
  return value;
}

}  // namespace

Page::Page(std::string name)
    : name_(std::move(name)),
      utf8_(name_ == "UTF-8" || name_ == "utf-8" || name_ == "UTF8" || name_ == "utf8"),
      decode_(Open(kUtf16, name_.c_str(), name_)),
      encode_(Open(name_.c_str(), kUtf16, name_)),
      alone_(Open(name_.c_str(), kUtf16, name_)) {}

Page::~Page() {
  iconv_close(decode_);
  iconv_close(encode_);
  iconv_close(alone_);
}

std::u16string Page::Decode(std::string_view bytes) const {
  // glibc's UTF-8 takes the five- and six-byte forms of old for the start of
  // a character; the core, as the Unicode rules do, does not.
  if (utf8_) return DecodeUtf8ByTheRules(bytes);
  std::u16string out;
  iconv(decode_, nullptr, nullptr, nullptr, nullptr);
  while (!bytes.empty()) {
    // A piece at a time: glibc finds where an error lies by converting its
    // whole piece again.
    const std::size_t piece = std::min(bytes.size(), kPiece);
    const bool last = piece == bytes.size();
    const std::size_t had = out.size();
    out.resize(had + piece + 2);
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = piece;
    char* to = reinterpret_cast<char*>(out.data() + had);
    std::size_t to_left = (piece + 2) * sizeof(char16_t);
    const bool done = iconv(decode_, &in, &in_left, &to, &to_left) != kFailed;
    const int error = errno;
    out.resize(had + piece + 2 - to_left / sizeof(char16_t));
    bytes.remove_prefix(piece - in_left);
    if (done || error == E2BIG || (error == EINVAL && !last)) continue;
    FlushDecoded(out);
    out += u'\xFFFD';
    // EILSEQ: the byte that starts no character goes; EINVAL: the rest is
    // the start of one, cut off.
    bytes.remove_prefix(error == EINVAL ? bytes.size() : 1);
  }
  FlushDecoded(out);
  return out;
}

// What a page holds back of the last character read (Vietnamese and Hebrew
// pages, in case a combining mark follows), written out.
void Page::FlushDecoded(std::u16string& out) const {
  char16_t buffer[16];
  char* to = reinterpret_cast<char*>(buffer);
  std::size_t to_left = sizeof buffer;
  iconv(decode_, nullptr, nullptr, &to, &to_left);
  out.append(buffer, (sizeof buffer - to_left) / sizeof(char16_t));
}

std::string Page::Encode(std::u16string_view units) const {
  std::string out;
  iconv(encode_, nullptr, nullptr, nullptr, nullptr);
  // One descriptor over the whole text, as a page may write two characters
  // as one code (Big5-HKSCS's Ê and a macron); only the tag characters are
  // taken apart, to tell whether the page has them.
  std::size_t start = 0;
  for (std::size_t i = 0; i < units.size(); i += CharacterLength(units.substr(i))) {
    const std::u16string_view character = units.substr(i, CharacterLength(units.substr(i)));
    if (!IsTag(character)) continue;
    EncodeRun(units.substr(start, i - start), out);
    if (WritesAlone(character)) {
      EncodeRun(character, out);
    } else {
      Flush(out);
      out += '?';
    }
    start = i + 2;
  }
  EncodeRun(units.substr(start), out);
  Flush(out);
  return out;
}

void Page::EncodeRun(std::u16string_view run, std::string& out) const {
  while (!run.empty()) {
    // A piece at a time, as in Decode, not cutting a pair in two.
    std::size_t piece = std::min(run.size(), kPiece);
    if (piece < run.size() && IsHigh(run[piece - 1])) --piece;
    const std::size_t had = out.size();
    out.resize(had + 4 * piece + 16);
    char* in = reinterpret_cast<char*>(const_cast<char16_t*>(run.data()));
    std::size_t in_left = piece * sizeof(char16_t);
    char* to = out.data() + had;
    std::size_t to_left = 4 * piece + 16;
    const bool done = iconv(encode_, &in, &in_left, &to, &to_left) != kFailed;
    const int error = errno;
    out.resize(had + 4 * piece + 16 - to_left);
    run.remove_prefix(piece - in_left / sizeof(char16_t));
    if (done || error == E2BIG) continue;
    // A character the page lacks or a lone surrogate (EILSEQ), or a high
    // surrogate that ends the run (EINVAL): whatever the page holds back of
    // the characters before it comes first.
    Flush(out);
    out += '?';
    run.remove_prefix(CharacterLength(run));
  }
}

void Page::Flush(std::string& out) const {
  char buffer[64];
  char* to = buffer;
  std::size_t to_left = sizeof buffer;
  iconv(encode_, nullptr, nullptr, &to, &to_left);
  out.append(buffer, sizeof buffer - to_left);
}

bool Page::WritesAlone(std::u16string_view character) const {
  iconv(alone_, nullptr, nullptr, nullptr, nullptr);
  char buffer[64];
  char* in = reinterpret_cast<char*>(const_cast<char16_t*>(character.data()));
  std::size_t in_left = character.size() * sizeof(char16_t);
  char* to = buffer;
  std::size_t to_left = sizeof buffer;
  return iconv(alone_, &in, &in_left, &to, &to_left) != kFailed &&
         iconv(alone_, nullptr, nullptr, &to, &to_left) != kFailed && to_left != sizeof buffer;
}

std::string ChineseToUnicode(std::string_view ansi, const Page& page) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string notation;
  for (const char16_t unit : page.Decode(ansi)) {
    if (unit == 0) break;
    notation += kDigits[unit >> 12];
    notation += kDigits[unit >> 8 & 0xF];
    notation += kDigits[unit >> 4 & 0xF];
    notation += kDigits[unit & 0xF];
  }
  return notation;
}

std::string UnicodeToChinese(std::string_view notation, const Page& page) {
  std::u16string units;
  bool ended = false;
  std::size_t at = 0;
  for (; notation.size() - at >= 4; at += 4) {
    const int low = PairValue(notation.substr(at + 2, 2));
    const int high = PairValue(notation.substr(at, 2));
    const auto unit = static_cast<char16_t>(high << 8 | low);
    if (unit == 0) ended = true;
    if (!ended) units += unit;
  }
  if (at != notation.size()) PairValue({});
  return page.Encode(units);
}

std::u16string UnitsToNotation(std::u16string_view units, const Page& page) {
  return page.Decode(ChineseToUnicode(page.Encode(units), page));
}

std::u16string NotationToUnits(std::u16string_view notation, const Page& page) {
  return page.Decode(UnicodeToChinese(page.Encode(notation), page));
}

}  // namespace hanhex::testing::reference
