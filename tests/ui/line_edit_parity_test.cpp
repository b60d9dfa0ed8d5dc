// Our edit box against Qt's QLineEdit: the same seeded random sequences of
// key presses, clicks, drags, input-method events and calls go to both, and
// after every step text, caret, selection, undo and redo, the clipboard (and
// the primary selection, under X11) and the caret's place on screen must
// agree. It runs on the offscreen platform and under X11 (Xvfb), whose
// keyboard rules differ.
//
// Where ours differs on purpose, the sequences keep out of the way:
// - QLineEdit stops at 32767 units; the texts here are far shorter, but for
//   those longer than a chunk of our storage, for which QLineEdit is given
//   a larger limit.
// - Ours moves by words at most 4096 units at a time; the words here are
//   far shorter.
// - After some redos QLineEdit is left with a selection that starts before
//   the text (a removed one-unit selection whose caret was at its start),
//   or with the caret past the end of the text (a redo that ends on a step
//   boundary recorded after typing); ours has no selection then, and its
//   caret at the end. The test mends QLineEdit's state likewise and goes
//   on.
// - Ours lays out a stretch around the view, so its caret may stand a pixel
//   off QLineEdit's.
#include <application.h>
#include <line_edit.h>

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTest>
#include <QTextCharFormat>
#include <algorithm>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

using hanhex::ui::LineEdit;

namespace {

// Texts a box is given: Chinese, hex digits, right-to-left runs, surrogate
// pairs, combining marks, control characters, spaces and punctuation.
const QStringList& Pieces(const QString& kind) {
  static const QHash<QString, QStringList> pieces{
      {QStringLiteral("chinese"),
       {QStringLiteral("中文"), QStringLiteral("转换"), QStringLiteral("你好，世界。"), QStringLiteral("汉字"),
        QStringLiteral(" "), QStringLiteral("的")}},
      {QStringLiteral("hex"),
       {QStringLiteral("4E2D"), QStringLiteral("6587"), QStringLiteral("0041"), QStringLiteral("D83DDE00"),
        QStringLiteral(" "), QStringLiteral("ff")}},
      {QStringLiteral("mixed"),
       {QStringLiteral("中文"), QStringLiteral("4E2D6587"), QStringLiteral("abc def"), QStringLiteral(", "),
        QStringLiteral("x.y"), QStringLiteral("😀")}},
      {QStringLiteral("right-to-left"),
       {QStringLiteral("שלום"), QStringLiteral(" עולם"), QStringLiteral("مرحبا"), QStringLiteral("abc"),
        QStringLiteral(" 12 "), QStringLiteral("中")}},
      {QStringLiteral("surrogate pairs"),
       {QStringLiteral("😀"), QStringLiteral("𠀀𠀁"), QStringLiteral("a😀b"), QStringLiteral("中"), QStringLiteral(" "),
        QStringLiteral("👍🏽")}},
      {QStringLiteral("combining marks"),
       {QStringLiteral("e\u0301"), QStringLiteral("a\u0308\u0304"), QStringLiteral("n\u0303o"),
        QStringLiteral("中\u0301"), QStringLiteral(" "), QStringLiteral("x")}},
      {QStringLiteral("control characters"),
       {QStringLiteral("a\tb"), QStringLiteral("\n"), QStringLiteral("line\r\n"), QStringLiteral("\u0001\u001F"),
        QStringLiteral("中文"), QStringLiteral(" 4E2D ")}},
      // Units a box holds at one byte (notation, ASCII, up to U+00FF) and
      // units that make it two (from U+0100 on), so that the box's storage
      // goes from one width to the other and back.
      {QStringLiteral("widths"),
       {QStringLiteral("4E2D6587"), QStringLiteral("0041 "), QStringLiteral("\u00FF\u00E9"), QStringLiteral("abc"),
        QStringLiteral("中文"), QStringLiteral("😀"), QStringLiteral("\u0100"), QStringLiteral("汉字")}},
      // The same with notation longer than a chunk of the storage, so that
      // a text holds chunks of both widths at once; in words, as ours moves
      // by words at most 4096 units at a time.
      {QStringLiteral("widths, longer than a chunk"),
       {QStringLiteral("4E2D6587 ").repeated(7400), QStringLiteral("6587"), QStringLiteral("\u00FF"),
        QStringLiteral(" "), QStringLiteral("中"), QStringLiteral("😀"), QStringLiteral("\u0100")}},
  };
  return *pieces.constFind(kind);
}

struct KeyStroke {
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
  const char* name;
};

// Every standard key sequence a line edit handles on this platform, and
// some that it leaves alone.
const KeyStroke kKeys[] = {
    {Qt::Key_Left, Qt::NoModifier, "Left"},
    {Qt::Key_Right, Qt::NoModifier, "Right"},
    {Qt::Key_Left, Qt::ShiftModifier, "Shift+Left"},
    {Qt::Key_Right, Qt::ShiftModifier, "Shift+Right"},
    {Qt::Key_Left, Qt::ControlModifier, "Ctrl+Left"},
    {Qt::Key_Right, Qt::ControlModifier, "Ctrl+Right"},
    {Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier, "Ctrl+Shift+Left"},
    {Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier, "Ctrl+Shift+Right"},
    {Qt::Key_Home, Qt::NoModifier, "Home"},
    {Qt::Key_End, Qt::NoModifier, "End"},
    {Qt::Key_Home, Qt::ShiftModifier, "Shift+Home"},
    {Qt::Key_End, Qt::ShiftModifier, "Shift+End"},
    {Qt::Key_Home, Qt::ControlModifier, "Ctrl+Home"},
    {Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier, "Ctrl+Shift+End"},
    {Qt::Key_Up, Qt::NoModifier, "Up"},
    {Qt::Key_Down, Qt::ShiftModifier, "Shift+Down"},
    {Qt::Key_Backspace, Qt::NoModifier, "Backspace"},
    {Qt::Key_Delete, Qt::NoModifier, "Delete"},
    {Qt::Key_Backspace, Qt::ControlModifier, "Ctrl+Backspace"},
    {Qt::Key_Delete, Qt::ControlModifier, "Ctrl+Delete"},
    {Qt::Key_A, Qt::ControlModifier, "Ctrl+A"},
    {Qt::Key_Z, Qt::ControlModifier, "Ctrl+Z"},
    {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, "Ctrl+Shift+Z"},
    {Qt::Key_Y, Qt::ControlModifier, "Ctrl+Y"},
    {Qt::Key_X, Qt::ControlModifier, "Ctrl+X"},
    {Qt::Key_C, Qt::ControlModifier, "Ctrl+C"},
    {Qt::Key_V, Qt::ControlModifier, "Ctrl+V"},
    {Qt::Key_Insert, Qt::ShiftModifier, "Shift+Insert"},
    {Qt::Key_Insert, Qt::ControlModifier, "Ctrl+Insert"},
    {Qt::Key_Delete, Qt::ShiftModifier, "Shift+Delete"},
    {Qt::Key_K, Qt::ControlModifier, "Ctrl+K"},
    {Qt::Key_U, Qt::ControlModifier, "Ctrl+U"},
    {Qt::Key_Return, Qt::NoModifier, "Return"},
    {Qt::Key_Enter, Qt::KeypadModifier, "Enter"},
    {Qt::Key_Escape, Qt::NoModifier, "Escape"},
};

// The two boxes, each alone in a window of the result box's size.
struct Pair {
  Pair() {
    for (QWidget* window : {&our_window, &their_window}) window->resize(600, 40);
    ours = new LineEdit(&our_window);
    // With its defaults: selected text is not dragged out.
    theirs = new QLineEdit(&their_window);
    for (QWidget* box : {static_cast<QWidget*>(ours), static_cast<QWidget*>(theirs)}) box->setGeometry(10, 10, 537, 21);
    our_window.show();
    their_window.show();
    // Exposed, so that both paint, and scroll as they paint.
    exposed = QTest::qWaitForWindowExposed(&our_window) && QTest::qWaitForWindowExposed(&their_window);
    // Neither window active: no focus changes come between the boxes.
    QApplication::setActiveWindow(&elsewhere);
    elsewhere.show();
  }
  QWidget our_window, their_window, elsewhere;
  bool exposed = false;
  LineEdit* ours;
  QLineEdit* theirs;
};

// The text as a message shows it: control characters, surrogates and marks
// as escapes, and the middle of a long text left out.
QString Describe(const QString& text) {
  if (text.size() > 160)
    return QStringLiteral("%1...(%2 units)...%3")
        .arg(Describe(text.left(60)))
        .arg(text.size())
        .arg(Describe(text.right(60)));
  QString out;
  for (const QChar c : text) {
    if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() < 0xA0) || c.isSurrogate() || c.isMark())
      out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    else
      out += c;
  }
  return out;
}

// What is compared after a step.
struct State {
  QString text;
  int cursor;
  bool has_selection;
  int selection_start;
  int selection_length;
  QString selected;
  bool undo, redo;

  bool operator==(const State&) const = default;
  QString ToString() const {
    return QStringLiteral("text \"%1\" caret %2 selection %3 from %4 length %8 \"%5\" undo %6 redo %7")
        .arg(Describe(text))
        .arg(cursor)
        .arg(has_selection)
        .arg(selection_start)
        .arg(Describe(selected))
        .arg(undo)
        .arg(redo)
        .arg(selection_length);
  }
};

State Of(const LineEdit* box) {
  return {box->text(),
          int(box->cursorPosition()),
          box->hasSelectedText(),
          int(box->selectionStart()),
          int(box->selectionLength()),
          box->selectedText(),
          box->isUndoAvailable(),
          box->isRedoAvailable()};
}

// QLineEdit's state, with two of its slips undone (see the top of the file):
// a selection that starts before the text is dropped, and a caret past the
// end goes to the end, in both boxes alike.
State Normalised(QLineEdit* theirs, LineEdit* ours, bool after_redo);

State Of(const QLineEdit* box) {
  return {box->text(),
          box->cursorPosition(),
          box->hasSelectedText(),
          box->selectionStart(),
          box->selectionLength(),
          box->selectedText(),
          box->isUndoAvailable(),
          box->isRedoAvailable()};
}

State Normalised(QLineEdit* theirs, LineEdit* ours, bool after_redo) {
  // On an empty text that selection is not shown, but it is there, and the
  // next character typed makes it real: after a redo, drop any.
  if ((theirs->hasSelectedText() && theirs->selectionStart() < 0) || (after_redo && !theirs->hasSelectedText()))
    theirs->deselect();
  if (theirs->cursorPosition() > theirs->text().size()) {
    theirs->end(false);
    ours->end(false);
  }
  return Of(theirs);
}

// Caret and length once the selection is gone, as an input method's event
// takes it away before it replaces anything.
std::pair<int, int> AfterSelectionRemoved(int cursor, int length, int selection_start, int selection_length) {
  if (selection_start < 0 || selection_length <= 0) return {cursor, length};
  if (cursor > selection_start) cursor -= std::min(cursor, selection_start + selection_length) - selection_start;
  return {cursor, length - selection_length};
}

// One step of a sequence, done to either box; it reads only the random
// choices made for the step, so both boxes get the same.
struct Step {
  QString name;
  std::function<void(LineEdit*)> ours;
  std::function<void(QLineEdit*)> theirs;
  // A step of the mouse alone, which must leave the text as it was.
  bool mouse_only = false;
};

// Text dropped on the box at `at` from outside it, as a drag from another
// program delivers it: entering, moving over the box, dropping.
void Drop(QWidget* box, QPoint at, const QString& text) {
  QMimeData data;
  data.setText(text);
  const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
  QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(box, &enter);
  QDragMoveEvent move(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(box, &move);
  QDropEvent drop(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(box, &drop);
}

// Types `text` a character at a time, as a keyboard sends them.
void Type(QWidget* box, const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    QTest::sendKeyEvent(QTest::Click, box, Qt::Key_A, text.mid(i, n), Qt::NoModifier);
    if (qEnvironmentVariableIsSet("HANHEX_PARITY_TRACE")) {
      auto* q = qobject_cast<QLineEdit*>(box);
      if (q) qInfo("   typed: %s sel %d,%d", qPrintable(q->text()), q->selectionStart(), int(q->selectedText().size()));
    }
    i += n - 1;
  }
}

bool AllBelowU0100(QStringView text) {
  return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x100; });
}

// Which widths our box held its text at, step after step.
struct WidthsSeen {
  bool one_byte = false;        // a text all at one byte a unit
  bool then_two = false;        // after that, some of it at two
  bool then_one_again = false;  // after that, all at one byte again
  bool both_at_once = false;    // chunks of either width in one text

  void Saw(qsizetype length, qsizetype bytes) {
    if (length == 0) return;
    const bool narrow = bytes == length;
    one_byte = one_byte || narrow;
    then_two = then_two || (one_byte && !narrow);
    then_one_again = then_one_again || (then_two && narrow);
    both_at_once = both_at_once || (bytes > length && bytes < 2 * length);
  }
};

class Sequence {
 public:
  Sequence(quint32 seed, const QString& kind)
      : random_(seed),
        pieces_(Pieces(kind)),
        widths_(kind.startsWith(QLatin1String("widths"))),
        long_(kind.contains(QLatin1String("longer"))) {}

  QString Text(int max_pieces) {
    QString text;
    for (int n = Bounded(max_pieces + 1); n > 0; --n) text += pieces_[Bounded(int(pieces_.size()))];
    return text;
  }
  int Bounded(int n) { return n <= 0 ? 0 : int(random_.bounded(quint32(n))); }

  // A step chosen at random for boxes that now hold `length` units.
  Step Next(Pair& pair) {
    const int length = int(pair.theirs->text().size());
    if (widths_ && Bounded(5) == 0) return Width(pair);
    const int what = Bounded(100);
    if (what < 30) {
      const KeyStroke key = kKeys[Bounded(int(std::size(kKeys)))];
      return {QString::fromLatin1(key.name), [key](LineEdit* b) { QTest::keyClick(b, key.key, key.modifiers); },
              [key](QLineEdit* b) { QTest::keyClick(b, key.key, key.modifiers); }};
    }
    if (what < 45) {
      // Typing: a character at a time, as a keyboard sends them.
      const QString text = Text(1).left(3);
      const auto type = [text](QWidget* b) { Type(b, text); };
      return {QStringLiteral("type \"%1\"").arg(Describe(text)), type, type};
    }
    // QLineEdit finds a point's caret position by laying out the whole
    // text, which takes long at the length of a chunk.
    if (what < 62) return long_ ? Call(length) : Mouse(pair);
    if (what < 72) return InputMethod(length);
    return Call(length);
  }

 private:
  // Clicks, shift-clicks, double and triple clicks, presses held, drags and
  // drops, each aimed at a point that QLineEdit puts at some caret position;
  // ours is clicked where it shows that position. Where there is a
  // selection, half the presses land inside it.
  Step Mouse(Pair& pair) {
    const int width = pair.theirs->width(), y = pair.theirs->height() / 2;
    int x1 = Bounded(width);
    const std::vector<int> inside = InsideSelection(pair.theirs);
    if (!inside.empty() && Bounded(2) == 0) x1 = inside[size_t(Bounded(int(inside.size())))];
    const int what = Bounded(9);
    // A drag goes anywhere near, past an edge at times; one from a selection
    // goes further than the distance that would start dragging it out.
    const int beyond = QApplication::startDragDistance() + 1 + Bounded(40);
    const int x2 = what == 4 ? x1 + (Bounded(2) == 0 ? -beyond : beyond) : Bounded(width) - 20 + Bounded(40);
    const int p1 = pair.theirs->cursorPositionAt(QPoint(x1, y)), p2 = pair.theirs->cursorPositionAt(QPoint(x2, y));
    const auto ours_at = [](LineEdit* b, int position, int hint) {
      // Our view should match QLineEdit's, so the same x usually hits.
      if (b->positionAt(QPoint(hint, b->height() / 2)) == position) return QPoint(hint, b->height() / 2);
      for (int x = 0; x < b->width(); ++x)
        if (b->positionAt(QPoint(x, b->height() / 2)) == position) return QPoint(x, b->height() / 2);
      qWarning("no point of ours shows position %d", position);
      return QPoint(-1, -1);
    };
    const QPoint their1(x1, y), their2(x2, y);
    const auto mouse = [](QString name, auto ours, auto theirs) { return Step{std::move(name), ours, theirs, true}; };
    switch (what) {
      case 0:
      case 1: {
        const Qt::KeyboardModifiers mods = what == 1 ? Qt::ShiftModifier : Qt::NoModifier;
        return mouse(
            QStringLiteral("%1click at %2").arg(what == 1 ? QStringLiteral("shift+") : QString()).arg(p1),
            [=](LineEdit* b) { QTest::mouseClick(b, Qt::LeftButton, mods, ours_at(b, p1, x1)); },
            [=](QLineEdit* b) { QTest::mouseClick(b, Qt::LeftButton, mods, their1); });
      }
      case 2:
        return mouse(
            QStringLiteral("double click at %1").arg(p1),
            [=](LineEdit* b) { QTest::mouseDClick(b, Qt::LeftButton, {}, ours_at(b, p1, x1)); },
            [=](QLineEdit* b) { QTest::mouseDClick(b, Qt::LeftButton, {}, their1); });
      case 5:
        // Pastes the primary selection where there is one.
        return {QStringLiteral("middle click at %1").arg(p1),
                [=](LineEdit* b) { QTest::mouseClick(b, Qt::MiddleButton, {}, ours_at(b, p1, x1)); },
                [=](QLineEdit* b) { QTest::mouseClick(b, Qt::MiddleButton, {}, their1); }};
      case 3:
        return mouse(
            QStringLiteral("triple click at %1").arg(p1),
            [=](LineEdit* b) {
              const QPoint at = ours_at(b, p1, x1);
              QTest::mouseDClick(b, Qt::LeftButton, {}, at);
              QTest::mouseClick(b, Qt::LeftButton, {}, at);
            },
            [=](QLineEdit* b) {
              QTest::mouseDClick(b, Qt::LeftButton, {}, their1);
              QTest::mouseClick(b, Qt::LeftButton, {}, their1);
            });
      case 6: {
        // A press on its own, and at times one held longer than the time
        // that would start dragging a selection out. Ours is pressed that
        // much later than QLineEdit, so the press waits first until neither
        // can be the third click of a double click before it.
        const bool held = Bounded(3) == 0;
        const auto press = [held](QWidget* b, QPoint at) {
          if (held) QTest::qWait(QApplication::doubleClickInterval() + 20);
          QTest::mousePress(b, Qt::LeftButton, {}, at);
          if (held) QTest::qWait(QApplication::startDragTime() + 20);
          QTest::mouseRelease(b, Qt::LeftButton, {}, at);
        };
        return mouse(
            QStringLiteral("press %1at %2").arg(held ? QStringLiteral("held ") : QString()).arg(p1),
            [=](LineEdit* b) { press(b, ours_at(b, p1, x1)); }, [=](QLineEdit* b) { press(b, their1); });
      }
      case 7: {
        // A click, inside a selection as often as not, and a character
        // typed, which goes in where the click put the caret.
        const QString typed = pieces_[Bounded(int(pieces_.size()))].left(1);
        const auto type = [typed](QWidget* b) {
          QTest::sendKeyEvent(QTest::Click, b, Qt::Key_A, typed, Qt::NoModifier);
        };
        return {QStringLiteral("click at %1, type \"%2\"").arg(p1).arg(Describe(typed)),
                [=](LineEdit* b) {
                  QTest::mouseClick(b, Qt::LeftButton, {}, ours_at(b, p1, x1));
                  type(b);
                },
                [=](QLineEdit* b) {
                  QTest::mouseClick(b, Qt::LeftButton, {}, their1);
                  type(b);
                }};
      }
      case 8: {
        const QString text = Text(1);
        return {QStringLiteral("drop of \"%1\" at %2").arg(Describe(text)).arg(p1),
                [=](LineEdit* b) { Drop(b, ours_at(b, p1, x1), text); }, [=](QLineEdit* b) { Drop(b, their1, text); }};
      }
      default:
        // A drag from one point to another.
        return mouse(
            QStringLiteral("drag from %1 to %2").arg(p1).arg(p2),
            [=](LineEdit* b) {
              const QPoint from = ours_at(b, p1, x1);
              const QPoint to = x2 < 0 || x2 >= b->width() ? QPoint(x2, from.y()) : ours_at(b, p2, x2);
              QTest::mousePress(b, Qt::LeftButton, {}, from);
              QTest::mouseMove(b, to);
              QTest::mouseRelease(b, Qt::LeftButton, {}, to);
            },
            [=](QLineEdit* b) {
              QTest::mousePress(b, Qt::LeftButton, {}, their1);
              QTest::mouseMove(b, their2);
              QTest::mouseRelease(b, Qt::LeftButton, {}, their2);
            });
    }
  }

  // The x of every point whose character QLineEdit has selected.
  static std::vector<int> InsideSelection(QLineEdit* box) {
    std::vector<int> xs;
    if (!box->hasSelectedText()) return xs;
    const int start = box->selectionStart(), end = start + int(box->selectedText().size());
    for (int x = 0; x < box->width(); ++x) {
      const int position = box->cursorPositionAt(QPoint(x, box->height() / 2));
      if (position > start && position < end) xs.push_back(x);
    }
    return xs;
  }

  // An input method at work: preedit with its attributes, then a commit
  // (which may replace text around the caret) or a cancel. Each step ends
  // with the preedit gone, as a real input method leaves it before the user
  // does something else; preedit under keys and clicks is the input-method
  // test's business.
  Step InputMethod(int length) {
    const QString preedit = Bounded(3) == 0 ? QString() : Text(1).left(4);
    const QString commit = Bounded(3) == 0 ? QString() : Text(1);
    const int replace_start = -Bounded(3), replace_length = Bounded(3);
    const bool replace = Bounded(3) == 0;
    const int selection_start = Bounded(length + 1), selection_length = Bounded(3) - 1;
    const bool select = Bounded(6) == 0;
    // The caret and length are read after the preedit went in, which may
    // have removed a selection.
    const auto send = [=](QWidget* b, const std::function<std::pair<int, int>()>& caret_and_length) {
      if (!preedit.isEmpty()) {
        QTextCharFormat underline;
        underline.setFontUnderline(true);
        QList<QInputMethodEvent::Attribute> attributes{
            {QInputMethodEvent::TextFormat, 0, int(preedit.size()), underline},
            {QInputMethodEvent::Cursor, int(preedit.size()), 1}};
        QInputMethodEvent composing(preedit, attributes);
        QApplication::sendEvent(b, &composing);
      }
      QList<QInputMethodEvent::Attribute> attributes;
      if (select)
        attributes << QInputMethodEvent::Attribute(QInputMethodEvent::Selection, selection_start, selection_length);
      QInputMethodEvent done(QString(), attributes);
      const auto [cursor, text_length] = caret_and_length();
      // Replacements stay inside the text, where QLineEdit is well defined.
      const int start = std::max(replace_start, -cursor);
      const int count = std::max(0, std::min(replace_length, text_length - (cursor + start)));
      done.setCommitString(commit, replace ? start : 0, replace ? count : 0);
      QApplication::sendEvent(b, &done);
    };
    return {
        QStringLiteral("input method: preedit \"%1\" commit \"%2\"%3%4")
            .arg(Describe(preedit), Describe(commit))
            .arg(replace ? QStringLiteral(" replacing %1,%2").arg(replace_start).arg(replace_length) : QString())
            .arg(select ? QStringLiteral(" selecting %1,%2").arg(selection_start).arg(selection_length) : QString()),
        [=](LineEdit* b) {
          send(b, [b] {
            return AfterSelectionRemoved(int(b->cursorPosition()), int(b->length()), int(b->selectionStart()),
                                         int(b->selectedText().size()));
          });
        },
        [=](QLineEdit* b) {
          send(b, [b] {
            return AfterSelectionRemoved(b->cursorPosition(), int(b->text().size()), b->selectionStart(),
                                         int(b->selectedText().size()));
          });
        }};
  }

  // Calls of the interface.
  Step Call(int length) {
    const int a = Bounded(length + 3) - 1, b = Bounded(2 * length + 3) - length - 1;
    const QString text = Text(3);
    switch (Bounded(14)) {
      case 0:
        return {QStringLiteral("setText(\"%1\")").arg(Describe(text)), [=](LineEdit* e) { e->setText(text); },
                [=](QLineEdit* e) { e->setText(text); }};
      case 1:
        return {QStringLiteral("setSelection(%1, %2)").arg(a).arg(b), [=](LineEdit* e) { e->setSelection(a, b); },
                [=](QLineEdit* e) { e->setSelection(a, b); }};
      case 2:
        return {QStringLiteral("setCursorPosition(%1)").arg(a), [=](LineEdit* e) { e->setCursorPosition(a); },
                [=](QLineEdit* e) { e->setCursorPosition(a); }};
      case 3:
        return {QStringLiteral("selectAll()"), [](LineEdit* e) { e->selectAll(); },
                [](QLineEdit* e) { e->selectAll(); }};
      case 4:
        return {QStringLiteral("deselect()"), [](LineEdit* e) { e->deselect(); }, [](QLineEdit* e) { e->deselect(); }};
      case 5:
        return {QStringLiteral("cut()"), [](LineEdit* e) { e->cut(); }, [](QLineEdit* e) { e->cut(); }};
      case 6:
        return {QStringLiteral("copy()"), [](LineEdit* e) { e->copy(); }, [](QLineEdit* e) { e->copy(); }};
      case 7:
        return {QStringLiteral("paste() of \"%1\"").arg(Describe(text)),
                [=](LineEdit* e) {
                  QGuiApplication::clipboard()->setText(text);
                  e->paste();
                },
                [=](QLineEdit* e) {
                  QGuiApplication::clipboard()->setText(text);
                  e->paste();
                }};
      case 8:
      case 9:
        return {QStringLiteral("undo()"), [](LineEdit* e) { e->undo(); }, [](QLineEdit* e) { e->undo(); }};
      case 10:
        return {QStringLiteral("redo()"), [](LineEdit* e) { e->redo(); }, [](QLineEdit* e) { e->redo(); }};
      case 11:
        return {QStringLiteral("insert(\"%1\")").arg(Describe(text)), [=](LineEdit* e) { e->insert(text); },
                [=](QLineEdit* e) { e->insert(text); }};
      case 12:
        return {QStringLiteral("clear()"), [](LineEdit* e) { e->clear(); }, [](QLineEdit* e) { e->clear(); }};
      default: {
        const bool mark = a % 2 == 0;
        return {QStringLiteral("end(%1)").arg(mark), [=](LineEdit* e) { e->end(mark); },
                [=](QLineEdit* e) { e->end(mark); }};
      }
    }
  }

  // A piece all below U+0100 (`one_byte`), or one with a unit above.
  QString Piece(bool one_byte) {
    QStringList fitting;
    for (const QString& piece : pieces_)
      if (AllBelowU0100(piece) == one_byte) fitting << piece;
    return fitting[Bounded(int(fitting.size()))];
  }

  // Steps that take the text from one width to the other: the units from
  // U+0100 on selected and deleted, notation pasted over the whole text,
  // wider units typed or pasted anywhere.
  Step Width(Pair& pair) {
    const QString now = pair.theirs->text();
    switch (Bounded(3)) {
      case 0: {
        const auto wide = [](QChar c) { return c.unicode() >= 0x100; };
        const auto first = std::find_if(now.begin(), now.end(), wide);
        const auto last = std::find_if(now.rbegin(), now.rend(), wide).base();
        const int start = first == now.end() ? 0 : int(first - now.begin());
        const int count = first == now.end() ? int(now.size()) : int(last - first);
        const auto remove = [=](auto* b) {
          b->setSelection(start, count);
          QTest::keyClick(b, Qt::Key_Delete);
        };
        return {QStringLiteral("select %1,%2 (the wider units) and Delete").arg(start).arg(count), remove, remove};
      }
      case 1: {
        const QString text = Piece(true);
        const auto paste = [=](auto* b) {
          b->selectAll();
          QGuiApplication::clipboard()->setText(text);
          b->paste();
        };
        return {QStringLiteral("paste \"%1\" over the whole text").arg(Describe(text.left(16))), paste, paste};
      }
      default: {
        const QString text = Piece(false);
        const int at = Bounded(int(now.size()) + 1);
        const bool typed = Bounded(2) == 0;
        const auto put = [=](auto* b) {
          b->setCursorPosition(at);
          if (typed) {
            Type(b, text);
          } else {
            QGuiApplication::clipboard()->setText(text);
            b->paste();
          }
        };
        return {QStringLiteral("%1 \"%2\" at %3")
                    .arg(typed ? QStringLiteral("type") : QStringLiteral("paste"), Describe(text))
                    .arg(at),
                put, put};
      }
    }
  }

  QRandomGenerator random_;
  const QStringList& pieces_;
  const bool widths_, long_;
};

}  // namespace

class LineEditParityTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void sameAsQLineEdit_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("steps");
    const char* kinds[] = {"chinese",           "hex", "mixed", "right-to-left", "surrogate pairs", "combining marks",
                           "control characters"};
    quint32 seed = 1;
    for (const char* kind : kinds) {
      for (int run = 0; run < 6; ++run, ++seed) {
        QTest::addRow("%s, seed %u", kind, seed) << QString::fromLatin1(kind) << seed << 300;
      }
    }
    for (int run = 0; run < 6; ++run, ++seed)
      QTest::addRow("widths, seed %u", seed) << QStringLiteral("widths") << seed << 300;
    // Few: QLineEdit lays out its whole text at every step.
    for (int run = 0; run < 3; ++run, ++seed)
      QTest::addRow("widths longer than a chunk, seed %u", seed)
          << QStringLiteral("widths, longer than a chunk") << seed << 300;
  }

  void sameAsQLineEdit() {
    QFETCH(QString, kind);
    QFETCH(quint32, seed);
    QFETCH(int, steps);
    Pair pair;
    QVERIFY(pair.exposed);
    // A press is held past the time that would start dragging a selection
    // out, after the time in which it would be a third click: both are made
    // short here, so that holding costs little.
    QApplication::setStartDragTime(50);
    QApplication::setDoubleClickInterval(100);
    Sequence sequence(seed, kind);
    const bool widths = kind.startsWith(QLatin1String("widths")), longer = kind.contains(QLatin1String("longer"));
    // Texts longer than QLineEdit takes by default.
    if (longer) pair.theirs->setMaxLength(std::numeric_limits<int>::max());
    const QString start = longer ? Pieces(kind).front() : sequence.Text(4);
    // The caret's signals, each with the old position and the new, from the
    // new boxes' first on.
    using Moves = std::vector<std::pair<qsizetype, qsizetype>>;
    Moves our_moves, their_moves;
    connect(pair.ours, &LineEdit::cursorPositionChanged, pair.ours,
            [&](qsizetype from, qsizetype to) { our_moves.emplace_back(from, to); });
    connect(pair.theirs, &QLineEdit::cursorPositionChanged, pair.theirs,
            [&](int from, int to) { their_moves.emplace_back(from, to); });
    const auto describe_moves = [](const Moves& moves) {
      QStringList out;
      for (const auto& [from, to] : moves) out << QStringLiteral("%1->%2").arg(from).arg(to);
      return out.join(u' ');
    };
    pair.ours->setText(start);
    pair.theirs->setText(start);
    // The larger limit given QLineEdit above has moved its caret once
    // already, from -1 to 0.
    QVERIFY2(longer || our_moves == their_moves,
             qPrintable(QStringLiteral("caret signals of setText: %1 against %2")
                            .arg(describe_moves(our_moves), describe_moves(their_moves))));
    our_moves.clear();
    their_moves.clear();

    // The box's change signals, replayed on a copy, must give its text.
    QString replayed = start;
    connect(pair.ours, &LineEdit::textChanged, pair.ours, [&](qsizetype at, qsizetype removed, qsizetype added) {
      replayed.replace(at, removed, pair.ours->textRange(at, added));
    });

    WidthsSeen seen;
    seen.Saw(pair.ours->length(), pair.ours->textBytes());

    std::deque<QString> recent;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("clip"));
    if (clipboard->supportsSelection()) clipboard->setText(QStringLiteral("primary"), QClipboard::Selection);
    for (int n = 0; n < steps; ++n) {
      const Step step = sequence.Next(pair);
      recent.push_back(step.name);
      if (recent.size() > 8) recent.pop_front();
      const auto where = [&](const QString& what) {
        QStringList lines;
        for (const QString& s : recent) lines << s;
        // Bytes the caller holds while QVERIFY2 reads them.
        return QStringLiteral("%1, seed %2, step %3: %4\n  steps up to it: %5")
            .arg(kind)
            .arg(seed)
            .arg(n)
            .arg(what, lines.join(QStringLiteral("; ")))
            .toUtf8();
      };

      // Both start from the same clipboard and primary selection (where the
      // platform has one), and what each leaves there is compared.
      const bool selection_too = clipboard->supportsSelection();
      const auto read = [&] {
        return clipboard->text() + QStringLiteral(" | ") +
               (selection_too ? clipboard->text(QClipboard::Selection) : QString());
      };
      const QString clip = clipboard->text(),
                    primary = selection_too ? clipboard->text(QClipboard::Selection) : QString();
      step.theirs(pair.theirs);
      const QString their_clip = read();
      clipboard->setText(clip);
      if (selection_too) clipboard->setText(primary, QClipboard::Selection);
      const QString text_before = pair.ours->text();
      step.ours(pair.ours);
      const QString our_clip = read();

      const bool redid = step.name == QLatin1String("redo()") || step.name.startsWith(QLatin1String("Ctrl+Y")) ||
                         step.name == QLatin1String("Ctrl+Shift+Z");
      // QLineEdit's slip after a redo also reaches the primary selection,
      // which it fills from the bad selection; that step's primary
      // selection is not compared.
      const bool slipped = pair.theirs->hasSelectedText() && pair.theirs->selectionStart() < 0;
      QVERIFY2(
          !step.mouse_only || pair.ours->text() == text_before,
          where(QStringLiteral("the mouse changed the text to \"%1\"").arg(Describe(pair.ours->text()))).constData());
      // A step after which QLineEdit slips moved its caret where ours does
      // not go (see the top of the file).
      const bool caret_slipped = pair.theirs->cursorPosition() > pair.theirs->text().size();
      QVERIFY2(
          slipped || caret_slipped || our_moves == their_moves,
          where(
              QStringLiteral("caret signals %1 against %2").arg(describe_moves(our_moves), describe_moves(their_moves)))
              .constData());
      const State theirs = Normalised(pair.theirs, pair.ours, redid);
      const State ours = Of(pair.ours);
      // HANHEX_PARITY_TRACE=1 prints every step, to follow a mismatch.
      if (qEnvironmentVariableIsSet("HANHEX_PARITY_TRACE"))
        qInfo("%d %s\n  ours   %s\n  theirs %s", n, qPrintable(step.name), qPrintable(ours.ToString()),
              qPrintable(theirs.ToString()));
      const auto differing = std::mismatch(ours.text.begin(), ours.text.end(), theirs.text.begin(), theirs.text.end());
      QVERIFY2(ours == theirs, where(QStringLiteral("\n  ours   %1\n  theirs %2\n  the texts differ from unit %3")
                                         .arg(ours.ToString(), theirs.ToString())
                                         .arg(differing.first - ours.text.begin()))
                                   .constData());
      const auto compared = [&](const QString& both) {
        return slipped ? both.section(QStringLiteral(" | "), 0, 0) : both;
      };
      QVERIFY2(compared(our_clip) == compared(their_clip),
               where(QStringLiteral("clipboard \"%1\" against \"%2\"").arg(our_clip, their_clip)).constData());
      QVERIFY2(replayed == ours.text,
               where(QStringLiteral("the change signals give \"%1\"").arg(Describe(replayed))).constData());

      // The box holds its text at one byte a unit or two, wider wherever a
      // unit needs it, and a text set all below U+0100 at one byte.
      const qsizetype length = pair.ours->length(), bytes = pair.ours->textBytes();
      const bool one_byte_text = AllBelowU0100(ours.text);
      QVERIFY2(bytes >= length && bytes <= 2 * length && (one_byte_text || bytes > length) &&
                   (!step.name.startsWith(QLatin1String("setText(")) || !one_byte_text || bytes == length),
               where(QStringLiteral("%1 units held in %2 bytes").arg(length).arg(bytes)).constData());
      seen.Saw(length, bytes);

      // The views agree: the caret stands at the same x in both, give or
      // take the pixel by which rounding glyph positions from the start of
      // our laid-out stretch, not of the whole text, may differ.
      pair.theirs->repaint();
      pair.ours->repaint();
      const int their_x = pair.theirs->inputMethodQuery(Qt::ImCursorRectangle).toRect().x();
      QVERIFY2(
          std::abs(pair.ours->cursorRect().x() - their_x) <= 1,
          where(QStringLiteral("caret at x %1 against %2").arg(pair.ours->cursorRect().x()).arg(their_x)).constData());

      our_moves.clear();
      their_moves.clear();

      // What undo and then redo give, now and then.
      if (sequence.Bounded(4) == 0) {
        for (bool redo : {false, true}) {
          if (redo) {
            pair.theirs->redo();
            pair.ours->redo();
          } else {
            pair.theirs->undo();
            pair.ours->undo();
          }
          const State t = Normalised(pair.theirs, pair.ours, redo);
          const State o = Of(pair.ours);
          QVERIFY2(o == t,
                   where(QStringLiteral("after %1:\n  ours   %2\n  theirs %3")
                             .arg(redo ? QStringLiteral("redo") : QStringLiteral("undo"), o.ToString(), t.ToString())));
          seen.Saw(pair.ours->length(), pair.ours->textBytes());
        }
        our_moves.clear();
        their_moves.clear();
      }
    }
    // The sequences of the two widths must have crossed them: a storage
    // that kept every text at two bytes a unit, or never narrowed again,
    // fails here.
    if (widths) {
      QVERIFY2(seen.one_byte && seen.then_two && seen.then_one_again,
               qPrintable(QStringLiteral("widths held: one byte %1, then two %2, then one again %3")
                              .arg(seen.one_byte)
                              .arg(seen.then_two)
                              .arg(seen.then_one_again)));
    }
    if (longer) QVERIFY2(seen.both_at_once, "no text held chunks of both widths at once");
  }

  // The primary selection keeps what was selected, as QLineEdit's does,
  // whatever the box does with its text afterwards, and after the box goes.
  void primarySelectionKeepsWhatWasSelected() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection()) QSKIP("no primary selection on this platform");
    struct Case {
      const char* name;
      std::function<void(QWidget*)> after;  // done to the box once it has selected
    };
    const auto key = [](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
      return [k, modifiers](QWidget* box) { QTest::keyClick(box, k, modifiers); };
    };
    const Case cases[] = {
        {"nothing", [](QWidget*) {}},
        {"typing over it", [](QWidget* box) { QTest::keyClicks(box, QStringLiteral("x")); }},
        {"Backspace", key(Qt::Key_Backspace)},
        {"Delete", key(Qt::Key_Delete)},
        {"undo of the typing over it",
         [](QWidget* box) {
           QTest::keyClicks(box, QStringLiteral("x"));
           QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
         }},
        {"a text set",
         [](QWidget* box) {
           if (auto* ours = qobject_cast<LineEdit*>(box))
             ours->setText(QStringLiteral("另一个"));
           else
             static_cast<QLineEdit*>(box)->setText(QStringLiteral("另一个"));
         }},
        {"a smaller selection", key(Qt::Key_Left, Qt::ShiftModifier)},
        {"the box deleted", [](QWidget* box) { delete box; }},
    };
    for (const Case& c : cases) {
      Pair pair;
      QVERIFY(pair.exposed);
      const QString text = QStringLiteral("中文 4E2D abc \U00020000 שלום");
      pair.ours->setText(text);
      pair.theirs->setText(text);
      const auto primary_after = [&](QWidget* box) {
        clipboard->setText(QStringLiteral("primary"), QClipboard::Selection);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        c.after(box);
        return clipboard->text(QClipboard::Selection);
      };
      const QString theirs = primary_after(pair.theirs);
      const QString ours = primary_after(pair.ours);
      QVERIFY2(ours == theirs,
               qPrintable(QStringLiteral("%1: \"%2\" against \"%3\"").arg(QString::fromLatin1(c.name), ours, theirs)));
    }
  }
};

int main(int argc, char* argv[]) {
  hanhex::ui::Application application(argc, argv);
  LineEditParityTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "line_edit_parity_test.moc"
