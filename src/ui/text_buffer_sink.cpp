#include "text_buffer_sink.h"

#include <algorithm>

namespace hanhex::ui {

void TextBufferSink::Begin(std::size_t units, bool one_byte) {
  hooks_.starting();
  const auto length = static_cast<qsizetype>(units);
  changed_ = length != text_.size();
  if (changed_) {
    // The box lets go of what reads the old text before its storage is used
    // again, and before a new allocation, which may fail, frees it.
    hooks_.changing();
    text_.Overwrite(length, one_byte);
  } else if (!one_byte) {
    // Compared in place: a unit that differs may need two bytes anywhere.
    text_.Widen();
  }
  started_ = true;
  hooks_.allocated();
}

void TextBufferSink::Start(std::size_t units) { Begin(units, false); }

bool TextBufferSink::StartLatin1(std::size_t units) {
  Begin(units, true);
  return true;
}

char16_t* TextBufferSink::Next(std::size_t units) {
  Settle();
  const qsizetype at = next_;
  next_ += qsizetype(units);
  if (changed_) {
    if (char16_t* const storage = text_.WritableWide(at, qsizetype(units))) return storage;
  }
  return static_cast<char16_t*>(Stage(at, units, false));
}

char* TextBufferSink::NextLatin1(std::size_t units) {
  Settle();
  const qsizetype at = next_;
  next_ += qsizetype(units);
  if (changed_) {
    if (char* const storage = text_.WritableLatin1(at, qsizetype(units))) return storage;
  }
  return static_cast<char*>(Stage(at, units, true));
}

void* TextBufferSink::Stage(qsizetype at, std::size_t units, bool one_byte) {
  if (staged_room_ < units) {
    staged_ = std::make_unique_for_overwrite<char16_t[]>(units);
    staged_room_ = units;
  }
  staged_at_ = at;
  staged_units_ = units;
  staged_one_byte_ = one_byte;
  return staged_.get();
}

bool TextBufferSink::StartLatin1AtMost(std::size_t units) {
  if (static_cast<qsizetype>(units) != text_.size()) return false;
  Begin(units, true);
  return true;
}

void TextBufferSink::Finish() {
  Settle();
  NarrowIfWritten();
}

void TextBufferSink::NarrowIfWritten() {
  // A chunk with a wider unit answers at once, so a result of Chinese text
  // costs next to nothing here.
  if (!text_.AllOneByte()) text_.Narrow();
}

void TextBufferSink::FinishAt(std::size_t units) {
  const auto length = static_cast<qsizetype>(units);
  if (staged_units_ != 0 && staged_at_ + qsizetype(staged_units_) > length) {
    staged_units_ = std::size_t(std::max<qsizetype>(0, length - staged_at_));
  }
  Settle();
  if (length < text_.size()) {
    if (!changed_) {
      hooks_.changing();
      changed_ = true;
    }
    text_.Remove(length, text_.size() - length);
  }
  NarrowIfWritten();
}

void TextBufferSink::Settle() {
  if (staged_units_ == 0) return;
  const auto* const bytes = reinterpret_cast<const char*>(staged_.get());
  const hanhex::UnitRun staged = staged_one_byte_ ? hanhex::UnitRun(std::string_view(bytes, staged_units_))
                                                  : hanhex::UnitRun(std::u16string_view(staged_.get(), staged_units_));
  if (!changed_ && !text_.Equals(staged_at_, staged)) {
    hooks_.changing();
    changed_ = true;
  }
  if (changed_) text_.Write(staged_at_, staged);
  staged_units_ = 0;
}

}  // namespace hanhex::ui
