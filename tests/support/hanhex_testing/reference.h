// The two conversions and their forms on code units, written straight from
// what they are meant to do: a byte of notation at a time, the text through
// glibc's iconv (UTF-8 by the Unicode rules). Slow and plain, so that it can
// be checked by eye; the tests, the benchmarks and the fuzz targets hold the
// core's fast paths against it rather than against the core's own ANSI
// conversions.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

namespace hanhex::testing::reference {

/// An encoding as iconv knows it, both ways, with the rules the core keeps:
/// an invalid byte is one U+FFFD, and a sequence cut off by the end of the
/// text is one for all of it; a character the page lacks, and a lone
/// surrogate, is "?". For one thread at a time.
class Page {
 public:
  /// Aborts where iconv does not know `name`: a test run has no use for a
  /// page that is not there.
  explicit Page(std::string name);
  ~Page();
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  const std::string& Name() const { return name_; }
  std::u16string Decode(std::string_view bytes) const;
  std::string Encode(std::u16string_view units) const;

 private:
  void FlushDecoded(std::u16string& out) const;
  void EncodeRun(std::u16string_view run, std::string& out) const;
  void Flush(std::string& out) const;
  bool WritesAlone(std::u16string_view character) const;

  std::string name_;
  bool utf8_;
  iconv_t decode_, encode_, alone_;
};

/// Four upper-case digits for each code unit of `ansi` decoded in `page`, up
/// to its first zero unit.
std::string ChineseToUnicode(std::string_view ansi, const Page& page);

/// Each whole group of four bytes is a code unit, its low pair read before
/// its high pair; the units before the first 0000 group, encoded in `page`.
/// Raises hanhex::EConvertError for the first pair that is no number, and for
/// a last group shorter than four bytes once the groups before it are read.
std::string UnicodeToChinese(std::string_view notation, const Page& page);

/// The same on an edit box's code units: the units encoded in `page`,
/// converted, and the result decoded again.
std::u16string UnitsToNotation(std::u16string_view units, const Page& page);
std::u16string NotationToUnits(std::u16string_view notation, const Page& page);

}  // namespace hanhex::testing::reference
