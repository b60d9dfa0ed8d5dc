// Text to notation: ChineseToUnicode.
#include <algorithm>
#include <array>

#include "code_page_impl.h"
#include "code_unit_sinks.h"
#include "kernels/kernels.h"
#include "notation.h"
#include "utf16.h"

namespace hanhex {
namespace {

// The digits of the `n` units at `units`, none of them zero, from `out` on;
// returns the end. The loop on units may stop before a surrogate, which is
// written here as it is, and the loop takes the text on after it: a pair
// whole, so that its low half is not taken for a lone one.
char* WriteDigits(const Kernels& kernels, const char16_t* units, std::size_t n, char* out) {
  std::size_t i = 0;
  while (true) {
    i += kernels.units_to_digits(units + i, n - i, nullptr, out + 4 * i);
    if (i == n) return out + 4 * n;
    const bool pair = IsHighSurrogate(units[i]) && i + 1 < n && IsLowSurrogate(units[i + 1]);
    WriteGroup(out + 4 * i, units[i]);
    if (pair) WriteGroup(out + 4 * i + 4, units[i + 1]);
    i += pair ? 2 : 1;
  }
}

// Writes the notation of each unit it is given into storage sized
// beforehand, gathering units so that they are written many at a time. Its
// last units are written by Finish.
class NotationWriter {
 public:
  NotationWriter(const Kernels& kernels, char* out) : kernels_(kernels), next_(out) {}
  bool operator()(char16_t u) {
    units_[held_++] = u;
    if (held_ == kUnits) Finish();
    return true;
  }
  void Finish() {
    next_ = WriteDigits(kernels_, units_.data(), held_, next_);
    held_ = 0;
  }

 private:
  static constexpr std::size_t kUnits = 256;
  const Kernels& kernels_;
  std::array<char16_t, kUnits> units_;
  std::size_t held_ = 0;
  char* next_;
};

// The same, for a walk that must end at the first zero unit.
struct NotationWriterToZero {
  NotationWriter writer;
  bool operator()(char16_t u) { return u != 0 && writer(u); }
};

// Appends to `notation`, which has the room for it reserved, the notation
// that to_notation(digits, room) writes a chunk at a time, until it returns
// 0 (true) or kIllFormed (false). The digits go through a small buffer
// rather than into the string itself, which would first have to be filled
// with zeros: for a large text that doubles what is written to memory.
template <class ToNotation>
bool AppendNotation(std::string& notation, ToNotation to_notation) {
  std::array<char, 4 * kDecodeRoom> digits;
  while (true) {
    const std::size_t n = to_notation(digits.data(), kDecodeRoom);
    if (n == kIllFormed) return false;
    if (n == 0) return true;
    notation.append(digits.data(), 4 * n);
  }
}

// Cuts `text` at its first zero byte; then sets `notation` to that of what
// is left if it is well-formed and returns true; false otherwise, leaving
// `notation` of no use. (In UTF-8 and in the double-byte code pages a zero
// unit comes from a zero byte and from nothing else, and no character takes
// a zero byte in, so the text can end there at once.)
bool WellFormedUtf8ToNotation(const Kernels& kernels, std::string_view& cut_text, std::string& notation) {
  notation.reserve(4 * kernels.utf8_units_before_zero(cut_text));
  std::string_view text = cut_text;
  return AppendNotation(notation, [&kernels, &text](char* digits, std::size_t room) {
    std::array<char16_t, kDecodeRoom> units;
    const std::size_t n = kernels.decode_well_formed_utf8(text, units.data(), std::min(room, units.size()));
    if (n != kIllFormed) WriteDigits(kernels, units.data(), n, digits);
    return n;
  });
}

bool WellFormedDoubleByteToNotation(const Kernels& kernels, const DoubleByteTables& tables, std::string_view& cut_text,
                                    std::string& notation) {
  notation.reserve(4 * kernels.double_byte_units_before_zero(tables, cut_text));
  std::string_view text = cut_text;
  return AppendNotation(notation, [&kernels, &tables, &text](char* digits, std::size_t room) {
    std::array<char16_t, kDecodeRoom> units;
    const std::size_t n = kernels.decode_some_double_byte(tables, text, units.data(), std::min(room, units.size()));
    if (n != kIllFormed) WriteDigits(kernels, units.data(), n, digits);
    return n;
  });
}

}  // namespace

std::string ChineseToUnicode(std::string_view text, const CodePage& page, const Kernels& kernels) {
  const CodePage::Impl& impl = ImplementationOf(page);
  const DoubleByteTables* const double_byte = impl.DoubleByte();
  if (impl.IsUtf8() || double_byte != nullptr) {
    // Well-formed text, the usual case, is sized without decoding and
    // decoded once; ill-formed text goes the general way below.
    std::string notation;
    if (impl.IsUtf8() ? WellFormedUtf8ToNotation(kernels, text, notation)
                      : WellFormedDoubleByteToNotation(kernels, *double_byte, text, notation)) {
      return notation;
    }
  }
  const std::size_t units = impl.ForEachUnit(text, UnitCounterToZero{}).count;
  std::string notation(4 * units, '\0');
  impl.ForEachUnit(text, NotationWriterToZero{NotationWriter{kernels, notation.data()}}).writer.Finish();
  return notation;
}

std::string ChineseToUnicode(std::string_view text, const CodePage& page) {
  return ChineseToUnicode(text, page, ChosenKernels());
}

std::string ChineseToUnicode(std::string_view text) { return ChineseToUnicode(text, ConversionCodePage()); }

}  // namespace hanhex
