#pragma once

#include <QtGlobal>
#include <string>
#include <string_view>
#include <vector>

#include "huge_pages.h"

namespace hanhex::ui {

/// What an edit box is told to do when an edit is undone or redone.
/// Positions in code units.
class EditTarget {
 public:
  virtual void InsertUnits(qsizetype position, std::u16string_view units) = 0;
  virtual void RemoveUnits(qsizetype position, qsizetype count) = 0;
  /// The `count` units from `position` on, into `out`.
  virtual void CopyUnits(qsizetype position, qsizetype count, char16_t* out) const = 0;
  /// Caret (-1: where it is) and raw selection ends; the selection is empty
  /// unless end > start.
  virtual void SetCaret(qsizetype cursor, qsizetype selection_start, qsizetype selection_end) = 0;

 protected:
  ~EditTarget() = default;
};

/// The undo history of an edit box, grouped the way a Qt line edit groups
/// it: typing, Backspace and Delete each undo as one step until something of
/// another kind or a caret move comes between, and a replaced selection
/// undoes with what replaced it.
///
/// A step is kept as runs of units, not one record per unit. What was typed
/// or pasted is in the text until it is undone, so it is copied out only
/// then: a paste of 64 MiB costs no copy for its undo, and its undo one.
class UndoHistory {
 public:
  // The order matters: the grouping rules compare kinds by it.
  enum class Kind { Separator, Insert, Remove, Delete, RemoveSelection, DeleteSelection, SetSelection };

  /// Units kept for undoing: a paste or a removed selection of a book is
  /// one such copy, made and let go of in huge pages.
  using Units = std::basic_string<char16_t, std::char_traits<char16_t>, HugePageAllocator<char16_t>>;

  /// Caret and selection of the box at the time of a record.
  struct Caret {
    qsizetype cursor = 0, selection_start = 0, selection_end = 0;
  };

  /// `count` units typed or pasted at `position`, one after the other,
  /// which the target holds there until the step is undone.
  void RecordInsert(qsizetype position, qsizetype count, Caret now);
  /// One unit removed at `position`: Remove (Backspace), Delete, or, with
  /// the selection-removal kinds, part of a removed selection.
  /// `selection_end` is what a redo leaves as selection end.
  void RecordRemoval(Kind kind, qsizetype position, char16_t unit, Caret now, qsizetype selection_end = -1);
  /// Units removed one at a time at descending positions from `first_position`
  /// down: `units` in the order removed.
  void RecordDescendingRemoval(Kind kind, qsizetype first_position, std::u16string_view units, Caret now,
                               qsizetype selection_end = -1);
  /// The same with the units already copied.
  void RecordDescendingRemoval(Kind kind, qsizetype first_position, Units&& units, Caret now,
                               qsizetype selection_end = -1);
  /// The selection as it was before an edit replaced or removed it.
  void RecordSelection(Caret selection);

  /// Room for `records` more records and for `units` more units in the
  /// Backspace or Delete run an edit could extend, so that recording them asks for no
  /// memory: an edit has it before its text changes, and cannot be left
  /// half recorded.
  void Reserve(std::size_t records, std::size_t units = 0);
  /// Units the next undo or redo puts back into the text, which the box
  /// makes room for before it starts one.
  qsizetype UndoInsertsUnits() const;
  qsizetype RedoInsertsUnits() const;

  /// The next record starts a new step.
  void Separate() { separate_ = true; }
  void Clear();

  bool CanUndo() const { return undo_state_ > 0; }
  bool CanRedo() const { return undo_state_ < runs_.size(); }
  /// Undoes a step. Where there is no room to copy out the units the step
  /// inserted, nothing is undone and std::bad_alloc is thrown.
  void Undo(EditTarget& target);
  void Redo(EditTarget& target);

  /// Units held for undoing and redoing, for the memory budget.
  qsizetype HeldUnits() const { return held_units_; }
  /// What the history takes in memory: the units it holds and its records.
  qsizetype HeldBytes() const { return 2 * held_units_ + qsizetype(runs_.size() * sizeof(Run)); }
  /// Drops the oldest steps, as few as bring HeldBytes() within
  /// `budget_bytes`, and then, where what can be redone still does not fit,
  /// the steps a redo would reach last. The step an undo would undo now and
  /// the one a redo would redo always stay, so the last edit can always be
  /// undone.
  void Trim(qsizetype budget_bytes);

 private:
  struct Run {
    Kind kind;
    qsizetype first_position;  // of the first unit recorded
    int step;                  // position change from one unit to the next: +1, 0, -1
    // In the order recorded; for an Insert, only while it is undone.
    Units units;
    qsizetype count;  // units recorded
    qsizetype selection_start, selection_end;
    qsizetype cursor;  // Separator and SetSelection only
    qsizetype LastPosition() const { return first_position + step * (count - 1); }
  };

  static qsizetype RunBytes(const Run& run);
  // Where the step that ends at `state` (runs applied) starts: an undo
  // from there goes back to it.
  std::size_t StepStart(std::size_t state) const;
  // Drops what could be redone and puts the separator down if one is due.
  void Prepare(Caret now);
  void Push(Run run);
  // The run `units` could extend: the last one, if of `kind` and contiguous.
  Run* Extendable(Kind kind, qsizetype position, qsizetype selection_end);

  std::vector<Run> runs_;
  size_t undo_state_ = 0;  // runs applied
  bool separate_ = false;
  qsizetype held_units_ = 0;
};

}  // namespace hanhex::ui
