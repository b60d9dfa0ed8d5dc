#include "text_buffer_sink.h"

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
  staged_.resize(units);
  staged_at_ = at;
  return staged_.data();
}

char* TextBufferSink::NextLatin1(std::size_t units) {
  Settle();
  const qsizetype at = next_;
  next_ += qsizetype(units);
  if (changed_) {
    if (char* const storage = text_.WritableLatin1(at, qsizetype(units))) return storage;
  }
  staged_latin1_.resize(units);
  staged_at_ = at;
  return staged_latin1_.data();
}

void TextBufferSink::Finish() { Settle(); }

void TextBufferSink::Settle() {
  const hanhex::UnitRun staged = !staged_.empty() ? hanhex::UnitRun(std::u16string_view(staged_))
                                                  : hanhex::UnitRun(std::string_view(staged_latin1_));
  if (staged.empty()) return;
  if (!changed_ && !text_.Equals(staged_at_, staged)) {
    hooks_.changing();
    changed_ = true;
  }
  if (changed_) text_.Write(staged_at_, staged);
  staged_.clear();
  staged_latin1_.clear();
}

}  // namespace hanhex::ui
