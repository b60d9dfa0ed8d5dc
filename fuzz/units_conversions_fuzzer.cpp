// The conversions on code units, in one pass from two spans into a sink,
// with every implementation of the inner loops, against the plain reference
// of their definition (the units read as ANSI text, converted, the result
// made units again).
//   byte 0: the code page (UTF-8, CP936, GB18030, Big5, CP1252) in its low
//           four bits; bit 4, each span that is all below U+0100 held at
//           one byte a unit; bit 5, a sink that takes notation so; bit 6,
//           the result filled in stretches of 5 to 7 units, not at once;
//   byte 1: bit 0 the direction (0 text to notation, 1 notation to text),
//           the rest where the text is split in two, as a share of it;
//   then the text: to notation, two bytes a unit (the first lowest); to
//   text, a byte a unit, but a byte from 0x80 up and the next one make one
//   unit of their own (high first), so that notation can hold any unit.
#include <hanhex_testing/reference.h>
#include <hanhex_testing/string_sink.h>

#include <algorithm>
#include <array>
#include <vector>

#include "fuzz_support.h"

namespace {

using namespace hanhex::fuzz;

constexpr std::array<const char*, 5> kPages = {"UTF-8", "CP936", "GB18030", "BIG5", "CP1252"};

const hanhex::CodePage& PageOf(std::uint8_t selector) {
  static const std::array<hanhex::CodePage, kPages.size()> pages = {
      hanhex::CodePage(kPages[0]), hanhex::CodePage(kPages[1]), hanhex::CodePage(kPages[2]),
      hanhex::CodePage(kPages[3]), hanhex::CodePage(kPages[4])};
  return pages[selector % pages.size()];
}

const hanhex::testing::reference::Page& ReferenceOf(std::uint8_t selector) {
  using hanhex::testing::reference::Page;
  static const std::array<Page, kPages.size()> pages = {Page(kPages[0]), Page(kPages[1]), Page(kPages[2]),
                                                        Page(kPages[3]), Page(kPages[4])};
  return pages[selector % pages.size()];
}

std::string AsBytes(std::u16string_view units) {
  std::string bytes;
  for (const char16_t u : units) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CurrentInput() = std::string_view(reinterpret_cast<const char*>(data), size);
  if (size < 2) return 0;
  const hanhex::CodePage& page = PageOf(data[0] & 0xF);
  const hanhex::testing::reference::Page& reference = ReferenceOf(data[0] & 0xF);
  const bool one_byte_spans = (data[0] & 0x10) != 0, latin1_sink = (data[0] & 0x20) != 0;
  const std::size_t stretch = (data[0] & 0x40) != 0 ? 5 : 0;
  const bool to_text = (data[1] & 1) != 0;
  std::u16string units;
  for (std::size_t i = 2; i < size; ++i) {
    if (!to_text) {
      if (i + 1 < size) units += static_cast<char16_t>(data[i] | data[i + 1] << 8);
      ++i;
    } else if (data[i] >= 0x80 && i + 1 < size) {
      units += static_cast<char16_t>(data[i] << 8 | data[i + 1]);
      ++i;
    } else {
      units += static_cast<char16_t>(data[i]);
    }
  }
  const std::size_t split = units.size() * (data[1] >> 1) / 127;
  const std::array<std::u16string_view, 2> spans = {std::u16string_view(units).substr(0, split),
                                                    std::u16string_view(units).substr(split)};
  // The same spans, each at one byte a unit where its units allow it.
  std::array<std::string, 2> narrow;
  std::vector<hanhex::UnitRun> runs;
  for (std::size_t k = 0; k < spans.size(); ++k) {
    const std::u16string_view span = spans[k];
    if (one_byte_spans && std::all_of(span.begin(), span.end(), [](char16_t u) { return u < 0x100; })) {
      for (const char16_t u : span) narrow[k] += static_cast<char>(u);
      runs.emplace_back(std::string_view(narrow[k]));
    } else {
      runs.emplace_back(span);
    }
  }

  const auto one_pass = [&](const hanhex::Kernels& kernels) {
    hanhex::testing::StringSink sink([](const std::string& what) { Fail("the fill's terms", what); }, latin1_sink,
                                     stretch);
    sink.Take(to_text ? hanhex::PrepareNotationToUnits(hanhex::UnitRuns(runs), page, kernels)
                      : hanhex::PrepareUnitsToNotation(hanhex::UnitRuns(runs), page, kernels));
    return AsBytes(sink.Units());
  };
  Outcome expected;
  try {
    expected.result = AsBytes(to_text ? hanhex::testing::reference::NotationToUnits(units, reference)
                                      : hanhex::testing::reference::UnitsToNotation(units, reference));
  } catch (const hanhex::EConvertError& e) {
    expected.error = e.Message();
  }
  const Outcome got = InEveryImplementation("one pass", one_pass);
  HANHEX_FUZZ_CHECK(got == expected,
                    page.Name() + (got.error ? " error " + Printable(*got.error) : " result " + Printable(got.result)) +
                        (expected.error ? ", reference error " + Printable(*expected.error)
                                        : ", reference result " + Printable(expected.result)));
  return 0;
}
