// Round trips in the code page the first byte picks, from the same bytes:
//  - they are made into a valid text of characters the code page has (no
//    zero); its notation must be the notation of the units it was made of,
//    and must read back to the very same bytes;
//  - read two at a time, they are arbitrary code units (zero and surrogates
//    included); their notation must read back to those units up to the first
//    zero unit, each character the code page lacks (and each lone surrogate)
//    as one "?".
// Bit 2 of the first byte writes the notation in lower case. The edges of
// the core's internal chunks and buffers (thousands of units in) are swept
// by tests/core/extremes_test.cpp: inputs that long would slow the fuzzer a
// hundredfold.
#include <exception>

#include "fuzz_support.h"

namespace {

using namespace hanhex::fuzz;

// The characters of CP936, one or two bytes each, that iconv reads as one
// code unit and writes back to the same bytes.
struct Character {
  std::string bytes;
  char16_t unit;
};

const std::vector<Character>& Cp936Characters(const IconvCodec& codec) {
  static const std::vector<Character> characters = [&] {
    std::vector<Character> list;
    for (unsigned first = 1; first < 256; ++first) {
      for (unsigned second = 0; second < 256; ++second) {
        std::string bytes(1, static_cast<char>(first));
        if (second != 0) bytes += static_cast<char>(second);
        const std::u16string units = codec.Decode(bytes);
        const bool character = units.size() == 1 && units[0] != u'\xFFFD';
        if (character && codec.EncodeCharacter(units) == bytes) list.push_back({bytes, units[0]});
        if (second == 0 && character) break;  // a single-byte character leads no pair
      }
    }
    return list;
  }();
  return characters;
}

// A character from three bytes: ASCII, BMP or supplementary; never zero or a
// surrogate.
char32_t CharacterOf(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  const std::uint32_t v = std::uint32_t{a} << 16 | std::uint32_t{b} << 8 | c;
  switch (a >> 6) {
    case 0:
      return 1 + v % 0x7F;
    case 3:
      return 0x10000 + v % 0x100000;
    default: {
      const char32_t bmp = 0x80 + v % (0x10000 - 0x80);
      return bmp >= 0xD800 && bmp <= 0xDFFF ? 0x4E00 + (bmp & 0xFF) : bmp;
    }
  }
}

bool Append(const PageUnderTest& p, char32_t c, std::string& text, std::u16string& units) {
  std::u16string character;
  AppendUnits(character, c);
  if (p.which == Page::kUtf8) {
    AppendUtf8(text, c);
  } else if (const std::optional<std::string> bytes = p.Encode(character)) {
    text += *bytes;
  } else {
    return false;
  }
  units += character;
  return true;
}

std::string LowerCase(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Both ways with every implementation of the inner loops, which must agree,
// and give what the plain reference gives.
std::string Convert(std::string_view text, const PageUnderTest& p) {
  const Outcome o = InEveryImplementation("ChineseToUnicode raises nothing", [&](const hanhex::Kernels& k) {
    return hanhex::ChineseToUnicode(text, p.page, k);
  });
  HANHEX_FUZZ_CHECK(!o.error, "ChineseToUnicode raised " + Printable(o.error.value_or("")));
  const std::string reference = hanhex::testing::reference::ChineseToUnicode(text, p.reference);
  HANHEX_FUZZ_CHECK(o.result == reference, p.page.Name() + ": " + o.result + ", the reference " + reference);
  return o.result;
}

std::string ConvertBack(std::string_view notation, const PageUnderTest& p) {
  const Outcome o = InEveryImplementation("a notation of whole groups reads back", [&](const hanhex::Kernels& k) {
    return hanhex::UnicodeToChinese(notation, p.page, k);
  });
  HANHEX_FUZZ_CHECK(!o.error, Printable(notation) + ": " + o.error.value_or(""));
  const std::string reference = hanhex::testing::reference::UnicodeToChinese(notation, p.reference);
  HANHEX_FUZZ_CHECK(o.result == reference,
                    p.page.Name() + ": " + Printable(o.result) + ", the reference " + Printable(reference));
  return o.result;
}

void TextRoundTrip(const PageUnderTest& p, std::string_view bytes, bool lower) {
  std::string text;
  std::u16string units;
  if (p.which == Page::kCp936) {
    const std::vector<Character>& characters = Cp936Characters(*p.iconv);
    for (std::size_t i = 0; i + 2 <= bytes.size(); i += 2) {
      const std::size_t index = (static_cast<unsigned char>(bytes[i]) << 8 | static_cast<unsigned char>(bytes[i + 1]));
      const Character& character = characters[index % characters.size()];
      text += character.bytes;
      units += character.unit;
    }
  } else {
    for (std::size_t i = 0; i + 3 <= bytes.size(); i += 3) {
      const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[i + k]); };
      Append(p, CharacterOf(byte(0), byte(1), byte(2)), text, units);
    }
  }

  const std::string notation = Convert(text, p);
  HANHEX_FUZZ_CHECK(notation == Notation(units),
                    p.page.Name() + ": " + Printable(text) + " gave " + notation + ", not " + Notation(units));
  const std::string back = ConvertBack(lower ? LowerCase(notation) : notation, p);
  HANHEX_FUZZ_CHECK(back == text, p.page.Name() + ": " + Printable(text) + " came back as " + Printable(back));
}

void UnitsRoundTrip(const PageUnderTest& p, std::string_view bytes, bool lower) {
  std::u16string units;
  for (std::size_t i = 0; i + 2 <= bytes.size(); i += 2) {
    units +=
        static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) << 8 | static_cast<unsigned char>(bytes[i + 1]));
  }
  const std::u16string_view kept = BeforeFirstZero(units);
  // Each character the code page has comes back as itself.
  std::u16string expected;
  for (std::size_t i = 0; i < kept.size();) {
    const bool pair = IsHigh(kept[i]) && i + 1 < kept.size() && IsLow(kept[i + 1]);
    const std::u16string_view character = kept.substr(i, pair ? 2 : 1);
    i += character.size();
    const bool lone = !pair && (IsHigh(character[0]) || IsLow(character[0]));
    const bool has = !lone && (p.which == Page::kUtf8 || p.Encode(character).has_value());
    if (has) {
      expected += character;
    } else {
      expected += u'?';
    }
  }

  const std::string notation = Notation(units);
  const std::string text = ConvertBack(lower ? LowerCase(notation) : notation, p);
  const std::u16string back = ExpectedUnits(p, text);
  HANHEX_FUZZ_CHECK(back == expected, p.page.Name() + ": " + Printable(units) + " came back as " + Printable(back));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CurrentInput() = input;
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const PageUnderTest& p = PickPage(flags);
  const std::string_view bytes = input.substr(1);
  const bool lower = (flags & 4) != 0;
  TextRoundTrip(p, bytes, lower);
  UnitsRoundTrip(p, bytes, lower);
  return 0;
}
