#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <memory>
#include <string_view>

namespace hanhex::ui {

/// The text of an edit box: UTF-16 code units in one block with a gap at the
/// place of the last edit, so that an edit near it costs the same at any
/// length. The gap never exceeds kMaxGapUnits, so the block holds 2 bytes
/// per unit plus at most 1 MiB.
///
/// Positions and counts are in code units. Out-of-range arguments are
/// clamped to the text; an allocation that fails throws std::bad_alloc and
/// leaves the text as it was.
class TextBuffer {
 public:
  static constexpr qsizetype kMaxGapUnits = qsizetype{512} * 1024;

  TextBuffer() = default;
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;

  qsizetype size() const { return capacity_ - (gap_end_ - gap_start_); }
  bool isEmpty() const { return size() == 0; }
  /// The unit at `position`, which must be in [0, size()).
  char16_t at(qsizetype position) const {
    return data_[position < gap_start_ ? position : position + (gap_end_ - gap_start_)];
  }

  /// Replaces the whole text: one copy of `text`.
  void Assign(QStringView text);
  void Insert(qsizetype position, QStringView text);
  /// Makes room for a text of `length` units, so that edits up to that
  /// length allocate nothing; the only step of an edit that can fail.
  void Reserve(qsizetype length);
  void Remove(qsizetype position, qsizetype count);

  /// A copy of [position, position + count), clamped.
  QString Mid(qsizetype position, qsizetype count) const;
  QString ToString() const { return Mid(0, size()); }
  /// Copies [position, position + count), which must lie in the text.
  void CopyTo(qsizetype position, qsizetype count, char16_t* out) const;
  /// The whole text as one view, valid until the next change; moves the gap
  /// to the end, which costs as much as the edits since the last call.
  QStringView Contiguous();

  /// The text as the stretches before and after the gap, without a copy,
  /// valid until the next change.
  std::array<std::u16string_view, 2> Spans() const;
  /// Makes the text `length` units long, for the caller to write them all at
  /// the storage returned (one block, the gap after it). The allocation is
  /// used again where it holds them within the bound on the gap, so that
  /// the units are written into memory written before; where `length` is
  /// the size, the old text is still there, to be compared with. A new
  /// allocation that fails throws std::bad_alloc with the text as it was.
  char16_t* Overwrite(qsizetype length);

  /// Units allocated, text and gap together.
  qsizetype CapacityUnits() const { return capacity_; }

 private:
  static qsizetype GapFor(qsizetype length);
  void MoveGap(qsizetype position);
  // Reallocates for `length` units of text (the current ones and
  // `inserted`, which goes in at `gap_position`), the gap after `inserted`.
  void Reallocate(qsizetype length, qsizetype gap_position, QStringView inserted);

  std::unique_ptr<char16_t[]> data_;
  qsizetype capacity_ = 0;
  qsizetype gap_start_ = 0;
  qsizetype gap_end_ = 0;
};

}  // namespace hanhex::ui
