// An edit box's storage (TextBuffer, with the sink a click writes through)
// driven by the edits a box makes, checked after every step against a plain
// std::u16string doing the same. The input is a list of steps, each a byte
// saying which and the bytes it reads after it:
//   insert, remove, assign: a position (two bytes, as a share of the text),
//     a length (one byte, or three for a long one), and the kind of units
//     (one-byte, wide, a mix with surrogates);
//   reserve then insert, as the box does before an edit it promises;
//   a click's result written through the sink: its length (the old one or
//     another), its width, the stretches it comes in, and whether it is the
//     old text again, as a repeated click is;
//   a widening, and a write over a stretch in place;
//   reads: units one at a time going forwards and back, a stretch, the
//     spans, a comparison.
#include <text_buffer.h>
#include <text_buffer_sink.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz_support.h"

namespace {

using hanhex::UnitRun;
using hanhex::ui::TextBuffer;
using hanhex::ui::TextBufferSink;

// The bytes of the input, read from the front; zeros once it is used up.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Done() const { return at_ >= size_; }
  unsigned Byte() { return at_ < size_ ? data_[at_++] : 0; }
  unsigned Word() { return Byte() << 8 | Byte(); }

 private:
  const std::uint8_t* data_;
  std::size_t size_, at_ = 0;
};

// A position in [0, size], from two bytes.
qsizetype PositionIn(Reader& in, qsizetype size) { return qsizetype(in.Word() * std::uint64_t(size + 1) >> 16); }

// A length: mostly short, now and then across a chunk or two.
qsizetype LengthFrom(Reader& in) {
  const unsigned b = in.Byte();
  if (b < 0xF0) return b % 40;
  return qsizetype((b - 0xF0) << 16 | in.Word()) % (TextBuffer::kChunkBytes + TextBuffer::kChunkBytes / 4);
}

// Texts stay within a few chunks, so that a run is quick: past this, what
// goes in is short.
constexpr qsizetype kLongest = 4 * TextBuffer::kChunkBytes;

// Units of a kind: 0 all below U+0100, 1 Chinese, 2 a mix with pairs and
// lone surrogates, 3 one-byte with now and then a wide one.
std::u16string UnitsFrom(Reader& in, qsizetype length) {
  const unsigned kind = in.Byte() % 4, seed = in.Byte();
  std::u16string units(std::size_t(length), u'\0');
  std::uint32_t state = seed * 2654435761u + 1;
  for (auto& u : units) {
    state = state * 1103515245u + 12345u;
    const unsigned r = state >> 8;
    switch (kind) {
      case 0:
        u = char16_t(r & 0xFF);
        break;
      case 1:
        u = char16_t(0x4E00 + r % 0x5000);
        break;
      case 2:
        u = char16_t(r % 3 == 0 ? 0xD800 + r % 0x800 : r & 0xFFFF);
        break;
      default:
        u = char16_t(r % 97 == 0 ? 0x3000 + r % 0x100 : 0x20 + r % 0x5F);
        break;
    }
  }
  return units;
}

QStringView View(const std::u16string& units) { return QStringView(units.data(), qsizetype(units.size())); }

std::u16string Joined(const std::vector<UnitRun>& runs) {
  std::u16string joined;
  for (const UnitRun& r : runs) {
    HANHEX_FUZZ_CHECK(!r.empty(), std::string("an empty span"));
    if (!r.OneByte()) {
      joined += r.Wide();
    } else {
      const std::size_t at = joined.size();
      joined.resize(at + r.size());
      std::transform(r.Latin1().begin(), r.Latin1().end(), joined.begin() + std::ptrdiff_t(at),
                     [](char c) { return char16_t(static_cast<unsigned char>(c)); });
    }
  }
  return joined;
}

void CheckWhole(const TextBuffer& text, const std::u16string& model) {
  HANHEX_FUZZ_CHECK(text.size() == qsizetype(model.size()),
                    std::to_string(text.size()) + " units, the model " + std::to_string(model.size()));
  HANHEX_FUZZ_CHECK(Joined(text.Spans()) == model, std::string("the spans differ from the model"));
  const bool narrow = std::all_of(model.begin(), model.end(), [](char16_t u) { return u < 0x100; });
  // A text all below U+0100 that was never wider is all one byte; one that
  // holds a wider unit never is.
  HANHEX_FUZZ_CHECK(narrow || !text.AllOneByte(), std::string("a wide unit in a one-byte chunk"));
  HANHEX_FUZZ_CHECK(text.CapacityBytes() <= 2 * text.size() + (qsizetype{1} << 20),
                    std::to_string(text.CapacityBytes()) + " bytes for " + std::to_string(text.size()) + " units");
}

// A click's result written through the sink, in stretches of the sizes the
// input asks for, as a conversion writes it.
void WriteThroughSink(Reader& in, TextBuffer& text, std::u16string& model) {
  const unsigned how = in.Byte();
  const bool again = (how & 1) != 0, one_byte = (how & 2) != 0;
  std::u16string result;
  if (again) {
    result = model;
    // Now and then one unit differs, as a click on an input changed there.
    if ((how & 4) != 0 && !result.empty()) result[std::size_t(PositionIn(in, qsizetype(result.size()) - 1))] ^= 1;
  } else {
    result = UnitsFrom(in, LengthFrom(in));
  }
  const bool fits_one_byte = std::all_of(result.begin(), result.end(), [](char16_t u) { return u < 0x100; });
  const bool latin1 = one_byte && fits_one_byte;
  int changes = 0, allocations = 0;
  TextBufferSink sink(text, {.starting = [] {}, .allocated = [&] { ++allocations; }, .changing = [&] { ++changes; }});
  if (!latin1 || !sink.StartLatin1(result.size())) sink.Start(result.size());
  HANHEX_FUZZ_CHECK(allocations == 1 && sink.Started(), std::string("not started once"));
  for (std::size_t done = 0; done < result.size();) {
    const std::size_t n = std::min<std::size_t>(result.size() - done, 1 + (in.Byte() * 37 + 4000) % 20000);
    if (latin1) {
      char* const out = sink.NextLatin1(n);
      for (std::size_t k = 0; k < n; ++k) out[k] = char(result[done + k]);
    } else {
      std::copy_n(result.data() + done, n, sink.Next(n));
    }
    done += n;
  }
  sink.Finish();
  const bool changed = result != model, same_length = result.size() == model.size();
  HANHEX_FUZZ_CHECK(sink.Changed() == changed && changes == (changed ? 1 : 0),
                    "changed " + std::to_string(sink.Changed()) + ", told " + std::to_string(changes) +
                        " times, the model " + (changed ? "changed" : "unchanged"));
  model = result;
  // A result as long as the old text is written over it where it differs,
  // in chunks of the old widths; any other is laid out afresh at its own.
  if (latin1 && !same_length) HANHEX_FUZZ_CHECK(text.AllOneByte(), std::string("a one-byte result held wider"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hanhex::fuzz::CurrentInput() = std::string_view(reinterpret_cast<const char*>(data), size);
  Reader in(data, size);
  TextBuffer text;
  std::u16string model;
  qsizetype read_at = 0;
  for (int step = 0; step < 64 && !in.Done(); ++step) {
    const auto length = qsizetype(model.size());
    const auto units_from = [&](Reader& r) {
      const qsizetype n = LengthFrom(r);
      return UnitsFrom(r, length > kLongest ? n % 40 : n);
    };
    switch (in.Byte() % 9) {
      case 0:
      case 1: {
        const qsizetype at = PositionIn(in, length);
        const std::u16string units = units_from(in);
        text.Insert(at, View(units));
        model.insert(std::size_t(at), units);
        break;
      }
      case 2: {
        const qsizetype at = PositionIn(in, length), n = LengthFrom(in);
        text.Remove(at, n);
        model.erase(std::size_t(at), std::size_t(std::min(n, length - at)));
        break;
      }
      case 3: {
        const std::u16string units = UnitsFrom(in, LengthFrom(in));
        text.Assign(View(units));
        model = units;
        break;
      }
      case 4: {
        const qsizetype at = PositionIn(in, length);
        const std::u16string units = units_from(in);
        text.Reserve(length + qsizetype(units.size()));
        text.Insert(at, View(units));
        model.insert(std::size_t(at), units);
        break;
      }
      case 5:
        WriteThroughSink(in, text, model);
        break;
      case 6: {
        // A write in place over a stretch, after a widening where it is wider.
        const qsizetype at = PositionIn(in, length);
        const std::u16string units = UnitsFrom(in, std::min(LengthFrom(in), length - at));
        if (std::any_of(units.begin(), units.end(), [](char16_t u) { return u >= 0x100; })) text.Widen();
        HANHEX_FUZZ_CHECK(text.Equals(at, UnitRun(std::u16string_view(model).substr(std::size_t(at), units.size()))),
                          std::string("Equals before the write"));
        text.Write(at, UnitRun(std::u16string_view(units)));
        model.replace(std::size_t(at), units.size(), units);
        break;
      }
      case 7: {
        // Units one at a time, as the caret's moves read them, from the last
        // place read on, forwards or back.
        if (length == 0) break;
        const bool back = (in.Byte() & 1) != 0;
        const qsizetype n = LengthFrom(in);
        read_at = std::min(read_at, length - 1);
        for (qsizetype k = 0; k < n; ++k) {
          HANHEX_FUZZ_CHECK(text.at(read_at) == model[std::size_t(read_at)], "at(" + std::to_string(read_at) + ")");
          read_at = back ? (read_at + length - 1) % length : (read_at + 1) % length;
        }
        break;
      }
      default: {
        const qsizetype at = PositionIn(in, length) - 3, n = LengthFrom(in);
        const QString mid = text.Mid(at, n);
        const qsizetype from = std::clamp<qsizetype>(at, 0, length);
        const std::u16string expected = model.substr(std::size_t(from), std::size_t(std::max<qsizetype>(0, n)));
        HANHEX_FUZZ_CHECK(mid == QStringView(expected.data(), qsizetype(expected.size())),
                          "Mid(" + std::to_string(at) + ", " + std::to_string(n) + ")");
        HANHEX_FUZZ_CHECK(text.Equals(View(model)), std::string("Equals on the whole text"));
        break;
      }
    }
    CheckWhole(text, model);
  }
  return 0;
}
