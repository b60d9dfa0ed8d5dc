// Hanhex core: text to Unicode notation and back, with no window.
//
// Unicode notation is four upper-case hexadecimal digits per UTF-16 code
// unit, high byte first, with no separators: 中文 is 4E2D6587.
//
// "ANSI text" below is a byte string encoded in a code page (the conversion
// code page unless one is passed). Lengths of ANSI text count bytes; lengths
// of UTF-16 text count code units.
//
// The words the core uses, here and in its sources:
//   unit      a UTF-16 code unit, U+0000 to U+FFFF; a character beyond the
//             BMP is two (a surrogate pair). Text in an edit box is units.
//   digit     one of 0-9, A-F (a-f are read too), held as a unit or, where
//             all of a text's units are below U+0100, as one byte.
//   group     four digits, the notation of one unit: its high byte's pair of
//             digits, then its low byte's. A bad pair is named from the low
//             pair first, as the groups are read.
//   run       a piece of a text held at one width, two bytes a unit or one
//             byte a unit (UnitRun); a text is its runs one after the other.
//             (A SameRun is a range of units instead: those a page's round
//             trip leaves as they are.)
//   chunk     a piece of an edit box's storage, which holds its text as runs
//             (src/ui); the core never sees one, only the runs in it.
//   stretch   a piece of room a result is written into (UnitStretch), at
//             either width, given to PreparedConversion::Fill, so that a
//             large result is written straight into an edit box's storage
//             and never held twice.
//   block     what a loop takes at a time: a step of 16 or 32 units in
//             its registers, or a piece of ANSI text decoded into units the
//             caches hold before their digits are written.
//   text      on the one side, what a person reads: ANSI text in the page
//             for the ANSI operations (ChineseToUnicode, UnicodeToChinese),
//             units for the conversions on code units.
//   notation  on the other: groups, one for each unit of the text, as ANSI
//             text (ASCII in every page the program takes) or as units.
// A conversion goes from text to notation (ChineseToUnicode,
// PrepareUnitsToNotation, "to notation") or from notation to text
// (UnicodeToChinese, PrepareNotationToUnits, "to text"); the page's round trip
// (a text written in the page and read back) is what makes the units of a
// box give what its ANSI text would.
#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace hanhex {

/// Base of the errors that the conversions report to the user. The message is
/// ANSI text in the conversion code page: it may quote bytes of the input.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

/// A text that cannot be read as a number.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

/// HANHEX_KERNELS (see kernels.h) names an implementation of the inner loops
/// that is unknown or that this processor cannot run. The conversions without
/// a Kernels argument raise it at every call while the setting stands; what()
/// is the message that says so, for a person to read. Not an Exception: it is
/// no fault of the text.
class KernelsRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// An encoding in which ANSI text is read and written, with its conversions
/// to and from UTF-16. Copies share one set of iconv descriptors and tables,
/// so a CodePage and its copies are for one thread at a time.
class CodePage {
 public:
  /// Sets the C library's locale from the environment (setlocale(LC_ALL, ""))
  /// and returns the code page of its codeset. The C and POSIX locales report
  /// ASCII, which cannot hold Chinese; they give UTF-8.
  static CodePage FromLocale();

  /// The encoding that iconv knows as `name` ("UTF-8", "CP936", "GBK",
  /// "GB18030" ...). Throws std::invalid_argument naming it when iconv does
  /// not know it.
  explicit CodePage(std::string_view name);

  /// The name the code page was made from.
  const std::string& Name() const noexcept;

  /// Decodes ANSI text (`ansi.size()` bytes) to UTF-16. Never fails: an
  /// invalid or truncated byte sequence becomes U+FFFD and decoding goes on
  /// after it. Zero bytes are decoded like any other.
  std::u16string ToUtf16(std::string_view ansi) const;

  /// Encodes UTF-16 (`units.size()` code units) to ANSI text. Never fails: a
  /// character the code page lacks, and a lone surrogate, becomes "?".
  std::string FromUtf16(std::u16string_view units) const;

  /// The conversion machinery, which only the core's own files see.
  class Impl;

 private:
  friend const Impl& ImplementationOf(const CodePage& page) noexcept;
  std::shared_ptr<Impl> impl_;
};

/// The code page that the conversions use when none is passed. Fixed from the
/// locale (CodePage::FromLocale) the first time it is asked for, unless
/// SetConversionCodePage came first.
const CodePage& ConversionCodePage();

/// Replaces the conversion code page; the program does it once at start-up.
void SetConversionCodePage(CodePage page);

/// Unicode notation of ANSI text of any length, up to its first zero code
/// unit: 4 digits per UTF-16 code unit. Bytes that are not valid in the code
/// page are written as U+FFFD (FFFD). Raises nothing but KernelsRefused.
std::string ChineseToUnicode(std::string_view text, const CodePage& page);
std::string ChineseToUnicode(std::string_view text);

/// ANSI text of Unicode notation: every group of four bytes is read as one
/// UTF-16 code unit (its low pair first, then its high pair, with HexToInt),
/// and the units before the first 0000 group are encoded in the code page
/// ("?" for those it lacks). The groups after a 0000 group are still read.
/// Raises EConvertError for the first bad pair met, and for a last group
/// shorter than four bytes (as an empty pair, "'$' ..."), once the complete
/// groups before it are read; KernelsRefused as ChineseToUnicode does.
std::string UnicodeToChinese(std::string_view text, const CodePage& page);
std::string UnicodeToChinese(std::string_view text);

/// A piece of a text's code units at either width: two bytes a unit, or one
/// byte a unit (Latin-1: each byte is the unit of its value, so every unit
/// is below U+0100). An edit box keeps each stretch of its text at the
/// narrower width that holds it.
class UnitRun {
 public:
  constexpr UnitRun() = default;
  constexpr UnitRun(std::u16string_view units) noexcept  // NOLINT: a run is either kind of view
      : wide_(units.data()), size_(units.size()) {}
  constexpr UnitRun(std::string_view latin1) noexcept  // NOLINT
      : narrow_(latin1.data()), size_(latin1.size()), one_byte_(true) {}

  constexpr std::size_t size() const noexcept { return size_; }
  constexpr bool empty() const noexcept { return size_ == 0; }
  constexpr bool OneByte() const noexcept { return one_byte_; }
  /// The units, for a run that is not OneByte().
  constexpr std::u16string_view Wide() const noexcept { return {wide_, size_}; }
  /// The bytes, for a run that is OneByte().
  constexpr std::string_view Latin1() const noexcept { return {narrow_, size_}; }
  /// The unit at `i`, below size().
  constexpr char16_t operator[](std::size_t i) const noexcept {
    return one_byte_ ? static_cast<char16_t>(static_cast<unsigned char>(narrow_[i])) : wide_[i];
  }
  /// The units from `from` on, at most `count` of them.
  constexpr UnitRun substr(std::size_t from, std::size_t count = std::u16string_view::npos) const noexcept {
    from = from < size_ ? from : size_;
    count = count < size_ - from ? count : size_ - from;
    return one_byte_ ? UnitRun(std::string_view(narrow_ + from, count))
                     : UnitRun(std::u16string_view(wide_ + from, count));
  }

 private:
  const char16_t* wide_ = nullptr;
  const char* narrow_ = nullptr;
  std::size_t size_ = 0;
  bool one_byte_ = false;
};

/// A text held in runs of either width, read one after the other (an edit
/// box's text, as its storage holds it).
using UnitRuns = std::span<const UnitRun>;

/// Room for a result's code units, `size()` of them, at two bytes a unit or
/// at one (Latin-1, for a result all below U+0100, as notation is).
class UnitStretch {
 public:
  constexpr UnitStretch() = default;
  constexpr UnitStretch(std::span<char16_t> units) noexcept  // NOLINT: room is either kind of span
      : wide_(units.data()), size_(units.size()) {}
  constexpr UnitStretch(std::span<char> latin1) noexcept  // NOLINT
      : narrow_(latin1.data()), size_(latin1.size()), one_byte_(true) {}

  constexpr std::size_t size() const noexcept { return size_; }
  constexpr bool OneByte() const noexcept { return one_byte_; }
  constexpr char16_t* Wide() const noexcept { return wide_; }
  constexpr char* Latin1() const noexcept { return narrow_; }

 private:
  char16_t* wide_ = nullptr;
  char* narrow_ = nullptr;
  std::size_t size_ = 0;
  bool one_byte_ = false;
};

/// A conversion on code units, checked and counted, whose result is yet to
/// be written: what PrepareUnitsToNotation and PrepareNotationToUnits give.
/// Everything that can fail (bad notation, memory for the conversion's own
/// use) has failed by the time one exists; what is left is to give it the
/// room for Length() units and have it write them, which cannot fail. So an
/// edit box takes a result by getting all its memory first, then filling
/// it, and is left as it was by any error.
///
/// It reads the text it was prepared from when it fills, not before: that
/// text must stay as it is until the last Fill.
class PreparedConversion {
 public:
  struct State;
  explicit PreparedConversion(std::unique_ptr<State> state) noexcept;
  PreparedConversion(PreparedConversion&&) noexcept;
  PreparedConversion& operator=(PreparedConversion&&) noexcept;
  ~PreparedConversion();

  /// The result's length in code units. Notation of a text is counted at
  /// the first call (a pass over the text that writes nothing) unless a
  /// Fill has written it all first: a box whose old result is AtMost() long
  /// compares the new one with it as it comes without a count.
  std::size_t Length() const noexcept;
  /// A bound on Length(), known at once: four digits a unit of the text for
  /// notation (fewer where the text has a zero unit or a pair the page
  /// makes one "?").
  std::size_t AtMost() const noexcept;
  /// Whether every unit of the result is below U+0100, so that it may be
  /// held at one byte a unit (notation always is).
  bool OneByte() const noexcept;

  /// Writes the next units of the result into `destination`, its stretches
  /// one after the other: each call goes on where the one before stopped,
  /// the first starts at the result's first unit. Stretches may be of any
  /// size and either width, but at one byte a unit only for a OneByte()
  /// result. Returns the units written, fewer than the room only once the
  /// result is all written.
  std::size_t Fill(std::span<const UnitStretch> destination) noexcept;
  std::size_t Fill(UnitStretch destination) noexcept { return Fill(std::span<const UnitStretch>(&destination, 1)); }
  /// The units written so far, of Length().
  std::size_t Written() const noexcept;
  /// The next Fill starts again at the result's first unit.
  void Restart() noexcept;

 private:
  std::unique_ptr<State> state_;
};

/// Unicode notation, as code units (four upper-case digits each), of the
/// text in `text` read as ANSI text: unit for unit what
/// ChineseToUnicode(page.FromUtf16(text)) gives, `page` the conversion code
/// page, made code units again. So the text ends at its first zero unit,
/// and a unit the page lacks or a lone surrogate is 003F ("?"). Raises only
/// std::bad_alloc and KernelsRefused. (kernels.h has it for any page, with
/// given kernels.)
PreparedConversion PrepareUnitsToNotation(UnitRuns text);

/// The text, as code units, of the Unicode notation in `notation` (code
/// units): unit for unit what page.ToUtf16(UnicodeToChinese(
/// page.FromUtf16(notation))) gives, `page` the conversion code page.
/// Raises the EConvertError that UnicodeToChinese raises for bad notation,
/// besides what PrepareUnitsToNotation raises.
PreparedConversion PrepareNotationToUnits(UnitRuns notation);

/// Value of the hexadecimal digits in `pair` (0-9, A-F, a-f; two of them give
/// 0 to 255). Raises EConvertError with "'$<pair>' is not a valid integer
/// value" when `pair` is empty, holds any other byte, or does not fit an int.
int HexToInt(std::string_view pair);

}  // namespace hanhex
