#pragma once

#include <QBasicTimer>
#include <QClipboard>
#include <QList>
#include <QMenu>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringView>
#include <QTextLayout>
#include <QWidget>
#include <array>
#include <functional>
#include <hanhex/hanhex.h>
#include <string_view>

#include "selected_text_data.h"
#include "text_buffer.h"
#include "undo_history.h"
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
class LineEdit : public QWidget, private EditTarget {
  Q_OBJECT

 public:
  explicit LineEdit(QWidget* parent = nullptr);
  ~LineEdit() override;

  /// A copy of the whole text.
  QString text() const;
  qsizetype length() const { return text_.size(); }
  /// Replaces the whole text with a copy of `text`, as setText does.
  void setText(QStringView text);
  /// A copy of [start, start + length), clamped to the text.
  QString textRange(qsizetype start, qsizetype length) const;
  /// The whole text without a copy, valid until the next change.
  QStringView textView() const;
  /// The whole text as it is held, in two stretches, without a copy and
  /// without moving anything; valid until the next change.
  std::array<std::u16string_view, 2> textSpans() const { return text_.Spans(); }
  /// Replaces the whole text, as setText does, with what `write` writes
  /// into the box's own storage through the sink it is given, which reuses
  /// the box's allocation where it can. What `write` raises before it
  /// starts the sink leaves the box as it was, and is raised again.
  void setTextFrom(const std::function<void(hanhex::UnitSink&)>& write);

  bool isReadOnly() const { return read_only_; }
  void setReadOnly(bool read_only);

  qsizetype cursorPosition() const { return cursor_; }
  /// Moves the caret and drops the selection; a position past the end is
  /// ignored, a negative one means 0.
  void setCursorPosition(qsizetype position);
  /// Selects from `start` on (back from it for a negative length), caret at
  /// start + length; a start outside the text is ignored.
  void setSelection(qsizetype start, qsizetype length);
  bool hasSelectedText() const { return !text_.isEmpty() && selection_end_ > selection_start_; }
  QString selectedText() const;
  /// -1 without a selection.
  qsizetype selectionStart() const { return hasSelectedText() ? selection_start_ : -1; }
  qsizetype selectionEnd() const { return hasSelectedText() ? selection_end_ : -1; }
  qsizetype selectionLength() const { return hasSelectedText() ? selection_end_ - selection_start_ : -1; }

  /// Appends nothing: replaces the selection (if any) with `text` at the
  /// caret, as typing it would, undoable.
  void insert(const QString& text);
  bool isUndoAvailable() const { return !read_only_ && history_.CanUndo(); }
  bool isRedoAvailable() const { return !read_only_ && history_.CanRedo(); }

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
  /// Units the box holds in memory: text, gap and undo history.
  qsizetype heldUnits() const { return text_.CapacityUnits() + history_.HeldUnits(); }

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
  // The changes an edit made, as one: `removed` units at `position` of the
  // text before it became `added` units. Reported when the edit finishes.
  struct Change {
    qsizetype position = 0, removed = 0, added = 0;
    bool any = false;
  };

  // EditTarget, for undo and redo.
  void InsertUnits(qsizetype position, std::u16string_view units) override;
  void RemoveUnits(qsizetype position, qsizetype count) override;
  void SetCaret(qsizetype cursor, qsizetype selection_start, qsizetype selection_end) override;

  // Text changes that every edit goes through.
  void ApplyInsert(qsizetype position, QStringView units);
  void ApplyRemove(qsizetype position, qsizetype count);
  void NoteChange(qsizetype position, qsizetype removed, qsizetype added);
  // Layout direction as a Qt line edit resolves it: from the text, left to
  // right when it has no strong character.
  Qt::LayoutDirection TextDirection() const { return direction_; }
  void UpdateDirection(qsizetype changed_at);

  // The editing steps of a Qt line edit, with its undo records.
  void MoveCursor(qsizetype position, bool mark = false);
  // `prepared`, if given, holds a copy of `text` made beforehand.
  void InternalInsert(QStringView text, std::u16string* prepared = nullptr);
  void InternalDelete(bool was_backspace = false);
  void RemoveSelectedText();
  void InternalDeselect();
  void Backspace();
  void Delete();
  void Insert(QStringView text);
  void ClearText();
  void SetTextInternal(QStringView text);
  // What setting the text does once the text is in place.
  void TextSet(bool same, qsizetype old_size, const QString& old_text);
  void SelectWordAt(qsizetype position);
  void CursorWordForward(bool mark);
  void CursorWordBackward(bool mark);
  void CommitPreedit();
  void FinishChange(bool edited = true);
  void EmitCursorPositionChanged();
  void CopyTo(QClipboard::Mode mode) const;
  // The primary selection stops reading the text, which is about to change.
  void DetachPrimarySelection();
  void PasteFrom(QClipboard::Mode mode);
  void DeleteSelected();
  void ProcessKeyEvent(QKeyEvent* event);
  void ProcessShortcutOverride(QKeyEvent* event);
  void ProcessInputMethodEvent(QInputMethodEvent* event);
  bool IsAcceptableInput(const QKeyEvent* event) const;
  // Hands a click on the preedit to the input method; true if it was one.
  bool SendMouseToInputMethod(QMouseEvent* event);
  void UpdateCursorBlinking();
  void SetBlinkingEnabled(bool enabled);
  void SetCursorVisible(bool visible);
  void OnSelectionChanged();
  void ResetInputMethod();
  // Undo or redo, `available` saying whether there is a step to take.
  void StepHistory(bool available, void (UndoHistory::*step)(EditTarget&));
  bool ComposeMode() const { return !preedit_.isEmpty(); }

  // The rectangle the text is drawn in, its left edge where x = 0 in the
  // visible line, and the line laid out for it.
  QRect LineRect() const;
  const VisibleLine& LaidOut(bool scroll = false) const;
  int ToLineX(int widget_x) const;

  mutable TextBuffer text_;
  // What the box last put in the primary selection, while it still reads
  // the box's text (the clipboard owns it).
  mutable QPointer<SelectedTextData> primary_selection_;
  mutable VisibleLine line_;
  UndoHistory history_;
  qsizetype cursor_ = 0;
  // Raw ends, as a Qt line edit keeps them: the selection is empty unless
  // end > start.
  qsizetype selection_start_ = 0, selection_end_ = 0;
  qsizetype last_cursor_ = 0;
  // A Qt line edit's redo can leave its caret past the end of the text (a
  // step boundary recorded with the caret already past the unit then
  // inserted); ours stands at the end but remembers, because there the
  // next caret move, even onto the end, starts a new undo step.
  bool caret_past_end_ = false;
  bool read_only_ = false;
  bool selection_dirty_ = false;
  Change change_;
  // The paragraph direction, from the first strong character near the start.
  Qt::LayoutDirection direction_ = Qt::LeftToRight;

  QString preedit_;
  int preedit_cursor_ = 0;
  bool hide_cursor_ = false;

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
