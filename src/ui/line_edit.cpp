#include "line_edit.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleHints>
#include <QStyleOptionFrame>
#include <QTextCharFormat>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <exception>

#include "application.h"
#include "cursor_moves.h"
#include "text_buffer_sink.h"

namespace hanhex::ui {
namespace {

// Room between the contents rectangle and the text, as Qt's line edit has.
constexpr int kHorizontalMargin = 2;
constexpr int kVerticalMargin = 1;
// How much text around the caret an input method is shown, each side.
constexpr qsizetype kSurroundingUnits = 1024;
// How often a drag past an edge of the box scrolls it by a character.
constexpr int kAutoscrollMilliseconds = 50;

using Kind = UndoHistory::Kind;

std::u16string_view Units(QStringView text) {
  return {reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())};
}

QStringView View(std::u16string_view units) { return QStringView(units.data(), qsizetype(units.size())); }

// Runs an event handler; what it throws goes to the application's error box
// (or, without our application object, to the log), never into Qt.
template <class Handler>
void Guarded(Handler&& handler) noexcept {
  if (auto* application = dynamic_cast<Application*>(QCoreApplication::instance())) {
    application->Guard(std::forward<Handler>(handler));
    return;
  }
  try {
    handler();
  } catch (const std::exception& e) {
    qWarning("LineEdit: %s", e.what());
  } catch (...) {
    qWarning("LineEdit: unknown exception");
  }
}

// The platform follows the X11 keyboard rules: its key bindings have one for
// deleting the whole line (Ctrl+U), which the Windows and Mac ones lack.
bool X11KeyboardScheme() { return !QKeySequence::keyBindings(QKeySequence::DeleteCompleteLine).isEmpty(); }

QString WithShortcut(const QString& text, QKeySequence::StandardKey key) {
  const QString shortcut = QKeySequence(key).toString(QKeySequence::NativeText);
  return shortcut.isEmpty() ? text : text + u'\t' + shortcut;
}

void SetActionIcon(QAction* action, const QString& name) {
  const QIcon icon = QIcon::fromTheme(name);
  if (!icon.isNull()) action->setIcon(icon);
}

QString LineEditText(const char* text) { return QCoreApplication::translate("QLineEdit", text); }

}  // namespace

LineEdit::LineEdit(QWidget* parent) : QWidget(parent) {
  text_.Assign({});
  line_.SetFont(font());
#ifndef QT_NO_CURSOR
  setCursor(Qt::IBeamCursor);
#endif
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed, QSizePolicy::LineEdit));
  setBackgroundRole(QPalette::Base);
  setAttribute(Qt::WA_KeyCompression);
  setMouseTracking(true);
  setAcceptDrops(true);
  setAttribute(Qt::WA_MacShowFocusRect);
  connect(QGuiApplication::styleHints(), &QStyleHints::cursorFlashTimeChanged, this,
          [this] { Guarded([&] { UpdateCursorBlinking(); }); });
}

LineEdit::~LineEdit() { DetachPrimarySelection(); }

// ---------------------------------------------------------------- reading

QString LineEdit::text() const { return text_.ToString(); }

QString LineEdit::textRange(qsizetype start, qsizetype length) const {
  if (start < 0) {
    length += start;
    start = 0;
  }
  return text_.Mid(start, std::max<qsizetype>(length, 0));
}

QStringView LineEdit::textView() const { return text_.Contiguous(); }

QString LineEdit::selectedText() const {
  return hasSelectedText() ? text_.Mid(selection_start_, selection_end_ - selection_start_) : QString();
}

// ---------------------------------------------------------------- the text changes

void LineEdit::NoteChange(qsizetype position, qsizetype removed, qsizetype added) {
  line_.TextChanged(position, removed, added);
  UpdateDirection(position);
  if (!change_.any) {
    change_ = Change{position, removed, added, true};
    return;
  }
  // Both in the text as it is now, before this change: the span the edit
  // has made so far and the span this change replaces.
  const qsizetype low = std::min(change_.position, position);
  const qsizetype high = std::max(change_.position + change_.added, position + removed);
  change_ = Change{low, high - change_.added + change_.removed - low, high - removed + added - low, true};
}

void LineEdit::ApplyInsert(qsizetype position, QStringView units) {
  if (units.isEmpty()) return;
  DetachPrimarySelection();
  text_.Insert(position, units);
  NoteChange(position, 0, units.size());
  // The event's own caret, just past the inserted units, is where the caret
  // lands once the step is done; cursor_ is not moved until then, and a
  // screen reader is told what a Qt line edit tells it.
  if (QAccessible::isActive()) {
    QAccessibleTextInsertEvent event(this, int(position), units.toString());
    QAccessible::updateAccessibility(&event);
  }
}

void LineEdit::ApplyRemove(qsizetype position, qsizetype count) {
  if (count <= 0) return;
  const bool listening = QAccessible::isActive();
  const QString removed = listening ? text_.Mid(position, count) : QString();
  DetachPrimarySelection();
  text_.Remove(position, count);
  NoteChange(position, count, 0);
  // The caret ends at the start of what went, which the event says by
  // itself; cursor_ still holds where it was (the end of a selection, say).
  if (listening) {
    QAccessibleTextRemoveEvent event(this, int(position), removed);
    QAccessible::updateAccessibility(&event);
  }
}

// Far enough to find the first strong character of any real text; a text
// whose first one lies further in reads left to right.
constexpr qsizetype kDirectionScanUnits = 4096;

void LineEdit::UpdateDirection(qsizetype changed_at) {
  if (changed_at > kDirectionScanUnits) return;
  direction_ = text_.Mid(0, kDirectionScanUnits).isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
}

void LineEdit::InsertUnits(qsizetype position, std::u16string_view units) { ApplyInsert(position, View(units)); }

void LineEdit::RemoveUnits(qsizetype position, qsizetype count) { ApplyRemove(position, count); }

void LineEdit::SetCaret(qsizetype cursor, qsizetype selection_start, qsizetype selection_end) {
  if (cursor >= 0) {
    caret_past_end_ = cursor > text_.size();
    cursor_ = std::clamp<qsizetype>(cursor, 0, text_.size());
  }
  // A Qt line edit can be left with a selection starting before the text
  // after some redos (a removed one-unit selection with the caret at its
  // start); that selection is no selection here.
  if (selection_start < 0 || selection_end > text_.size()) selection_start = selection_end = 0;
  if (selection_start != selection_start_ || selection_end != selection_end_) selection_dirty_ = true;
  selection_start_ = selection_start;
  selection_end_ = selection_end;
}

// ---------------------------------------------------------------- editing steps

void LineEdit::InternalDeselect() {
  selection_dirty_ |= selection_end_ > selection_start_;
  selection_start_ = selection_end_ = 0;
}

void LineEdit::MoveCursor(qsizetype position, bool mark) {
  CommitPreedit();
  if (position != cursor_ || caret_past_end_) history_.Separate();
  caret_past_end_ = false;
  if (mark) {
    qsizetype anchor;
    if (selection_end_ > selection_start_ && cursor_ == selection_start_)
      anchor = selection_end_;
    else if (selection_end_ > selection_start_ && cursor_ == selection_end_)
      anchor = selection_start_;
    else
      anchor = cursor_;
    selection_start_ = std::min(anchor, position);
    selection_end_ = std::max(anchor, position);
  } else {
    InternalDeselect();
  }
  cursor_ = position;
  if (mark || selection_dirty_) {
    selection_dirty_ = false;
    OnSelectionChanged();
  }
  EmitCursorPositionChanged();
}

void LineEdit::InternalInsert(QStringView text, std::u16string* prepared) {
  if (hasSelectedText()) history_.RecordSelection({cursor_, selection_start_, selection_end_});
  if (text.isEmpty()) return;
  caret_past_end_ = false;
  text_.Reserve(text_.size() + text.size());
  // The separator a Qt line edit records here already has the caret past
  // the first unit.
  const UndoHistory::Caret now{cursor_ + 1, selection_start_, selection_end_};
  if (prepared != nullptr)
    history_.RecordInsert(cursor_, std::move(*prepared), now);
  else
    history_.RecordInsert(cursor_, Units(text), now);
  ApplyInsert(cursor_, text);
  cursor_ += text.size();
}

void LineEdit::InternalDelete(bool was_backspace) {
  if (cursor_ >= text_.size()) return;
  const UndoHistory::Caret now{cursor_, selection_start_, selection_end_};
  if (hasSelectedText()) history_.RecordSelection(now);
  history_.RecordRemoval(was_backspace ? Kind::Remove : Kind::Delete, cursor_, text_.at(cursor_), now);
  ApplyRemove(cursor_, 1);
}

void LineEdit::RemoveSelectedText() {
  if (!(selection_start_ < selection_end_ && selection_end_ <= text_.size() && selection_start_ >= 0)) return;
  history_.Separate();
  const UndoHistory::Caret now{cursor_, selection_start_, selection_end_};
  history_.RecordSelection(now);
  // Recorded unit by unit from the top down, as a Qt line edit does, so that
  // undo and redo put the caret where it puts it.
  const auto descending = [&](qsizetype from, qsizetype to) {  // text units [to, from], from first
    std::u16string units;
    units.reserve(size_t(from - to + 1));
    for (qsizetype i = from; i >= to; --i) units.push_back(text_.at(i));
    return units;
  };
  if (selection_start_ <= cursor_ && cursor_ < selection_end_) {
    history_.RecordDescendingRemoval(Kind::DeleteSelection, cursor_, descending(cursor_, selection_start_), now, 1);
    if (selection_end_ - 1 > cursor_) {
      history_.RecordDescendingRemoval(Kind::DeleteSelection, selection_end_ - 2 - cursor_ + selection_start_,
                                       descending(selection_end_ - 1, cursor_ + 1), now, -1);
    }
  } else {
    history_.RecordDescendingRemoval(Kind::RemoveSelection, selection_end_ - 1,
                                     descending(selection_end_ - 1, selection_start_), now, -1);
  }
  ApplyRemove(selection_start_, selection_end_ - selection_start_);
  if (cursor_ > selection_start_) cursor_ -= std::min(cursor_, selection_end_) - selection_start_;
  InternalDeselect();
}

void LineEdit::Backspace() {
  if (hasSelectedText()) {
    RemoveSelectedText();
  } else if (cursor_ > 0) {
    caret_past_end_ = false;
    --cursor_;
    // Both halves of a surrogate pair go at once.
    if (cursor_ > 0 && QChar(text_.at(cursor_)).isLowSurrogate() && QChar(text_.at(cursor_ - 1)).isHighSurrogate()) {
      InternalDelete(true);
      --cursor_;
    }
    InternalDelete(true);
  }
  FinishChange();
}

void LineEdit::Delete() {
  if (hasSelectedText()) {
    RemoveSelectedText();
  } else {
    // A whole character: a letter with its combining marks, a pair.
    for (qsizetype n = NextCursorPosition(text_, cursor_) - cursor_; n > 0; --n) InternalDelete();
  }
  FinishChange();
}

void LineEdit::Insert(QStringView text) {
  // What needs memory comes first, the room in the buffer and the copy for
  // the undo history, so that running out of it leaves the text as it was.
  std::u16string units(Units(text));
  const qsizetype removed = hasSelectedText() ? selection_end_ - selection_start_ : 0;
  text_.Reserve(text_.size() - removed + text.size());
  RemoveSelectedText();
  InternalInsert(text, &units);
  FinishChange();
}

void LineEdit::ClearText() {
  selection_start_ = 0;
  selection_end_ = text_.size();
  RemoveSelectedText();
  history_.Separate();
  FinishChange(false);
}

void LineEdit::SetTextInternal(QStringView text) {
  const bool same = text.size() == text_.size() && text == text_.Contiguous();
  const qsizetype old_size = text_.size();
  const QString old_text = QAccessible::isActive() && !same ? text_.ToString() : QString();
  if (!same) {
    DetachPrimarySelection();
    text_.Assign(text);
  }
  TextSet(same, old_size, old_text);
}

void LineEdit::TextSet(bool same, qsizetype old_size, const QString& old_text) {
  InternalDeselect();
  history_.Clear();
  cursor_ = text_.size();
  caret_past_end_ = false;
  if (!same) {
    NoteChange(0, old_size, text_.size());
    if (QAccessible::isActive()) {
      const QString new_text = text_.ToString();
      if (old_text.isEmpty()) {
        QAccessibleTextInsertEvent event(this, 0, new_text);
        event.setCursorPosition(int(cursor_));
        QAccessible::updateAccessibility(&event);
      } else if (new_text.isEmpty()) {
        QAccessibleTextRemoveEvent event(this, 0, old_text);
        event.setCursorPosition(int(cursor_));
        QAccessible::updateAccessibility(&event);
      } else {
        QAccessibleTextUpdateEvent event(this, 0, old_text, new_text);
        event.setCursorPosition(int(cursor_));
        QAccessible::updateAccessibility(&event);
      }
    }
  }
  FinishChange(false);
}

void LineEdit::SelectWordAt(qsizetype position) {
  qsizetype next = position + 1;
  if (next > text_.size()) --next;
  const qsizetype start = PreviousCursorPosition(text_, next, QTextLayout::SkipWords);
  MoveCursor(start, false);
  qsizetype end = NextCursorPosition(text_, start, QTextLayout::SkipWords);
  while (end > position && QChar(text_.at(end - 1)).isSpace()) --end;
  MoveCursor(end, true);
}

void LineEdit::CursorWordForward(bool mark) { MoveCursor(NextCursorPosition(text_, cursor_, QTextLayout::SkipWords), mark); }

void LineEdit::CursorWordBackward(bool mark) {
  MoveCursor(PreviousCursorPosition(text_, cursor_, QTextLayout::SkipWords), mark);
}

void LineEdit::CommitPreedit() {
  if (!ComposeMode()) return;
  QGuiApplication::inputMethod()->commit();
  if (!ComposeMode()) return;
  preedit_cursor_ = 0;
  preedit_.clear();
  line_.SetPreedit({}, {}, 0);
  update();
}

void LineEdit::FinishChange(bool edited) {
  if (change_.any) {
    const Change c = change_;
    change_ = Change{};
    update();
    updateMicroFocus();
    if (edited) Q_EMIT textEdited(c.position, c.removed, c.added);
    Q_EMIT textChanged(c.position, c.removed, c.added);
  }
  if (selection_dirty_) {
    selection_dirty_ = false;
    OnSelectionChanged();
  }
  if (cursor_ == last_cursor_) updateMicroFocus();
  EmitCursorPositionChanged();
}

void LineEdit::EmitCursorPositionChanged() {
  if (cursor_ == last_cursor_) return;
  const qsizetype old = last_cursor_;
  last_cursor_ = cursor_;
  update();
  updateMicroFocus();
  Q_EMIT cursorPositionChanged(old, cursor_);
  if (QAccessible::isActive() && !hasSelectedText()) {
    QAccessibleTextCursorEvent event(this, int(cursor_));
    QAccessible::updateAccessibility(&event);
  }
}

void LineEdit::OnSelectionChanged() {
  if (preedit_.isEmpty()) {
    QStyleOptionFrame option;
    initStyleOption(&option);
    SetCursorVisible(hasSelectedText() ? bool(style()->styleHint(QStyle::SH_BlinkCursorWhenTextSelected, &option, this))
                                       : hasFocus());
  }
  update();
  updateMicroFocus();
  Q_EMIT selectionChanged();
  if (QAccessible::isActive()) {
    QAccessibleTextSelectionEvent event(this, int(selectionStart()), int(selectionEnd()));
    event.setCursorPosition(int(cursor_));
    QAccessible::updateAccessibility(&event);
  }
}

void LineEdit::CopyTo(QClipboard::Mode mode) const {
  if (!hasSelectedText()) return;
  if (mode == QClipboard::Selection) {
    // Every step that selects fills the primary selection: it gets the
    // selected text by reference, and a copy only once the text changes.
    auto* data = new SelectedTextData(text_, selection_start_, selection_end_);
    primary_selection_ = data;
    QGuiApplication::clipboard()->setMimeData(data, mode);
    return;
  }
  QGuiApplication::clipboard()->setText(selectedText(), mode);
}

void LineEdit::DetachPrimarySelection() {
  if (primary_selection_.isNull()) return;
  primary_selection_->Detach();
  primary_selection_.clear();
}

void LineEdit::PasteFrom(QClipboard::Mode mode) {
  const QString clip = QGuiApplication::clipboard()->text(mode);
  if (!clip.isEmpty() || hasSelectedText()) {
    history_.Separate();  // a paste undoes on its own
    Insert(clip);
    history_.Separate();
  }
}

void LineEdit::DeleteSelected() {
  if (!hasSelectedText()) return;
  ResetInputMethod();
  RemoveSelectedText();
  history_.Separate();
  FinishChange();
}

void LineEdit::ResetInputMethod() {
  if (hasFocus()) QGuiApplication::inputMethod()->reset();
}

// ---------------------------------------------------------------- public interface

void LineEdit::setText(const QString& text) { setText(QStringView(text)); }

void LineEdit::setText(QStringView text) {
  if (ComposeMode()) QGuiApplication::inputMethod()->reset();
  SetTextInternal(text);
}

void LineEdit::setTextFrom(const std::function<void(hanhex::UnitSink&)>& write) {
  qsizetype old_size = 0;
  QString old_text;
  // The history goes as setText drops it, once the new text is sure to be
  // set; its memory with it.
  TextBufferSink sink(text_, {.starting =
                                  [&] {
                                    if (ComposeMode()) QGuiApplication::inputMethod()->reset();
                                    old_size = text_.size();
                                    if (QAccessible::isActive()) old_text = text_.ToString();
                                  },
                              .allocated = [this] { history_.Clear(); },
                              .changing = [this] { DetachPrimarySelection(); }});
  write(sink);
  if (sink.Started()) TextSet(!sink.Changed(), old_size, old_text);
}

void LineEdit::setReadOnly(bool read_only) {
  if (read_only_ == read_only) return;
  read_only_ = read_only;
  UpdateCursorBlinking();
  setAttribute(Qt::WA_MacShowFocusRect, !read_only);
  setAttribute(Qt::WA_InputMethodEnabled, !read_only);
#ifndef QT_NO_CURSOR
  setCursor(read_only ? Qt::ArrowCursor : Qt::IBeamCursor);
#endif
  QEvent event(QEvent::ReadOnlyChange);
  QCoreApplication::sendEvent(this, &event);
  update();
}

void LineEdit::setCursorPosition(qsizetype position) {
  if (position <= text_.size()) MoveCursor(std::max<qsizetype>(0, position));
}

void LineEdit::setSelection(qsizetype start, qsizetype length) {
  if (start < 0 || start > text_.size()) {
    qWarning("LineEdit::setSelection: Invalid start position");
    return;
  }
  CommitPreedit();
  caret_past_end_ = false;
  if (length > 0) {
    if (start == selection_start_ && start + length == selection_end_ && cursor_ == selection_end_) return;
    selection_start_ = start;
    selection_end_ = std::min(start + length, text_.size());
    cursor_ = selection_end_;
  } else if (length < 0) {
    if (start == selection_end_ && start + length == selection_start_ && cursor_ == selection_start_) return;
    selection_start_ = std::max<qsizetype>(start + length, 0);
    selection_end_ = start;
    cursor_ = selection_start_;
  } else if (selection_start_ != selection_end_) {
    selection_start_ = selection_end_ = 0;
    cursor_ = start;
  } else {
    cursor_ = start;
    EmitCursorPositionChanged();
    return;
  }
  OnSelectionChanged();
  EmitCursorPositionChanged();
}

void LineEdit::selectAll() {
  selection_start_ = selection_end_ = cursor_ = 0;
  caret_past_end_ = false;
  MoveCursor(text_.size(), true);
}

void LineEdit::deselect() {
  InternalDeselect();
  FinishChange();
}

void LineEdit::clear() {
  ResetInputMethod();
  ClearText();
}

void LineEdit::undo() { StepHistory(isUndoAvailable(), &UndoHistory::Undo); }

void LineEdit::redo() { StepHistory(isRedoAvailable(), &UndoHistory::Redo); }

void LineEdit::StepHistory(bool available, void (UndoHistory::*step)(EditTarget&)) {
  ResetInputMethod();
  if (available) {
    InternalDeselect();
    (history_.*step)(*this);
    EmitCursorPositionChanged();
  }
  FinishChange();
}

void LineEdit::cut() {
  if (hasSelectedText()) {
    copy();
    Delete();
  }
}

void LineEdit::copy() const { CopyTo(QClipboard::Clipboard); }

void LineEdit::paste() { PasteFrom(QClipboard::Clipboard); }

void LineEdit::insert(const QString& text) { Insert(text); }

void LineEdit::home(bool mark) { MoveCursor(0, mark); }

void LineEdit::end(bool mark) { MoveCursor(text_.size(), mark); }

// ---------------------------------------------------------------- geometry

void LineEdit::initStyleOption(QStyleOptionFrame* option) const {
  option->initFrom(this);
  option->rect = contentsRect();
  option->lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, option, this);
  option->midLineWidth = 0;
  option->state |= QStyle::State_Sunken;
  if (read_only_) option->state |= QStyle::State_ReadOnly;
  option->features = QStyleOptionFrame::None;
}

QRect LineEdit::LineRect() const {
  QStyleOptionFrame panel;
  initStyleOption(&panel);
  const QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
  // Centred by the height of the text last laid out, which text in a
  // fallback font (Arabic, say) can make a pixel taller than the font.
  const int height = line_.TextHeight();
  const int top = r.y() + (r.height() - height + 1) / 2;
  return QRect(r.x() + kHorizontalMargin, top, r.width() - 2 * kHorizontalMargin, height);
}

const VisibleLine& LineEdit::LaidOut(bool scroll) const {
  line_.Update(text_, cursor_, LineRect().width(), TextDirection(), scroll);
  return line_;
}

int LineEdit::ToLineX(int widget_x) const { return widget_x - LineRect().x(); }

QRect LineEdit::cursorRect() const {
  const VisibleLine& line = LaidOut();
  const QRect line_rect = LineRect();
  QStyleOptionFrame panel;
  initStyleOption(&panel);
  const int width = style()->pixelMetric(QStyle::PM_TextCursorWidth, &panel, this);
  return QRect(line_rect.x() + line.CaretX(cursor_) - 5, line_rect.y(), width + 9, line.LineHeight() + 1);
}

QRect LineEdit::characterRect(qsizetype position) const {
  const VisibleLine& line = LaidOut();
  qreal left = 0, right = 0;
  if (!line.CharacterSpan(position, &left, &right)) return {};
  const QRect line_rect = LineRect();
  const QRect rect(QPoint(line_rect.x() + qFloor(left), line_rect.y()),
                   QPoint(line_rect.x() + qCeil(right) - 1, line_rect.y() + line.LineHeight() - 1));
  return rect.intersects(line_rect) ? rect : QRect();
}

qsizetype LineEdit::positionAt(QPoint point) const {
  return std::clamp<qsizetype>(LaidOut().PositionAt(ToLineX(point.x())), 0, text_.size());
}

QSize LineEdit::sizeHint() const {
  ensurePolished();
  const QFontMetrics metrics(font());
  const int h = std::max(metrics.height(), 14) + 2 * kVerticalMargin;
  const int w = metrics.horizontalAdvance(u'x') * 17 + 2 * kHorizontalMargin;
  QStyleOptionFrame option;
  initStyleOption(&option);
  return style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(w, h), this);
}

QSize LineEdit::minimumSizeHint() const {
  ensurePolished();
  const QFontMetrics metrics = fontMetrics();
  const int h = metrics.height() + std::max(2 * kVerticalMargin, metrics.leading());
  const int w = metrics.maxWidth();
  QStyleOptionFrame option;
  initStyleOption(&option);
  return style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(w, h), this);
}

// ---------------------------------------------------------------- painting and the caret

void LineEdit::paintEvent(QPaintEvent*) {
  Guarded([&] {
    QPainter painter(this);
    const QPalette palette = this->palette();
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
    painter.setClipRect(contents);

    const VisibleLine& line = LaidOut(true);
    const QRect line_rect = LineRect();
    // The baseline stays where the font puts it, whatever scripts the
    // visible stretch holds.
    const QPointF origin(line_rect.x(), line_rect.y() - (line.Ascent() - fontMetrics().ascent()));
    painter.setPen(palette.text().color());
    QTextCharFormat selection;
    selection.setBackground(palette.brush(QPalette::Highlight));
    selection.setForeground(palette.brush(QPalette::HighlightedText));
    const bool selected = hasSelectedText();
    line.Draw(&painter, origin, selected ? selection_start_ : 0, selected ? selection_end_ : 0, selection, contents);
    if (cursor_visible_ && !read_only_ && !hide_cursor_ && blink_on_) {
      line.DrawCursor(&painter, origin, cursor_, style()->pixelMetric(QStyle::PM_TextCursorWidth, &panel, this));
    }
  });
}

void LineEdit::UpdateCursorBlinking() {
  if (blink_timer_ != 0) {
    killTimer(blink_timer_);
    blink_timer_ = 0;
  }
  if (blinking_enabled_ && !read_only_) {
    const int flash_time = QGuiApplication::styleHints()->cursorFlashTime();
    if (flash_time >= 2) blink_timer_ = startTimer(flash_time / 2);
  }
  blink_on_ = true;
  update();
}

void LineEdit::SetBlinkingEnabled(bool enabled) {
  if (blinking_enabled_ == enabled) return;
  blinking_enabled_ = enabled;
  UpdateCursorBlinking();
}

void LineEdit::SetCursorVisible(bool visible) {
  if (cursor_visible_ == visible) return;
  cursor_visible_ = visible;
  update();
}

void LineEdit::timerEvent(QTimerEvent* event) {
  Guarded([&] {
    if (event->timerId() == blink_timer_) {
      blink_on_ = !blink_on_;
      update(cursorRect());
    } else if (event->timerId() == triple_click_timer_.timerId()) {
      triple_click_timer_.stop();
    } else if (event->timerId() == autoscroll_timer_.timerId()) {
      Autoscroll();
    }
  });
}

// ---------------------------------------------------------------- events

bool LineEdit::event(QEvent* event) {
  bool swallowed = false;
  Guarded([&] {
    switch (event->type()) {
      case QEvent::ContextMenu:
        swallowed = ComposeMode();
        break;
      case QEvent::WindowActivate:
        QTimer::singleShot(0, this, [this] {
          Guarded([&] {
            if (!hasFocus() && hasSelectedText()) deselect();
          });
        });
        break;
      case QEvent::ShortcutOverride:
        ProcessShortcutOverride(static_cast<QKeyEvent*>(event));
        break;
      case QEvent::KeyRelease:
        UpdateCursorBlinking();
        break;
      case QEvent::Show:
        if (hasFocus()) {
          SetBlinkingEnabled(true);
          QStyleOptionFrame option;
          initStyleOption(&option);
          if ((!hasSelectedText() && preedit_.isEmpty()) ||
              style()->styleHint(QStyle::SH_BlinkCursorWhenTextSelected, &option, this))
            SetCursorVisible(true);
        }
        break;
      default:
        break;
    }
  });
  if (swallowed) return true;
  return QWidget::event(event);
}

void LineEdit::changeEvent(QEvent* event) {
  Guarded([&] {
    switch (event->type()) {
      case QEvent::ActivationChange:
        if (!palette().isEqual(QPalette::Active, QPalette::Inactive)) update();
        break;
      case QEvent::FontChange:
        line_.SetFont(font());
        update();
        break;
      case QEvent::StyleChange:
        line_.Invalidate();
        update();
        break;
      default:
        break;
    }
  });
  QWidget::changeEvent(event);
}

void LineEdit::focusInEvent(QFocusEvent* event) {
  Guarded([&] {
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason) {
      if (!hasSelectedText()) selectAll();
    }
    SetBlinkingEnabled(true);
    QStyleOptionFrame option;
    initStyleOption(&option);
    if ((!hasSelectedText() && preedit_.isEmpty()) ||
        style()->styleHint(QStyle::SH_BlinkCursorWhenTextSelected, &option, this))
      SetCursorVisible(true);
    update();
  });
}

void LineEdit::focusOutEvent(QFocusEvent* event) {
  Guarded([&] {
    const Qt::FocusReason reason = event->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) deselect();
    SetCursorVisible(false);
    SetBlinkingEnabled(false);
  });
  QWidget::focusOutEvent(event);
}

// ---------------------------------------------------------------- keys

void LineEdit::ProcessShortcutOverride(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::MoveToNextWord) ||
      event->matches(QKeySequence::MoveToPreviousWord) || event->matches(QKeySequence::MoveToStartOfLine) ||
      event->matches(QKeySequence::MoveToEndOfLine) || event->matches(QKeySequence::MoveToStartOfDocument) ||
      event->matches(QKeySequence::MoveToEndOfDocument) || event->matches(QKeySequence::SelectNextWord) ||
      event->matches(QKeySequence::SelectPreviousWord) || event->matches(QKeySequence::SelectStartOfLine) ||
      event->matches(QKeySequence::SelectEndOfLine) || event->matches(QKeySequence::SelectStartOfBlock) ||
      event->matches(QKeySequence::SelectEndOfBlock) || event->matches(QKeySequence::SelectStartOfDocument) ||
      event->matches(QKeySequence::SelectAll) || event->matches(QKeySequence::SelectEndOfDocument)) {
    event->accept();
  } else if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut) ||
             event->matches(QKeySequence::Redo) || event->matches(QKeySequence::Undo) ||
             event->matches(QKeySequence::DeleteCompleteLine)) {
    if (!read_only_) event->accept();
  } else if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::ShiftModifier ||
             event->modifiers() == Qt::KeypadModifier) {
    if (event->key() < Qt::Key_Escape) {
      if (!read_only_) event->accept();
    } else {
      switch (event->key()) {
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
          if (!read_only_) event->accept();
          break;
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Left:
        case Qt::Key_Right:
          event->accept();
          break;
        default:
          break;
      }
    }
  }
}

bool LineEdit::IsAcceptableInput(const QKeyEvent* event) const {
  const QString text = event->text();
  if (text.isEmpty()) return false;
  const QChar c = text.at(0);
  // Joiners and direction marks, which some keyboards type with Ctrl+Shift.
  if (c.category() == QChar::Other_Format) return true;
  if (event->modifiers() == Qt::ControlModifier || event->modifiers() == (Qt::ShiftModifier | Qt::ControlModifier))
    return false;
  if (c.isPrint()) return true;
  if (c.category() == QChar::Other_PrivateUse) return true;
  if (c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate()) return true;
  return false;
}

void LineEdit::ProcessKeyEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Enter || event->key() == Qt::Key_Return) {
    // Commits what an input method holds; presses nothing.
    QGuiApplication::inputMethod()->commit();
    event->ignore();
    return;
  }
  const auto step = [&](bool mark, int steps) {
    qsizetype c = cursor_;
    for (; steps > 0; --steps) c = NextCursorPosition(text_, c);
    for (; steps < 0; ++steps) c = PreviousCursorPosition(text_, c);
    MoveCursor(c, mark);
  };
  // Keys move logically: in a right-to-left text, Right goes back.
  const bool ltr = TextDirection() == Qt::LeftToRight;
  bool unknown = false;
  if (event->matches(QKeySequence::Undo)) {
    if (!read_only_) undo();
  } else if (event->matches(QKeySequence::Redo)) {
    if (!read_only_) redo();
  } else if (event->matches(QKeySequence::SelectAll)) {
    selectAll();
  } else if (event->matches(QKeySequence::Copy)) {
    copy();
  } else if (event->matches(QKeySequence::Paste)) {
    if (!read_only_) {
      QClipboard::Mode mode = QClipboard::Clipboard;
      if (X11KeyboardScheme() && event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier) &&
          event->key() == Qt::Key_Insert)
        mode = QClipboard::Selection;
      PasteFrom(mode);
    }
  } else if (event->matches(QKeySequence::Cut)) {
    if (!read_only_ && hasSelectedText()) {
      copy();
      Delete();
    }
  } else if (event->matches(QKeySequence::DeleteEndOfLine)) {
    if (!read_only_) {
      setSelection(cursor_, text_.size());
      copy();
      Delete();
    }
  } else if (event->matches(QKeySequence::MoveToStartOfLine) || event->matches(QKeySequence::MoveToStartOfBlock)) {
    home(false);
  } else if (event->matches(QKeySequence::MoveToEndOfLine) || event->matches(QKeySequence::MoveToEndOfBlock)) {
    end(false);
  } else if (event->matches(QKeySequence::SelectStartOfLine) || event->matches(QKeySequence::SelectStartOfBlock)) {
    home(true);
  } else if (event->matches(QKeySequence::SelectEndOfLine) || event->matches(QKeySequence::SelectEndOfBlock)) {
    end(true);
  } else if (event->matches(QKeySequence::MoveToNextChar)) {
    // The X11 rule: Right on a selection drops it at its end.
    if (hasSelectedText() && X11KeyboardScheme())
      MoveCursor(selectionEnd(), false);
    else
      step(false, ltr ? 1 : -1);
  } else if (event->matches(QKeySequence::SelectNextChar)) {
    step(true, ltr ? 1 : -1);
  } else if (event->matches(QKeySequence::MoveToPreviousChar)) {
    if (hasSelectedText() && X11KeyboardScheme())
      MoveCursor(selectionStart(), false);
    else
      step(false, ltr ? -1 : 1);
  } else if (event->matches(QKeySequence::SelectPreviousChar)) {
    step(true, ltr ? -1 : 1);
  } else if (event->matches(QKeySequence::MoveToNextWord)) {
    ltr ? CursorWordForward(false) : CursorWordBackward(false);
  } else if (event->matches(QKeySequence::MoveToPreviousWord)) {
    ltr ? CursorWordBackward(false) : CursorWordForward(false);
  } else if (event->matches(QKeySequence::SelectNextWord)) {
    ltr ? CursorWordForward(true) : CursorWordBackward(true);
  } else if (event->matches(QKeySequence::SelectPreviousWord)) {
    ltr ? CursorWordBackward(true) : CursorWordForward(true);
  } else if (event->matches(QKeySequence::Delete)) {
    if (!read_only_) Delete();
  } else if (event->matches(QKeySequence::DeleteEndOfWord)) {
    // A selection grows by the word and goes with it; at the end of the
    // text nothing goes.
    if (!read_only_) {
      CursorWordForward(true);
      if (hasSelectedText()) Delete();
    }
  } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
    if (!read_only_) {
      CursorWordBackward(true);
      if (hasSelectedText()) Delete();
    }
  } else if (event->matches(QKeySequence::DeleteCompleteLine)) {
    if (!read_only_) {
      setSelection(0, text_.size());
      copy();
      Delete();
    }
  } else if (event->modifiers() & Qt::ControlModifier) {
    if (event->key() == Qt::Key_Backspace) {
      if (!read_only_) {
        CursorWordBackward(true);
        Delete();
      }
    } else {
      unknown = true;
    }
  } else if (event->key() == Qt::Key_Backspace) {
    if (!read_only_) Backspace();
  } else {
    unknown = true;
  }

  if (event->key() == Qt::Key_Direction_L || event->key() == Qt::Key_Direction_R) unknown = false;

  if (unknown && !read_only_ && IsAcceptableInput(event)) {
    Insert(event->text());
    event->accept();
    return;
  }
  if (unknown) {
    event->ignore();
  } else {
    if (QGuiApplication::clipboard()->supportsSelection()) CopyTo(QClipboard::Selection);
    event->accept();
  }
}

void LineEdit::keyPressEvent(QKeyEvent* event) {
  Guarded([&] {
    ProcessKeyEvent(event);
    if (event->isAccepted()) {
      // The widget takes the text's direction, as a Qt line edit does after
      // a key it handles.
      if (text_.isEmpty()) {
        if (testAttribute(Qt::WA_SetLayoutDirection)) unsetLayoutDirection();
      } else if (layoutDirection() != TextDirection()) {
        setLayoutDirection(TextDirection());
      }
      UpdateCursorBlinking();
    }
  });
}

// ---------------------------------------------------------------- input methods

void LineEdit::ProcessInputMethodEvent(QInputMethodEvent* event) {
  const QString& commit = event->commitString();
  const bool getting_input =
      !commit.isEmpty() || event->preeditString() != preedit_ || event->replacementLength() > 0;
  bool cursor_changed = false, selection_change = false;
  caret_past_end_ = false;  // a Qt line edit bounds its caret here
  if (getting_input) {
    text_.Reserve(text_.size() + commit.size());
    RemoveSelectedText();
  }
  qsizetype c = cursor_;  // the caret after the commit string goes in
  if (event->replacementStart() <= 0)
    c += commit.size() - std::min(-event->replacementStart(), event->replacementLength());
  cursor_ = std::clamp<qsizetype>(cursor_ + event->replacementStart(), 0, text_.size());
  if (event->replacementLength() > 0) {
    selection_start_ = cursor_;
    selection_end_ = std::min(selection_start_ + event->replacementLength(), text_.size());
    RemoveSelectedText();
  }
  if (!commit.isEmpty()) {
    InternalInsert(commit);
    cursor_changed = true;
  } else {
    cursor_ = std::clamp<qsizetype>(c, 0, text_.size());
  }
  for (const QInputMethodEvent::Attribute& a : event->attributes()) {
    if (a.type != QInputMethodEvent::Selection) continue;
    cursor_ = std::clamp<qsizetype>(a.start + a.length, 0, text_.size());
    if (a.length != 0) {
      selection_start_ = std::clamp<qsizetype>(a.start, 0, text_.size());
      selection_end_ = cursor_;
      if (selection_end_ < selection_start_) std::swap(selection_start_, selection_end_);
      selection_change = true;
    } else {
      if (selection_start_ != selection_end_) selection_change = true;
      selection_start_ = selection_end_ = 0;
    }
    cursor_changed = true;
  }
  const int old_preedit_cursor = preedit_cursor_;
  preedit_ = event->preeditString();
  preedit_cursor_ = int(preedit_.size());
  hide_cursor_ = false;
  QList<QTextLayout::FormatRange> formats;
  for (const QInputMethodEvent::Attribute& a : event->attributes()) {
    if (a.type == QInputMethodEvent::Cursor) {
      preedit_cursor_ = a.start;
      hide_cursor_ = a.length == 0;
    } else if (a.type == QInputMethodEvent::TextFormat) {
      const QTextCharFormat format = qvariant_cast<QTextFormat>(a.value).toCharFormat();
      if (format.isValid()) formats.append(QTextLayout::FormatRange{a.start, a.length, format});
    }
  }
  line_.SetPreedit(preedit_, formats, preedit_cursor_);
  update();
  if (cursor_changed)
    EmitCursorPositionChanged();
  else if (preedit_cursor_ != old_preedit_cursor)
    updateMicroFocus();
  if (getting_input) FinishChange();
  if (selection_change) OnSelectionChanged();
}

void LineEdit::inputMethodEvent(QInputMethodEvent* event) {
  Guarded([&] {
    if (read_only_) {
      event->ignore();
      return;
    }
    ProcessInputMethodEvent(event);
  });
}

QVariant LineEdit::inputMethodQuery(Qt::InputMethodQuery query) const { return inputMethodQuery(query, QVariant()); }

QVariant LineEdit::inputMethodQuery(Qt::InputMethodQuery query, QVariant argument) const {
  // The stretch of text an input method sees: around the caret, taking in
  // the other end of the selection when it is near.
  const qsizetype anchor = !hasSelectedText() ? cursor_ : cursor_ == selection_start_ ? selection_end_ : selection_start_;
  qsizetype low = cursor_, high = cursor_;
  if (std::abs(anchor - cursor_) <= kSurroundingUnits) {
    low = std::min(anchor, cursor_);
    high = std::max(anchor, cursor_);
  }
  const qsizetype start = std::max<qsizetype>(0, low - kSurroundingUnits);
  const qsizetype end = std::min(text_.size(), high + kSurroundingUnits);
  switch (query) {
    case Qt::ImEnabled:
      return isEnabled() && !read_only_;
    case Qt::ImReadOnly:
      return read_only_;
    case Qt::ImCursorRectangle:
      return cursorRect();
    case Qt::ImAnchorRectangle: {
      if (!hasSelectedText()) return cursorRect();
      qreal x = 0;
      if (!LaidOut().XOf(anchor, &x)) return cursorRect();
      const QRect caret = cursorRect();
      return QRect(LineRect().x() + qRound(x) - 5, caret.y(), caret.width(), caret.height());
    }
    case Qt::ImFont:
      return font();
    case Qt::ImCursorPosition: {
      const QPointF point = argument.toPointF();
      if (!point.isNull()) return QVariant(int(std::clamp(positionAt(point.toPoint()), start, end) - start));
      return QVariant(int(cursor_ - start));
    }
    case Qt::ImAnchorPosition:
      return QVariant(int(std::clamp(anchor, start, end) - start));
    case Qt::ImAbsolutePosition:
      return QVariant(qlonglong(cursor_));
    case Qt::ImSurroundingText:
      return QVariant(text_.Mid(start, end - start));
    case Qt::ImTextBeforeCursor:
      return QVariant(text_.Mid(std::max<qsizetype>(0, cursor_ - kSurroundingUnits), std::min(cursor_, kSurroundingUnits)));
    case Qt::ImTextAfterCursor:
      return QVariant(text_.Mid(cursor_, kSurroundingUnits));
    case Qt::ImCurrentSelection: {
      // As much of the selection as the stretch holds.
      if (!hasSelectedText()) return QVariant(QString());
      const qsizetype from = std::max(selection_start_, start), to = std::min(selection_end_, end);
      return QVariant(text_.Mid(from, to - from));
    }
    case Qt::ImMaximumTextLength:
      return QVariant(INT_MAX);
    case Qt::ImHints:
      return QVariant(int(inputMethodHints()));
    default:
      return QWidget::inputMethodQuery(query);
  }
}

// ---------------------------------------------------------------- mouse

bool LineEdit::SendMouseToInputMethod(QMouseEvent* event) {
  if (!ComposeMode()) return false;
  qsizetype at = positionAt(event->position().toPoint()) - cursor_;
  if (at < 0 || at > preedit_.size()) return false;
  if (event->type() == QEvent::MouseButtonRelease) QGuiApplication::inputMethod()->invokeAction(QInputMethod::Click, int(at));
  return true;
}

void LineEdit::mousePressEvent(QMouseEvent* event) {
  Guarded([&] {
    const QPoint point = event->position().toPoint();
    mouse_press_point_ = point;
    if (SendMouseToInputMethod(event)) return;
    if (event->button() == Qt::RightButton) return;
    if (triple_click_timer_.isActive() &&
        (point - triple_click_point_).manhattanLength() < QApplication::startDragDistance()) {
      selectAll();
      return;
    }
    // A press on selected text places the caret like any other: selected
    // text is never dragged out, so a click inside a selection puts the
    // caret there and a drag from it selects anew.
    MoveCursor(positionAt(point), event->modifiers().testFlag(Qt::ShiftModifier));
  });
}

void LineEdit::mouseMoveEvent(QMouseEvent* event) {
  Guarded([&] {
    const QPoint point = event->position().toPoint();
    if (event->buttons() & Qt::LeftButton) {
      // Far enough below or above the press, a drag selects to the end or
      // the start.
      const int threshold = QGuiApplication::styleHints()->mouseQuickSelectionThreshold();
      const bool rtl = layoutDirection() == Qt::RightToLeft;
      if (threshold > 0 && point.y() > mouse_press_point_.y() + threshold) {
        rtl ? home(true) : end(true);
      } else if (threshold > 0 && point.y() + threshold < mouse_press_point_.y()) {
        rtl ? end(true) : home(true);
      } else if (ComposeMode()) {
        const qsizetype from = positionAt(mouse_press_point_), to = positionAt(point);
        if (from != to) setSelection(from, to - from);
      } else {
        MoveCursor(positionAt(point), true);
        const QRect line = LineRect();
        autoscroll_direction_ = point.x() < line.left() ? -1 : point.x() > line.right() ? 1 : 0;
        if (autoscroll_direction_ == 0)
          autoscroll_timer_.stop();
        else if (!autoscroll_timer_.isActive())
          autoscroll_timer_.start(kAutoscrollMilliseconds, this);
      }
    }
    SendMouseToInputMethod(event);
  });
}

void LineEdit::Autoscroll() {
  if (!(QGuiApplication::mouseButtons() & Qt::LeftButton) || autoscroll_direction_ == 0) {
    autoscroll_timer_.stop();
    return;
  }
  const bool forward = (autoscroll_direction_ > 0) == (TextDirection() == Qt::LeftToRight);
  MoveCursor(forward ? NextCursorPosition(text_, cursor_) : PreviousCursorPosition(text_, cursor_), true);
}

void LineEdit::mouseReleaseEvent(QMouseEvent* event) {
  Guarded([&] {
    autoscroll_timer_.stop();
    if (SendMouseToInputMethod(event)) return;
    if (QGuiApplication::clipboard()->supportsSelection()) {
      if (event->button() == Qt::LeftButton) {
        CopyTo(QClipboard::Selection);
      } else if (!read_only_ && event->button() == Qt::MiddleButton) {
        deselect();
        PasteFrom(QClipboard::Selection);
      }
    }
  });
}

void LineEdit::mouseDoubleClickEvent(QMouseEvent* event) {
  Guarded([&] {
    if (event->button() != Qt::LeftButton) {
      SendMouseToInputMethod(event);
      return;
    }
    qsizetype position = positionAt(event->position().toPoint());
    if (ComposeMode()) {
      // Leave composition first; the word may have moved or gone.
      const qsizetype preedit_at = cursor_, in_preedit = position - cursor_, preedit_length = preedit_.size();
      const bool on_preedit = in_preedit >= 0 && in_preedit <= preedit_length;
      const qsizetype length_before = text_.size();
      CommitPreedit();
      const qsizetype grown = text_.size() - length_before;
      if (on_preedit) {
        position = grown == 0 ? -1 : std::clamp(position, preedit_at, preedit_at + grown);
      } else if (position > preedit_at) {
        position += grown - preedit_length;
      }
    }
    if (position >= 0) SelectWordAt(position);
    triple_click_timer_.start(QApplication::doubleClickInterval(), this);
    triple_click_point_ = event->position().toPoint();
  });
}

// ---------------------------------------------------------------- drops, context menu

void LineEdit::dragEnterEvent(QDragEnterEvent* event) { dragMoveEvent(event); }

void LineEdit::dragMoveEvent(QDragMoveEvent* event) {
  Guarded([&] {
    if (!read_only_ && event->mimeData()->hasFormat(QStringLiteral("text/plain"))) {
      event->acceptProposedAction();
      MoveCursor(positionAt(event->position().toPoint()), false);
      cursor_visible_ = true;
      update();
    }
  });
}

void LineEdit::dragLeaveEvent(QDragLeaveEvent*) {
  Guarded([&] {
    if (cursor_visible_) {
      cursor_visible_ = false;
      update();
    }
  });
}

void LineEdit::dropEvent(QDropEvent* event) {
  Guarded([&] {
    const QString text = event->mimeData()->text();
    if (text.isNull() || read_only_) {
      event->ignore();
      update();
      return;
    }
    // Text dropped from elsewhere goes in at the drop point, as typed there.
    MoveCursor(positionAt(event->position().toPoint()), false);
    cursor_visible_ = false;
    insert(text);
    // Only a drop that went in is accepted: a program whose text was moved
    // out deletes its copy when it is, and keeps it after one that could
    // not go in for want of memory.
    event->acceptProposedAction();
  });
}

void LineEdit::contextMenuEvent(QContextMenuEvent* event) {
  Guarded([&] {
    if (QMenu* menu = createStandardContextMenu()) {
      menu->setAttribute(Qt::WA_DeleteOnClose);
      menu->popup(event->globalPos());
    }
  });
}

QMenu* LineEdit::createStandardContextMenu() {
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("qt_edit_menu"));
  const auto add = [&](const QString& text, const QString& icon, bool enabled, auto slot) {
    QAction* action = menu->addAction(text);
    action->setEnabled(enabled);
    SetActionIcon(action, icon);
    connect(action, &QAction::triggered, this, [slot] { Guarded([&] { slot(); }); });
    return action;
  };
  if (!read_only_) {
    add(WithShortcut(LineEditText("&Undo"), QKeySequence::Undo), QStringLiteral("edit-undo"), isUndoAvailable(),
        [this] { undo(); });
    add(WithShortcut(LineEditText("&Redo"), QKeySequence::Redo), QStringLiteral("edit-redo"), isRedoAvailable(),
        [this] { redo(); });
    menu->addSeparator();
    add(WithShortcut(LineEditText("Cu&t"), QKeySequence::Cut), QStringLiteral("edit-cut"), hasSelectedText(),
        [this] { cut(); });
  }
  add(WithShortcut(LineEditText("&Copy"), QKeySequence::Copy), QStringLiteral("edit-copy"), hasSelectedText(),
      [this] { copy(); });
  if (!read_only_) {
    add(WithShortcut(LineEditText("&Paste"), QKeySequence::Paste), QStringLiteral("edit-paste"),
        !QGuiApplication::clipboard()->text().isEmpty(), [this] { paste(); });
    add(LineEditText("Delete"), QStringLiteral("edit-delete"), !text_.isEmpty() && hasSelectedText(),
        [this] { DeleteSelected(); });
  }
  if (!menu->isEmpty()) menu->addSeparator();
  const bool all_selected = !text_.isEmpty() && selection_start_ == 0 && selection_end_ == text_.size();
  add(WithShortcut(LineEditText("Select All"), QKeySequence::SelectAll), QStringLiteral("edit-select-all"),
      !text_.isEmpty() && !all_selected, [this] { selectAll(); });
  return menu;
}

}  // namespace hanhex::ui
