// Benchmark corpora and the reference that every measured result is checked
// against before it is timed.
//
// A corpus is made from a fixed seed, so that every run (and every program
// that measures a peer on the corpus files) sees the same text: mostly
// characters from the whole CJK Unified Ideographs block, about 12% ASCII,
// and a few characters beyond the BMP (emoji, CJK Extension B) where the
// encoding has them. Text in CP936 leaves out what CP936 lacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hanhex::bench {

enum class Encoding { kUtf8, kCp936 };

/// The iconv name of the encoding ("UTF-8", "CP936").
const char* IconvName(Encoding encoding);
/// A short name for reports and file names ("utf8", "cp936").
const char* ShortName(Encoding encoding);
/// The encoding of a short name or an iconv name; throws on any other.
Encoding ParseEncoding(std::string_view name);

struct Corpus {
  std::string text;        // exactly the size asked for
  std::size_t characters;  // Unicode characters in `text`
};

/// Text of exactly `bytes` bytes in `encoding`, from the fixed seed. The same
/// seed and size always give the same text.
Corpus MakeCorpus(Encoding encoding, std::size_t bytes);

/// Unicode notation of `text`, computed without the hanhex core: iconv to
/// UTF-16BE over the whole text, then printf-style formatting of each unit.
/// Throws when iconv cannot read all of `text`.
std::string ReferenceNotation(std::string_view text, Encoding encoding);

/// The text that `notation` stands for, again without the core: each group
/// read with strtoul, the units given to iconv. Throws on anything but
/// complete groups of hexadecimal digits standing for characters the
/// encoding has.
std::string ReferenceText(std::string_view notation, Encoding encoding);

}  // namespace hanhex::bench
