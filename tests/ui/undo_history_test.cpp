// The undo history on its own, over a plain string: which records undo as
// one step and which stop it (a move, a paste, a change between typing,
// Backspace and Delete), that a redo walks the same steps back, and what
// the history holds in memory.
#include <undo_history.h>

#include <QTest>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using hanhex::ui::EditTarget;
using hanhex::ui::UndoHistory;
using Kind = UndoHistory::Kind;

namespace {

// A text with a caret that edits itself and records each edit as the edit
// box records it, so that undo and redo have something to act on.
class Editor final : public EditTarget {
 public:
  void InsertUnits(qsizetype position, std::u16string_view units) override { text.insert(size_t(position), units); }
  void RemoveUnits(qsizetype position, qsizetype count) override { text.erase(size_t(position), size_t(count)); }
  void CopyUnits(qsizetype position, qsizetype count, char16_t* out) const override {
    text.copy(out, size_t(count), size_t(position));
  }
  void SetCaret(qsizetype new_cursor, qsizetype selection_start, qsizetype selection_end) override {
    // A Qt line edit's redo may leave its caret one past the end; the box
    // stands it at the end.
    if (new_cursor >= 0) cursor = std::min(new_cursor, qsizetype(text.size()));
    selection = selection_end > selection_start
                    ? std::u16string(text, size_t(selection_start), size_t(selection_end - selection_start))
                    : std::u16string();
  }

  // Typing, a unit a keystroke; the caret in the record is already past the
  // first unit, as the box records it.
  void Type(std::u16string_view units) {
    for (const char16_t unit : units) {
      history.RecordInsert(cursor, 1, {cursor + 1, 0, 0});
      text.insert(size_t(cursor), 1, unit);
      ++cursor;
    }
  }
  void Backspace() {
    --cursor;
    history.RecordRemoval(Kind::Remove, cursor, text[size_t(cursor)], {cursor, 0, 0});
    text.erase(size_t(cursor), 1);
  }
  void Delete() {
    history.RecordRemoval(Kind::Delete, cursor, text[size_t(cursor)], {cursor, 0, 0});
    text.erase(size_t(cursor), 1);
  }
  // A caret move: the box starts a new step whenever the caret goes
  // somewhere else.
  void MoveTo(qsizetype position) {
    if (position != cursor) history.Separate();
    cursor = position;
  }
  void Paste(std::u16string_view units) {
    history.Separate();
    history.RecordInsert(cursor, qsizetype(units.size()), {cursor + 1, 0, 0});
    text.insert(size_t(cursor), units);
    cursor += qsizetype(units.size());
    history.Separate();
  }
  // Typing over [start, end) selected with the caret at its end: the
  // selection, its removal from the top down, then the typed units.
  void TypeOverSelection(qsizetype start, qsizetype end, std::u16string_view units) {
    history.Separate();
    const UndoHistory::Caret now{end, start, end};
    history.RecordSelection(now);
    std::u16string descending(text.rbegin() + qsizetype(text.size()) - end,
                              text.rbegin() + qsizetype(text.size()) - start);
    history.RecordDescendingRemoval(Kind::RemoveSelection, end - 1, descending, now);
    text.erase(size_t(start), size_t(end - start));
    cursor = start;
    Type(units);
  }

  std::u16string text;
  qsizetype cursor = 0;
  std::u16string selection;
  UndoHistory history;
};

struct Step {
  std::u16string text;
  qsizetype cursor;
  std::u16string selection = {};
};

struct Case {
  const char* name;
  std::function<void(Editor&)> edits;
  // The text, caret and selection after each undo, until none is left.
  std::vector<Step> undone;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"typing continues one run", [](Editor& e) { e.Type(u"abc"); }, {{u"", 0}}},
      {"a move breaks the run",
       [](Editor& e) {
         e.Type(u"ab");
         e.MoveTo(1);
         e.Type(u"x");
       },
       {{u"ab", 1}, {u"", 0}}},
      {"a move back to where the caret is breaks nothing",
       [](Editor& e) {
         e.Type(u"ab");
         e.MoveTo(2);
         e.Type(u"c");
       },
       {{u"", 0}}},
      {"a paste undoes on its own, between typing",
       [](Editor& e) {
         e.Type(u"ab");
         e.Paste(u"XYZ");
         e.Type(u"c");
       },
       {{u"abXYZ", 5}, {u"ab", 2}, {u"", 0}}},
      {"Backspace after typing is a step of its own",
       [](Editor& e) {
         e.Type(u"abcd");
         e.Backspace();
         e.Backspace();
       },
       {{u"abcd", 4}, {u"", 0}}},
      {"a change of direction, Backspace then Delete, breaks the run",
       [](Editor& e) {
         e.Type(u"abcd");
         e.MoveTo(2);
         e.Backspace();
         e.Delete();
       },
       {{u"acd", 1}, {u"abcd", 2}, {u"", 0}}},
      {"Delete after Delete continues the run",
       [](Editor& e) {
         e.Type(u"abcd");
         e.MoveTo(0);
         e.Delete();
         e.Delete();
       },
       {{u"abcd", 0}, {u"", 0}}},
      {"typing over a selection undoes with the selection back",
       [](Editor& e) {
         e.Type(u"abcd");
         e.TypeOverSelection(1, 3, u"xy");
       },
       {{u"abcd", 3, u"bc"}, {u"", 0}}},
  };
  return cases;
}

std::string Show(const std::u16string& units) {
  return QString::fromUtf16(units.data(), qsizetype(units.size())).toStdString();
}

class UndoHistoryTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Each undo against the text, caret and selection it must leave; then
  // the redos back, each to the text the matching undo started from.
  void undoAndRedoStopWhereTheRulesSay() {
    for (const Case& c : Cases()) {
      Editor e;
      c.edits(e);
      const std::u16string edited = e.text;
      const qsizetype edited_cursor = e.cursor;
      std::vector<std::u16string> before_each_undo;
      for (const Step& expected : c.undone) {
        QVERIFY2(e.history.CanUndo(), c.name);
        before_each_undo.push_back(e.text);
        e.history.Undo(e);
        const std::string where = std::string(c.name) + ": after undo " + std::to_string(before_each_undo.size()) +
                                  ", \"" + Show(e.text) + "\" caret " + std::to_string(e.cursor);
        QVERIFY2(e.text == expected.text, where.c_str());
        QVERIFY2(e.cursor == expected.cursor, where.c_str());
        QVERIFY2(e.selection == expected.selection, where.c_str());
      }
      QVERIFY2(!e.history.CanUndo(), c.name);
      for (auto it = before_each_undo.rbegin(); it != before_each_undo.rend(); ++it) {
        QVERIFY2(e.history.CanRedo(), c.name);
        e.history.Redo(e);
        const std::string where = std::string(c.name) + ": redo gave \"" + Show(e.text) + "\"";
        QVERIFY2(e.text == *it, where.c_str());
      }
      QVERIFY2(!e.history.CanRedo(), c.name);
      QVERIFY2(e.text == edited && e.cursor == edited_cursor, c.name);
    }
  }

  // What was typed or pasted stays in the text and is held only once undone,
  // as one copy whatever its length, until it is redone; what was removed
  // is held at once; an edit after an undo drops what could have been
  // redone.
  void holdsTheUnitsOfWhatCanBeUndoneOrRedone() {
    Editor e;
    const std::u16string pasted(100'000, u'x');
    e.Paste(pasted);
    e.Type(u"ab");
    QCOMPARE(e.history.HeldUnits(), qsizetype{0});
    e.history.Undo(e);
    QCOMPARE(e.text, pasted);
    QCOMPARE(e.history.HeldUnits(), qsizetype{2});
    e.history.Undo(e);
    QCOMPARE(e.text, std::u16string());
    QCOMPARE(e.history.HeldUnits(), qsizetype(pasted.size()) + 2);
    e.history.Redo(e);
    QCOMPARE(e.text, pasted);
    QCOMPARE(e.history.HeldUnits(), qsizetype{2});
    QVERIFY(e.history.CanRedo());
    e.Type(u"c");
    QVERIFY(!e.history.CanRedo());
    QCOMPARE(e.history.HeldUnits(), qsizetype{0});
    e.Backspace();
    e.Backspace();
    QCOMPARE(e.history.HeldUnits(), qsizetype{2});
    e.history.Undo(e);
    QCOMPARE(e.text, pasted + u"c");
    e.history.Clear();
    QVERIFY(!e.history.CanUndo());
    QCOMPARE(e.history.HeldUnits(), qsizetype{0});
  }

  // With nothing to undo or redo, the target is not touched.
  void undoAndRedoOnAnEmptyHistoryDoNothing() {
    Editor e;
    e.text = u"abc";
    e.cursor = 2;
    e.history.Undo(e);
    e.history.Redo(e);
    QCOMPARE(e.text, std::u16string(u"abc"));
    QCOMPARE(e.cursor, qsizetype{2});
  }
};

}  // namespace

QTEST_APPLESS_MAIN(UndoHistoryTest)
#include "undo_history_test.moc"
