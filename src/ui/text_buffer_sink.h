#pragma once

#include <hanhex/hanhex.h>

#include <functional>
#include <string>

#include "text_buffer.h"

namespace hanhex::ui {

/// Lets a conversion write its result straight into an edit box's
/// TextBuffer, replacing its text. Where the result is as long as the old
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
  char16_t* Next(std::size_t units) override;
  void Finish() override;

  bool Started() const { return storage_ != nullptr; }
  /// Whether the text differs from the old one, once finished.
  bool Changed() const { return changed_; }

 private:
  // Compares the stretch held in `staged_` with the old text and, if it
  // differs, writes it over it and stops comparing.
  void Settle();

  TextBuffer& text_;
  Hooks hooks_;
  char16_t* storage_ = nullptr;
  std::size_t next_ = 0;  // where the next stretch goes
  bool changed_ = false;
  std::u16string staged_;
  std::size_t staged_at_ = 0;
};

}  // namespace hanhex::ui
