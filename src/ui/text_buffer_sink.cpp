#include "text_buffer_sink.h"

#include <algorithm>

namespace hanhex::ui {

void TextBufferSink::Start(std::size_t units) {
  hooks_.starting();
  const auto length = static_cast<qsizetype>(units);
  changed_ = length != text_.size();
  // The box lets go of what reads the old text before its storage is used
  // again, and before a new allocation, which may fail, frees it.
  if (changed_) hooks_.changing();
  storage_ = text_.Overwrite(length);
  hooks_.allocated();
}

char16_t* TextBufferSink::Next(std::size_t units) {
  Settle();
  char16_t* const at = storage_ + next_;
  next_ += units;
  if (changed_) return at;
  staged_.resize(units);
  staged_at_ = static_cast<std::size_t>(at - storage_);
  return staged_.data();
}

void TextBufferSink::Finish() { Settle(); }

void TextBufferSink::Settle() {
  if (changed_ || staged_.empty()) return;
  char16_t* const old = storage_ + staged_at_;
  if (!std::equal(staged_.begin(), staged_.end(), old)) {
    hooks_.changing();
    changed_ = true;
    std::copy(staged_.begin(), staged_.end(), old);
  }
  staged_.clear();
}

}  // namespace hanhex::ui
