// An edit box's storage (TextBuffer, with the replacement a click's result
// goes in by, and the undo history the box keeps) driven by the edits a box makes,
// checked after every step against a plain std::u16string doing the same.
//
// The first byte of the input sets its scale: most inputs stay within a
// chunk, where most faults show and a run is quick; one in eight (byte & 7
// of 7) grows to a chunk and a half (two chunks at one byte a unit, three
// at two) in fewer steps, with stretches about a chunk long and positions
// near the chunks' ends, so that edits cross them and meet the bound of
// 64 KiB. The rest is a list of steps, each a byte saying which and the
// bytes it reads after it:
//   typing (a unit a keystroke), a paste, Backspace or Delete, a selection
//     removed or typed over: at a caret put by a position (a share of the
//     text, or a few units from the end of a chunk) and recorded in the undo
//     history as the box records them;
//   undo and redo, one step or a few, played by the history on the storage
//     and the model alike;
//   assign, and a click's result put in by a replacement (its length, the
//     old one or another, its width, and whether it is the old text again,
//     as a repeated click is), which drop the history as setting the text
//     does;
//   a widening and a write over a stretch in place;
//   reads: units one at a time going forwards and back, a stretch, a
//     comparison.
//
// After every step, and after each change an undo or redo makes: the text,
// its spans never empty nor over 64 KiB, its memory within 2 bytes a unit
// and 1 MiB, and its layout. A chunk an edit (Insert, Remove) made or
// changed is at two bytes a unit only if it holds a unit at or above
// U+0100; edits never add to the chunks that are at two bytes without one,
// nor to the neighbouring chunks that would fit in one; only a widening, a
// click and a write may leave either, and Assign, or a click written at one
// byte a unit with a new length, leaves neither.
#include <hanhex_testing/string_sink.h>
#include <text_buffer.h>
#include <undo_history.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"

namespace {

using hanhex::UnitRun;
using hanhex::ui::EditTarget;
using hanhex::ui::TextBuffer;
using hanhex::ui::UndoHistory;
using Kind = UndoHistory::Kind;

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

// How far an input's texts may grow (past `longest_text`, what goes in is
// short) and how many steps it takes. A step on a large text costs about a
// chunk's copy or two, so those take fewer.
struct Scale {
  bool large;
  qsizetype longest_text;
  int steps;
};

Scale ScaleFrom(unsigned byte) {
  if ((byte & 7) == 7) return {true, 3 * TextBuffer::kChunkBytes / 2, 16};
  return {false, 2048, 64};
}

// A length: mostly short; now and then some hundreds; at the large scale
// now and then about a chunk, or a quarter or half of one (where a chunk's
// width changes), give or take a few units.
qsizetype LengthFrom(Reader& in, const Scale& scale) {
  const unsigned b = in.Byte();
  if (b < 0xE0) return b % 40;
  if (b < 0xF0 || !scale.large) return qsizetype((b & 3) << 8 | in.Byte());
  if (b < 0xF8) return qsizetype(in.Word());
  constexpr qsizetype kNear[] = {TextBuffer::kChunkBytes / 4, TextBuffer::kChunkBytes / 2, TextBuffer::kChunkBytes,
                                 TextBuffer::kChunkBytes + 1};
  return kNear[b & 3] + qsizetype(in.Byte() % 9) - 4;
}

// A position in [0, size]: mostly a share of the text, from two bytes; one
// in eight a few units from either end of a chunk.
qsizetype PositionIn(Reader& in, const TextBuffer& text) {
  const qsizetype size = text.size();
  if (in.Byte() < 0xE0) return qsizetype(in.Word() * std::uint64_t(size + 1) >> 16);
  const std::vector<UnitRun> spans = text.Spans();
  const std::size_t end = in.Byte() % (spans.size() + 1);
  qsizetype at = 0;
  for (std::size_t k = 0; k < end; ++k) at += qsizetype(spans[k].size());
  return std::clamp<qsizetype>(at + qsizetype(in.Byte() % 17) - 8, 0, size);
}

// Units of a kind: 0 all below U+0100, 1 Chinese, 2 a mix with pairs and
// lone surrogates, 3 one-byte with now and then a wide one.
std::u16string UnitsFrom(Reader& in, qsizetype length) {
  const unsigned kind = in.Byte() % 4, seed = in.Byte();
  std::u16string units(std::size_t(length), u'\0');
  std::uint32_t state = seed * 2654435761u + 1;
  // A loop for each kind: texts of a chunk or more are made this way.
  const auto fill = [&](auto unit) {
    for (char16_t& u : units) {
      state = state * 1103515245u + 12345u;
      u = char16_t(unit(state >> 8));
    }
  };
  switch (kind) {
    case 0:
      fill([](unsigned r) { return r & 0xFF; });
      break;
    case 1:
      fill([](unsigned r) { return 0x4E00 + r % 0x5000; });
      break;
    case 2:
      fill([](unsigned r) { return r % 3 == 0 ? 0xD800 + r % 0x800 : r & 0xFFFF; });
      break;
    default:
      fill([](unsigned r) { return r % 97 == 0 ? 0x3000 + r % 0x100 : 0x20 + r % 0x5F; });
      break;
  }
  return units;
}

QStringView View(std::u16string_view units) { return QStringView(units.data(), qsizetype(units.size())); }

bool AnyWide(std::u16string_view units) {
  return std::any_of(units.begin(), units.end(), [](char16_t u) { return u >= 0x100; });
}

// A span at two bytes a unit that holds no unit needing them.
bool WiderThanItsUnits(const UnitRun& run) { return !run.OneByte() && !AnyWide(run.Wide()); }

// Whether any span holding a unit of [from, to) is wider than its units.
bool AnyWiderThanItsUnits(const TextBuffer& text, qsizetype from, qsizetype to) {
  qsizetype start = 0;
  for (const UnitRun& r : text.Spans()) {
    const qsizetype end = start + qsizetype(r.size());
    if (end > from && start < to && from < to && WiderThanItsUnits(r)) return true;
    start = end;
  }
  return false;
}

// What a step may do to the number of chunks wider than their units and to
// that of neighbouring chunks that would fit in one: an edit adds to
// neither, which keeps a text's chunks few and each at the width it needs
// however it is edited; a widening and a click's writes may leave any
// number; a text built afresh has none.
enum class Layout { kNoWorse, kAny, kTidy };

// The storage and the model, edited as a box edits them. It is also the
// target of the box's undo and redo, which it applies to both.
class Box final : public EditTarget {
 public:
  TextBuffer text;
  std::u16string model;
  UndoHistory history;
  qsizetype cursor = 0;

  // The whole text against the model, its memory and the layout of its
  // chunks.
  void Check(Layout layout = Layout::kNoWorse) {
    const std::vector<UnitRun> spans = text.Spans();
    HANHEX_FUZZ_CHECK(text.size() == qsizetype(model.size()),
                      std::to_string(text.size()) + " units, the model " + std::to_string(model.size()));
    std::size_t at = 0, loose = 0;
    for (const UnitRun& r : spans) {
      HANHEX_FUZZ_CHECK(!r.empty(), std::string("an empty span"));
      HANHEX_FUZZ_CHECK(qsizetype(r.size()) * (r.OneByte() ? 1 : 2) <= TextBuffer::kChunkBytes,
                        "a chunk of " + std::to_string(r.size()) + " units at " + (r.OneByte() ? "one byte" : "two"));
      const std::u16string_view expected = std::u16string_view(model).substr(at, r.size());
      bool same = expected.size() == r.size();
      if (same && !r.OneByte()) {
        same = std::memcmp(r.Wide().data(), expected.data(), r.size() * 2) == 0;
      } else if (same) {
        same = std::equal(r.Latin1().begin(), r.Latin1().end(), expected.begin(),
                          [](char c, char16_t u) { return char16_t(static_cast<unsigned char>(c)) == u; });
      }
      HANHEX_FUZZ_CHECK(same, "the span at " + std::to_string(at) + " differs from the model");
      loose += WiderThanItsUnits(r) ? 1 : 0;
      at += r.size();
    }
    std::size_t fitting = 0;
    for (std::size_t k = 1; k < spans.size(); ++k) {
      const qsizetype width = spans[k - 1].OneByte() && spans[k].OneByte() ? 1 : 2;
      fitting += qsizetype(spans[k - 1].size() + spans[k].size()) * width <= TextBuffer::kChunkBytes ? 1 : 0;
    }
    const auto most = [&](std::size_t before) { return layout == Layout::kTidy ? 0 : before; };
    HANHEX_FUZZ_CHECK(layout == Layout::kAny || loose <= most(loose_),
                      std::to_string(loose) + " chunks wider than their units, " + std::to_string(loose_) + " before");
    HANHEX_FUZZ_CHECK(
        layout == Layout::kAny || fitting <= most(fitting_),
        std::to_string(fitting) + " neighbours that fit in one chunk, " + std::to_string(fitting_) + " before");
    loose_ = loose;
    fitting_ = fitting;
    HANHEX_FUZZ_CHECK(text.CapacityBytes() <= 2 * text.size() + (qsizetype{1} << 20),
                      std::to_string(text.CapacityBytes()) + " bytes for " + std::to_string(text.size()) + " units");
  }

  // The text replaced as setting it does: the history goes, the caret to
  // the end.
  void TextSet() {
    history.Clear();
    cursor = text.size();
  }

  // ---------------------------------------------- the box's edits

  // A caret move starts a new undo step, as in the box.
  void MoveCaret(qsizetype to) {
    if (to != cursor) history.Separate();
    cursor = to;
  }
  // Keystrokes, a unit each, with room reserved and the record's caret
  // already past the unit, as the box makes them.
  // (The model takes a run of keystrokes as one change: it is compared
  // once they are done, and a copy of a long text for each would be most
  // of a run's time.)
  void Type(std::u16string_view units) {
    const qsizetype at = cursor;
    for (const char16_t& unit : units) {
      text.Reserve(text.size() + 1);
      history.RecordInsert(cursor, 1, {cursor + 1, 0, 0});
      InsertInStorage(cursor, std::u16string_view(&unit, 1));
      ++cursor;
    }
    model.insert(std::size_t(at), units);
  }
  void Paste(std::u16string_view units) {
    history.Separate();
    text.Reserve(text.size() + qsizetype(units.size()));
    history.RecordInsert(cursor, qsizetype(units.size()), {cursor + 1, 0, 0});
    Insert(cursor, units);
    cursor += qsizetype(units.size());
    history.Separate();
  }
  void Backspace(qsizetype times) {
    const qsizetype end = cursor;
    for (; times > 0 && cursor > 0; --times) {
      --cursor;
      history.RecordRemoval(Kind::Remove, cursor, text.at(cursor), {cursor, 0, 0});
      RemoveFromStorage(cursor, 1);
    }
    model.erase(std::size_t(cursor), std::size_t(end - cursor));
  }
  void Delete(qsizetype times) {
    const qsizetype size = text.size();
    for (; times > 0 && cursor < text.size(); --times) {
      history.RecordRemoval(Kind::Delete, cursor, text.at(cursor), {cursor, 0, 0});
      RemoveFromStorage(cursor, 1);
    }
    model.erase(std::size_t(cursor), std::size_t(size - text.size()));
  }
  // [start, end) selected with the caret at its end, removed: the selection
  // and its units from the top down, read from the storage a unit at a time.
  void RemoveSelection(qsizetype start, qsizetype end) {
    if (end <= start) return;
    history.Separate();
    const UndoHistory::Caret now{end, start, end};
    history.RecordSelection(now);
    std::u16string descending;
    descending.reserve(std::size_t(end - start));
    for (qsizetype i = end - 1; i >= start; --i) descending.push_back(text.at(i));
    history.RecordDescendingRemoval(Kind::RemoveSelection, end - 1, descending, now);
    Remove(start, end - start);
    cursor = start;
  }

  // ---------------------------------------------- undo and redo

  void InsertUnits(qsizetype position, std::u16string_view units) override {
    HANHEX_FUZZ_CHECK(position >= 0 && position <= text.size(),
                      "undo inserts at " + std::to_string(position) + " of " + std::to_string(text.size()));
    Insert(position, units);
    Check();
  }
  void CopyUnits(qsizetype position, qsizetype count, char16_t* out) const override {
    HANHEX_FUZZ_CHECK(position >= 0 && count >= 0 && position + count <= text.size(),
                      "undo copies [" + std::to_string(position) + ", +" + std::to_string(count) + ") of " +
                          std::to_string(text.size()));
    text.CopyTo(position, count, out);
  }
  void RemoveUnits(qsizetype position, qsizetype count) override {
    HANHEX_FUZZ_CHECK(position >= 0 && count >= 0 && position + count <= text.size(),
                      "undo removes [" + std::to_string(position) + ", +" + std::to_string(count) + ") of " +
                          std::to_string(text.size()));
    Remove(position, count);
    Check();
  }
  void SetCaret(qsizetype new_cursor, qsizetype, qsizetype) override {
    // A Qt line edit's redo may leave its caret one past the end; the box
    // stands it at the end.
    if (new_cursor >= 0) cursor = std::min(new_cursor, text.size());
  }

 private:
  // Every change of the text, on both; in the storage with the widths of
  // the chunks it touched: those holding the units put in, and what is left
  // of the chunks a removal cut into.
  void Insert(qsizetype position, std::u16string_view units) {
    InsertInStorage(position, units);
    model.insert(std::size_t(position), units);
  }
  void Remove(qsizetype position, qsizetype count) {
    RemoveFromStorage(position, count);
    model.erase(std::size_t(position), std::size_t(count));
  }
  void InsertInStorage(qsizetype position, std::u16string_view units) {
    text.Insert(position, View(units));
    HANHEX_FUZZ_CHECK(!AnyWiderThanItsUnits(text, position, position + qsizetype(units.size())),
                      "an insert at " + std::to_string(position) + " left a chunk wider than its units");
  }
  void RemoveFromStorage(qsizetype position, qsizetype count) {
    if (count == 0) return;
    // The ends of the chunks the removal starts and ends in.
    qsizetype first_start = 0, last_end = 0, start = 0;
    for (const UnitRun& r : text.Spans()) {
      const qsizetype end = start + qsizetype(r.size());
      if (start <= position && position < end) first_start = start;
      if (start < position + count && position + count <= end) last_end = end;
      start = end;
    }
    text.Remove(position, count);
    const bool first_kept = position > first_start, last_kept = position + count < last_end;
    // What is left of them.
    HANHEX_FUZZ_CHECK(!first_kept || !AnyWiderThanItsUnits(text, position - 1, position),
                      "a removal at " + std::to_string(position) + " left the chunk before wider than its units");
    HANHEX_FUZZ_CHECK(!last_kept || !AnyWiderThanItsUnits(text, position, position + 1),
                      "a removal at " + std::to_string(position) + " left the chunk after wider than its units");
  }

  std::size_t loose_ = 0, fitting_ = 0;
};

// A click's result put in by a replacement, from a conversion: the notation
// of the units read back in UTF-8, which gives them but for zero units and
// lone surrogates; what it may have left of the layout.
Layout WriteThroughReplacement(Reader& in, const Scale& scale, Box& box) {
  TextBuffer& text = box.text;
  std::u16string& model = box.model;
  const unsigned how = in.Byte();
  const bool again = (how & 1) != 0;
  std::u16string result;
  if (again) {
    result = model;
    // Now and then one unit differs, as a click on an input changed there.
    if ((how & 4) != 0 && !result.empty()) {
      result[std::size_t(std::min(PositionIn(in, text), text.size() - 1))] ^= 1;
    }
  } else {
    result = UnitsFrom(in, LengthFrom(in, scale));
  }
  std::u16string notation;
  for (const char16_t u : result) {
    for (int shift = 12; shift >= 0; shift -= 4) notation += u"0123456789ABCDEF"[u >> shift & 0xF];
  }
  static const hanhex::CodePage utf8("UTF-8");
  const std::array<hanhex::UnitRun, 1> runs = {std::u16string_view(notation)};
  hanhex::testing::StringSink read_back([](const std::string& what) { hanhex::fuzz::Fail("the fill's terms", what); },
                                        true);
  read_back.Take(hanhex::PrepareNotationToUnits(runs, utf8, hanhex::ChosenKernels()));
  result = read_back.Units();
  hanhex::PreparedConversion conversion = hanhex::PrepareNotationToUnits(runs, utf8, hanhex::ChosenKernels());
  const bool latin1 = conversion.OneByte();
  TextBuffer::Replacement replacement = text.Replace(conversion);
  const bool changed = result != model, same_length = result.size() == model.size();
  const bool found = replacement.FindChange(conversion);
  HANHEX_FUZZ_CHECK(found == changed,
                    "change found " + std::to_string(found) + ", the model " + (changed ? "changed" : "unchanged"));
  if (found) {
    replacement.Complete(conversion);
    replacement.Commit(conversion);
  }
  HANHEX_FUZZ_CHECK(conversion.Written() == conversion.Length(),
                    "filled " + std::to_string(conversion.Written()) + " of " + std::to_string(conversion.Length()));
  model = result;
  box.TextSet();
  // A result as long as the old text is written over it where it differs,
  // in chunks of the old widths; any other is laid out afresh at its own.
  if (!latin1 || same_length) return Layout::kAny;
  HANHEX_FUZZ_CHECK(text.AllOneByte(), std::string("a one-byte result held wider"));
  return Layout::kTidy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hanhex::fuzz::CurrentInput() = std::string_view(reinterpret_cast<const char*>(data), size);
  Reader in(data, size);
  const Scale scale = ScaleFrom(in.Byte());
  Box box;
  TextBuffer& text = box.text;
  const std::u16string& model = box.model;
  // Room for the longest text and a piece, so that the model is not copied
  // as it grows.
  box.model.reserve(std::size_t(scale.longest_text + (scale.large ? TextBuffer::kChunkBytes + 8 : 1024)));
  qsizetype read_at = 0;
  for (int step = 0; step < scale.steps && !in.Done(); ++step) {
    const auto length = qsizetype(model.size());
    const auto units_from = [&](Reader& r) {
      const qsizetype n = LengthFrom(r, scale);
      return UnitsFrom(r, length > scale.longest_text ? n % 40 : n);
    };
    Layout layout = Layout::kNoWorse;
    const unsigned what = in.Byte() % 11;
    switch (what) {
      case 0: {
        box.MoveCaret(PositionIn(in, text));
        const std::u16string units = UnitsFrom(in, LengthFrom(in, scale) % 8);
        box.Type(units);
        break;
      }
      case 1: {
        box.MoveCaret(PositionIn(in, text));
        box.Paste(units_from(in));
        break;
      }
      case 2: {
        box.MoveCaret(PositionIn(in, text));
        // A few keystrokes: a long removal is a selection's.
        const unsigned how = in.Byte();
        if ((how & 1) != 0) {
          box.Backspace((how >> 1) % 16);
        } else {
          box.Delete((how >> 1) % 16);
        }
        break;
      }
      case 3: {
        // A selection removed, or typed over (a unit or two, undone with it).
        const qsizetype at = PositionIn(in, text), n = std::min(LengthFrom(in, scale), length - at);
        const unsigned typed = in.Byte() % 3;
        box.MoveCaret(at + n);
        box.RemoveSelection(at, at + n);
        box.Type(UnitsFrom(in, typed));
        break;
      }
      case 4:
      case 5: {
        const bool redo = what == 5;
        for (unsigned times = 1 + in.Byte() % 4; times > 0; --times) {
          if (redo) {
            box.history.Redo(box);
          } else {
            box.history.Undo(box);
          }
        }
        break;
      }
      case 6: {
        const std::u16string units = UnitsFrom(in, LengthFrom(in, scale));
        text.Assign(View(units));
        box.model = units;
        box.TextSet();
        layout = Layout::kTidy;
        break;
      }
      case 7:
        layout = WriteThroughReplacement(in, scale, box);
        break;
      case 8: {
        // A write in place over a stretch, after a widening where it is wider.
        const qsizetype at = PositionIn(in, text);
        const std::u16string units = UnitsFrom(in, std::min(LengthFrom(in, scale), length - at));
        if (AnyWide(units)) text.Widen();
        HANHEX_FUZZ_CHECK(text.Equals(at, UnitRun(std::u16string_view(model).substr(std::size_t(at), units.size()))),
                          std::string("Equals before the write"));
        text.Write(at, UnitRun(std::u16string_view(units)));
        box.model.replace(std::size_t(at), units.size(), units);
        layout = Layout::kAny;
        break;
      }
      case 9: {
        // Units one at a time, as the caret's moves read them, from the last
        // place read on, forwards or back.
        if (length == 0) break;
        const bool back = (in.Byte() & 1) != 0;
        const qsizetype n = LengthFrom(in, scale);
        read_at = std::min(read_at, length - 1);
        for (qsizetype k = 0; k < n; ++k) {
          HANHEX_FUZZ_CHECK(text.at(read_at) == model[std::size_t(read_at)], "at(" + std::to_string(read_at) + ")");
          read_at = back ? (read_at + length - 1) % length : (read_at + 1) % length;
        }
        break;
      }
      default: {
        const qsizetype at = PositionIn(in, text) - 3, n = LengthFrom(in, scale);
        const QString mid = text.Mid(at, n);
        const qsizetype from = std::clamp<qsizetype>(at, 0, length);
        const std::u16string expected = model.substr(std::size_t(from), std::size_t(std::max<qsizetype>(0, n)));
        HANHEX_FUZZ_CHECK(mid == View(expected), "Mid(" + std::to_string(at) + ", " + std::to_string(n) + ")");
        HANHEX_FUZZ_CHECK(text.Equals(View(model)), std::string("Equals on the whole text"));
        break;
      }
    }
    box.Check(layout);
  }
  return 0;
}
