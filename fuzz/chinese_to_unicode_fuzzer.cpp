// ChineseToUnicode on any bytes at all, in the code page the first byte picks,
// with every implementation of the inner loops, which must agree. The
// notation must be exactly the plain reference's, and what the oracle
// decodes the text to, up to the first zero unit, and must read back without
// an error to the reference's text.
#include <exception>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace hanhex::fuzz;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CurrentInput() = input;
  if (size == 0) return 0;
  const PageUnderTest& p = PickPage(data[0]);
  const std::string_view text = input.substr(1);

  const Outcome to_notation = InEveryImplementation("ChineseToUnicode raises nothing", [&](const hanhex::Kernels& k) {
    return hanhex::ChineseToUnicode(text, p.page, k);
  });
  HANHEX_FUZZ_CHECK(!to_notation.error, "ChineseToUnicode raised " + Printable(to_notation.error.value_or("")));
  const std::string& notation = to_notation.result;

  // The form first, so that a report says what is wrong with it.
  HANHEX_FUZZ_CHECK(notation.size() % 4 == 0, "length " + std::to_string(notation.size()));
  HANHEX_FUZZ_CHECK(notation.find_first_not_of("0123456789ABCDEF") == std::string::npos, Printable(notation));

  const std::u16string all_units = ExpectedUnits(p, text);
  const std::u16string_view units = BeforeFirstZero(all_units);
  HANHEX_FUZZ_CHECK(notation.size() == 4 * units.size(),
                    std::to_string(notation.size()) + " digits for " + std::to_string(units.size()) + " units");
  HANHEX_FUZZ_CHECK(notation == Notation(units), p.page.Name() + ": " + notation + " for " + Printable(units));
  const std::string reference = hanhex::testing::reference::ChineseToUnicode(text, p.reference);
  HANHEX_FUZZ_CHECK(notation == reference, p.page.Name() + ": " + notation + ", the reference " + reference);

  // ToUtf16 decodes as the conversion does, but through the zero units too.
  const std::u16string decoded = p.page.ToUtf16(text);
  HANHEX_FUZZ_CHECK(decoded == all_units, p.page.Name() + ": " + Printable(decoded) + " for " + Printable(all_units));

  // What the core writes, it reads.
  const Outcome to_text = InEveryImplementation("the core's own notation reads back", [&](const hanhex::Kernels& k) {
    return hanhex::UnicodeToChinese(notation, p.page, k);
  });
  HANHEX_FUZZ_CHECK(!to_text.error, notation + ": " + to_text.error.value_or(""));
  const std::string& back = to_text.result;
  const std::string expected_back = ExpectedText(p, units);
  HANHEX_FUZZ_CHECK(back == expected_back, Printable(back) + " instead of " + Printable(expected_back));
  const std::string reference_back = hanhex::testing::reference::UnicodeToChinese(notation, p.reference);
  HANHEX_FUZZ_CHECK(back == reference_back, Printable(back) + ", the reference " + Printable(reference_back));
  return 0;
}
