#include "visible_line.h"

#include "cursor_moves.h"

#include <QFontMetrics>
#include <QTextLine>
#include <algorithm>
#include <climits>

namespace hanhex::ui {
namespace {

// Units laid out before the caret when the view has to jump back to it, so
// that shaping sees the caret's context.
constexpr qsizetype kLeadUnits = 16;
// Pixels laid out past the right edge, so that a drag past it has somewhere
// to go.
constexpr int kMarginPixels = 64;

// Texts shorter than this are never re-anchored for shortness: their
// layouts are short anyway, and their x positions stay exactly those of a
// layout of the whole text.
constexpr qsizetype kShortText = 1024;

}  // namespace

// The guess of a unit's advance is this share of its advance on its own:
// kerning and contextual forms make a run of units a little narrower than
// the sum of its units. A guess that still falls short costs a second
// layout, with twice as many units.
constexpr qreal kAdvanceShare = 0.9;
// Units laid out past the guess, for the same reason.
constexpr qsizetype kSlackUnits = 4;

qreal VisibleLine::GuessedAdvance(char32_t character) const {
  CachedAdvance& cached = advances_[character % advances_.size()];
  if (cached.character != character || cached.advance < 0) {
    qreal advance = 0;
    if (character > 0xFFFF) {
      const char16_t pair[2] = {QChar::highSurrogate(character), QChar::lowSurrogate(character)};
      advance = metrics_.horizontalAdvance(QString(reinterpret_cast<const QChar*>(pair), 2));
    } else if (character == u'\t') {
      // A tab's width depends on where it stands: guessed as a space, which
      // it mostly exceeds.
      advance = metrics_.horizontalAdvance(QChar(u' '));
    } else if (!QChar::isSurrogate(character)) {
      // (Half a pair on its own is no character: nothing.)
      advance = metrics_.horizontalAdvance(QChar(DisplayUnit(char16_t(character))));
    }
    cached = {character, float(advance * kAdvanceShare)};
  }
  return cached.advance;
}

qsizetype VisibleLine::UnitsAfter(const TextBuffer& text, qsizetype from, qreal pixels) const {
  const qsizetype limit = std::min(text.size(), from + kMaxUnits);
  qsizetype at = from;
  for (qreal covered = 0; at < limit && covered < pixels;) {
    const char16_t unit = text.at(at++);
    if (QChar::isHighSurrogate(unit) && at < limit && QChar::isLowSurrogate(text.at(at))) {
      covered += GuessedAdvance(QChar::surrogateToUcs4(unit, text.at(at++)));
    } else {
      covered += GuessedAdvance(unit);
    }
  }
  return std::min(at - from + kSlackUnits, kMaxUnits);
}

qsizetype VisibleLine::UnitsBefore(const TextBuffer& text, qsizetype to, qreal pixels) const {
  const qsizetype limit = std::max<qsizetype>(0, to - kMaxUnits);
  qsizetype at = to;
  for (qreal covered = 0; at > limit && covered < pixels;) {
    const char16_t unit = text.at(--at);
    if (QChar::isLowSurrogate(unit) && at > limit && QChar::isHighSurrogate(text.at(at - 1))) {
      covered += GuessedAdvance(QChar::surrogateToUcs4(text.at(--at), unit));
    } else {
      covered += GuessedAdvance(unit);
    }
  }
  return std::min(to - at + kSlackUnits, kMaxUnits);
}

char16_t VisibleLine::DisplayUnit(char16_t unit) {
  if ((unit < 0x20 && unit != u'\t') || unit == 0x2028 || unit == 0x2029) return u' ';
  return unit;
}

void VisibleLine::SetFont(const QFont& font) {
  font_ = font;
  metrics_ = QFontMetricsF(font);
  advances_.fill({});
  valid_ = false;
}

void VisibleLine::SetPreedit(const QString& text, const QList<QTextLayout::FormatRange>& formats, int cursor) {
  preedit_ = text;
  preedit_formats_ = formats;
  preedit_cursor_ = cursor;
  valid_ = false;
}

void VisibleLine::TextChanged(qsizetype position, qsizetype removed, qsizetype added) {
  valid_ = false;
  if (position + removed < start_ || (removed > 0 && position + removed == start_)) {
    // Before the view: the view keeps showing the same units. (What goes in
    // right at its start is shown.)
    start_ += added - removed;
    end_ += added - removed;
  } else if (position < start_) {
    start_ = position;
  }
}

qsizetype VisibleLine::SafeStart(const TextBuffer& text, qsizetype position) { return LayoutSafeStart(text, position); }

void VisibleLine::Build(const TextBuffer& text, qsizetype start, qsizetype end) {
  laid_out_ = text.Mid(start, end - start);
  text_height_ = -1;
  QString display = laid_out_;
  for (QChar& unit : display) unit = QChar(DisplayUnit(unit.unicode()));
  layout_.clearLayout();
  layout_.setCacheEnabled(true);
  layout_.setFont(font_);
  layout_.setText(display);
  QTextOption option = layout_.textOption();
  option.setTextDirection(direction_);
  option.setFlags(QTextOption::IncludeTrailingSpaces);
  layout_.setTextOption(option);
  if (!preedit_.isEmpty() && preedit_position_ >= start && preedit_position_ <= end) {
    const int at = int(preedit_position_ - start);
    layout_.setPreeditArea(at, preedit_);
    QList<QTextLayout::FormatRange> formats = preedit_formats_;
    for (auto& format : formats) format.start += at;
    layout_.setFormats(formats);
  } else {
    layout_.setPreeditArea(-1, QString());
    layout_.clearFormats();
  }
  layout_.beginLayout();
  layout_.createLine();
  layout_.endLayout();
  start_ = start;
  end_ = end;
  reaches_end_ = end == text.size();
  valid_ = true;
}

void VisibleLine::BuildCovering(const TextBuffer& text, qsizetype start, qreal pixels, qsizetype from) {
  qsizetype units = from + UnitsAfter(text, start + from, pixels);
  // What is left after the layout is taken in when it is no longer than the
  // layout: a text of a view or two is then laid out whole, as a Qt line
  // edit lays it out, and stays laid out as the caret goes over it.
  if (text.size() - start - units <= units) units = text.size() - start;
  for (;;) {
    const qsizetype end = std::min(text.size(), start + std::min(units, kMaxUnits));
    Build(text, start, end);
    if (reaches_end_ || end - start >= kMaxUnits) return;
    const qreal covered = layout_.lineAt(0).naturalTextWidth() - (from > 0 ? X(from) : 0);
    if (covered >= pixels) return;
    units *= 2;
  }
}

bool VisibleLine::ExtendBackwards(const TextBuffer& text, int width) {
  if (start_ == 0) return false;
  const qsizetype old_start = start_;
  qsizetype start = SafeStart(text, start_ - UnitsBefore(text, start_, width));
  qsizetype end = end_;
  if (end - start > kMaxUnits) end = std::max(old_start, start + kMaxUnits);
  if (end - start > kMaxUnits) return false;
  Build(text, start, end);
  scroll_ += qRound(X(old_start - start));
  return true;
}

qreal VisibleLine::X(qsizetype layout_position) const { return layout_.lineAt(0).cursorToX(int(layout_position)); }

qsizetype VisibleLine::CaretInLayout(qsizetype caret) const {
  qsizetype at = caret - start_;
  if (!preedit_.isEmpty() && preedit_cursor_ > 0) at += preedit_cursor_;
  return at;
}

void VisibleLine::Update(const TextBuffer& text, qsizetype caret, int width, Qt::LayoutDirection direction,
                         bool scroll) {
  const qsizetype length = text.size();
  caret = std::clamp<qsizetype>(caret, 0, length);
  width = std::max(width, 1);
  if (direction == Qt::RightToLeft && length > kMaxUnits) direction = Qt::LeftToRight;
  if (direction != direction_) {
    direction_ = direction;
    valid_ = false;
  }
  const qsizetype preedit_position = preedit_.isEmpty() ? -1 : caret;
  if (preedit_position != preedit_position_) {
    preedit_position_ = preedit_position;
    valid_ = false;
  }
  if (start_ > length || end_ > length) {
    valid_ = false;
    start_ = std::min(start_, length);
  }

  if (!scroll) {
    if (direction_ == Qt::RightToLeft) {
      if (!valid_ || start_ != 0 || end_ != length) Build(text, 0, length);
      return;
    }
    if (!valid_ && start_ <= length) BuildCovering(text, start_, qreal(std::max(scroll_, 0)) + width + kMarginPixels);
    if ((caret > start_ || start_ == 0) && (caret < end_ || (caret == end_ && reaches_end_))) return;
  }
  if (direction_ == Qt::RightToLeft) {
    UpdateWhole(text, caret, width);
    return;
  }
  if (caret < start_ || (caret == start_ && start_ > 0)) {
    // The caret went left of the view (or to its first unit, with more
    // before it): the view starts at it.
    // One layout, with the lead before the caret counted in: a jump to the
    // far end of a long text costs a single layout of the new view.
    const qsizetype start = SafeStart(text, caret - kLeadUnits);
    BuildCovering(text, start, width + kMarginPixels, caret - start);
    scroll_ = qRound(X(CaretInLayout(caret)));
  } else if (!valid_ || (!reaches_end_ && end_ - start_ < kMaxUnits &&
                         layout_.lineAt(0).naturalTextWidth() < scroll_ + width + kMarginPixels)) {
    BuildCovering(text, start_, qreal(std::max(scroll_, 0)) + width + kMarginPixels);
  }
  if (caret > end_ || (caret == end_ && !reaches_end_)) {
    // The caret went right of the view: lay out back from it so that it
    // can stand at the right edge.
    const qsizetype end = std::min(length, caret + UnitsAfter(text, caret, kMarginPixels));
    qsizetype units = UnitsBefore(text, caret, width);
    if (caret - units <= units) units = caret;  // the same before the layout
    for (;;) {
      const qsizetype start = SafeStart(text, std::max(caret - units, end - kMaxUnits));
      Build(text, start, end);
      if (start == 0 || end - start >= kMaxUnits || X(caret - start) >= width) break;
      units *= 2;
    }
    scroll_ = qRound(X(CaretInLayout(caret))) - width + 1;
  }

  for (int round = 0; round < 16; ++round) {
    const int caret_x = qRound(X(CaretInLayout(caret)));
    const qreal natural = layout_.lineAt(0).naturalTextWidth();
    const int width_used = reaches_end_ ? qRound(natural) + 1 : INT_MAX;
    if (start_ == 0 && reaches_end_ && width_used <= width) {
      scroll_ = 0;
      break;
    }
    if (caret_x - scroll_ >= width) {
      scroll_ = caret_x - width + 1;
    } else if (caret_x - scroll_ < 0 && scroll_ < width_used) {
      scroll_ = caret_x;
    } else if (reaches_end_ && width_used - scroll_ < width) {
      scroll_ = width_used - width + 1;
    }
    if (scroll_ < 0) {
      if (ExtendBackwards(text, width)) continue;
      scroll_ = 0;
    }
    if (!reaches_end_ && end_ - start_ < kMaxUnits && natural < scroll_ + width + kMarginPixels) {
      BuildCovering(text, start_, scroll_ + width + kMarginPixels);
      continue;
    }
    break;
  }

  // Far from the start of the layout: start it nearer the view, so that the
  // next layout stays short. (Not for short texts: the rounding of x may
  // move by a pixel.)
  if (scroll_ > 2 * width && length > kShortText) {
    const qsizetype at = SafeStart(text, start_ + layout_.lineAt(0).xToCursor(scroll_ - width));
    if (at > start_ && at <= caret) {
      const int shift = qRound(X(at - start_));
      const qsizetype end = end_;
      Build(text, at, end);
      scroll_ -= shift;
    }
  }
}

// The scrolling rules of a Qt line edit on a layout of the whole text.
void VisibleLine::UpdateWhole(const TextBuffer& text, qsizetype caret, int width) {
  if (!valid_ || start_ != 0 || end_ != text.size()) Build(text, 0, text.size());
  const int caret_x = qRound(X(CaretInLayout(caret)));
  const int width_used = qRound(layout_.lineAt(0).naturalTextWidth()) + 1;
  if (width_used <= width) {
    scroll_ = direction_ == Qt::RightToLeft ? width_used - width + 1 : 0;
  } else if (caret_x - scroll_ >= width) {
    scroll_ = caret_x - width + 1;
  } else if (caret_x - scroll_ < 0 && scroll_ < width_used) {
    scroll_ = caret_x;
  } else if (width_used - scroll_ < width) {
    scroll_ = width_used - width + 1;
  } else {
    scroll_ = std::max(0, scroll_);
  }
}

int VisibleLine::CaretX(qsizetype caret) const { return qRound(X(CaretInLayout(caret))) - scroll_; }

bool VisibleLine::XOf(qsizetype position, qreal* x) const {
  if (!valid_ || position < start_ || position > end_) return false;
  *x = X(position - start_) - scroll_;
  return true;
}

bool VisibleLine::CharacterSpan(qsizetype position, qreal* left, qreal* right) const {
  if (!valid_ || position < start_ || position >= end_) return false;
  const QTextLine line = layout_.lineAt(0);
  int at = int(position - start_);
  const qreal leading = line.cursorToX(&at, QTextLine::Leading);
  at = int(position - start_);
  const qreal trailing = line.cursorToX(&at, QTextLine::Trailing);
  *left = std::min(leading, trailing) - scroll_;
  *right = std::max(leading, trailing) - scroll_;
  return true;
}

qsizetype VisibleLine::PositionAt(int x, bool on_character) const {
  const int at = layout_.lineAt(0).xToCursor(
      x + scroll_, on_character ? QTextLine::CursorOnCharacter : QTextLine::CursorBetweenCharacters);
  return start_ + at;
}

void VisibleLine::Draw(QPainter* painter, QPointF origin, qsizetype selection_start, qsizetype selection_end,
                       const QTextCharFormat& selection_format, const QRect& clip) const {
  QList<QTextLayout::FormatRange> selections;
  const qsizetype from = std::max(selection_start, start_), to = std::min(selection_end, end_);
  if (from < to) {
    qsizetype shift = 0;
    // Past the preedit, layout positions run on by its length.
    if (!preedit_.isEmpty() && preedit_position_ >= start_ && preedit_position_ <= from) shift = preedit_.size();
    selections.append(QTextLayout::FormatRange{int(from - start_ + shift), int(to - from), selection_format});
  }
  layout_.draw(painter, origin - QPointF(scroll_, 0), selections, clip);
}

void VisibleLine::DrawCursor(QPainter* painter, QPointF origin, qsizetype caret, int width) const {
  layout_.drawCursor(painter, origin - QPointF(scroll_, 0), int(CaretInLayout(caret)), width);
}

int VisibleLine::Ascent() const {
  return layout_.lineCount() > 0 ? qRound(layout_.lineAt(0).ascent()) : QFontMetrics(font_).ascent();
}
int VisibleLine::TextHeight() const {
  const QFontMetrics metrics(font_);
  if (!valid_) return metrics.height();
  if (text_height_ < 0) {
    // Measured as a Qt line edit measures its whole text, on the units
    // themselves, control characters and all, with the preedit after them.
    const QString measured = laid_out_ + preedit_;
    text_height_ = std::max(metrics.height(), measured.isEmpty() ? 0 : metrics.boundingRect(measured).height());
  }
  return text_height_;
}

int VisibleLine::LineHeight() const {
  return layout_.lineCount() > 0 ? qRound(layout_.lineAt(0).height()) : QFontMetrics(font_).height();
}

}  // namespace hanhex::ui
