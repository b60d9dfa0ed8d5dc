#include "undo_history.h"

#include <algorithm>
#include <new>

namespace hanhex::ui {
namespace {

using Kind = UndoHistory::Kind;

// Between a step undone and the one before it.
bool UndoStopsBetween(Kind undone, Kind before) {
  // Compares by enum order: Insert before RemoveSelection does not stop, so typing over a
  // selection undoes with the removal. A selection kind runs on into an earlier Insert, Remove or
  // Delete unless a Separator lies between.
  return before != undone && before < Kind::RemoveSelection &&
         (undone < Kind::RemoveSelection || before == Kind::Separator);
}

// Between a step redone and the one after it.
bool RedoStopsBetween(Kind redone, Kind after) {
  // A Separator after the run does not stop the redo: it is taken with the step it closes, and the
  // stop comes after it.
  return after != redone && redone < Kind::RemoveSelection && after != Kind::Separator &&
         (after < Kind::RemoveSelection || redone == Kind::Separator);
}

}  // namespace

void UndoHistory::Reserve(std::size_t records, std::size_t units) {
  // Grown by half at least, or an edit a record past the room would copy
  // the whole history each time.
  if (runs_.capacity() < runs_.size() + records)
    runs_.reserve(std::max(runs_.size() + records, runs_.capacity() * 3 / 2));
  // The run a Backspace or a Delete extends is the last one it keeps
  // (redoable ones go), and only one of unit by unit removals: a removed
  // selection is never extended, and a copy of one for nothing could be a
  // book's.
  if (units == 0 || undo_state_ == 0) return;
  Run& last = runs_[undo_state_ - 1];
  if (last.kind != Kind::Remove && last.kind != Kind::Delete) return;
  if (last.units.capacity() < last.units.size() + units) last.units.reserve(last.units.size() + units);
}

qsizetype UndoHistory::UndoInsertsUnits() const {
  qsizetype units = 0;
  for (std::size_t k = StepStart(undo_state_); k < undo_state_; ++k) {
    if (runs_[k].kind >= Kind::Remove && runs_[k].kind <= Kind::DeleteSelection) units += runs_[k].count;
  }
  return units;
}

qsizetype UndoHistory::RedoInsertsUnits() const {
  qsizetype units = 0;
  for (std::size_t k = undo_state_; k < runs_.size();) {
    const Kind kind = runs_[k].kind;
    if (kind == Kind::Insert) units += runs_[k].count;
    if (++k < runs_.size() && RedoStopsBetween(kind, runs_[k].kind)) break;
  }
  return units;
}

void UndoHistory::Clear() {
  runs_.clear();
  undo_state_ = 0;
  separate_ = false;
  held_units_ = 0;
}

std::size_t UndoHistory::StepStart(std::size_t state) const {
  while (state > 0) {
    const Run& run = runs_[--state];
    if (run.kind == Kind::Separator) continue;
    if (state > 0 && UndoStopsBetween(run.kind, runs_[state - 1].kind)) break;
  }
  return state;
}

qsizetype UndoHistory::RunBytes(const Run& run) { return 2 * qsizetype(run.units.size()) + qsizetype(sizeof(Run)); }

void UndoHistory::Trim(qsizetype budget_bytes) {
  if (HeldBytes() <= budget_bytes) return;
  // The steps before the one an undo would undo now, oldest first: a step
  // starts at each run an undo stops at. Cut at the first step start that
  // leaves enough out, or at the last step if none does.
  const std::size_t last = StepStart(undo_state_);
  std::size_t cut = 0;
  qsizetype held = HeldBytes(), dropped_bytes = 0, bytes_before = 0;
  for (std::size_t i = 1; i <= last; ++i) {
    bytes_before += RunBytes(runs_[i - 1]);
    const bool step_starts =
        i == last || (runs_[i].kind != Kind::Separator && UndoStopsBetween(runs_[i].kind, runs_[i - 1].kind));
    if (!step_starts) continue;
    cut = i;
    dropped_bytes = bytes_before;
    if (held - dropped_bytes <= budget_bytes) break;
  }
  for (std::size_t i = 0; i < cut; ++i) held_units_ -= qsizetype(runs_[i].units.size());
  runs_.erase(runs_.begin(), runs_.begin() + std::ptrdiff_t(cut));
  undo_state_ -= cut;
  held -= dropped_bytes;
  if (held <= budget_bytes || undo_state_ == runs_.size()) return;
  // Still too much after a run of undos, each of which holds what it took
  // out for its redo: the steps a redo would reach last go, the next one
  // stays. The steps end where a redo stops.
  qsizetype kept = held;
  for (std::size_t k = undo_state_; k < runs_.size(); ++k) kept -= RunBytes(runs_[k]);
  std::size_t end = runs_.size(), k = undo_state_;
  for (bool first = true; k < runs_.size(); first = false) {
    qsizetype step_bytes = 0;
    while (k < runs_.size()) {
      step_bytes += RunBytes(runs_[k]);
      const Kind kind = runs_[k++].kind;
      if (k < runs_.size() && RedoStopsBetween(kind, runs_[k].kind)) break;
    }
    if (!first && kept + step_bytes > budget_bytes) break;
    kept += step_bytes;
    end = k;
  }
  while (runs_.size() > end) {
    held_units_ -= qsizetype(runs_.back().units.size());
    runs_.pop_back();
  }
}

void UndoHistory::Prepare(Caret now) {
  // Once this loop ends the last run is the last applied one, which the read of back() below and
  // Extendable rely on.
  while (runs_.size() > undo_state_) {
    held_units_ -= qsizetype(runs_.back().units.size());
    runs_.pop_back();
  }
  if (separate_ && undo_state_ > 0 && runs_.back().kind != Kind::Separator) {
    runs_.push_back(Run{Kind::Separator, now.cursor, 0, {}, 0, now.selection_start, now.selection_end, now.cursor});
  }
  separate_ = false;
}

void UndoHistory::Push(Run run) {
  held_units_ += qsizetype(run.units.size());
  runs_.push_back(std::move(run));
  undo_state_ = runs_.size();
}

UndoHistory::Run* UndoHistory::Extendable(Kind kind, qsizetype position, qsizetype selection_end) {
  if (runs_.empty()) return nullptr;
  Run& last = runs_.back();
  if (last.kind != kind || last.count == 0 || last.selection_end != selection_end) return nullptr;
  const qsizetype count = last.count;
  // The second unit fixes the direction of the run: an Insert must go on one further, a removal
  // may stay in place (0) or move back (-1).
  if (count == 1) {
    const qsizetype step = position - last.first_position;
    const bool fits = kind == Kind::Insert ? step == 1 : (step == 0 || step == -1);
    if (!fits) return nullptr;
    last.step = int(step);
    return &last;
  }
  // With the step known, one position fits: a removal begun at 9 with step -1 and two units goes
  // on only at 7.
  return position == last.first_position + last.step * count ? &last : nullptr;
}

void UndoHistory::RecordInsert(qsizetype position, qsizetype count, Caret now) {
  // Returns before Prepare, so an empty insert leaves what could be redone.
  if (count <= 0) return;
  Prepare(now);
  if (Run* run = Extendable(Kind::Insert, position, -1)) {
    run->count += count;
    return;
  }
  // A single unit's step is decided by the next one.
  const int step = count > 1 ? 1 : 0;
  Push(Run{Kind::Insert, position, step, {}, count, -1, -1, 0});
}

void UndoHistory::RecordRemoval(Kind kind, qsizetype position, char16_t unit, Caret now, qsizetype selection_end) {
  Prepare(now);
  if (Run* run = Extendable(kind, position, selection_end)) {
    // The unit goes in first: if that throws, count and held_units_ still agree with the units
    // stored.
    run->units.push_back(unit);
    ++run->count;
    ++held_units_;
    return;
  }
  Push(Run{kind, position, 0, Units(1, unit), 1, -1, selection_end, 0});
}

void UndoHistory::RecordDescendingRemoval(Kind kind, qsizetype first_position, std::u16string_view units, Caret now,
                                          qsizetype selection_end) {
  // The copy is made before the history is touched, so a failed allocation leaves it as it was.
  RecordDescendingRemoval(kind, first_position, Units(units), now, selection_end);
}

void UndoHistory::RecordDescendingRemoval(Kind kind, qsizetype first_position, Units&& units, Caret now,
                                          qsizetype selection_end) {
  if (units.empty()) return;
  Prepare(now);
  if (units.size() == 1) {
    RecordRemoval(kind, first_position, units.front(), now, selection_end);
    return;
  }
  // Read before the move below, which leaves `units` without a size to rely on.
  const auto count = qsizetype(units.size());
  Push(Run{kind, first_position, -1, std::move(units), count, -1, selection_end, 0});
}

void UndoHistory::RecordSelection(Caret selection) {
  Prepare(selection);
  Push(Run{Kind::SetSelection,
           selection.cursor,
           0,
           {},
           0,
           selection.selection_start,
           selection.selection_end,
           selection.cursor});
}

void UndoHistory::Undo(EditTarget& target) {
  if (!CanUndo()) return;
  // The runs of the step, from `step_start` on; room first for the units of
  // each insert among them, which the target holds until then: without it
  // nothing is undone.
  const std::size_t step_start = StepStart(undo_state_);
  try {
    for (std::size_t k = step_start; k < undo_state_; ++k) {
      if (runs_[k].kind == Kind::Insert) runs_[k].units.resize(std::size_t(runs_[k].count));
    }
  } catch (const std::bad_alloc&) {
    for (std::size_t k = step_start; k < undo_state_; ++k) {
      if (runs_[k].kind == Kind::Insert) runs_[k].units = Units();
    }
    throw;
  }
  qsizetype cursor = 0, selection_start = 0, selection_end = 0;
  bool caret_set = false;
  while (undo_state_ > step_start) {
    Run& run = runs_[--undo_state_];
    const qsizetype count = run.count;
    switch (run.kind) {
      case Kind::Separator:
        continue;
      case Kind::SetSelection:
        selection_start = run.selection_start;
        selection_end = run.selection_end;
        cursor = run.cursor;
        break;
      case Kind::Insert:
        target.CopyUnits(run.first_position, count, run.units.data());
        held_units_ += count;
        target.RemoveUnits(run.first_position, count);
        cursor = run.first_position;
        break;
      default: {  // a removal: put the units back in text order
        qsizetype lowest = run.first_position;
        if (run.step < 0) {
          lowest = run.LastPosition();
          // Turned round in place rather than copied, which could fail with
          // part of the step undone; turned back for the redo after.
          struct InOrder {
            Units& units;
            explicit InOrder(Units& u) : units(u) { std::reverse(units.begin(), units.end()); }
            ~InOrder() { std::reverse(units.begin(), units.end()); }
          } in_order(run.units);
          target.InsertUnits(lowest, run.units);
        } else {
          target.InsertUnits(lowest, run.units);
        }
        const bool caret_after = run.kind == Kind::Remove || run.kind == Kind::RemoveSelection;
        cursor = run.first_position + (caret_after ? 1 : 0);
        break;
      }
    }
    caret_set = true;
  }
  target.SetCaret(caret_set ? cursor : -1, selection_start, selection_end);
}

void UndoHistory::Redo(EditTarget& target) {
  if (!CanRedo()) return;
  qsizetype cursor = 0, selection_start = 0, selection_end = 0;
  while (undo_state_ < runs_.size()) {
    Run& run = runs_[undo_state_++];
    const qsizetype count = run.count;
    switch (run.kind) {
      case Kind::Separator:
      case Kind::SetSelection:
        selection_start = run.selection_start;
        selection_end = run.selection_end;
        cursor = run.cursor;
        break;
      case Kind::Insert:
        target.InsertUnits(run.first_position, run.units);
        // Back in the target, which holds them again.
        held_units_ -= count;
        run.units = Units();
        cursor = run.first_position + count;
        break;
      default:
        // The lower end of the run in either direction: first position 2, step -1 and two units
        // give 1. The units stay in the run, and in held_units_, for the next undo.
        target.RemoveUnits(std::min(run.first_position, run.LastPosition()), count);
        selection_start = run.selection_start;
        selection_end = run.selection_end;
        cursor = run.LastPosition();
        break;
    }
    // Checked after the run is applied, so a redo that can run applies at least one.
    if (undo_state_ < runs_.size() && RedoStopsBetween(run.kind, runs_[undo_state_].kind)) break;
  }
  target.SetCaret(cursor, selection_start, selection_end);
}

}  // namespace hanhex::ui
