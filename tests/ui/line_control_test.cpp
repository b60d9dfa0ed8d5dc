// The edit box's control with no widget at all: keys, commands, undo and
// input-method events against the text, caret and selection they must
// leave, and the signals that report them with positions and counts.
#include <line_control.h>

#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTest>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using hanhex::ui::LineControl;

namespace {

using Edit = std::function<void(LineControl&)>;

// A key press as the box gets it; `text` is what it types, if anything.
Edit Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = QString()) {
  // The lambda keeps copies of its captures, because the Edit runs after Key has returned and its
  // arguments are gone.
  return [=](LineControl& control) {
    // The event is built at each run and handed straight to the control, so no event loop or focus
    // is involved and no key release follows.
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    control.ProcessKeyEvent(&event);
  };
}

// Typing `text`, a character a key press.
Edit Type(const QString& text) {
  // The key code is Key_A for whatever is typed and only the event's text varies. With no modifier
  // set it cannot be taken for Ctrl+A.
  return [=](LineControl& control) {
    for (qsizetype i = 0; i < text.size(); ++i) {
      // A surrogate pair goes in as one key press of two units; a high surrogate that ends the
      // text goes alone.
      const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
      Key(Qt::Key_A, Qt::NoModifier, text.mid(i, n))(control);
      // Together with the loop's own step this moves on by n. For "a" and an emoji, three units,
      // the presses start at 0 and 1, and i then becomes 3 and ends the loop.
      i += n - 1;
    }
  };
}

// A command of the control with no arguments (Undo, Copy, ...).
template <class Command>
Edit Call(Command command) {
  // Takes a pointer to a member function and calls it on whichever control the case runs on;
  // anything the command returns is dropped.
  return [=](LineControl& control) { (control.*command)(); };
}

// A negative length selects back from start: Select(3, -2) covers units 1 to 3, the same stretch
// as Select(1, 2).
Edit Select(qsizetype start, qsizetype length) {
  return [=](LineControl& control) { control.SetSelection(start, length); };
}

// One row of the table: a starting text, the edits made in order, and the state expected after the
// last of them. The rows fill the fields by position, so a new field in the middle would shift the
// values in them.
struct Case {
  const char* name;
  QString initial;  // set as setText sets it: caret at the end, no history
  std::vector<Edit> edits;
  QString text;
  // Counted in UTF-16 units, so the caret after "a" and an emoji is at 3, not 2.
  qsizetype cursor;
  // The end is exclusive: 1 and 3 on "abc" mean "bc". Both stay -1 when nothing is selected, so
  // rows without a selection leave them out.
  qsizetype selection_start = -1, selection_end = -1;
};

// The table is built on the first call and kept for the life of the process, so the reference
// stays valid. The edits in it must hold no references to locals; undo and redo are copied in.
const std::vector<Case>& Cases() {
  const auto undo = Call(&LineControl::Undo);
  const auto redo = Call(&LineControl::Redo);
  static const std::vector<Case> cases = {
      {"typing goes in at the caret",
       QStringLiteral("ab"),
       {Key(Qt::Key_Left), Type(QStringLiteral("xy"))},
       QStringLiteral("axyb"),
       3},
      {"Shift+Left selects back from the caret",
       QStringLiteral("abc"),
       {Key(Qt::Key_Left, Qt::ShiftModifier), Key(Qt::Key_Left, Qt::ShiftModifier)},
       QStringLiteral("abc"),
       1,
       1,
       3},
      {"Shift+Home selects to the start",
       QStringLiteral("abc"),
       {Key(Qt::Key_Left), Key(Qt::Key_Home, Qt::ShiftModifier)},
       QStringLiteral("abc"),
       0,
       0,
       2},
      {"Ctrl+Left goes to the start of the word",
       QStringLiteral("abc def"),
       {Key(Qt::Key_Left, Qt::ControlModifier)},
       QStringLiteral("abc def"),
       4},
      {"Right steps over a surrogate pair whole",
       QStringLiteral("a\U0001F600b"),
       {Key(Qt::Key_Home), Key(Qt::Key_Right), Key(Qt::Key_Right)},
       QStringLiteral("a\U0001F600b"),
       3},
      {"typing replaces the selection",
       QStringLiteral("abcd"),
       {Select(1, 2), Type(QStringLiteral("x"))},
       QStringLiteral("axd"),
       2},
      {"a selection made backwards is replaced the same",
       QStringLiteral("abcd"),
       {Select(3, -2), Type(QStringLiteral("x"))},
       QStringLiteral("axd"),
       2},
      {"Backspace takes a surrogate pair whole",
       QStringLiteral("a\U0001F600"),
       {Key(Qt::Key_Backspace)},
       QStringLiteral("a"),
       1},
      {"Delete takes a letter with its combining mark",
       QStringLiteral("e\u0301x"),
       {Key(Qt::Key_Home), Key(Qt::Key_Delete)},
       QStringLiteral("x"),
       0},
      {"Backspace at the start and Delete at the end do nothing",
       QStringLiteral("ab"),
       {Key(Qt::Key_Delete), Key(Qt::Key_Home), Key(Qt::Key_Backspace)},
       QStringLiteral("ab"),
       0},
      {"Select All then Backspace empties the text",
       QStringLiteral("abc"),
       {Key(Qt::Key_A, Qt::ControlModifier), Key(Qt::Key_Backspace)},
       QString(),
       0},
      {"the word at a position, its trailing space left out",
       QStringLiteral("abc def ghi"),
       {[](LineControl& c) { c.SelectWordAt(5); }},
       QStringLiteral("abc def ghi"),
       7,
       4,
       7},
      {"Ctrl+Z undoes typing as one step",
       QStringLiteral("ab"),
       {Type(QStringLiteral("cde")), Key(Qt::Key_Z, Qt::ControlModifier)},
       QStringLiteral("ab"),
       2},
      {"a caret move splits the typing into two steps",
       QString(),
       {Type(QStringLiteral("ab")), Key(Qt::Key_Left), Type(QStringLiteral("x")), undo},
       QStringLiteral("ab"),
       1},
      {"the second undo takes the first run",
       QString(),
       {Type(QStringLiteral("ab")), Key(Qt::Key_Left), Type(QStringLiteral("x")), undo, undo},
       QString(),
       0},
      {"undo of a typed replacement gives the selection back",
       QStringLiteral("abcd"),
       {Select(1, 2), Type(QStringLiteral("x")), undo},
       QStringLiteral("abcd"),
       3,
       1,
       3},
      {"undo of Backspaces gives the caret back after them",
       QStringLiteral("abcd"),
       {Key(Qt::Key_Backspace), Key(Qt::Key_Backspace), undo},
       QStringLiteral("abcd"),
       4},
      {"redo puts the step back", QString(), {Type(QStringLiteral("abc")), undo, redo}, QStringLiteral("abc"), 3},
      {"an edit after an undo leaves nothing to redo",
       QString(),
       {Type(QStringLiteral("abc")), undo, Type(QStringLiteral("x")), redo},
       QStringLiteral("x"),
       1},
      {"the text as set cannot be undone", QStringLiteral("abc"), {undo}, QStringLiteral("abc"), 3},
      {"a paste is a step of its own",
       QStringLiteral("ab"),
       {Call(&LineControl::SelectAll), Call(&LineControl::Copy), Key(Qt::Key_End), Call(&LineControl::Paste),
        Type(QStringLiteral("c")), undo},
       QStringLiteral("abab"),
       4},
      {"cut takes the selection to the clipboard, paste puts it back",
       QStringLiteral("abcd"),
       {Select(0, 2), Call(&LineControl::Cut), Key(Qt::Key_End), Call(&LineControl::Paste)},
       QStringLiteral("cdab"),
       4},
      {"a read-only text takes no typing, Backspace or Delete, but moves",
       QStringLiteral("abc"),
       {[](LineControl& c) { c.SetReadOnly(true); }, Type(QStringLiteral("x")), Key(Qt::Key_Backspace),
        Key(Qt::Key_Left), Key(Qt::Key_Delete)},
       QStringLiteral("abc"),
       2},
      {"a selection past the end is cut to it", QStringLiteral("abc"), {Select(1, 10)}, QStringLiteral("abc"), 3, 1, 3},
  };
  return cases;
}

// What a signal carried, each time it came.
template <class... Args>
struct Recorder {
  // The connected lambda writes through this, so a recorder must stay where it was built, neither
  // copied nor moved, for as long as the control may emit.
  template <class Signal>
  Recorder(LineControl* control, Signal signal) {
    // Each argument becomes a qsizetype, so an emission is a plain list of numbers that can be
    // compared with a Change.
    QObject::connect(control, signal, control, [this](Args... args) { calls.push_back({qsizetype(args)...}); });
  }
  // Empties the record as it returns it, so the next check sees only what was emitted since this
  // one.
  std::vector<std::vector<qsizetype>> TakeAll() { return std::exchange(calls, {}); }
  std::vector<std::vector<qsizetype>> calls;
};
using Change = std::vector<qsizetype>;  // position, removed, added
using Changes = std::vector<Change>;

// One event from an input method: preedit, commit string, and the caret
// in the preedit.
void SendInputMethod(LineControl& control, const QString& preedit, const QString& commit = QString()) {
  QList<QInputMethodEvent::Attribute> attributes;
  // Puts the preedit's caret after its last unit, at 5 for "zhong"; the length of 1 makes that
  // caret visible.
  attributes.append(QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, int(preedit.size()), 1));
  QInputMethodEvent event(preedit, attributes);
  // No replacement range is given, so the commit string goes in at the caret and removes nothing
  // around it.
  if (!commit.isEmpty()) event.setCommitString(commit);
  control.ProcessInputMethodEvent(&event);
}

class LineControlTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Plays each row on a control of its own, so no text, selection or undo history carries over.
  // The clipboard is shared by the whole process, which is why the rows that paste copy or cut
  // first.
  void editsLeaveTheTextCaretAndSelectionTheyShould() {
    for (const Case& c : Cases()) {
      LineControl control;
      control.SetTextInternal(c.initial);
      for (const Edit& edit : c.edits) edit(control);
      // Built before the checks, since the first one to fail leaves the function and its message
      // must already name the row and the state found. Rows after a failed one are not run.
      const QString where = QStringLiteral("%1: \"%2\" caret %3 selection %4..%5")
                                .arg(QLatin1String(c.name), control.TextView().toString())
                                .arg(control.Cursor())
                                .arg(control.SelectionStart())
                                .arg(control.SelectionEnd());
      // A named variable keeps the bytes alive while the checks below use the pointer to them.
      const QByteArray message = where.toUtf8();
      QVERIFY2(control.TextView() == c.text, message.constData());
      QVERIFY2(control.Cursor() == c.cursor, message.constData());
      QVERIFY2(control.SelectionStart() == c.selection_start, message.constData());
      QVERIFY2(control.SelectionEnd() == c.selection_end, message.constData());
      // The expected selected text is derived from the offsets: 4 and 7 on "abc def ghi" give
      // three units from 4, "def". This checks that SelectedText agrees with SelectionStart and
      // SelectionEnd.
      const QString selected =
          c.selection_start < 0 ? QString() : c.text.mid(c.selection_start, c.selection_end - c.selection_start);
      QVERIFY2(control.SelectedText() == selected, message.constData());
    }
  }

  // Every change reported as where it was and how many units went and came,
  // once per edit however many buffer changes it took; an edit the user
  // made also as edited, setting the text not.
  void changesAreReportedWithPositionAndCounts() {
    LineControl control;
    Recorder<qsizetype, qsizetype, qsizetype> changed(&control, &LineControl::textChanged);
    Recorder<qsizetype, qsizetype, qsizetype> edited(&control, &LineControl::textEdited);
    Recorder<qsizetype, qsizetype, qsizetype> replaced(&control, &LineControl::unitsReplaced);
    Recorder<qsizetype, qsizetype> moved(&control, &LineControl::cursorPositionChanged);
    int selection_changes = 0;
    connect(&control, &LineControl::selectionChanged, this, [&] { ++selection_changes; });

    control.SetTextInternal(u"abcdef");
    QCOMPARE(changed.TakeAll(), (Changes{{0, 0, 6}}));
    QCOMPARE(edited.TakeAll(), Changes{});
    // A new control's first move starts from -1, as a Qt line edit's does.
    QCOMPARE(moved.TakeAll(), (Changes{{-1, 6}}));
    replaced.TakeAll();

    control.SetSelection(1, 3);
    QCOMPARE(selection_changes, 1);
    QCOMPARE(moved.TakeAll(), (Changes{{6, 4}}));
    control.Insert(u"XY");
    // The selection went, then the typed units came: two changes of the
    // buffer, one edit of three units for two.
    QCOMPARE(replaced.TakeAll(), (Changes{{1, 3, 0}, {1, 0, 2}}));
    QCOMPARE(changed.TakeAll(), (Changes{{1, 3, 2}}));
    QCOMPARE(edited.TakeAll(), (Changes{{1, 3, 2}}));
    QCOMPARE(selection_changes, 2);
    QCOMPARE(moved.TakeAll(), (Changes{{4, 3}}));

    control.Undo();
    QCOMPARE(control.TextView(), QStringView(u"abcdef"));
    QCOMPARE(changed.TakeAll(), (Changes{{1, 2, 3}}));
    QCOMPARE(edited.TakeAll(), (Changes{{1, 2, 3}}));

    // A step that changes nothing reports no change.
    control.SetCursorPosition(0);
    Key(Qt::Key_Backspace)(control);
    control.Deselect();
    QCOMPARE(changed.TakeAll(), Changes{});

    control.ClearText();
    QCOMPARE(changed.TakeAll(), (Changes{{0, 6, 0}}));
    QCOMPARE(edited.TakeAll(), Changes{});

    // A letter and its mark go a unit at a time, one change of two units.
    control.SetTextInternal(u"e\u0301x");
    control.SetCursorPosition(0);
    changed.TakeAll();
    replaced.TakeAll();
    Key(Qt::Key_Delete)(control);
    QCOMPARE(replaced.TakeAll(), (Changes{{0, 1, 0}, {0, 1, 0}}));
    QCOMPARE(changed.TakeAll(), (Changes{{0, 2, 0}}));
  }

  void refusesASelectionFromOutsideTheText() {
    LineControl control;
    control.SetTextInternal(u"abc");
    control.SetCursorPosition(2);
    // One start on each side of the valid range: on "abc" the caret can stand at 0 to 3, so 4 is
    // the first position too far.
    for (const qsizetype start : {qsizetype{-1}, qsizetype{4}}) {
      // Must come before the call it covers, once for each expected warning. The test fails if the
      // warning does not come, so this checks the message too.
      QTest::ignoreMessage(QtWarningMsg, "LineEdit::setSelection: Invalid start position");
      control.SetSelection(start, 1);
      // A refused call leaves both caret and selection as they were, with no clamping, whereas a
      // valid start with too great a length is cut to the text's end.
      QCOMPARE(control.Cursor(), qsizetype{2});
      QVERIFY(!control.HasSelectedText());
    }
  }

  // A preedit is shown, not part of the text, until its commit; a move
  // commits it.
  void inputMethodPreeditAndCommit() {
    LineControl control;
    control.SetTextInternal(u"ab");
    std::vector<QString> preedits;
    connect(&control, &LineControl::preeditChanged, this,
            [&](const QString& preedit, const QList<QTextLayout::FormatRange>&, int) { preedits.push_back(preedit); });
    Recorder<qsizetype, qsizetype, qsizetype> changed(&control, &LineControl::textChanged);

    SendInputMethod(control, QStringLiteral("zhong"));
    QCOMPARE(control.TextView(), QStringView(u"ab"));
    QCOMPARE(control.Preedit(), QStringLiteral("zhong"));
    QVERIFY(control.ComposeMode());
    QCOMPARE(preedits, std::vector<QString>{QStringLiteral("zhong")});
    // Composing emits no textChanged, so a listener does not see the unfinished input as an edit.
    QCOMPARE(changed.TakeAll(), Changes{});

    SendInputMethod(control, QString(), QStringLiteral("中"));
    QCOMPARE(control.TextView(), QStringView(u"ab中"));
    QCOMPARE(control.Cursor(), qsizetype{3});
    QVERIFY(!control.ComposeMode());
    // Only the commit counts as a change: one unit in at 2, none removed, however long the preedit
    // was.
    QCOMPARE(changed.TakeAll(), (Changes{{2, 0, 1}}));

    SendInputMethod(control, QStringLiteral("wen"));
    // Forgets the reports made so far, so that what is left below comes from the caret move alone.
    preedits.clear();
    control.MoveCursor(0);
    QVERIFY(!control.ComposeMode());
    // The move ends the composition and reports it once, with an empty preedit.
    QCOMPARE(preedits, std::vector<QString>{QString()});
    // None of "wen" has entered the text after the move.
    QCOMPARE(control.TextView(), QStringView(u"ab中"));
    QCOMPARE(control.Cursor(), qsizetype{0});
  }

  // The direction follows the text's first strong character, and the keys
  // move logically: Right goes back in a right-to-left text.
  void directionFollowsTheText() {
    LineControl control;
    control.SetTextInternal(u"\u05D0\u05D1\u05D2");
    QCOMPARE(control.TextDirection(), Qt::RightToLeft);
    // The caret starts at 3, the end of the three Hebrew letters, so one step back in logical
    // order leaves it at 2.
    Key(Qt::Key_Right)(control);
    QCOMPARE(control.Cursor(), qsizetype{2});
    control.SetTextInternal(u"abc");
    QCOMPARE(control.TextDirection(), Qt::LeftToRight);
    // The caret is at the end after the text is set, so it must go to 0 before Right has somewhere
    // to move.
    Key(Qt::Key_Home)(control);
    Key(Qt::Key_Right)(control);
    QCOMPARE(control.Cursor(), qsizetype{1});
  }
};

}  // namespace

// Supplies a main that creates the application object before the tests run; the clipboard used by
// the cut, copy and paste rows depends on it.
QTEST_MAIN(LineControlTest)
#include "line_control_test.moc"
