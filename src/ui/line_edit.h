#pragma once

#include <hanhex/hanhex.h>
#include <QBasicTimer>
#include <QMenu>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringView>
#include <QWidget>
#include <array>
#include <string_view>

#include "line_control.h"
#include "visible_line.h"

class QStyleOptionFrame;

namespace hanhex::ui {

/// A single-line edit box that behaves as Qt's QLineEdit does — keys, mouse,
/// clipboard, undo, input methods, look — but whose cost does not grow with
/// its text: the text sits in a gap buffer and only the visible stretch is
/// ever laid out. It has no length limit.
///
/// Positions and lengths are in UTF-16 code units. Positions out of range
/// are clamped where a QLineEdit would clamp them and ignored where it would
/// ignore them. No signal carries the text itself.
///
/// The text and the editing are its LineControl's, as QLineEdit's are its
/// QWidgetLineControl's; the box itself is the view: geometry, painting,
/// the caret's blink, the mouse, drops from elsewhere and the context menu.
class LineEdit : public QWidget {
  Q_OBJECT

 public:
  explicit LineEdit(QWidget* parent = nullptr);
  ~LineEdit() override;

  /// A copy of the whole text.
  QString text() const;
  qsizetype length() const { return control_.Length(); }
  /// Replaces the whole text with a copy of `text`, as setText does.
  void setText(QStringView text);
  /// A copy of [start, start + length), clamped to the text.
  QString textRange(qsizetype start, qsizetype length) const;
  /// The whole text as one view, valid until the next change: a copy, for
  /// tests; nothing on a keystroke or a click uses it.
  QStringView textView() const;
  /// The whole text as it is held, a stretch a chunk at its width, without
  /// a copy and without moving anything; valid until the next change.
  std::vector<hanhex::UnitRun> textSpans() const { return control_.Text().Spans(); }
  /// Replaces the whole text, as setText does, with a conversion's result,
  /// written into the box's own storage, which it reuses where it can: the
  /// memory for it is got first, so that running out of it leaves the box
  /// as it was (its text, undo history, caret and screen) and is raised
  /// again as std::bad_alloc. A result that is the text already changes
  /// nothing.
  void setText(hanhex::PreparedConversion&& result);

  bool isReadOnly() const { return control_.IsReadOnly(); }
  void setReadOnly(bool read_only);

  qsizetype cursorPosition() const { return control_.Cursor(); }
  /// Moves the caret and drops the selection; a position past the end is
  /// ignored, a negative one means 0.
  void setCursorPosition(qsizetype position);
  /// Selects from `start` on (back from it for a negative length), caret at
  /// start + length; a start outside the text is ignored.
  void setSelection(qsizetype start, qsizetype length);
  bool hasSelectedText() const { return control_.HasSelectedText(); }
  QString selectedText() const { return control_.SelectedText(); }
  /// -1 without a selection.
  qsizetype selectionStart() const { return control_.SelectionStart(); }
  qsizetype selectionEnd() const { return control_.SelectionEnd(); }
  /// 0 without a selection.
  qsizetype selectionLength() const { return selectionEnd() - selectionStart(); }

  /// Appends nothing: replaces the selection (if any) with `text` at the
  /// caret, as typing it would, undoable.
  void insert(const QString& text);
  bool isUndoAvailable() const { return control_.IsUndoAvailable(); }
  bool isRedoAvailable() const { return control_.IsRedoAvailable(); }

  /// Caret to the start or end, extending the selection if `mark`.
  void home(bool mark);
  void end(bool mark);

  /// The caret's rectangle, in widget coordinates.
  QRect cursorRect() const;
  /// The rectangle of the character at `position`, in widget coordinates;
  /// a null QRect if it is not on screen.
  QRect characterRect(qsizetype position) const;
  /// The caret position nearest to `point` (widget coordinates).
  qsizetype positionAt(QPoint point) const;
  /// Units the last layout covered: what it costs to show the box.
  qsizetype laidOutUnits() const { return line_.LaidOutUnits(); }
  /// Bytes the box holds in memory: text with its chunks' room, and undo
  /// history.
  qsizetype heldBytes() const { return control_.HeldBytes(); }
  /// Bytes the undo history takes, the most it may take, and the floor of
  /// that (LineControl).
  qsizetype undoHistoryBytes() const { return control_.HistoryBytes(); }
  qsizetype undoHistoryBudgetBytes() const { return control_.HistoryBudgetBytes(); }
  void setUndoHistoryFloorBytes(qsizetype bytes) { control_.SetHistoryFloorBytes(bytes); }
  /// Bytes the text's units take as held, without room or history: length()
  /// where all are at one byte a unit, up to twice that where some are at
  /// two. For tests of the two widths.
  qsizetype textBytes() const { return control_.TextBytes(); }

  /// Undo, Redo, Cut, Copy, Paste, Delete and Select All, enabled as a Qt
  /// line edit enables them; the caller owns the menu.
  QMenu* createStandardContextMenu();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
  Q_INVOKABLE QVariant inputMethodQuery(Qt::InputMethodQuery query, QVariant argument) const;

 public Q_SLOTS:
  /// Replaces the whole text, caret at the end; clears the undo history.
  void setText(const QString& text);
  void clear();
  void selectAll();
  void deselect();
  void undo();
  void redo();
  void cut();
  void copy() const;
  void paste();

 Q_SIGNALS:
  /// Any change of the text: `removed` units at `position` gave way to
  /// `added` ones.
  void textChanged(qsizetype position, qsizetype removed, qsizetype added);
  /// A change the user made (not setText or clear()).
  void textEdited(qsizetype position, qsizetype removed, qsizetype added);
  void cursorPositionChanged(qsizetype old_position, qsizetype new_position);
  void selectionChanged();

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void changeEvent(QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void initStyleOption(QStyleOptionFrame* option) const;

 private:
  // update(), owed until it goes through.
  void Repaint() noexcept;
  // Posts the window an update request of its own, after one Qt could not
  // post for lack of memory.
  void RequestWindowUpdate() noexcept;
  // What the control asks of the view.
  void OnSelectionChanged();
  void ResetInputMethod();

  // Hands a click on the preedit to the input method; true if it was one.
  bool SendMouseToInputMethod(QMouseEvent* event);
  void UpdateCursorBlinking();
  void SetBlinkingEnabled(bool enabled);
  void SetCursorVisible(bool visible);

  // The rectangle the text is drawn in, its left edge where x = 0 in the
  // visible line, and the line laid out for it.
  QRect LineRect() const;
  const VisibleLine& LaidOut(bool scroll = false) const;
  int ToLineX(int widget_x) const;
  // The rectangle of a caret `line_x` pixels into the visible line, in
  // widget coordinates, with the margin a Qt line edit gives it: what the
  // blink repaints and input methods are told.
  QRect CaretRectAt(int line_x) const;

  // Before the control, which as a child of the box sends it an event
  // while it is made, and event() reads this.
  bool repaint_owed_ = false;
  LineControl control_{this};
  mutable VisibleLine line_;

  bool cursor_visible_ = false;
  bool blink_on_ = false;  // as a Qt line edit: on once it has started blinking
  bool blinking_enabled_ = false;
  int blink_timer_ = 0;
  QBasicTimer triple_click_timer_;
  QPoint triple_click_point_;
  // While a drag selects with the pointer past an edge, the selection
  // grows by a character a tick in that direction.
  QBasicTimer autoscroll_timer_;
  int autoscroll_direction_ = 0;
  void Autoscroll();
  QPoint mouse_press_point_;
};

}  // namespace hanhex::ui
