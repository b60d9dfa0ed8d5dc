// The model of the edit box: the text and its changes, the caret and the
// selection, undo, clipboard and primary selection, keys and input methods.
// What is drawn and where, LineEdit works out from the signals.
#include "line_control.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QTextCharFormat>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <new>

#include "cursor_moves.h"

namespace hanhex::ui {
namespace {

using Kind = UndoHistory::Kind;

// The view borrows the units without copying them, so it must not outlive what `units` points at.
QStringView View(std::u16string_view units) { return QStringView(units.data(), qsizetype(units.size())); }

// The platform follows the X11 keyboard rules: its key bindings have one for
// deleting the whole line (Ctrl+U), which the Windows and Mac ones lack.
bool X11KeyboardScheme() { return !QKeySequence::keyBindings(QKeySequence::DeleteCompleteLine).isEmpty(); }

// More records than any one edit makes: a separator, a selection, a removed
// selection in two runs, an insert, and again for an input method's
// replacement.
constexpr std::size_t kEditRecords = 10;

// Far enough to find the first strong character of any real text; a text
// whose first one lies further in reads left to right.
constexpr qsizetype kDirectionScanUnits = 4096;

// Tells a screen reader of a change where memory allows. The copies its
// events carry are the one part of an edit that may go unsaid: what it
// misses it reads again when it next asks, while an edit stopped halfway
// for them would leave the box holding one text and showing another.
template <class Tell>
void TellScreenReader(Tell&& tell) {
  try {
    tell();
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

LineControl::LineControl(QObject* parent) : QObject(parent) { text_.Assign({}); }

// The primary selection data reads text_ by reference and may stay on the clipboard after this
// object is gone, so it has to take its own copy while text_ still exists.
LineControl::~LineControl() { DetachPrimarySelection(); }

// Accessibility events name the widget when the parent is one, since that is the object an
// assistive tool knows. Otherwise they fall back on the control itself.
QObject* LineControl::AccessibleObject() {
  if (auto* widget = qobject_cast<QWidget*>(parent())) return widget;
  return this;
}

QString LineControl::SelectedText() const {
  return HasSelectedText() ? text_.Mid(selection_start_, selection_end_ - selection_start_) : QString();
}

// ---------------------------------------------------------------- the text changes

void LineControl::NoteChange(qsizetype position, qsizetype removed, qsizetype added) {
  // Goes out for each single change, with text_ already holding the result, so a listener that
  // follows the positions step by step stays in line. The merged change_ below is what
  // FinishChange reports once the whole step is done.
  Q_EMIT unitsReplaced(position, removed, added);
  UpdateDirection(position);
  if (!change_.any) {
    change_ = Change{position, removed, added, true};
    return;
  }
  // Both in the text as it is now, before this change: the span the edit
  // has made so far and the span this change replaces.
  const qsizetype low = std::min(change_.position, position);
  // Example: the edit so far is {position 5, removed 2, added 3}, and now 4 units at 7 give way to
  // 1. Then low is 5 and high is max(8, 11) = 11, a span of 6 units in the text between the two
  // changes.
  const qsizetype high = std::max(change_.position + change_.added, position + removed);
  // The span is converted both ways: taking back the earlier change gives its length in the text
  // before the edit, applying the new one its length now. For the example above, 6 - 3 + 2 = 5
  // removed and 6 - 4 + 1 = 3 added, both at 5.
  change_ = Change{low, high - change_.added + change_.removed - low, high - removed + added - low, true};
}

void LineControl::ApplyInsert(qsizetype position, QStringView units) {
  if (units.isEmpty()) return;
  DetachPrimarySelection();
  text_.Insert(position, units);
  NoteChange(position, 0, units.size());
  // The event's own caret, just past the inserted units, is where the caret
  // lands once the step is done; cursor_ is not moved until then, and a
  // screen reader is told what a Qt line edit tells it.
  if (QAccessible::isActive()) {
    TellScreenReader([&] {
      QAccessibleTextInsertEvent event(AccessibleObject(), int(position), units.toString());
      QAccessible::updateAccessibility(&event);
    });
  }
}

void LineControl::ApplyRemove(qsizetype position, qsizetype count) {
  if (count <= 0) return;
  // What goes, copied while it is there for the screen reader's event; an
  // event without the copy is not sent.
  bool listening = QAccessible::isActive();
  QString removed;
  if (listening) {
    listening = false;
    TellScreenReader([&] {
      removed = text_.Mid(position, count);
      listening = true;
    });
  }
  DetachPrimarySelection();
  text_.Remove(position, count);
  NoteChange(position, count, 0);
  // The caret ends at the start of what went, which the event says by
  // itself; cursor_ still holds where it was (the end of a selection, say).
  if (listening) {
    TellScreenReader([&] {
      QAccessibleTextRemoveEvent event(AccessibleObject(), int(position), removed);
      QAccessible::updateAccessibility(&event);
    });
  }
}

void LineControl::UpdateDirection(qsizetype changed_at) {
  if (changed_at > kDirectionScanUnits) return;
  // On the stack, not a copy on the heap: this runs once the text has
  // changed, where an allocation that failed would leave the box holding
  // one text and telling of another.
  char16_t start[kDirectionScanUnits];
  const qsizetype n = std::min(kDirectionScanUnits, text_.size());
  text_.CopyTo(0, n, start);
  direction_ = QStringView(start, n).isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
}

// Undo and redo run on this object as their EditTarget. These calls change the text without
// recording anything in history_, or a step back would itself become a new step.
void LineControl::InsertUnits(qsizetype position, std::u16string_view units) { ApplyInsert(position, View(units)); }

void LineControl::RemoveUnits(qsizetype position, qsizetype count) { ApplyRemove(position, count); }

void LineControl::CopyUnits(qsizetype position, qsizetype count, char16_t* out) const {
  text_.CopyTo(position, count, out);
}

// A negative `cursor` leaves the caret where it is. One past the end is clamped, and
// caret_past_end_ remembers that it was: with 3 units of text, 4 gives cursor_ 3 and the flag set,
// so that MoveCursor counts even a move to 3 as a move.
void LineControl::SetCaret(qsizetype cursor, qsizetype selection_start, qsizetype selection_end) {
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

void LineControl::InternalDeselect() {
  // Marks the change without signalling it; MoveCursor or FinishChange sends the signal later. The
  // |= keeps a mark set earlier in the same step.
  selection_dirty_ |= selection_end_ > selection_start_;
  selection_start_ = selection_end_ = 0;
}

void LineControl::MoveCursor(qsizetype position, bool mark) {
  CommitPreedit();
  // Moving the caret closes the current undo group, so that what is typed after the move does not
  // undo together with what was typed before it.
  if (position != cursor_ || caret_past_end_) history_.Separate();
  caret_past_end_ = false;
  if (mark) {
    // The anchor is the end of the selection that stays put, the one the caret is not at. With [3,
    // 7) selected and the caret at 7, extending to 1 keeps 3 as the anchor and gives [1, 3).
    // Without a selection the old caret position is the anchor.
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
  // An extending move signals even when the range comes out the same; a plain move does so if a
  // selection change is still waiting to be reported.
  if (mark || selection_dirty_) {
    selection_dirty_ = false;
    OnSelectionChanged();
  }
  EmitCursorPositionChanged();
}

void LineControl::InternalInsert(QStringView text) {
  if (HasSelectedText()) history_.RecordSelection({cursor_, selection_start_, selection_end_});
  if (text.isEmpty()) return;
  caret_past_end_ = false;
  // The room is taken before anything is recorded, so that running out of memory here cannot leave
  // the history with an insertion the text never received.
  text_.Reserve(text_.size() + text.size());
  // The separator a Qt line edit records here already has the caret past
  // the first unit.
  const UndoHistory::Caret now{cursor_ + 1, selection_start_, selection_end_};
  history_.RecordInsert(cursor_, text.size(), now);
  ApplyInsert(cursor_, text);
  cursor_ += text.size();
}

// Removes the one unit to the right of the caret and leaves the caret in place; at the end of the
// text it does nothing. `was_backspace` selects the kind of record, and the caller has already
// moved the caret back. Signals are left to the caller's FinishChange.
void LineControl::InternalDelete(bool was_backspace) {
  if (cursor_ >= text_.size()) return;
  const UndoHistory::Caret now{cursor_, selection_start_, selection_end_};
  if (HasSelectedText()) history_.RecordSelection(now);
  // Recorded before the removal, while the unit can still be read from the text.
  history_.RecordRemoval(was_backspace ? Kind::Remove : Kind::Delete, cursor_, text_.at(cursor_), now);
  ApplyRemove(cursor_, 1);
}

void LineControl::RemoveSelectedText() {
  if (!(selection_start_ < selection_end_ && selection_end_ <= text_.size() && selection_start_ >= 0)) return;
  // Recorded unit by unit from the top down, as a Qt line edit does, so that
  // undo and redo put the caret where it puts it. The copies and the room
  // for the records come first, so that running out of memory records and
  // removes nothing.
  const auto descending = [&](qsizetype from, qsizetype to) {  // text units [to, from], from first
    UndoHistory::Units units(size_t(std::max<qsizetype>(from - to + 1, 0)), u'\0');
    text_.CopyTo(to, qsizetype(units.size()), units.data());
    std::reverse(units.begin(), units.end());
    return units;
  };
  const bool caret_inside = selection_start_ <= cursor_ && cursor_ < selection_end_;
  UndoHistory::Units upper =
      caret_inside ? descending(cursor_, selection_start_) : descending(selection_end_ - 1, selection_start_);
  UndoHistory::Units lower = caret_inside ? descending(selection_end_ - 1, cursor_ + 1) : UndoHistory::Units();
  history_.Reserve(kEditRecords);
  history_.Separate();
  const UndoHistory::Caret now{cursor_, selection_start_, selection_end_};
  history_.RecordSelection(now);
  if (caret_inside) {
    history_.RecordDescendingRemoval(Kind::DeleteSelection, cursor_, std::move(upper), now, 1);
    if (selection_end_ - 1 > cursor_) {
      history_.RecordDescendingRemoval(Kind::DeleteSelection, selection_end_ - 2 - cursor_ + selection_start_,
                                       std::move(lower), now, -1);
    }
  } else {
    history_.RecordDescendingRemoval(Kind::RemoveSelection, selection_end_ - 1, std::move(upper), now, -1);
  }
  ApplyRemove(selection_start_, selection_end_ - selection_start_);
  if (cursor_ > selection_start_) cursor_ -= std::min(cursor_, selection_end_) - selection_start_;
  InternalDeselect();
}

void LineControl::Backspace() {
  history_.Reserve(kEditRecords, 2);
  if (HasSelectedText()) {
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

void LineControl::Delete() {
  if (HasSelectedText()) {
    RemoveSelectedText();
  } else {
    // A whole character: a letter with its combining marks, a pair.
    const qsizetype units = NextCursorPosition(text_, cursor_) - cursor_;
    history_.Reserve(kEditRecords, std::size_t(std::max<qsizetype>(units, 0)));
    for (qsizetype n = units; n > 0; --n) InternalDelete();
  }
  FinishChange();
}

void LineControl::Insert(QStringView text) {
  // What needs memory comes first, the room in the buffer (the undo history
  // copies what is inserted only when it is undone), so that running out of
  // it leaves the text as it was.
  const qsizetype removed = HasSelectedText() ? selection_end_ - selection_start_ : 0;
  text_.Reserve(text_.size() - removed + text.size());
  history_.Reserve(kEditRecords);
  RemoveSelectedText();
  InternalInsert(text);
  FinishChange();
}

// Clears by removing a selection of the whole text, so the step goes into the undo history, while
// setting a new text empties that history. It sends textChanged but not textEdited.
void LineControl::ClearText() {
  selection_start_ = 0;
  selection_end_ = text_.size();
  RemoveSelectedText();
  history_.Separate();
  FinishChange(false);
}

void LineControl::SetTextInternal(QStringView text) {
  const bool same = text_.Equals(text);
  const qsizetype old_size = text_.size();
  const bool listening = QAccessible::isActive() && !same;
  const QString old_text = listening ? text_.ToString() : QString();
  const QString new_text = listening ? text.toString() : QString();
  if (!same) {
    DetachPrimarySelection();
    text_.Assign(text);
  }
  TextSet(same, old_size, old_text, new_text);
}

void LineControl::SetTextInternal(hanhex::PreparedConversion& result) {
  // Everything that needs memory comes first, the text for assistive tools
  // too: past it the result is in the box, the screen told and the signals
  // sent, whatever runs short.
  const qsizetype old_size = text_.size();
  const bool listening = QAccessible::isActive();
  const QString old_text = listening ? text_.ToString() : QString();
  QString new_text = listening ? QString(qsizetype(result.Length()), Qt::Uninitialized) : QString();
  TextBuffer::Replacement replacement = text_.Replace(result);
  const bool changed = replacement.FindChange(result);
  if (changed) {
    replacement.Complete(result);
    // What reads the old text lets go of it before its storage is used
    // again.
    DetachPrimarySelection();
    replacement.Commit(result);
    if (listening) text_.CopyTo(0, text_.size(), reinterpret_cast<char16_t*>(new_text.data()));
  }
  TextSet(!changed, old_size, old_text, new_text);
}

void LineControl::TextSet(bool same, qsizetype old_size, const QString& old_text, const QString& new_text) {
  InternalDeselect();
  history_.Clear();
  cursor_ = text_.size();
  caret_past_end_ = false;
  if (!same) {
    NoteChange(0, old_size, text_.size());
    if (QAccessible::isActive()) {
      TellScreenReader([&] {
        if (old_text.isEmpty()) {
          QAccessibleTextInsertEvent event(AccessibleObject(), 0, new_text);
          event.setCursorPosition(int(cursor_));
          QAccessible::updateAccessibility(&event);
        } else if (new_text.isEmpty()) {
          QAccessibleTextRemoveEvent event(AccessibleObject(), 0, old_text);
          event.setCursorPosition(int(cursor_));
          QAccessible::updateAccessibility(&event);
        } else {
          QAccessibleTextUpdateEvent event(AccessibleObject(), 0, old_text, new_text);
          event.setCursorPosition(int(cursor_));
          QAccessible::updateAccessibility(&event);
        }
      });
    }
  }
  FinishChange(false);
}

void LineControl::CancelPreedit() {
  if (ComposeMode()) QGuiApplication::inputMethod()->reset();
}

void LineControl::SelectWordAt(qsizetype position) {
  // The search back starts one unit further on, so that a position at the start of a word finds
  // that word. In "ab cd", position 3 searches back from 4 and finds 3; from 3 itself it would
  // cross the space and find 0.
  qsizetype next = position + 1;
  if (next > text_.size()) --next;
  const qsizetype start = PreviousCursorPosition(text_, next, QTextLayout::SkipWords);
  MoveCursor(start, false);
  // A word move also crosses the white space after the word, which the loop below gives back. In
  // "ab cd" a double click on "ab" gets 3 here and ends at 2.
  qsizetype end = NextCursorPosition(text_, start, QTextLayout::SkipWords);
  while (end > position && QChar(text_.at(end - 1)).isSpace()) --end;
  MoveCursor(end, true);
}

void LineControl::CursorWordForward(bool mark) {
  MoveCursor(NextCursorPosition(text_, cursor_, QTextLayout::SkipWords), mark);
}

void LineControl::CursorWordBackward(bool mark) {
  MoveCursor(PreviousCursorPosition(text_, cursor_, QTextLayout::SkipWords), mark);
}

void LineControl::CommitPreedit() {
  if (!ComposeMode()) return;
  // The commit normally comes back as an input method event, which ProcessInputMethodEvent turns
  // into text. If composing still goes on afterwards, the preedit is dropped below without
  // entering the text.
  QGuiApplication::inputMethod()->commit();
  if (!ComposeMode()) return;
  preedit_cursor_ = 0;
  preedit_.clear();
  Q_EMIT preeditChanged(preedit_, {}, 0);
  Q_EMIT updateNeeded();
}

void LineControl::FinishChange(bool edited) {
  history_.Trim(HistoryBudgetBytes());
  if (change_.any) {
    const Change c = change_;
    change_ = Change{};
    Q_EMIT updateNeeded();
    Q_EMIT updateMicroFocus();
    if (edited) Q_EMIT textEdited(c.position, c.removed, c.added);
    Q_EMIT textChanged(c.position, c.removed, c.added);
  }
  if (selection_dirty_) {
    selection_dirty_ = false;
    OnSelectionChanged();
  }
  if (cursor_ == last_cursor_) Q_EMIT updateMicroFocus();
  EmitCursorPositionChanged();
}

void LineControl::EmitCursorPositionChanged() {
  if (cursor_ == last_cursor_) return;
  const qsizetype old = last_cursor_;
  last_cursor_ = cursor_;
  Q_EMIT updateNeeded();
  Q_EMIT updateMicroFocus();
  Q_EMIT cursorPositionChanged(old, cursor_);
  if (QAccessible::isActive() && !HasSelectedText()) {
    TellScreenReader([&] {
      QAccessibleTextCursorEvent event(AccessibleObject(), int(cursor_));
      QAccessible::updateAccessibility(&event);
    });
  }
}

// The view shows or hides the caret for the new selection, repaints and
// tells the input method before the event goes out, as a Qt line edit does.
void LineControl::OnSelectionChanged() {
  Q_EMIT selectionChanged();
  if (QAccessible::isActive()) {
    TellScreenReader([&] {
      QAccessibleTextSelectionEvent event(AccessibleObject(), int(SelectionStart()), int(SelectionEnd()));
      event.setCursorPosition(int(cursor_));
      QAccessible::updateAccessibility(&event);
    });
  }
}

void LineControl::CopyTo(QClipboard::Mode mode) const {
  if (!HasSelectedText()) return;
  if (mode == QClipboard::Selection) {
    // Every step that selects fills the primary selection: it gets the
    // selected text by reference, and a copy only once the text changes.
    // Ours until the clipboard takes it: following it can fail for memory.
    auto data = std::make_unique<SelectedTextData>(text_, selection_start_, selection_end_);
    primary_selection_ = data.get();
    QGuiApplication::clipboard()->setMimeData(data.release(), mode);
    return;
  }
  QGuiApplication::clipboard()->setText(SelectedText(), mode);
}

void LineControl::DetachPrimarySelection() {
  if (primary_selection_.isNull()) return;
  // The data stays on the clipboard with its own copy. Forgetting it afterwards means that later
  // changes to the text cost no further copy.
  primary_selection_->Detach();
  primary_selection_.clear();
}

void LineControl::PasteFrom(QClipboard::Mode mode) {
  const QString clip = QGuiApplication::clipboard()->text(mode);
  // An empty clipboard still replaces a selection, which then simply goes; with neither there is
  // nothing to do and no undo group is closed.
  if (!clip.isEmpty() || HasSelectedText()) {
    history_.Separate();  // a paste undoes on its own
    Insert(clip);
    history_.Separate();
  }
}

void LineControl::DeleteSelected() {
  if (!HasSelectedText()) return;
  Q_EMIT resetInputContext();
  RemoveSelectedText();
  history_.Separate();
  FinishChange();
}

void LineControl::SetCursorPosition(qsizetype position) {
  // A position past the end is ignored, while a negative one goes to the start.
  if (position <= text_.size()) MoveCursor(std::max<qsizetype>(0, position));
}

// The sign of `length` decides which end the caret takes: start 5 with length -3 selects [2, 5)
// with the caret at 2, and start 2 with length 3 selects the same units with the caret at 5. The
// far end is clamped to the text.
void LineControl::SetSelection(qsizetype start, qsizetype length) {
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
    // Nothing was selected before or is now, so just the caret is reported and selectionChanged is
    // not sent.
    cursor_ = start;
    EmitCursorPositionChanged();
    return;
  }
  OnSelectionChanged();
  EmitCursorPositionChanged();
}

void LineControl::SelectAll() {
  // Putting the caret at 0 with no selection makes 0 the anchor for MoveCursor, whatever was
  // selected before. The selection then covers the whole text with the caret at its end.
  selection_start_ = selection_end_ = cursor_ = 0;
  caret_past_end_ = false;
  MoveCursor(text_.size(), true);
}

void LineControl::Deselect() {
  InternalDeselect();
  FinishChange();
}

void LineControl::Undo() { StepHistory(IsUndoAvailable(), true); }

void LineControl::Redo() { StepHistory(IsRedoAvailable(), false); }

void LineControl::StepHistory(bool available, bool undo) {
  Q_EMIT resetInputContext();
  if (available) {
    // Room first for what the step puts back: a step half taken would
    // leave a text that no step of the history leads to.
    text_.Reserve(text_.size() + (undo ? history_.UndoInsertsUnits() : history_.RedoInsertsUnits()));
    InternalDeselect();
    if (undo)
      history_.Undo(*this);
    else
      history_.Redo(*this);
    EmitCursorPositionChanged();
  }
  FinishChange();
}

void LineControl::Cut() {
  if (HasSelectedText()) {
    Copy();
    Delete();
  }
}

// ---------------------------------------------------------------- keys

void LineControl::ProcessShortcutOverride(QKeyEvent* event) {
  // Accepting the override makes Qt deliver the keys to the box as a key press instead of
  // triggering a window shortcut bound to them. This group moves, selects or copies, so a
  // read-only box claims it too.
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
    // A read-only box has no use for the editing keys and leaves them to the window's shortcuts.
    if (!read_only_) event->accept();
  } else if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::ShiftModifier ||
             event->modifiers() == Qt::KeypadModifier) {
    // Qt's key codes below Key_Escape stand for characters, so this claims plain typing.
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

bool LineControl::IsAcceptableInput(const QKeyEvent* event) const {
  const QString text = event->text();
  if (text.isEmpty()) return false;
  const QChar c = text.at(0);
  // Joiners and direction marks, which some keyboards type with Ctrl+Shift.
  if (c.category() == QChar::Other_Format) return true;
  // Exactly Ctrl or Ctrl+Shift means a command, not typing. Other combinations such as Ctrl+Alt go
  // on to the tests below, since some keyboard layouts type characters with them.
  if (event->modifiers() == Qt::ControlModifier || event->modifiers() == (Qt::ShiftModifier | Qt::ControlModifier))
    return false;
  if (c.isPrint()) return true;
  // isPrint refuses private use characters and surrogates, so both get a test of their own; a high
  // surrogate passes if its low half follows it.
  if (c.category() == QChar::Other_PrivateUse) return true;
  if (c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate()) return true;
  return false;
}

void LineControl::ProcessKeyEvent(QKeyEvent* event) {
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
    if (!read_only_) Undo();
  } else if (event->matches(QKeySequence::Redo)) {
    if (!read_only_) Redo();
  } else if (event->matches(QKeySequence::SelectAll)) {
    SelectAll();
  } else if (event->matches(QKeySequence::Copy)) {
    Copy();
  } else if (event->matches(QKeySequence::Paste)) {
    if (!read_only_) {
      QClipboard::Mode mode = QClipboard::Clipboard;
      if (X11KeyboardScheme() && event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier) &&
          event->key() == Qt::Key_Insert)
        mode = QClipboard::Selection;
      PasteFrom(mode);
    }
  } else if (event->matches(QKeySequence::Cut)) {
    if (!read_only_ && HasSelectedText()) {
      Copy();
      Delete();
    }
  } else if (event->matches(QKeySequence::DeleteEndOfLine)) {
    if (!read_only_) {
      SetSelection(cursor_, text_.size());
      Copy();
      Delete();
    }
  } else if (event->matches(QKeySequence::MoveToStartOfLine) || event->matches(QKeySequence::MoveToStartOfBlock)) {
    Home(false);
  } else if (event->matches(QKeySequence::MoveToEndOfLine) || event->matches(QKeySequence::MoveToEndOfBlock)) {
    End(false);
  } else if (event->matches(QKeySequence::SelectStartOfLine) || event->matches(QKeySequence::SelectStartOfBlock)) {
    Home(true);
  } else if (event->matches(QKeySequence::SelectEndOfLine) || event->matches(QKeySequence::SelectEndOfBlock)) {
    End(true);
  } else if (event->matches(QKeySequence::MoveToNextChar)) {
    // The X11 rule: Right on a selection drops it at its end.
    if (HasSelectedText() && X11KeyboardScheme())
      MoveCursor(SelectionEnd(), false);
    else
      step(false, ltr ? 1 : -1);
  } else if (event->matches(QKeySequence::SelectNextChar)) {
    step(true, ltr ? 1 : -1);
  } else if (event->matches(QKeySequence::MoveToPreviousChar)) {
    if (HasSelectedText() && X11KeyboardScheme())
      MoveCursor(SelectionStart(), false);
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
      if (HasSelectedText()) Delete();
    }
  } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
    if (!read_only_) {
      CursorWordBackward(true);
      if (HasSelectedText()) Delete();
    }
  } else if (event->matches(QKeySequence::DeleteCompleteLine)) {
    if (!read_only_) {
      SetSelection(0, text_.size());
      Copy();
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
    // After the key has done its work: where there is no memory for it the
    // primary selection keeps what it had, rather than an error box say the
    // key failed when its edit stands.
    if (QGuiApplication::clipboard()->supportsSelection()) {
      try {
        CopyTo(QClipboard::Selection);
      } catch (const std::bad_alloc&) {
      }
    }
    event->accept();
  }
}

// ---------------------------------------------------------------- input methods

void LineControl::ProcessInputMethodEvent(QInputMethodEvent* event) {
  const QString& commit = event->commitString();
  const bool getting_input = !commit.isEmpty() || event->preeditString() != preedit_ || event->replacementLength() > 0;
  bool cursor_changed = false, selection_change = false;
  caret_past_end_ = false;  // a Qt line edit bounds its caret here
  if (getting_input) {
    text_.Reserve(text_.size() + commit.size());
    history_.Reserve(kEditRecords);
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
  Q_EMIT preeditChanged(preedit_, formats, preedit_cursor_);
  Q_EMIT updateNeeded();
  if (cursor_changed)
    EmitCursorPositionChanged();
  else if (preedit_cursor_ != old_preedit_cursor)
    Q_EMIT updateMicroFocus();
  if (getting_input) FinishChange();
  if (selection_change) OnSelectionChanged();
}

}  // namespace hanhex::ui
