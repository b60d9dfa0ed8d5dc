// UnicodeToChinese and HexToInt on any text, in the code page the first byte
// picks, UnicodeToChinese with every implementation of the inner loops, which
// must agree. The result, or the one error, must be exactly what reading the
// notation by its definition gives: each group's low pair, then its high
// pair, read as hexadecimal; the first bad pair (or a short last group, as an
// empty pair) is the error; otherwise the units before the first 0000 group,
// as the oracle encodes them; and the same as the plain reference's.
//
// Random bytes seldom make more than one good group, so bit 2 of the first
// byte turns each byte into a digit of either case, or now and then into one
// of the bytes a user gets wrong.
#include <charconv>
#include <climits>
#include <exception>

#include "fuzz_support.h"

namespace {

using namespace hanhex::fuzz;

std::string NotAnInteger(std::string_view pair) { return "'$" + std::string(pair) + "' is not a valid integer value"; }

// Hexadecimal by the standard library's reading, which knows no sign, prefix
// or space; nullopt where HexToInt must raise.
std::optional<int> ReferenceHexToInt(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  unsigned long long value = 0;
  const char* end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, value, 16);
  if (error != std::errc() || stop != end || value > INT_MAX) return std::nullopt;
  return static_cast<int>(value);
}

struct Reading {
  std::optional<std::string> error;
  std::u16string units;  // before the first zero unit
};

Reading ReadNotation(std::string_view text) {
  Reading r;
  bool ended = false;
  for (std::size_t g = 0; g + 4 <= text.size(); g += 4) {
    const std::string_view low = text.substr(g + 2, 2), high = text.substr(g, 2);
    const std::optional<int> l = ReferenceHexToInt(low);
    if (!l) return {NotAnInteger(low), {}};
    const std::optional<int> h = ReferenceHexToInt(high);
    if (!h) return {NotAnInteger(high), {}};
    const auto unit = static_cast<char16_t>(*h << 8 | *l);
    if (unit == 0) ended = true;
    if (!ended) r.units += unit;
  }
  if (text.size() % 4 != 0) return {NotAnInteger(""), {}};
  return r;
}

std::string Digits(std::string_view bytes) {
  static constexpr std::string_view kDigits = "0123456789ABCDEFabcdef";
  static constexpr std::string_view kMistakes{" +-\\uUxXgG$\0\xD6\xD0\x80\xFF\t\n.,;:'\"", 24};
  std::string text;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    text += b < 0xE8 ? kDigits[b % kDigits.size()] : kMistakes[(b - 0xE8u) % kMistakes.size()];
  }
  return text;
}

void CheckHexToInt(std::string_view text) {
  const std::optional<int> expected = ReferenceHexToInt(text);
  try {
    const int value = hanhex::HexToInt(text);
    HANHEX_FUZZ_CHECK(expected.has_value(), "HexToInt(\"" + Printable(text) + "\") gave " + std::to_string(value));
    HANHEX_FUZZ_CHECK(value == *expected, "HexToInt(\"" + Printable(text) + "\") gave " + std::to_string(value) +
                                              ", not " + std::to_string(*expected));
  } catch (const hanhex::EConvertError& e) {
    HANHEX_FUZZ_CHECK(!expected.has_value(), "HexToInt(\"" + Printable(text) + "\") raised " + Printable(e.Message()));
    HANHEX_FUZZ_CHECK(e.Message() == NotAnInteger(text), Printable(e.Message()));
  } catch (const std::exception& e) {
    Fail("HexToInt raises only EConvertError", e.what());
  }
}

}  // namespace

// Before any input (libFuzzer, and replay_main.cpp, call it once): the
// conversion below uses the implementation HANHEX_KERNELS chooses, and a
// setting this processor cannot have stops the run with the program's
// message rather than showing as a crash on every input.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  try {
    hanhex::ChosenKernels();
  } catch (const hanhex::KernelsRefused& refused) {
    std::fprintf(stderr, "%s\n", refused.what());
    std::exit(2);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CurrentInput() = input;
  if (size == 0) return 0;
  const PageUnderTest& p = PickPage(data[0]);
  const std::string text = data[0] & 4 ? Digits(input.substr(1)) : std::string(input.substr(1));

  CheckHexToInt(text);

  const Reading expected = ReadNotation(text);
  const Outcome outcome =
      InEveryImplementation("UnicodeToChinese raises only EConvertError",
                            [&](const hanhex::Kernels& k) { return hanhex::UnicodeToChinese(text, p.page, k); });
  const Outcome reference =
      FromTheReference([&] { return hanhex::testing::reference::UnicodeToChinese(text, p.reference); });
  HANHEX_FUZZ_CHECK(outcome == reference,
                    p.page.Name() + ": " + Printable(text) + " gave " +
                        (outcome.error ? "error " + Printable(*outcome.error) : Printable(outcome.result)) +
                        ", the reference " +
                        (reference.error ? "error " + Printable(*reference.error) : Printable(reference.result)));
  if (!outcome.error) {
    const std::string& result = outcome.result;
    HANHEX_FUZZ_CHECK(!expected.error, Printable(text) + " gave " + Printable(result) + ", not " + *expected.error);
    const std::string expected_text = ExpectedText(p, expected.units);
    HANHEX_FUZZ_CHECK(result == expected_text, p.page.Name() + ": " + Printable(text) + " gave " + Printable(result) +
                                                   ", not " + Printable(expected_text));
  } else {
    const std::string& message = *outcome.error;
    HANHEX_FUZZ_CHECK(expected.error.has_value(), Printable(text) + " raised " + Printable(message));
    HANHEX_FUZZ_CHECK(message == *expected.error,
                      Printable(text) + " raised " + Printable(message) + ", not " + Printable(*expected.error));
  }
  // what() is a C string: it ends at the first zero byte a bad pair quotes.
  try {
    hanhex::UnicodeToChinese(text, p.page);
  } catch (const hanhex::EConvertError& e) {
    const std::string_view what = e.what();
    HANHEX_FUZZ_CHECK(what == std::string_view(e.Message()).substr(0, e.Message().find('\0')),
                      "what() is " + Printable(what));
  }
  return 0;
}
