// Notation to text: UnicodeToChinese. The engine checks the notation and
// reads it into code units a block at a time, with the loops the conversions
// on code units use (plain_digit_groups, digits_to_units); the page's codec
// then encodes those units.
#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "code_page_impl.h"
#include "code_unit_sinks.h"
#include "kernels/kernels.h"
#include "notation.h"
#include "utf16.h"

namespace hanhex {
namespace {

// Groups a block: its notation and its units stay in the first-level cache
// between the loops that read and write them.
constexpr std::size_t kBlockGroups = 2048;

// The units of the `groups` groups at `data`, all digits and none 0000,
// from `out` on. The loop may stop before a surrogate, which is read here,
// and takes the groups on after it.
void ReadUnits(const Kernels& kernels, const char* data, std::size_t groups, char16_t* out) {
  std::size_t g = 0;
  while (true) {
    g += kernels.digits_to_units(data + 4 * g, groups - g, nullptr, out + g);
    if (g == groups) return;
    out[g] = static_cast<char16_t>(Group(data + 4 * g));
    ++g;
  }
}

// Reads the units of the notation `text` a block at a time and gives them
// to take(units, n, last), `last` set for the final call, which comes once
// even where there are no units. take returns how many it took: all of
// them, or all but a high surrogate at the end, which waits for the unit
// after it and comes again at the front of the next call. With kCheck every
// group is checked, in order, so that the first bad pair is the one raised,
// then the incomplete last group if there is one; without it `text` must be
// checked already and hold no 0000 group. Returns the number of units, those
// before the first 0000 group.
template <bool kCheck, class Take>
std::size_t ForEachBlockOfUnits(const Kernels& kernels, std::string_view text, Take take) {
  const std::size_t groups = text.size() / 4;
  const char* const data = text.data();
  std::array<char16_t, kBlockGroups + 1> units;
  std::size_t held = 0;
  std::size_t i = 0;
  bool zero = false;
  while (true) {
    const std::size_t want = std::min(units.size() - held, groups - i);
    std::size_t n = want;
    if constexpr (kCheck) {
      bool beyond_latin1 = false;
      n = kernels.plain_digit_groups(data + 4 * i, want, false, beyond_latin1);
      if (n < want && IsBad(Group(data + 4 * (i + n)))) ThrowBadGroup(data + 4 * (i + n));
      zero = n < want;
    }
    ReadUnits(kernels, data + 4 * i, n, units.data() + held);
    i += n;
    const std::size_t count = held + n;
    const bool last = zero || i == groups;
    const std::size_t taken = take(units.data(), count, last);
    if (last) break;
    held = count - taken;
    std::copy(units.begin() + static_cast<std::ptrdiff_t>(taken), units.begin() + static_cast<std::ptrdiff_t>(count),
              units.begin());
  }
  const std::size_t end = i;
  if constexpr (kCheck) {
    // The groups after a 0000 group are still checked, for their bad pairs,
    // by the same loop, which stops at each 0000 group as at a bad one.
    while (i < groups) {
      bool beyond_latin1 = false;
      i += kernels.plain_digit_groups(data + 4 * i, groups - i, false, beyond_latin1);
      if (i == groups) break;
      if (IsBad(Group(data + 4 * i))) ThrowBadGroup(data + 4 * i);
      ++i;
    }
    // A last group shorter than four bytes has an empty low pair.
    if (text.size() % 4 != 0) HexToInt({});
  }
  return end;
}

// The units of a block the kernels take: all but a high surrogate at the end
// of a block that is not the last, which may begin a pair.
std::size_t Whole(const char16_t* units, std::size_t n, bool last) {
  return !last && n > 0 && IsHighSurrogate(units[n - 1]) ? n - 1 : n;
}

// Checks, reads and encodes the notation in one pass, write(units, n, out)
// writing the units' bytes and returning their end: into room for the most
// the units can take (`most` bytes a unit, and the `slack` the writer needs
// past its end), of which only what they take is touched, and then into a
// result of their size. Reading the notation once and copying the result is
// quicker than counting it first, which reads and converts it twice.
template <class Write>
std::string CheckReadAndEncode(const Kernels& kernels, std::string_view text, std::size_t most, std::size_t slack,
                               Write write) {
  const std::unique_ptr<char[]> room(new char[most * (text.size() / 4) + slack]);
  char* out = room.get();
  ForEachBlockOfUnits<true>(kernels, text, [&](const char16_t* u, std::size_t n, bool last) {
    const std::size_t whole = Whole(u, n, last);
    out = write(u, whole, out);
    return whole;
  });
  return std::string(room.get(), out);
}

// Any other code page: its encoder is fed the units a block at a time,
// counting first and then writing. Each call of the encoder starts afresh,
// so a block must not end with a unit the encoder holds back to join it to
// what follows (Big5-HKSCS's Ê before a macron): that unit waits for the next
// block. Where the unit before it is one too, which nothing after it can
// join, the block ends there and the encoder writes it out at once.
std::string ThroughEncoder(const Kernels& kernels, const CodePage::Impl& page, std::string_view text) {
  const std::size_t units =
      ForEachBlockOfUnits<true>(kernels, text, [](const char16_t*, std::size_t n, bool) { return n; });
  const std::string_view checked = text.substr(0, 4 * units);
  const std::vector<char16_t> held_back = page.HeldBack();
  const auto is_held_back = [&held_back](char16_t u) {
    return std::find(held_back.begin(), held_back.end(), u) != held_back.end();
  };
  const auto encode = [&](auto& out) {
    ForEachBlockOfUnits<false>(kernels, checked, [&](const char16_t* u, std::size_t n, bool last) {
      bool flush = last;
      if (!last && n > 0 && is_held_back(u[n - 1])) {
        flush = n > 1 && is_held_back(u[n - 2]);
        --n;
      }
      return page.Encode(std::u16string_view(u, n), flush, out);
    });
  };
  ByteCounter counter;
  encode(counter);
  std::string ansi(counter.count, '\0');
  ByteWriter writer{ansi.data()};
  encode(writer);
  return ansi;
}

}  // namespace

std::string UnicodeToChinese(std::string_view text, const CodePage& page, const Kernels& kernels) {
  const CodePage::Impl& impl = ImplementationOf(page);
  if (impl.IsUtf8()) {
    return CheckReadAndEncode(kernels, text, 3, kUtf8EncodeSlack, [&](const char16_t* u, std::size_t n, char* out) {
      return kernels.encode_utf8_units(u, n, out);
    });
  }
  if (const DoubleByteTables* tables = impl.DoubleByte()) {
    const std::uint16_t* const written = tables->written.data();
    return CheckReadAndEncode(kernels, text, 2, kDoubleByteEncodeSlack,
                              [&](const char16_t* u, std::size_t n, char* out) {
                                return kernels.encode_double_byte_units(written, u, n, out);
                              });
  }
  return ThroughEncoder(kernels, impl, text);
}

std::string UnicodeToChinese(std::string_view text, const CodePage& page) {
  return UnicodeToChinese(text, page, ChosenKernels());
}

std::string UnicodeToChinese(std::string_view text) { return UnicodeToChinese(text, ConversionCodePage()); }

}  // namespace hanhex
