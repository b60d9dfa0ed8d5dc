// The edit box as a view: where the text goes and how it is drawn, the
// caret and its blink, the mouse, drops, the context menu and what input
// methods are told; the text and the editing are its LineControl's.
#include "line_edit.h"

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
#include <new>

#include "cursor_moves.h"
#include "guarded.h"

namespace hanhex::ui {
namespace {

// Room between the contents rectangle and the text, as Qt's line edit has.
constexpr int kHorizontalMargin = 2;
// Enters the size hints alone: LineRect centres the text in the height there is instead of
// insetting it by this margin.
constexpr int kVerticalMargin = 1;
// How much text around the caret an input method is shown, each side.
constexpr qsizetype kSurroundingUnits = 1024;
// How often a drag past an edge of the box scrolls it by a character.
constexpr int kAutoscrollMilliseconds = 50;

// The tab makes the menu show the shortcut in its own column. It is a label only: no shortcut is
// set on the action, so the key itself still reaches the box through its key events. A platform
// without a binding for `key` gives an empty string, and then the tab is left out too.
QString WithShortcut(const QString& text, QKeySequence::StandardKey key) {
  const QString shortcut = QKeySequence(key).toString(QKeySequence::NativeText);
  return shortcut.isEmpty() ? text : text + u'\t' + shortcut;
}

// A theme without an icon of this name yields a null one, and the action then stays without an
// icon.
void SetActionIcon(QAction* action, const QString& name) {
  const QIcon icon = QIcon::fromTheme(name);
  if (!icon.isNull()) action->setIcon(icon);
}

// Looks the text up in the QLineEdit context, so that Qt's own translations serve. The argument
// has to match Qt's source text to the letter, ampersand included, or it comes back untranslated.
QString LineEditText(const char* text) { return QCoreApplication::translate("QLineEdit", text); }

}  // namespace

LineEdit::LineEdit(QWidget* parent) : QWidget(parent) {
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

  // The control's reports, in the order it makes them: the layout follows
  // each change of the buffer at once; the rest is told when an edit ends.
  connect(&control_, &LineControl::unitsReplaced, this, [this](qsizetype position, qsizetype removed, qsizetype added) {
    line_.TextChanged(position, removed, added);
  });
  connect(&control_, &LineControl::preeditChanged, this,
          [this](const QString& preedit, const QList<QTextLayout::FormatRange>& formats, int cursor) {
            line_.SetPreedit(preedit, formats, cursor);
          });
  connect(&control_, &LineControl::updateNeeded, this, [this] { Repaint(); });
  connect(&control_, &LineControl::updateMicroFocus, this, [this] { updateMicroFocus(); });
  connect(&control_, &LineControl::resetInputContext, this, &LineEdit::ResetInputMethod);
  connect(&control_, &LineControl::selectionChanged, this, &LineEdit::OnSelectionChanged);
  connect(&control_, &LineControl::cursorPositionChanged, this, &LineEdit::cursorPositionChanged);
  connect(&control_, &LineControl::textEdited, this, &LineEdit::textEdited);
  connect(&control_, &LineControl::textChanged, this, &LineEdit::textChanged);
}

LineEdit::~LineEdit() = default;

// ---------------------------------------------------------------- reading

QString LineEdit::text() const { return control_.Text().ToString(); }

// A negative start uses up part of the length, as if the text had nothing before 0: start -3 with
// length 5 gives the first 2 units, and start -3 with length 2 leaves -1, which becomes 0 and so
// an empty string.
QString LineEdit::textRange(qsizetype start, qsizetype length) const {
  if (start < 0) {
    length += start;
    start = 0;
  }
  return control_.Text().Mid(start, std::max<qsizetype>(length, 0));
}

QStringView LineEdit::textView() const { return control_.TextView(); }

// ---------------------------------------------------------------- public interface

void LineEdit::setText(const QString& text) { setText(QStringView(text)); }

void LineEdit::setText(QStringView text) {
  // The composition sits at the old caret, so it is dropped before the text and caret under it are
  // replaced.
  control_.CancelPreedit();
  control_.SetTextInternal(text);
}

void LineEdit::setText(hanhex::PreparedConversion&& result) {
  control_.CancelPreedit();
  // The repaint is asked for before anything changes, where a failure to
  // get it leaves the box as it was: once the result is in, the screen
  // shows it whatever runs short then.
  try {
    update();
  } catch (const std::bad_alloc&) {
    RequestWindowUpdate();
    throw;
  }
  control_.SetTextInternal(result);
}

void LineEdit::RequestWindowUpdate() noexcept {
  // Qt marks the window's update as asked for before it posts the request,
  // so a post that ran out of memory leaves the window never painted again;
  // a request of our own, once memory is back, puts that right.
  try {
    QCoreApplication::postEvent(window(), new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
  } catch (const std::bad_alloc&) {
  }
}

void LineEdit::setReadOnly(bool read_only) {
  // Setting the value it already has must not send a ReadOnlyChange event or restart the blink.
  if (control_.IsReadOnly() == read_only) return;
  // Set before the rest, because UpdateCursorBlinking and whoever handles ReadOnlyChange read the
  // flag back from the control.
  control_.SetReadOnly(read_only);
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

void LineEdit::setCursorPosition(qsizetype position) { control_.SetCursorPosition(position); }

void LineEdit::setSelection(qsizetype start, qsizetype length) { control_.SetSelection(start, length); }

void LineEdit::selectAll() { control_.SelectAll(); }

void LineEdit::deselect() { control_.Deselect(); }

void LineEdit::clear() {
  // Comes first, so that whatever the input method puts into the text in direct answer to the
  // reset is removed with the rest.
  ResetInputMethod();
  control_.ClearText();
}

void LineEdit::undo() { control_.Undo(); }

void LineEdit::redo() { control_.Redo(); }

void LineEdit::cut() { control_.Cut(); }

void LineEdit::copy() const { control_.Copy(); }

void LineEdit::paste() { control_.Paste(); }

void LineEdit::insert(const QString& text) { control_.Insert(text); }

void LineEdit::home(bool mark) { control_.Home(mark); }

void LineEdit::end(bool mark) { control_.End(mark); }

// The input method is shared by the whole application and serves the focus widget. Resetting it
// without having the focus would break off a composition in some other widget.
void LineEdit::ResetInputMethod() {
  if (hasFocus()) QGuiApplication::inputMethod()->reset();
}

void LineEdit::OnSelectionChanged() {
  // During a composition the caret's visibility is left as it is. Otherwise the style decides
  // whether a caret shows beside a selection, and the focus decides when there is none.
  if (control_.Preedit().isEmpty()) {
    QStyleOptionFrame option;
    initStyleOption(&option);
    SetCursorVisible(hasSelectedText() ? bool(style()->styleHint(QStyle::SH_BlinkCursorWhenTextSelected, &option, this))
                                       : hasFocus());
  }
  update();
  updateMicroFocus();
  Q_EMIT selectionChanged();
}

// ---------------------------------------------------------------- geometry

void LineEdit::initStyleOption(QStyleOptionFrame* option) const {
  // Has to come first: it fills in the rectangle and state from the widget, which the lines below
  // then narrow to the contents rectangle and add flags to.
  option->initFrom(this);
  option->rect = contentsRect();
  option->lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, option, this);
  option->midLineWidth = 0;
  option->state |= QStyle::State_Sunken;
  if (control_.IsReadOnly()) option->state |= QStyle::State_ReadOnly;
  option->features = QStyleOptionFrame::None;
}

QRect LineEdit::LineRect() const {
  QStyleOptionFrame panel;
  initStyleOption(&panel);
  const QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
  // Centred by the height of the text last laid out, which text in a
  // fallback font (Arabic, say) can make a pixel taller than the font.
  const int height = line_.TextHeight();
  // The + 1 puts the spare pixel of an odd gap above the text: 20 pixels of room and a height of
  // 15 give (20 - 15 + 1) / 2 = 3 above and 2 below.
  const int top = r.y() + (r.height() - height + 1) / 2;
  return QRect(r.x() + kHorizontalMargin, top, r.width() - 2 * kHorizontalMargin, height);
}

// Brings the shared layout up to date with the control's text, caret and direction; queries of
// positions go through here so that they never answer from an older state. LineRect's width comes
// from the style, but its height is that of the last layout. Code that needs the vertical place of
// the text must therefore call LineRect after this, as paintEvent and characterRect do. The
// reference is to line_ itself, so a later call changes what it shows.
const VisibleLine& LineEdit::LaidOut(bool scroll) const {
  line_.Update(control_.Text(), control_.Cursor(), LineRect().width(), control_.TextDirection(), scroll);
  return line_;
}

int LineEdit::ToLineX(int widget_x) const { return widget_x - LineRect().x(); }

QRect LineEdit::CaretRectAt(int line_x) const {
  const QRect line_rect = LineRect();
  QStyleOptionFrame panel;
  initStyleOption(&panel);
  const int width = style()->pixelMetric(QStyle::PM_TextCursorWidth, &panel, this);
  // Wider than the caret, 5 pixels to its left and 4 to its right, so that a repaint of this
  // rectangle covers it whole. With the line at x = 4, a caret at 40 and 1 pixel wide, the
  // rectangle covers 39 to 48 and the caret is at 44.
  return QRect(line_rect.x() + line_x - 5, line_rect.y(), width + 9, line_.LineHeight() + 1);
}

QRect LineEdit::cursorRect() const { return CaretRectAt(LaidOut().CaretX(control_.Cursor())); }

QRect LineEdit::characterRect(qsizetype position) const {
  const VisibleLine& line = LaidOut();
  qreal left = 0, right = 0;
  if (!line.CharacterSpan(position, &left, &right)) return {};
  const QRect line_rect = LineRect();
  // Rounds outwards to whole pixels. QRect's corners are inclusive, hence the - 1: a span from
  // 10.4 to 17.2 covers pixels 10 to 17 of the line.
  const QRect rect(QPoint(line_rect.x() + qFloor(left), line_rect.y()),
                   QPoint(line_rect.x() + qCeil(right) - 1, line_rect.y() + line.LineHeight() - 1));
  // A character partly scrolled out is returned whole, not cut to the line; one wholly outside
  // gives an empty rectangle.
  return rect.intersects(line_rect) ? rect : QRect();
}

qsizetype LineEdit::positionAt(QPoint point) const {
  // Only x counts, as there is a single line. The clamp lets callers take the result as a position
  // in the text without checking it.
  return std::clamp<qsizetype>(LaidOut().PositionAt(ToLineX(point.x())), 0, control_.Text().size());
}

QSize LineEdit::sizeHint() const {
  ensurePolished();
  const QFontMetrics metrics(font());
  // Room for 17 letters x, and at least 14 pixels of text height. A font 17 high whose x is 7 wide
  // asks for 7 * 17 + 4 = 123 by 17 + 2 = 19, to which the style adds its frame.
  const int h = std::max(metrics.height(), 14) + 2 * kVerticalMargin;
  const int w = metrics.horizontalAdvance(u'x') * 17 + 2 * kHorizontalMargin;
  QStyleOptionFrame option;
  initStyleOption(&option);
  return style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(w, h), this);
}

QSize LineEdit::minimumSizeHint() const {
  ensurePolished();
  const QFontMetrics metrics = fontMetrics();
  // A font's leading takes the place of the two margins when it is larger: leading 0 adds 2
  // pixels, leading 3 adds 3. The width is that of the font's widest character.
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
    // The laid-out text can reach past the box on either side, so the clip keeps it off the frame.
    painter.setClipRect(contents);

    const VisibleLine& line = LaidOut(true);
    // Asked after LaidOut, which may have changed the text height it centres by. The origin below
    // then makes up for a taller ascent: with 16 in the layout and 14 in the font it moves up by
    // 2, and the baseline stays at line_rect.y() + 14.
    const QRect line_rect = LineRect();
    // The baseline stays where the font puts it, whatever scripts the
    // visible stretch holds.
    const QPointF origin(line_rect.x(), line_rect.y() - (line.Ascent() - fontMetrics().ascent()));
    painter.setPen(palette.text().color());
    QTextCharFormat selection;
    selection.setBackground(palette.brush(QPalette::Highlight));
    selection.setForeground(palette.brush(QPalette::HighlightedText));
    // The control reports -1 for both ends without a selection, so an empty range at 0 is passed
    // instead.
    const bool selected = hasSelectedText();
    line.Draw(&painter, origin, selected ? selectionStart() : 0, selected ? selectionEnd() : 0, selection, contents);
    // Four independent reasons can hide the caret: focus, selection or drag state
    // (cursor_visible_), read-only text, a request of the input method, and the dark half of the
    // blink.
    if (cursor_visible_ && !control_.IsReadOnly() && !control_.HideCursor() && blink_on_) {
      const int width = style()->pixelMetric(QStyle::PM_TextCursorWidth, &panel, this);
      line.DrawCursor(&painter, origin, control_.Cursor(), width);
    }
  });
}

// Starts the blink afresh with the caret lit, which is why key presses and releases call it: the
// caret stays in sight while one types. The flash time covers a full cycle, so 1000 ms gives a 500
// ms timer. Below 2 the halved interval would be 0 or less, so no timer runs and the caret, if
// shown, is steady.
void LineEdit::UpdateCursorBlinking() {
  if (blink_timer_ != 0) {
    killTimer(blink_timer_);
    blink_timer_ = 0;
  }
  if (blinking_enabled_ && !control_.IsReadOnly()) {
    const int flash_time = QGuiApplication::styleHints()->cursorFlashTime();
    if (flash_time >= 2) blink_timer_ = startTimer(flash_time / 2);
  }
  blink_on_ = true;
  update();
}

void LineEdit::SetBlinkingEnabled(bool enabled) {
  // Without this check a repeated call would restart the phase of a running blink.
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
    // An idle blink_timer_ is 0, which no running timer has as its id. A tick repaints just the
    // caret's surroundings.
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

void LineEdit::Repaint() noexcept {
  // Asked for once the text has changed: where it cannot be had now it is
  // owed, and asked for again at the box's next event, so that the screen
  // does not keep showing a text the box no longer holds.
  repaint_owed_ = true;
  try {
    update();
    repaint_owed_ = false;
  } catch (const std::bad_alloc&) {
    RequestWindowUpdate();
  }
}

bool LineEdit::event(QEvent* event) {
  if (repaint_owed_) Repaint();
  bool swallowed = false;
  Guarded([&] {
    switch (event->type()) {
      case QEvent::ContextMenu:
        swallowed = control_.ComposeMode();
        break;
      case QEvent::WindowActivate:
        QTimer::singleShot(0, this, [this] {
          Guarded([&] {
            if (!hasFocus() && hasSelectedText()) deselect();
          });
        });
        break;
      case QEvent::ShortcutOverride:
        control_.ProcessShortcutOverride(static_cast<QKeyEvent*>(event));
        break;
      case QEvent::KeyRelease:
        UpdateCursorBlinking();
        break;
      case QEvent::Show:
        if (hasFocus()) {
          SetBlinkingEnabled(true);
          QStyleOptionFrame option;
          initStyleOption(&option);
          if ((!hasSelectedText() && control_.Preedit().isEmpty()) ||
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
        // Activation matters to the drawing only if the two colour groups differ.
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
    // Reaching the box by keyboard selects everything, unless a selection was kept from before. A
    // mouse click does not, as its press places the caret. This precedes the caret's setup below,
    // which depends on whether there is a selection.
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason) {
      if (!hasSelectedText()) selectAll();
    }
    SetBlinkingEnabled(true);
    QStyleOptionFrame option;
    initStyleOption(&option);
    if ((!hasSelectedText() && control_.Preedit().isEmpty()) ||
        style()->styleHint(QStyle::SH_BlinkCursorWhenTextSelected, &option, this))
      SetCursorVisible(true);
    update();
  });
}

void LineEdit::focusOutEvent(QFocusEvent* event) {
  Guarded([&] {
    const Qt::FocusReason reason = event->reason();
    // The selection outlives a switch to another window and the opening of a popup: the context
    // menu's Cut, Copy and Delete act on it.
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) deselect();
    // Has to follow deselect, since OnSelectionChanged can set the caret's visibility itself.
    SetCursorVisible(false);
    SetBlinkingEnabled(false);
  });
  QWidget::focusOutEvent(event);
}

void LineEdit::keyPressEvent(QKeyEvent* event) {
  Guarded([&] {
    control_.ProcessKeyEvent(event);
    if (event->isAccepted()) {
      // The widget takes the text's direction, as a Qt line edit does after
      // a key it handles.
      if (control_.Text().isEmpty()) {
        // An emptied box goes back to the direction it inherits. For example, a first Hebrew
        // letter typed in a left-to-right window turns the box right to left, and deleting it
        // turns the box back.
        if (testAttribute(Qt::WA_SetLayoutDirection)) unsetLayoutDirection();
      } else if (layoutDirection() != control_.TextDirection()) {
        setLayoutDirection(control_.TextDirection());
      }
      UpdateCursorBlinking();
    }
  });
}

// ---------------------------------------------------------------- input methods

void LineEdit::inputMethodEvent(QInputMethodEvent* event) {
  Guarded([&] {
    if (control_.IsReadOnly()) {
      event->ignore();
      return;
    }
    control_.ProcessInputMethodEvent(event);
  });
}

QVariant LineEdit::inputMethodQuery(Qt::InputMethodQuery query) const { return inputMethodQuery(query, QVariant()); }

QVariant LineEdit::inputMethodQuery(Qt::InputMethodQuery query, QVariant argument) const {
  // The stretch of text an input method sees: around the caret, taking in
  // the other end of the selection when it is near.
  const TextBuffer& text = control_.Text();
  const qsizetype cursor = control_.Cursor();
  // The anchor is the end of the selection the caret is not at, or the caret itself without a
  // selection.
  const qsizetype anchor = !hasSelectedText() ? cursor : cursor == selectionStart() ? selectionEnd() : selectionStart();
  qsizetype low = cursor, high = cursor;
  // Positions are told relative to `start`, so they match ImSurroundingText. In a text of 20000
  // units with the caret at 5000, the stretch is 3976 to 6024 and the caret is told as 1024. An
  // anchor at 4500 is near: the stretch begins at 3476, the caret is 1524 and the anchor 1024. An
  // anchor at 1000 is too far: the stretch stays around the caret and the anchor is clamped to 0.
  // At most 3 * 1024 units are copied, however long the text.
  if (std::abs(anchor - cursor) <= kSurroundingUnits) {
    low = std::min(anchor, cursor);
    high = std::max(anchor, cursor);
  }
  const qsizetype start = std::max<qsizetype>(0, low - kSurroundingUnits);
  const qsizetype end = std::min(text.size(), high + kSurroundingUnits);
  switch (query) {
    case Qt::ImEnabled:
      return isEnabled() && !control_.IsReadOnly();
    case Qt::ImReadOnly:
      return control_.IsReadOnly();
    case Qt::ImCursorRectangle:
      return cursorRect();
    case Qt::ImAnchorRectangle: {
      if (!hasSelectedText()) return cursorRect();
      qreal x = 0;
      // When the layout has no place for the anchor, the caret's rectangle stands in for it.
      if (!LaidOut().XOf(anchor, &x)) return cursorRect();
      return CaretRectAt(qRound(x));
    }
    case Qt::ImFont:
      return font();
    case Qt::ImCursorPosition: {
      const QPointF point = argument.toPointF();
      // Without an argument the point is null, and the answer is the caret's own position.
      if (!point.isNull()) return QVariant(int(std::clamp(positionAt(point.toPoint()), start, end) - start));
      return QVariant(int(cursor - start));
    }
    case Qt::ImAnchorPosition:
      return QVariant(int(std::clamp(anchor, start, end) - start));
    case Qt::ImAbsolutePosition:
      return QVariant(qlonglong(cursor));
    case Qt::ImSurroundingText:
      return QVariant(text.Mid(start, end - start));
    case Qt::ImTextBeforeCursor:
      return QVariant(
          text.Mid(std::max<qsizetype>(0, cursor - kSurroundingUnits), std::min(cursor, kSurroundingUnits)));
    case Qt::ImTextAfterCursor:
      return QVariant(text.Mid(cursor, kSurroundingUnits));
    case Qt::ImCurrentSelection: {
      // As much of the selection as the stretch holds.
      if (!hasSelectedText()) return QVariant(QString());
      // A selection from 1000 to 5000 with the caret at its end is told as 3976 to 5000, the 1024
      // units nearest the caret.
      const qsizetype from = std::max(selectionStart(), start), to = std::min(selectionEnd(), end);
      return QVariant(text.Mid(from, to - from));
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
  if (!control_.ComposeMode()) return false;
  // Offset into the preedit, which is laid out from the caret on: caret 10 and position 12 give 2.
  // Both edges count as on it. True tells the caller that the mouse event belongs to the
  // composition; the input method is told of the click on release only.
  qsizetype at = positionAt(event->position().toPoint()) - control_.Cursor();
  if (at < 0 || at > control_.Preedit().size()) return false;
  if (event->type() == QEvent::MouseButtonRelease)
    QGuiApplication::inputMethod()->invokeAction(QInputMethod::Click, int(at));
  return true;
}

void LineEdit::mousePressEvent(QMouseEvent* event) {
  Guarded([&] {
    const QPoint point = event->position().toPoint();
    // Kept before any early return, because mouseMoveEvent measures drags from it.
    mouse_press_point_ = point;
    if (SendMouseToInputMethod(event)) return;
    // The caret and selection stay as they are for the context menu that a right click opens.
    if (event->button() == Qt::RightButton) return;
    // A triple click is a press soon after a double click and close to it.
    if (triple_click_timer_.isActive() &&
        (point - triple_click_point_).manhattanLength() < QApplication::startDragDistance()) {
      selectAll();
      return;
    }
    // A press on selected text places the caret like any other: selected
    // text is never dragged out, so a click inside a selection puts the
    // caret there and a drag from it selects anew.
    control_.MoveCursor(positionAt(point), event->modifiers().testFlag(Qt::ShiftModifier));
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
      // A threshold of 0 turns this off. With 20 and a press at y = 10, it takes a y above 30 or
      // below -10. Right to left, the two directions swap.
      if (threshold > 0 && point.y() > mouse_press_point_.y() + threshold) {
        rtl ? home(true) : end(true);
      } else if (threshold > 0 && point.y() + threshold < mouse_press_point_.y()) {
        rtl ? end(true) : home(true);
      } else if (control_.ComposeMode()) {
        // MoveCursor would commit the preedit, so a drag during a composition selects by range.
        // The length may be negative, which leaves the caret at the pointer: from 8 to 5 is a
        // start of 8 and a length of -3.
        const qsizetype from = positionAt(mouse_press_point_), to = positionAt(point);
        if (from != to) setSelection(from, to - from);
      } else {
        control_.MoveCursor(positionAt(point), true);
        const QRect line = LineRect();
        // The timer goes on scrolling while the pointer rests outside. It is started only when
        // idle, since a restart at each mouse move would keep putting off its next tick.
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
  // Stops by itself when the button is no longer down, even if no release event came to the box.
  if (!(QGuiApplication::mouseButtons() & Qt::LeftButton) || autoscroll_direction_ == 0) {
    autoscroll_timer_.stop();
    return;
  }
  // Past the right edge is forward in left-to-right text, and past the left edge is forward in
  // right-to-left text.
  const bool forward = (autoscroll_direction_ > 0) == (control_.TextDirection() == Qt::LeftToRight);
  const TextBuffer& text = control_.Text();
  const qsizetype cursor = control_.Cursor();
  control_.MoveCursor(forward ? NextCursorPosition(text, cursor) : PreviousCursorPosition(text, cursor), true);
}

void LineEdit::mouseReleaseEvent(QMouseEvent* event) {
  Guarded([&] {
    autoscroll_timer_.stop();
    if (SendMouseToInputMethod(event)) return;
    if (QGuiApplication::clipboard()->supportsSelection()) {
      if (event->button() == Qt::LeftButton) {
        control_.CopyTo(QClipboard::Selection);
      } else if (!control_.IsReadOnly() && event->button() == Qt::MiddleButton) {
        // The paste is to go in at the caret, which the press has placed, and not replace a
        // selection, such as one that a press with Shift extended.
        deselect();
        control_.PasteFrom(QClipboard::Selection);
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
    if (control_.ComposeMode()) {
      // Leave composition first; the word may have moved or gone.
      const qsizetype preedit_at = control_.Cursor(), in_preedit = position - preedit_at;
      const qsizetype preedit_length = control_.Preedit().size();
      const bool on_preedit = in_preedit >= 0 && in_preedit <= preedit_length;
      const qsizetype length_before = control_.Text().size();
      // The caret and the lengths above are taken before this, since committing empties the
      // preedit and can lengthen the text.
      control_.CommitPreedit();
      const qsizetype grown = control_.Text().size() - length_before;
      // Positions past the caret count the preedit's units. With the caret at 10 and a preedit of
      // 4, a click at 12 stays within 10 and 10 + grown, or selects nothing if the commit added no
      // text. A click at 20 stays 20 if 4 units were added and becomes 16 if none were.
      if (on_preedit) {
        position = grown == 0 ? -1 : std::clamp(position, preedit_at, preedit_at + grown);
      } else if (position > preedit_at) {
        position += grown - preedit_length;
      }
    }
    if (position >= 0) control_.SelectWordAt(position);
    // Opens the time in which the next press near this point counts as a triple click.
    triple_click_timer_.start(QApplication::doubleClickInterval(), this);
    triple_click_point_ = event->position().toPoint();
  });
}

// ---------------------------------------------------------------- drops, context menu

void LineEdit::dragEnterEvent(QDragEnterEvent* event) { dragMoveEvent(event); }

void LineEdit::dragMoveEvent(QDragMoveEvent* event) {
  Guarded([&] {
    if (!control_.IsReadOnly() && event->mimeData()->hasFormat(QStringLiteral("text/plain"))) {
      event->acceptProposedAction();
      control_.MoveCursor(positionAt(event->position().toPoint()), false);
      // Shows where the drop would go, even in a box without the focus. Set directly, as the
      // repaint is needed anyway for the moved caret.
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
    if (text.isNull() || control_.IsReadOnly()) {
      event->ignore();
      update();
      return;
    }
    // Text dropped from elsewhere goes in at the drop point, as typed there.
    control_.MoveCursor(positionAt(event->position().toPoint()), false);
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
      // Returns at once, unlike exec(), so the menu outlives this call and deletes itself when
      // closed.
      menu->popup(event->globalPos());
    }
  });
}

// Which actions are enabled is settled here, once; a menu kept open or reused does not follow
// later changes. The menu is a child of the box and goes with it if nobody deletes it sooner.
QMenu* LineEdit::createStandardContextMenu() {
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("qt_edit_menu"));
  const auto add = [&](const QString& text, const QString& icon, bool enabled, auto slot) {
    QAction* action = menu->addAction(text);
    action->setEnabled(enabled);
    SetActionIcon(action, icon);
    // The slot is captured by value because it runs long after `add` and its parameters are gone.
    connect(action, &QAction::triggered, this, [slot] { Guarded([&] { slot(); }); });
    return action;
  };
  if (!control_.IsReadOnly()) {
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
  if (!control_.IsReadOnly()) {
    add(WithShortcut(LineEditText("&Paste"), QKeySequence::Paste), QStringLiteral("edit-paste"),
        !QGuiApplication::clipboard()->text().isEmpty(), [this] { paste(); });
    add(LineEditText("Delete"), QStringLiteral("edit-delete"), !control_.Text().isEmpty() && hasSelectedText(),
        [this] { control_.DeleteSelected(); });
  }
  if (!menu->isEmpty()) menu->addSeparator();
  // Select All is greyed out when it would change nothing. Without a selection the start is -1, so
  // the test fails as it should.
  const bool all_selected = !control_.Text().isEmpty() && selectionStart() == 0 && selectionEnd() == length();
  add(WithShortcut(LineEditText("Select All"), QKeySequence::SelectAll), QStringLiteral("edit-select-all"),
      !control_.Text().isEmpty() && !all_selected, [this] { selectAll(); });
  return menu;
}

}  // namespace hanhex::ui
