#include "corpus.h"

#include <hanhex_testing/unicode.h>

#include <iconv.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

namespace hanhex::bench {
namespace {

using testing::AppendUtf8;

// Changing the seed changes every corpus, and so every published figure.
constexpr std::uint64_t kSeed = 0x48414E484558;  // "HANHEX"

// Chances per thousand characters.
constexpr int kAsciiPerMille = 120;
constexpr int kSupplementaryPerMille = 5;

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " + to);
    }
  }
  ~Iconv() { iconv_close(cd_); }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  // Converts all of `in`, or returns false.
  bool Convert(std::string_view in, std::string& out) const {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    // Every encoding here takes at most four bytes for what UTF-16 or UTF-8
    // holds in one, so four times the input always fits.
    out.resize(4 * in.size() + 16);
    char* ip = const_cast<char*>(in.data());
    std::size_t il = in.size();
    char* op = out.data();
    std::size_t ol = out.size();
    const bool ok = iconv(cd_, &ip, &il, &op, &ol) != static_cast<std::size_t>(-1) &&
                    iconv(cd_, nullptr, nullptr, &op, &ol) != static_cast<std::size_t>(-1);
    out.resize(out.size() - ol);
    return ok && il == 0;
  }

 private:
  iconv_t cd_;
};

// CP936 bytes of the BMP characters a corpus may draw, empty for those CP936
// lacks, asked of iconv once.
const std::vector<std::string>& Cp936Bytes() {
  static const std::vector<std::string> table = [] {
    std::vector<std::string> bytes(0x10000);
    const Iconv to_cp936("CP936", "UTF-16BE");
    const auto fill = [&](char32_t first, char32_t last) {
      for (char32_t c = first; c <= last; ++c) {
        const char unit[2] = {static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)};
        std::string out;
        if (to_cp936.Convert(std::string_view(unit, 2), out)) bytes[c] = out;
      }
    };
    fill(0x20, 0x7E);
    fill(0x4E00, 0x9FFF);
    return bytes;
  }();
  return table;
}

}  // namespace

const char* IconvName(Encoding encoding) { return encoding == Encoding::kUtf8 ? "UTF-8" : "CP936"; }
const char* ShortName(Encoding encoding) { return encoding == Encoding::kUtf8 ? "utf8" : "cp936"; }

Encoding ParseEncoding(std::string_view name) {
  if (name == "utf8" || name == "UTF-8") return Encoding::kUtf8;
  if (name == "cp936" || name == "CP936") return Encoding::kCp936;
  throw std::invalid_argument("unknown corpus encoding: " + std::string(name));
}

Corpus MakeCorpus(Encoding encoding, std::size_t bytes) {
  // The same seed for every size: a smaller corpus is close to a prefix of a
  // larger one, so sizes differ in length only.
  std::mt19937_64 random(kSeed + static_cast<std::uint64_t>(encoding));
  std::uniform_int_distribution<int> per_mille(0, 999);
  std::uniform_int_distribution<char32_t> ascii(0x20, 0x7E), cjk(0x4E00, 0x9FFF);
  std::uniform_int_distribution<char32_t> emoji(0x1F300, 0x1F64F), extension_b(0x20000, 0x2A6DF);
  std::bernoulli_distribution coin;
  Corpus corpus{{}, 0};
  corpus.text.reserve(bytes);
  const auto* cp936 = encoding == Encoding::kCp936 ? &Cp936Bytes() : nullptr;
  // Four bytes is the longest character in either encoding; the last few
  // bytes are filled with ASCII so that the size is exact.
  while (corpus.text.size() + 4 <= bytes) {
    const int kind = per_mille(random);
    const char32_t c = kind < kAsciiPerMille ? ascii(random)
                       : kind < kAsciiPerMille + kSupplementaryPerMille
                           ? (coin(random) ? emoji(random) : extension_b(random))
                           : cjk(random);
    if (cp936) {
      if (c >= 0x10000 || (*cp936)[c].empty()) continue;  // CP936 lacks it: draw again
      corpus.text += (*cp936)[c];
    } else {
      AppendUtf8(corpus.text, c);
    }
    ++corpus.characters;
  }
  while (corpus.text.size() < bytes) {
    corpus.text += static_cast<char>(ascii(random));
    ++corpus.characters;
  }
  return corpus;
}

std::string ReferenceNotation(std::string_view text, Encoding encoding) {
  const Iconv to_utf16("UTF-16BE", IconvName(encoding));
  std::string utf16;
  if (!to_utf16.Convert(text, utf16)) throw std::runtime_error("iconv cannot read the text");
  std::string notation(2 * utf16.size(), '\0');
  char group[5];
  for (std::size_t i = 0; i + 1 < utf16.size(); i += 2) {
    const unsigned unit = static_cast<unsigned char>(utf16[i]) << 8 | static_cast<unsigned char>(utf16[i + 1]);
    std::snprintf(group, sizeof group, "%04X", unit);
    std::memcpy(notation.data() + 2 * i, group, 4);
  }
  return notation;
}

std::string ReferenceText(std::string_view notation, Encoding encoding) {
  if (notation.size() % 4 != 0) throw std::runtime_error("notation of incomplete groups");
  std::string utf16(notation.size() / 2, '\0');
  for (std::size_t g = 0; g < notation.size(); g += 4) {
    char group[5] = {notation[g], notation[g + 1], notation[g + 2], notation[g + 3], '\0'};
    for (int k = 0; k < 4; ++k) {
      if (!std::isxdigit(static_cast<unsigned char>(group[k]))) throw std::runtime_error("not a hexadecimal digit");
    }
    const unsigned long unit = std::strtoul(group, nullptr, 16);
    utf16[g / 2] = static_cast<char>(unit >> 8);
    utf16[g / 2 + 1] = static_cast<char>(unit & 0xFF);
  }
  const Iconv from_utf16(IconvName(encoding), "UTF-16BE");
  std::string text;
  if (!from_utf16.Convert(utf16, text)) throw std::runtime_error("iconv cannot write the units");
  return text;
}

}  // namespace hanhex::bench
