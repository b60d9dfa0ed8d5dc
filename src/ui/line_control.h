#pragma once

#include <algorithm>

#include <hanhex/hanhex.h>
#include <QClipboard>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringView>
#include <QTextLayout>

#include "selected_text_data.h"
#include "text_buffer.h"
#include "undo_history.h"

class QInputMethodEvent;
class QKeyEvent;

namespace hanhex::ui {

/// The model of a single-line edit box, as Qt's QWidgetLineControl is to
/// QLineEdit: it owns the text, the caret and the selection, the undo
/// history, the preedit of an input method, the primary selection and the
/// read-only flag, and does the editing itself (keys, input-method events,
/// the editing commands, clipboard), telling assistive tools of each change
/// where it happens. It knows nothing of pixels: what a view must do it
/// learns from the signals, none of which carries the text.
///
/// Positions and lengths are in UTF-16 code units. Positions out of range
/// are clamped or ignored as a Qt line edit clamps or ignores them.
/// Accessibility events name the parent (the box) when there is one.
class LineControl : public QObject, private EditTarget {
  Q_OBJECT

 public:
  explicit LineControl(QObject* parent = nullptr);
  ~LineControl() override;

  // ------------------------------------------------------------ reading

  const TextBuffer& Text() const { return text_; }
  /// The whole text as one view, valid until the next change: a copy, for
  /// tests; nothing on a keystroke or a click uses it.
  QStringView TextView() const { return text_.Contiguous(); }
  qsizetype Length() const { return text_.size(); }
  qsizetype Cursor() const { return cursor_; }
  bool HasSelectedText() const { return !text_.isEmpty() && selection_end_ > selection_start_; }
  /// -1 without a selection.
  qsizetype SelectionStart() const { return HasSelectedText() ? selection_start_ : -1; }
  qsizetype SelectionEnd() const { return HasSelectedText() ? selection_end_ : -1; }
  QString SelectedText() const;
  bool IsReadOnly() const { return read_only_; }
  /// The layout direction of the text, from its first strong character
  /// near the start; left to right when it has none there.
  Qt::LayoutDirection TextDirection() const { return direction_; }
  bool IsUndoAvailable() const { return !read_only_ && history_.CanUndo(); }
  bool IsRedoAvailable() const { return !read_only_ && history_.CanRedo(); }
  /// Bytes held in memory: the text with its chunks' room, and the undo
  /// history.
  qsizetype HeldBytes() const { return text_.CapacityBytes() + history_.HeldBytes(); }
  /// Bytes the undo history takes, and the most it may take: the larger of
  /// a floor (64 MiB) and twice the text at two bytes a unit, as the history
  /// holds what it copies. Past it the oldest steps go first, after each
  /// change; so a box of any size keeps at least two removals of all its
  /// text, and a session of short edits keeps millions of them.
  qsizetype HistoryBytes() const { return history_.HeldBytes(); }
  qsizetype HistoryBudgetBytes() const { return std::max(history_floor_bytes_, 4 * text_.size()); }
  static constexpr qsizetype kHistoryFloorBytes = qsizetype{64} << 20;
  /// Another floor, for a test that reaches it with short texts.
  void SetHistoryFloorBytes(qsizetype bytes) { history_floor_bytes_ = bytes; }
  /// Bytes the text's units take at the width they are held at.
  qsizetype TextBytes() const { return text_.UnitBytes(); }

  /// The input method's text at the caret, not yet part of the text.
  const QString& Preedit() const { return preedit_; }
  bool ComposeMode() const { return !preedit_.isEmpty(); }
  /// Whether the input method asked for the caret to be hidden.
  bool HideCursor() const { return hide_cursor_; }

  // ------------------------------------------------------------ editing

  void SetReadOnly(bool read_only) { read_only_ = read_only; }
  /// Replaces the whole text, caret at the end; clears the undo history.
  void SetTextInternal(QStringView text);
  /// The same with a conversion's result, written into the text's own
  /// storage (see LineEdit::setText). Whatever fails leaves the box as it
  /// was: every allocation comes before the text changes.
  void SetTextInternal(hanhex::PreparedConversion& result);
  /// Drops the input method's composition, as setting the text does.
  void CancelPreedit();
  /// Moves the caret to `position` (in the text), extending the selection
  /// from its anchor if `mark`, dropping it otherwise; commits any preedit.
  void MoveCursor(qsizetype position, bool mark = false);
  /// A position past the end is ignored, a negative one means 0.
  void SetCursorPosition(qsizetype position);
  /// Selects from `start` on (back from it for a negative length), caret at
  /// start + length; a start outside the text is ignored with a warning.
  void SetSelection(qsizetype start, qsizetype length);
  void SelectAll();
  void Deselect();
  void Home(bool mark) { MoveCursor(0, mark); }
  void End(bool mark) { MoveCursor(text_.size(), mark); }
  /// Replaces the selection (if any) with `text` at the caret, undoable.
  void Insert(QStringView text);
  void Backspace();
  void Delete();
  /// The selection removed, as the context menu's Delete does.
  void DeleteSelected();
  /// Everything removed, undoably, as clear() does.
  void ClearText();
  void Undo();
  void Redo();
  void Cut();
  void Copy() const { CopyTo(QClipboard::Clipboard); }
  void Paste() { PasteFrom(QClipboard::Clipboard); }
  /// The selection to the clipboard or (every step that selects does it)
  /// to the primary selection, by reference until the text changes.
  void CopyTo(QClipboard::Mode mode) const;
  void PasteFrom(QClipboard::Mode mode);
  /// Selects the word at `position`, trailing spaces left out.
  void SelectWordAt(qsizetype position);
  /// Hands the preedit over to the text, as the input method commits it.
  void CommitPreedit();

  /// Keys as a Qt line edit takes them; the event is accepted if it was
  /// used, ignored if it is left to the window.
  void ProcessKeyEvent(QKeyEvent* event);
  /// Accepts the shortcuts the box takes before the window's.
  void ProcessShortcutOverride(QKeyEvent* event);
  void ProcessInputMethodEvent(QInputMethodEvent* event);

 Q_SIGNALS:
  /// Any change of the text, when its edit is done: `removed` units at
  /// `position` gave way to `added` ones.
  void textChanged(qsizetype position, qsizetype removed, qsizetype added);
  /// A change the user made (not SetTextInternal or ClearText).
  void textEdited(qsizetype position, qsizetype removed, qsizetype added);
  /// Each change of the buffer as it happens, in the middle of an edit, so
  /// that a layout of the text can follow it.
  void unitsReplaced(qsizetype position, qsizetype removed, qsizetype added);
  void cursorPositionChanged(qsizetype old_position, qsizetype new_position);
  void selectionChanged();
  /// The preedit, its formats (starts relative to it) and its caret.
  void preeditChanged(const QString& preedit, const QList<QTextLayout::FormatRange>& formats, int cursor);
  /// What the view shows is out of date.
  void updateNeeded();
  /// The caret, the selection or the text around them moved for the input
  /// method.
  void updateMicroFocus();
  /// The input method's composition is to be dropped (before an undo, a
  /// redo or a removal).
  void resetInputContext();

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
  void CopyUnits(qsizetype position, qsizetype count, char16_t* out) const override;
  void SetCaret(qsizetype cursor, qsizetype selection_start, qsizetype selection_end) override;

  // Text changes that every edit goes through.
  void ApplyInsert(qsizetype position, QStringView units);
  void ApplyRemove(qsizetype position, qsizetype count);
  void NoteChange(qsizetype position, qsizetype removed, qsizetype added);
  void UpdateDirection(qsizetype changed_at);
  // What setting the text does once the text is in place.
  // `old_text` and `new_text` are for assistive tools, made beforehand only
  // while they listen.
  void TextSet(bool same, qsizetype old_size, const QString& old_text, const QString& new_text);

  // The editing steps of a Qt line edit, with its undo records.
  void InternalInsert(QStringView text);
  void InternalDelete(bool was_backspace = false);
  void RemoveSelectedText();
  void InternalDeselect();
  void CursorWordForward(bool mark);
  void CursorWordBackward(bool mark);
  void FinishChange(bool edited = true);
  void EmitCursorPositionChanged();
  void OnSelectionChanged();
  // The primary selection stops reading the text, which is about to change.
  void DetachPrimarySelection();
  // Undo or redo, `available` saying whether there is a step to take.
  void StepHistory(bool available, bool undo);
  bool IsAcceptableInput(const QKeyEvent* event) const;
  // What accessibility events are about: the box, or this without one.
  QObject* AccessibleObject();

  mutable TextBuffer text_;
  // What the box last put in the primary selection, while it still reads
  // the box's text (the clipboard owns it).
  mutable QPointer<SelectedTextData> primary_selection_;
  UndoHistory history_;
  qsizetype history_floor_bytes_ = kHistoryFloorBytes;
  qsizetype cursor_ = 0;
  // Raw ends, as a Qt line edit keeps them: the selection is empty unless
  // end > start.
  qsizetype selection_start_ = 0, selection_end_ = 0;
  // As a Qt line edit's: -1 until the first cursorPositionChanged, which so
  // reports -1 as the old position.
  qsizetype last_cursor_ = -1;
  // A Qt line edit's redo can leave its caret past the end of the text (a
  // step boundary recorded with the caret already past the unit then
  // inserted); ours stands at the end but remembers, because there the
  // next caret move, even onto the end, starts a new undo step.
  bool caret_past_end_ = false;
  bool read_only_ = false;
  bool selection_dirty_ = false;
  Change change_;
  Qt::LayoutDirection direction_ = Qt::LeftToRight;

  QString preedit_;
  int preedit_cursor_ = 0;
  bool hide_cursor_ = false;
};

}  // namespace hanhex::ui
