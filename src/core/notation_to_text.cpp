// Notation to text: UnicodeToChinese.
#include <algorithm>
#include <array>

#include "code_page_impl.h"
#include "code_unit_sinks.h"
#include "kernels/kernels.h"
#include "notation.h"

namespace hanhex {
namespace {

// The kernels write whole blocks of units with wide stores, past the end of
// what they write: this much room is left after it (see Kernels).
constexpr std::size_t kUtf8Slack = 15;
constexpr std::size_t kDoubleByteSlack = 8;

// Reads every group in order, so that the first bad pair is the one reported,
// then the incomplete last group if there is one. read_blocks(data, groups)
// reads the groups at the front that it can, a kernel's lengths entry, and
// returns how many; add_unit(unit) is given each unit after them, before
// the first 0000 group. Returns the number of units before that group.
template <class ReadBlocks, class AddUnit>
std::size_t CheckNotation(std::string_view text, ReadBlocks read_blocks, AddUnit add_unit) {
  const std::size_t groups = text.size() / 4;
  const char* const data = text.data();
  std::size_t i = read_blocks(data, groups);
  for (; i < groups; ++i) {
    const unsigned unit = Group(data + 4 * i);
    if (IsBad(unit)) ThrowBadGroup(data + 4 * i);
    if (unit == 0) break;
    add_unit(unit);
  }
  const std::size_t end = i;
  // The groups after a 0000 group are still read, for their bad pairs.
  for (Block b; i + 4 <= groups && ReadBlock(data + 4 * i, b);) i += 4;
  for (; i < groups; ++i) {
    if (IsBad(Group(data + 4 * i))) ThrowBadGroup(data + 4 * i);
  }
  // A last group shorter than four bytes has an empty low pair.
  if (text.size() % 4 != 0) HexToInt({});
  return end;
}

// Notation to UTF-8. The bytes are counted from the units alone, exactly for
// well-formed UTF-16 (a surrogate counts two, half of its pair's four), and
// one too many for each lone surrogate, which becomes a one-byte "?"; the text
// is trimmed to what was written.
std::string NotationToUtf8(const Kernels& kernels, std::string_view text) {
  std::size_t bytes = 0;
  const std::size_t units = CheckNotation(
      text, [&](const char* data, std::size_t groups) { return kernels.read_utf8_lengths(data, groups, bytes); },
      [&bytes](std::uint32_t unit) { bytes += Utf8BytesOfUnit(unit); });
  std::string utf8(bytes + kUtf8Slack, '\0');
  const char* const end = kernels.write_utf8(text.data(), units, utf8.data());
  utf8.resize(static_cast<std::size_t>(end - utf8.data()));
  return utf8;
}

// Notation to a double-byte code page, on its tables: a character it lacks,
// a lone surrogate and a whole surrogate pair each become one "?". The bytes
// are counted exactly.
std::string NotationToDoubleByte(const Kernels& kernels, const DoubleByteTables& tables, std::string_view text) {
  DoubleByteLength length = StartLength(tables);
  const std::size_t units = CheckNotation(
      text,
      [&](const char* data, std::size_t groups) { return kernels.read_double_byte_lengths(data, groups, length); },
      [&length](std::uint32_t unit) { AddUnit(length, unit); });
  std::string ansi(length.bytes + kDoubleByteSlack, '\0');
  const char* const end = kernels.write_double_byte(tables.written.data(), text.data(), units, ansi.data());
  ansi.resize(static_cast<std::size_t>(end - ansi.data()));
  return ansi;
}

// Any other code page: its encoder is fed the units a chunk at a time,
// carrying a high surrogate across chunk boundaries.
template <class Out>
void EncodeGroups(const CodePage::Impl& page, const char* text, std::size_t groups, Out& out) {
  std::array<char16_t, 2048> chunk;
  std::size_t held = 0;
  std::size_t i = 0;
  while (i < groups) {
    std::size_t n = held;
    for (; n < chunk.size() && i < groups; ++n, ++i) chunk[n] = static_cast<char16_t>(Group(text + 4 * i));
    const std::u16string_view units(chunk.data(), n);
    const std::size_t taken = page.Encode(units, i == groups, out);
    held = n - taken;
    std::copy(chunk.begin() + static_cast<std::ptrdiff_t>(taken), chunk.begin() + static_cast<std::ptrdiff_t>(n),
              chunk.begin());
  }
}

std::string NotationThroughEncoder(const Kernels& kernels, const CodePage::Impl& page, std::string_view text) {
  // Checked as for UTF-8, whose count is of no use here.
  std::size_t ignored = 0;
  const std::size_t units = CheckNotation(
      text, [&](const char* data, std::size_t groups) { return kernels.read_utf8_lengths(data, groups, ignored); },
      [](std::uint32_t) {});
  ByteCounter counter;
  EncodeGroups(page, text.data(), units, counter);
  std::string ansi(counter.count, '\0');
  ByteWriter writer{ansi.data()};
  EncodeGroups(page, text.data(), units, writer);
  return ansi;
}

}  // namespace

std::string UnicodeToChinese(std::string_view text, const CodePage& page, const Kernels& kernels) {
  const CodePage::Impl& impl = ImplementationOf(page);
  if (impl.IsUtf8()) return NotationToUtf8(kernels, text);
  if (const DoubleByteTables* tables = impl.DoubleByte()) return NotationToDoubleByte(kernels, *tables, text);
  return NotationThroughEncoder(kernels, impl, text);
}

std::string UnicodeToChinese(std::string_view text, const CodePage& page) {
  return UnicodeToChinese(text, page, ChosenKernels());
}

std::string UnicodeToChinese(std::string_view text) { return UnicodeToChinese(text, ConversionCodePage()); }

}  // namespace hanhex
