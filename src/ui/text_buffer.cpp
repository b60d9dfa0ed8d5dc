#include "text_buffer.h"

#include <algorithm>
#include <cstring>

namespace hanhex::ui {
namespace {

void CopyUnits(char16_t* to, const char16_t* from, qsizetype count) {
  if (count > 0) std::memcpy(to, from, static_cast<size_t>(count) * sizeof(char16_t));
}

void MoveUnits(char16_t* to, const char16_t* from, qsizetype count) {
  if (count > 0) std::memmove(to, from, static_cast<size_t>(count) * sizeof(char16_t));
}

}  // namespace

// A sixteenth of the text, so that growing by typing costs a copy only every
// so often, but never so much that a gap left by a removal needs shrinking
// soon after: half the bound.
qsizetype TextBuffer::GapFor(qsizetype length) { return std::clamp<qsizetype>(length / 16, 64, kMaxGapUnits / 2); }

void TextBuffer::Assign(QStringView text) {
  const qsizetype length = text.size();
  const qsizetype capacity = length + GapFor(length);
  auto data = std::make_unique_for_overwrite<char16_t[]>(static_cast<size_t>(capacity));
  CopyUnits(data.get(), reinterpret_cast<const char16_t*>(text.utf16()), length);
  data_ = std::move(data);
  capacity_ = capacity;
  gap_start_ = length;
  gap_end_ = capacity;
}

void TextBuffer::Reallocate(qsizetype length, qsizetype gap_position, QStringView inserted) {
  const qsizetype capacity = length + GapFor(length);
  auto data = std::make_unique_for_overwrite<char16_t[]>(static_cast<size_t>(capacity));
  const qsizetype before = gap_position, after = size() - gap_position;
  CopyTo(0, before, data.get());
  CopyTo(gap_position, after, data.get() + capacity - after);
  // `inserted` may view the old block, which lives until here.
  CopyUnits(data.get() + before, reinterpret_cast<const char16_t*>(inserted.utf16()), inserted.size());
  data_ = std::move(data);
  capacity_ = capacity;
  gap_start_ = before + inserted.size();
  gap_end_ = capacity - after;
}

void TextBuffer::MoveGap(qsizetype position) {
  const qsizetype gap = gap_end_ - gap_start_;
  if (position < gap_start_) {
    MoveUnits(data_.get() + position + gap, data_.get() + position, gap_start_ - position);
  } else if (position > gap_start_) {
    MoveUnits(data_.get() + gap_start_, data_.get() + gap_end_, position - gap_start_);
  }
  gap_start_ = position;
  gap_end_ = position + gap;
}

void TextBuffer::Insert(qsizetype position, QStringView text) {
  position = std::clamp<qsizetype>(position, 0, size());
  const qsizetype count = text.size();
  if (count == 0) return;
  if (count > gap_end_ - gap_start_) {
    Reallocate(size() + count, position, text);
  } else {
    MoveGap(position);
    CopyUnits(data_.get() + gap_start_, reinterpret_cast<const char16_t*>(text.utf16()), count);
    gap_start_ += count;
  }
}

void TextBuffer::Reserve(qsizetype length) {
  if (length > capacity_) Reallocate(length, gap_start_, {});
}

void TextBuffer::Remove(qsizetype position, qsizetype count) {
  position = std::clamp<qsizetype>(position, 0, size());
  count = std::clamp<qsizetype>(count, 0, size() - position);
  if (count == 0) return;
  const qsizetype end = position + count;
  if (position >= gap_start_) {
    MoveGap(position);
    gap_end_ += count;
  } else if (end <= gap_start_) {
    MoveGap(end);
    gap_start_ -= count;
  } else {  // the gap lies inside the range
    gap_end_ += end - gap_start_;
    gap_start_ = position;
  }
  if (gap_end_ - gap_start_ > kMaxGapUnits) {
    try {
      Reallocate(size(), gap_start_, {});
    } catch (const std::bad_alloc&) {
      // The text is right as it is; only the bound on the gap waits for the
      // next removal.
    }
  }
}

void TextBuffer::CopyTo(qsizetype position, qsizetype count, char16_t* out) const {
  const qsizetype gap = gap_end_ - gap_start_;
  const qsizetype end = position + count;
  if (end <= gap_start_) {
    CopyUnits(out, data_.get() + position, count);
  } else if (position >= gap_start_) {
    CopyUnits(out, data_.get() + position + gap, count);
  } else {
    CopyUnits(out, data_.get() + position, gap_start_ - position);
    CopyUnits(out + (gap_start_ - position), data_.get() + gap_end_, end - gap_start_);
  }
}

QString TextBuffer::Mid(qsizetype position, qsizetype count) const {
  position = std::clamp<qsizetype>(position, 0, size());
  count = std::clamp<qsizetype>(count, 0, size() - position);
  QString result(count, Qt::Uninitialized);
  CopyTo(position, count, reinterpret_cast<char16_t*>(result.data()));
  return result;
}

std::array<std::u16string_view, 2> TextBuffer::Spans() const {
  if (data_ == nullptr) return {};
  return {std::u16string_view(data_.get(), static_cast<size_t>(gap_start_)),
          std::u16string_view(data_.get() + gap_end_, static_cast<size_t>(capacity_ - gap_end_))};
}

char16_t* TextBuffer::Overwrite(qsizetype length) {
  if (length <= capacity_ && capacity_ - length <= kMaxGapUnits && data_ != nullptr) {
    if (length == size()) MoveGap(length);
  } else {
    const qsizetype capacity = length + GapFor(length);
    data_ = std::make_unique_for_overwrite<char16_t[]>(static_cast<size_t>(capacity));
    capacity_ = capacity;
  }
  gap_start_ = length;
  gap_end_ = capacity_;
  return data_.get();
}

QStringView TextBuffer::Contiguous() {
  if (data_ == nullptr) return {};
  MoveGap(size());
  return QStringView(data_.get(), size());
}

}  // namespace hanhex::ui
