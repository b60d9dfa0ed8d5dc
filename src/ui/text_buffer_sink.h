#pragma once

#include <hanhex/hanhex.h>

#include <functional>
#include <memory>

#include "text_buffer.h"

namespace hanhex::ui {

/// Lets a conversion write its result straight into an edit box's
/// TextBuffer, replacing its text, at one byte a unit where the result is
/// all below U+0100 (notation). Where the result is as long as the old
/// text it is written a stretch at a time beside it and compared first, so
/// that the box can tell a result that changes nothing, as setText does.
class TextBufferSink final : public hanhex::UnitSink {
 public:
  struct Hooks {
    /// Before anything is allocated or written.
    std::function<void()> starting;
    /// Once the storage is there, before anything is written.
    std::function<void()> allocated;
    /// Just before the first unit that differs from the old text is
    /// written (at once where the length differs): the text changes.
    std::function<void()> changing;
  };

  TextBufferSink(TextBuffer& text, Hooks hooks) : text_(text), hooks_(std::move(hooks)) {}

  void Start(std::size_t units) override;
  bool StartLatin1(std::size_t units) override;
  char16_t* Next(std::size_t units) override;
  char* NextLatin1(std::size_t units) override;
  /// Takes a result of at most `units` where that is the old text's length,
  /// which it compares in place: no memory is asked for.
  bool StartLatin1AtMost(std::size_t units) override;
  void Finish() override;
  /// Drops what lies past `units`, a change where anything does.
  void FinishAt(std::size_t units) override;

  bool Started() const { return started_; }
  /// Whether the text differs from the old one, once finished.
  bool Changed() const { return changed_; }

 private:
  void Begin(std::size_t units, bool one_byte);
  // Chunks left at two bytes a unit with no wider unit (a result offered at
  // two bytes whose units all fit one, or written over an old text at two)
  // go to one byte, as an edit leaves them.
  void NarrowIfWritten();
  // Compares the stretch staged with the old text and, if it differs,
  // writes it over it and stops comparing; writes it where it was staged
  // only because it lies across chunks.
  void Settle();

  TextBuffer& text_;
  Hooks hooks_;
  bool started_ = false;
  bool changed_ = false;
  qsizetype next_ = 0;  // where the next stretch goes
  // A stretch written beside the text (to be compared, or because it lies
  // across chunks), of `staged_units_` at one byte a unit or two; its
  // storage is kept for the next one and never cleared, which would cost
  // as much as writing it.
  std::unique_ptr<char16_t[]> staged_;
  std::size_t staged_room_ = 0, staged_units_ = 0;
  bool staged_one_byte_ = false;
  qsizetype staged_at_ = 0;
  void* Stage(qsizetype at, std::size_t units, bool one_byte);
};

}  // namespace hanhex::ui
