// The edit box on its own: whole documents (64 MiB) edited through keys,
// clicks and calls, checked against the string itself, with the layout
// never larger than the view; input methods; the context menu; keys it
// leaves to the window; and its text buffer against a plain string, and at
// the widths its units need.
#include <application.h>
#include <line_control.h>
#include <line_edit.h>
#include <text_buffer.h>
#include <visible_line.h>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>
#include <QTextCharFormat>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using hanhex::ui::LineEdit;
using hanhex::ui::TextBuffer;
using hanhex::ui::VisibleLine;

namespace {

// 64 MiB of text: Chinese, notation, words and spaces, in a period of 12
// units.
constexpr qsizetype kPeriod = 12;
constexpr qsizetype kLongUnits = kPeriod * ((qsizetype{32} << 20) / kPeriod);

QString LongText() {
  const QString period = QStringLiteral("中文 4E2D abc ");
  Q_ASSERT(period.size() == kPeriod);
  QString text(kLongUnits, Qt::Uninitialized);
  for (qsizetype i = 0; i < kLongUnits; i += kPeriod) std::copy(period.begin(), period.end(), text.begin() + i);
  return text;
}

std::u16string Model(QStringView text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}

// Whether a chunk's run is at one byte a unit, or at two and holds a unit
// at or above U+0100.
bool NeedsItsWidth(const hanhex::UnitRun& run) {
  return run.OneByte() || std::any_of(run.Wide().begin(), run.Wide().end(), [](char16_t u) { return u >= 0x100; });
}

bool Same(const LineEdit& box, const std::u16string& model) {
  const QStringView view = box.textView();
  return view.size() == qsizetype(model.size()) &&
         std::equal(view.begin(), view.end(), model.begin(), [](QChar a, char16_t b) { return a.unicode() == b; });
}

// Types `text` a character at a time, as a keyboard sends it.
void Type(QWidget* box, const QString& text) {
  for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, box, Qt::Key_A, QString(c), Qt::NoModifier);
}

// A window holding one box of the result box's size, shown and painted.
struct Shown {
  Shown() {
    window.resize(600, 40);
    box = new LineEdit(&window);
    box->setGeometry(10, 10, 537, 21);
    window.show();
    QApplication::setActiveWindow(&window);
    exposed = QTest::qWaitForWindowActive(&window);
    box->setFocus();
  }
  QWidget window;
  LineEdit* box;
  bool exposed;
};

// Where QLineEdit puts the caret after `key` at `position` of `text`,
// judged on a stretch of the text around it.
qsizetype QLineEditMove(const std::u16string& text, qsizetype position, Qt::Key key, Qt::KeyboardModifiers modifiers) {
  const qsizetype from = std::max<qsizetype>(0, position - 200),
                  to = std::min<qsizetype>(qsizetype(text.size()), position + 200);
  QLineEdit reference;
  reference.setText(QString::fromStdU16String(text.substr(size_t(from), size_t(to - from))));
  reference.setCursorPosition(int(position - from));
  QTest::keyClick(&reference, key, modifiers);
  return from + reference.cursorPosition();
}

}  // namespace

class LineEditTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Editing a whole document: every step gives the right text, caret and
  // selection, and the box lays out no more than a view's worth of it.
  void wholeDocuments() {
    Shown shown;
    QVERIFY(shown.exposed);
    LineEdit& box = *shown.box;
    std::u16string model = Model(LongText());
    box.setText(QString::fromStdU16String(model));
    QCOMPARE(box.length(), kLongUnits);
    QCOMPARE(box.cursorPosition(), kLongUnits);
    QVERIFY(Same(box, model));
    const qsizetype middle = kLongUnits / 2 + 5;  // inside "4E2D"

    struct Case {
      const char* name;
      std::function<void()> act;
      std::function<void()> expect;  // changes the model, checks the caret
    };
    qsizetype caret = 0, word_target = 0;
    std::u16string before_replacing;
    const auto caret_is = [&](qsizetype expected) {
      caret = expected;
      QCOMPARE(box.cursorPosition(), expected);
    };
    const Case cases[] = {
        {"End", [&] { QTest::keyClick(&box, Qt::Key_End); }, [&] { caret_is(qsizetype(model.size())); }},
        {"typing at the end", [&] { Type(&box, QStringLiteral("中x")); },
         [&] {
           model += u"中x";
           caret_is(qsizetype(model.size()));
         }},
        {"Backspace at the end", [&] { QTest::keyClick(&box, Qt::Key_Backspace); },
         [&] {
           model.pop_back();
           caret_is(qsizetype(model.size()));
         }},
        {"Home", [&] { QTest::keyClick(&box, Qt::Key_Home); }, [&] { caret_is(0); }},
        {"typing at the start", [&] { QTest::keyClicks(&box, QStringLiteral("ab")); },
         [&] {
           model.insert(0, u"ab");
           caret_is(2);
         }},
        {"Delete at the start", [&] { QTest::keyClick(&box, Qt::Key_Delete); },
         [&] {
           model.erase(2, 1);
           caret_is(2);
         }},
        {"a caret set in the middle", [&] { box.setCursorPosition(middle); }, [&] { caret_is(middle); }},
        {"typing in the middle", [&] { Type(&box, QStringLiteral("转")); },
         [&] {
           model.insert(size_t(middle), u"转");
           caret_is(middle + 1);
         }},
        {"Backspace in the middle", [&] { QTest::keyClick(&box, Qt::Key_Backspace); },
         [&] {
           model.erase(size_t(middle), 1);
           caret_is(middle);
         }},
        {"Delete in the middle", [&] { QTest::keyClick(&box, Qt::Key_Delete); },
         [&] {
           model.erase(size_t(middle), 1);
           caret_is(middle);
         }},
        {"Right and Left",
         [&] {
           QTest::keyClick(&box, Qt::Key_Right);
           QTest::keyClick(&box, Qt::Key_Right);
           QTest::keyClick(&box, Qt::Key_Left);
         },
         [&] { caret_is(middle + 1); }},
        {"Ctrl+Right",
         [&] {
           word_target = QLineEditMove(model, box.cursorPosition(), Qt::Key_Right, Qt::ControlModifier);
           QTest::keyClick(&box, Qt::Key_Right, Qt::ControlModifier);
         },
         [&] { caret_is(word_target); }},
        {"Ctrl+Left",
         [&] {
           word_target = QLineEditMove(model, box.cursorPosition(), Qt::Key_Left, Qt::ControlModifier);
           QTest::keyClick(&box, Qt::Key_Left, Qt::ControlModifier);
         },
         [&] { caret_is(word_target); }},
        {"Shift+Right three times",
         [&] {
           for (int i = 0; i < 3; ++i) QTest::keyClick(&box, Qt::Key_Right, Qt::ShiftModifier);
         },
         [&] {
           QCOMPARE(box.selectionStart(), caret);
           QCOMPARE(box.selectedText(), QString::fromStdU16String(model.substr(size_t(caret), 3)));
           caret_is(caret + 3);
         }},
        {"typing over the selection", [&] { QTest::keyClicks(&box, QStringLiteral("Q")); },
         [&] {
           model.replace(size_t(caret - 3), 3, u"Q");
           caret_is(caret - 2);
           QVERIFY(!box.hasSelectedText());
         }},
        {"Shift+End", [&] { QTest::keyClick(&box, Qt::Key_End, Qt::ShiftModifier); },
         [&] {
           QCOMPARE(box.selectionStart(), caret);
           QCOMPARE(box.selectionEnd(), qsizetype(model.size()));
           caret_is(qsizetype(model.size()));
         }},
        {"a click in the view",
         [&] {
           // Off the selection, so that the click is a plain one.
           box.deselect();
           box.repaint();
           const QPoint at(box.width() / 3, box.height() / 2);
           word_target = box.positionAt(at);
           QTest::mouseClick(&box, Qt::LeftButton, {}, at);
         },
         [&] {
           QVERIFY(!box.hasSelectedText());
           // The view shows the end of the text, so the click lands near it.
           QVERIFY(word_target > qsizetype(model.size()) - 200 && word_target < qsizetype(model.size()));
           caret_is(word_target);
         }},
        {"an input method composing and committing at the end",
         [&] {
           QTest::keyClick(&box, Qt::Key_End);
           QInputMethodEvent composing(QStringLiteral("zhongwen"), {});
           QApplication::sendEvent(&box, &composing);
           QVERIFY(Same(box, model));  // preedit is not text
           QInputMethodEvent commit;
           commit.setCommitString(QStringLiteral("中文"));
           QApplication::sendEvent(&box, &commit);
         },
         [&] {
           model += u"中文";
           caret_is(qsizetype(model.size()));
         }},
        {"copy a stretch, paste it at the start",
         [&] {
           box.setSelection(middle, 1000);
           QTest::keyClick(&box, Qt::Key_C, Qt::ControlModifier);
           QTest::keyClick(&box, Qt::Key_Home);
           QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
         },
         [&] {
           QCOMPARE(QGuiApplication::clipboard()->text(),
                    QString::fromStdU16String(model.substr(size_t(middle), 1000)));
           model.insert(0, model.substr(size_t(middle), 1000));
           caret_is(1000);
         }},
        {"cut from the middle",
         [&] {
           box.setSelection(middle + 7, -7);
           QTest::keyClick(&box, Qt::Key_X, Qt::ControlModifier);
         },
         [&] {
           QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromStdU16String(model.substr(size_t(middle), 7)));
           model.erase(size_t(middle), 7);
           caret_is(middle);
         }},
        {"Select All", [&] { QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier); },
         [&] {
           before_replacing = model;
           QCOMPARE(box.selectionStart(), 0);
           QCOMPARE(box.selectionLength(), qsizetype(model.size()));
           caret_is(qsizetype(model.size()));
         }},
        {"typing over everything", [&] { QTest::keyClicks(&box, QStringLiteral("z")); },
         [&] {
           model = u"z";
           caret_is(1);
         }},
        {"undo", [&] { box.undo(); },
         [&] {
           model = before_replacing;
           // The caret and selection come back as they were.
           QCOMPARE(box.selectionLength(), qsizetype(model.size()));
           caret_is(qsizetype(model.size()));
         }},
        {"redo", [&] { box.redo(); },
         [&] {
           model = u"z";
           caret_is(1);
         }},
    };
    for (const Case& c : cases) {
      c.act();
      c.expect();
      if (QTest::currentTestFailed()) QFAIL(c.name);
      QVERIFY2(Same(box, model), c.name);
      box.repaint();
      // A view's worth and a margin, never the document.
      QVERIFY2(
          box.laidOutUnits() < 4096,
          qPrintable(QStringLiteral("%1: %2 units laid out").arg(QString::fromLatin1(c.name)).arg(box.laidOutUnits())));
    }
  }

  // A jump of the view (to either end, into the middle) lays out a stretch
  // that reaches both edges of the view, with the caret in it, and, where
  // the characters' widths are known beforehand, not much more than the
  // view shows: wide characters are not laid out by the count of narrow
  // ones.
  void aJumpLaysOutTheViewAndLittleMore_data() {
    QTest::addColumn<QString>("period");
    // A tab's width depends on where it stands; it is guessed low, so a
    // text full of them lays out more than it shows.
    QTest::addColumn<bool>("tight");
    QTest::newRow("Chinese") << QStringLiteral("汉字转换成统一码的记法，") << true;
    QTest::newRow("notation") << QStringLiteral("4E2D6587") << true;
    QTest::newRow("words") << QStringLiteral("the quick brown fox ") << true;
    QTest::newRow("a mix") << QStringLiteral("中文 4E2D abc ") << true;
    QTest::newRow("combining marks") << QStringLiteral("e\u0301a\u0308o\u0302 ") << true;
    QTest::newRow("surrogate pairs") << QStringLiteral("\U00020000\U0002A6D6中 ") << true;
    QTest::newRow("right-to-left runs") << QStringLiteral("abc שלום עולם 12 ") << true;
    QTest::newRow("control characters") << QStringLiteral("a\nb\u0001c ") << true;
    QTest::newRow("tabs") << QStringLiteral("a\tbc\t") << false;
  }
  void aJumpLaysOutTheViewAndLittleMore() {
    QFETCH(QString, period);
    QFETCH(bool, tight);
    constexpr int kWidth = 533;  // the result box's
    TextBuffer text;
    text.Assign(period.repeated(200000 / period.size()));
    const qsizetype length = text.size();
    VisibleLine line;
    line.SetFont(QApplication::font());
    // In a left-to-right line, the logical ends of a stretch are its left
    // and right ends, unless a right-to-left run starts or ends it.
    const auto right_to_left = [&](qsizetype position) {
      const QChar::Direction direction = QChar(text.at(position)).direction();
      return direction == QChar::DirR || direction == QChar::DirAL;
    };
    // Each jump from where the last left the view.
    for (const qsizetype caret : {length, qsizetype(0), length / 2 + 1, length, qsizetype(0), length / 3}) {
      line.Update(text, caret, kWidth, Qt::LeftToRight);
      const qsizetype start = line.LayoutStart(), end = line.LayoutEnd();
      const QString where = QStringLiteral("caret at %1, layout [%2, %3)").arg(caret).arg(start).arg(end);
      const int caret_x = line.CaretX(caret);
      QVERIFY2(caret_x >= 0 && caret_x < kWidth, qPrintable(where + QStringLiteral(": caret at x %1").arg(caret_x)));
      // Laid out from the left edge to the right one, or to the end of the
      // text.
      qreal start_x = 0, end_x = 0;
      QVERIFY(line.XOf(start, &start_x) && line.XOf(end, &end_x));
      if (!right_to_left(start))
        QVERIFY2(start_x <= 0, qPrintable(where + QStringLiteral(": starts at x %1").arg(start_x)));
      if (end < length && !right_to_left(end - 1))
        QVERIFY2(end_x >= kWidth, qPrintable(where + QStringLiteral(": ends at x %1").arg(end_x)));
      const qsizetype shown = line.PositionAt(kWidth) - line.PositionAt(0);
      if (tight) {
        QVERIFY2(
            line.LaidOutUnits() <= shown * 3 / 2 + 24,
            qPrintable(where + QStringLiteral(": %1 units laid out, %2 shown").arg(line.LaidOutUnits()).arg(shown)));
      }
    }
  }

  // A drag that leaves the box by either edge and waits there keeps
  // selecting, the view scrolling with it.
  void dragPastAnEdgeScrolls() {
    Shown shown;
    QVERIFY(shown.exposed);
    LineEdit& box = *shown.box;
    box.setText(QStringLiteral("中文 4E2D abc ").repeated(1000));
    for (const bool rightwards : {true, false}) {
      box.setCursorPosition(box.length() / 2);
      box.repaint();
      const QPoint inside(box.width() / 2, box.height() / 2);
      const qsizetype start = box.positionAt(inside);
      QTest::mousePress(&box, Qt::LeftButton, {}, inside);
      QTest::mouseMove(&box, QPoint(rightwards ? box.width() + 10 : -10, inside.y()));
      const qsizetype reached = box.cursorPosition();
      QTest::qWait(500);
      QTest::mouseRelease(&box, Qt::LeftButton, {}, QPoint(rightwards ? box.width() + 10 : -10, inside.y()));
      if (rightwards) {
        QVERIFY2(box.cursorPosition() > reached + 3,
                 qPrintable(QStringLiteral("%1 after %2").arg(box.cursorPosition()).arg(reached)));
        QCOMPARE(box.selectionStart(), start);
      } else {
        QVERIFY2(box.cursorPosition() + 3 < reached,
                 qPrintable(QStringLiteral("%1 after %2").arg(box.cursorPosition()).arg(reached)));
        QCOMPARE(box.selectionEnd(), start);
      }
      box.repaint();
      QVERIFY(box.cursorRect().intersects(box.rect()));  // the view followed the caret
      // Once released, it stops.
      const qsizetype released = box.cursorPosition();
      QTest::qWait(150);
      QCOMPARE(box.cursorPosition(), released);
    }
  }

  // Drawn as a QLineEdit in the same state draws itself, pixel for pixel:
  // frame, font, text, selection colours, the scrolled view, the disabled
  // and read-only looks.
  void looksLikeQLineEdit_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selection_start");
    QTest::addColumn<int>("selection_length");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("read_only");
    QTest::newRow("empty") << QString() << 0 << 0 << true << false;
    QTest::newRow("Chinese") << QStringLiteral("中文和Unicode转换") << 0 << 0 << true << false;
    QTest::newRow("notation") << QStringLiteral("4E2D6587") << 0 << 0 << true << false;
    QTest::newRow("a selection") << QStringLiteral("中文 4E2D6587") << 1 << 5 << true << false;
    QTest::newRow("scrolled to its end") << QStringLiteral("4E2D6587").repeated(40) << 0 << 0 << true << false;
    QTest::newRow("selected back to the start")
        << QStringLiteral("中文 4E2D abc ").repeated(12) << 100 << -100 << true << false;
    QTest::newRow("disabled") << QStringLiteral("中文 4E2D") << 0 << 2 << false << false;
    QTest::newRow("read-only") << QStringLiteral("中文 4E2D") << 0 << 0 << true << true;
    QTest::newRow("control characters") << QStringLiteral("a\tb\nc\u0001d") << 0 << 0 << true << false;
    QTest::newRow("right to left") << QStringLiteral("שלום עולם 12") << 0 << 0 << true << false;
    QTest::newRow("mixed directions") << QStringLiteral("中文 שלום abc 123 مرحبا 你好") << 0 << 0 << true << false;
  }
  void looksLikeQLineEdit() {
    QFETCH(QString, text);
    QFETCH(int, selection_start);
    QFETCH(int, selection_length);
    QFETCH(bool, enabled);
    QFETCH(bool, read_only);
    QWidget window;
    window.resize(600, 90);
    LineEdit ours(&window);
    QLineEdit theirs(&window);
    QPushButton elsewhere(&window);
    ours.setGeometry(10, 5, 537, 21);
    theirs.setGeometry(10, 30, 537, 21);
    elsewhere.setGeometry(10, 55, 100, 25);
    // Neither box has had the focus yet: a box that had it may show its
    // caret on a selection afterwards (QLineEdit's own rule).
    elsewhere.setFocus();
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Ours lays out only the stretch around its view, whose glyphs a
    // scrolled QLineEdit places at fractions of a pixel of its own: with
    // glyph positions hinted to whole pixels both draw the same.
    if (text.size() * QFontMetrics(ours.font()).averageCharWidth() > ours.width()) {
      QFont hinted = ours.font();
      hinted.setHintingPreference(QFont::PreferFullHinting);
      ours.setFont(hinted);
      theirs.setFont(hinted);
    }
    const auto prepare = [&](auto& box) {
      box.setText(text);
      if (selection_length != 0) box.setSelection(selection_start, selection_length);
      box.setReadOnly(read_only);
      box.setEnabled(enabled);
      box.repaint();
    };
    // Without focus, then with it (the focus frame, and the caret when
    // nothing is selected: both have just started blinking, on).
    for (const bool focused : {false, true}) {
      const auto look = [&](auto& box) {
        if (focused)
          box.setFocus(Qt::OtherFocusReason);
        else
          elsewhere.setFocus(Qt::OtherFocusReason);
        prepare(box);
        return box.grab().toImage();
      };
      const QImage our_image = look(ours), their_image = look(theirs);
      if (our_image != their_image) {
        our_image.save(QStringLiteral("looks-ours.png"));
        their_image.save(QStringLiteral("looks-theirs.png"));
        QFAIL(focused ? "with focus, the boxes look different: see looks-ours.png and looks-theirs.png"
                      : "the boxes look different: see looks-ours.png and looks-theirs.png");
      }
    }
  }

  // The text's own storage stays within 2 bytes a unit and 1 MiB however
  // it got its text; the undo history holds what it must.
  void memoryStaysWithinItsBound() {
    Shown shown;
    LineEdit& box = *shown.box;
    const QString text = LongText();
    const qsizetype bound = qsizetype(1) << 20;  // bytes
    box.setText(text);
    QVERIFY(box.heldBytes() <= 2 * box.length() + bound);
    // Typing at both ends and the middle gives room to one chunk at a time.
    for (qsizetype at : {qsizetype(0), kLongUnits / 2, kLongUnits}) {
      box.setCursorPosition(at);
      QTest::keyClicks(&box, QStringLiteral("abc"));
    }
    QVERIFY(box.heldBytes() <= 2 * box.length() + bound + 32);
    // Removing half the text leaves no room of half the text behind.
    box.setSelection(0, kLongUnits / 2);
    QTest::keyClick(&box, Qt::Key_Delete);
    const qsizetype history = 2 * (kLongUnits / 2 + 16);
    QVERIFY2(box.heldBytes() <= 2 * box.length() + bound + history, qPrintable(QString::number(box.heldBytes())));
    // Notation, and text that is all below U+0100, at one byte a unit, as
    // long as nothing wider comes in; a wider unit widens only its chunk.
    const QString notation = QString(kLongUnits, u'4');
    box.setText(notation);
    QVERIFY2(box.heldBytes() <= box.length() + bound, qPrintable(QString::number(box.heldBytes())));
    box.setCursorPosition(kLongUnits / 2);
    box.insert(QStringLiteral("中文"));
    QVERIFY2(box.heldBytes() <= box.length() + bound + TextBuffer::kChunkBytes,
             qPrintable(QString::number(box.heldBytes())));
    QCOMPARE(box.text().mid(kLongUnits / 2 - 1, 4), QStringLiteral("4中文4"));
  }

  // Preedit is shown and is not text; commits and replacements edit the
  // text; the input method learns where the caret is from a bounded stretch.
  void inputMethods() {
    Shown shown;
    LineEdit& box = *shown.box;
    box.setText(QStringLiteral("ab"));
    const QRect caret_before = box.cursorRect();

    QTextCharFormat underline;
    underline.setFontUnderline(true);
    QInputMethodEvent composing(QStringLiteral("zhong"),
                                {{QInputMethodEvent::TextFormat, 0, 5, underline}, {QInputMethodEvent::Cursor, 5, 1}});
    QApplication::sendEvent(&box, &composing);
    QCOMPARE(box.text(), QStringLiteral("ab"));
    QCOMPARE(box.cursorPosition(), 2);
    box.repaint();
    QVERIFY2(box.cursorRect().x() > caret_before.x(), "the caret stands after the preedit");

    // A click on the preedit belongs to the input method: the caret stays.
    const QRect preedit_caret = box.cursorRect();
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(preedit_caret.center().x() - 8, box.height() / 2));
    QCOMPARE(box.cursorPosition(), 2);
    QCOMPARE(box.inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("ab"));

    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("中"));
    QApplication::sendEvent(&box, &commit);
    QCOMPARE(box.text(), QStringLiteral("ab中"));
    QCOMPARE(box.cursorPosition(), 3);

    // A commit that replaces the two units before the caret.
    QInputMethodEvent replacing;
    replacing.setCommitString(QStringLiteral("文"), -2, 2);
    QApplication::sendEvent(&box, &replacing);
    QCOMPARE(box.text(), QStringLiteral("a文"));
    QCOMPARE(box.cursorPosition(), 2);
    box.undo();
    QCOMPARE(box.text(), QStringLiteral("ab中"));

    // A click away from a preedit ends it (no input method here to commit
    // it) and places the caret.
    box.end(false);  // undo left the replaced units selected, which a preedit would replace
    QInputMethodEvent again(QStringLiteral("wen"), {});
    QApplication::sendEvent(&box, &again);
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(2, box.height() / 2));
    QCOMPARE(box.cursorPosition(), 0);
    QCOMPARE(box.text(), QStringLiteral("ab中"));
    QCOMPARE(box.inputMethodQuery(Qt::ImCursorRectangle).toRect(), box.cursorRect());

    // A selection set by the input method.
    QInputMethodEvent selecting(QString(), {{QInputMethodEvent::Selection, 1, 2}});
    QApplication::sendEvent(&box, &selecting);
    QCOMPARE(box.selectedText(), QStringLiteral("b中"));

    // A read-only box takes nothing from an input method.
    box.setReadOnly(true);
    QVERIFY(!box.inputMethodQuery(Qt::ImEnabled).toBool());
    QInputMethodEvent refused;
    refused.setCommitString(QStringLiteral("x"));
    QApplication::sendEvent(&box, &refused);
    QCOMPARE(box.text(), QStringLiteral("ab中"));
  }

  void inputMethodQueriesStayNearTheCaret_data() {
    QTest::addColumn<qsizetype>("caret");
    QTest::addColumn<qsizetype>("anchor");  // -1: no selection
    QTest::newRow("at the start") << qsizetype(0) << qsizetype(-1);
    QTest::newRow("in the middle") << kLongUnits / 2 << qsizetype(-1);
    QTest::newRow("at the end") << kLongUnits << qsizetype(-1);
    QTest::newRow("a short selection") << kLongUnits / 2 << kLongUnits / 2 - 10;
    QTest::newRow("a selection of everything") << kLongUnits << qsizetype(0);
  }
  void inputMethodQueriesStayNearTheCaret() {
    QFETCH(qsizetype, caret);
    QFETCH(qsizetype, anchor);
    static const QString text = LongText();
    Shown shown;
    LineEdit& box = *shown.box;
    box.setText(text);
    if (anchor < 0)
      box.setCursorPosition(caret);
    else
      box.setSelection(anchor, caret - anchor);
    QCOMPARE(box.cursorPosition(), caret);

    const QString surrounding = box.inputMethodQuery(Qt::ImSurroundingText).toString();
    const int cursor = box.inputMethodQuery(Qt::ImCursorPosition).toInt();
    const int anchor_at = box.inputMethodQuery(Qt::ImAnchorPosition).toInt();
    QVERIFY2(surrounding.size() <= 2 * 1024 + 20, qPrintable(QString::number(surrounding.size())));
    QVERIFY(cursor >= 0 && cursor <= surrounding.size());
    // The stretch is the text around the caret, and the positions are in it.
    const qsizetype stretch_start = caret - cursor;
    QCOMPARE(surrounding, text.mid(stretch_start, surrounding.size()));
    QCOMPARE(box.inputMethodQuery(Qt::ImAbsolutePosition).toLongLong(), caret);
    if (anchor >= 0 && std::abs(caret - anchor) <= 1024) QCOMPARE(stretch_start + anchor_at, anchor);
    if (anchor < 0) QCOMPARE(anchor_at, cursor);
    const QString before = box.inputMethodQuery(Qt::ImTextBeforeCursor).toString();
    const QString after = box.inputMethodQuery(Qt::ImTextAfterCursor).toString();
    QVERIFY(before.size() <= 1024 && after.size() <= 1024);
    QCOMPARE(before, text.mid(caret - before.size(), before.size()));
    QCOMPARE(after, text.mid(caret, after.size()));
    QVERIFY(box.inputMethodQuery(Qt::ImCurrentSelection).toString().size() <= surrounding.size());
    QVERIFY(box.inputMethodQuery(Qt::ImCursorRectangle).toRect().intersects(box.rect()));
    QVERIFY(box.inputMethodQuery(Qt::ImEnabled).toBool());
  }

  // A new box's first caret signals, and the selection's length with and
  // without a selection, as on a new QLineEdit given the same calls: the
  // first signal's old position is -1 there, and a length without a
  // selection 0, so that selectionStart() + selectionLength() stays -1.
  void aNewBoxSignalsAndMeasuresAsQLineEdit_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selection_start");
    QTest::addColumn<int>("selection_length");
    QTest::newRow("empty text set") << QString() << -1 << 0;
    QTest::newRow("text set") << QStringLiteral("中文") << -1 << 0;
    QTest::newRow("text set, part selected") << QStringLiteral("中文") << 1 << 1;
    QTest::newRow("text set, selected backwards") << QStringLiteral("中文转换") << 3 << -2;
  }
  void aNewBoxSignalsAndMeasuresAsQLineEdit() {
    QFETCH(QString, text);
    QFETCH(int, selection_start);
    QFETCH(int, selection_length);
    LineEdit ours;
    QLineEdit theirs;
    QStringList our_moves, their_moves;
    connect(&ours, &LineEdit::cursorPositionChanged, &ours,
            [&](qsizetype from, qsizetype to) { our_moves << QStringLiteral("%1->%2").arg(from).arg(to); });
    connect(&theirs, &QLineEdit::cursorPositionChanged, &theirs,
            [&](int from, int to) { their_moves << QStringLiteral("%1->%2").arg(from).arg(to); });
    const auto measures = [&](const auto& box) {
      return QStringLiteral("start %1 length %2 selected %3")
          .arg(box.selectionStart())
          .arg(box.selectionLength())
          .arg(box.hasSelectedText());
    };
    // A box no call has touched yet.
    QCOMPARE(measures(ours), measures(theirs));
    ours.setText(text);
    theirs.setText(text);
    QCOMPARE(our_moves, their_moves);
    QCOMPARE(measures(ours), measures(theirs));
    if (selection_start >= 0) {
      ours.setSelection(selection_start, selection_length);
      theirs.setSelection(selection_start, selection_length);
      QCOMPARE(our_moves, their_moves);
      QCOMPARE(measures(ours), measures(theirs));
      ours.deselect();
      theirs.deselect();
      QCOMPARE(measures(ours), measures(theirs));
    }
  }

  // Undo, Redo, Cut, Copy, Paste, Delete and Select All, enabled as on a
  // QLineEdit in the same state.
  void contextMenuEnablesAsQLineEdit_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selection_start");
    QTest::addColumn<int>("selection_length");
    QTest::addColumn<bool>("typed");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<bool>("read_only");
    QTest::newRow("empty") << QString() << 0 << 0 << false << QString() << false;
    QTest::newRow("text, nothing selected")
        << QStringLiteral("中文") << 0 << 0 << false << QStringLiteral("x") << false;
    QTest::newRow("part selected, typed") << QStringLiteral("中文") << 0 << 1 << true << QString() << false;
    QTest::newRow("all selected") << QStringLiteral("中文") << 0 << 2 << false << QStringLiteral("x") << false;
    QTest::newRow("read-only, part selected")
        << QStringLiteral("中文") << 1 << 1 << false << QStringLiteral("x") << true;
  }
  void contextMenuEnablesAsQLineEdit() {
    QFETCH(QString, text);
    QFETCH(int, selection_start);
    QFETCH(int, selection_length);
    QFETCH(bool, typed);
    QFETCH(QString, clipboard);
    QFETCH(bool, read_only);
    LineEdit ours;
    QLineEdit theirs;
    QGuiApplication::clipboard()->setText(clipboard);
    const auto prepare = [&](auto& box) {
      box.setText(text);
      if (typed) QTest::keyClicks(&box, QStringLiteral("y"));
      box.setSelection(selection_start, selection_length);
      box.setReadOnly(read_only);
    };
    prepare(ours);
    prepare(theirs);
    const std::unique_ptr<QMenu> our_menu(ours.createStandardContextMenu());
    const std::unique_ptr<QMenu> their_menu(theirs.createStandardContextMenu());
    const auto items = [](QMenu* menu) {
      QStringList list;
      for (QAction* a : menu->actions())
        list << (a->isSeparator() ? QStringLiteral("--")
                                  : a->text() + (a->isEnabled() ? QStringLiteral(" on") : QStringLiteral(" off")));
      return list;
    };
    QCOMPARE(items(our_menu.get()), items(their_menu.get()));
  }

  // The menu's items do what they say.
  void contextMenuItemsAct() {
    LineEdit box;
    box.setText(QStringLiteral("中文转换"));
    box.setSelection(1, 2);
    const auto trigger = [&](const QString& prefix) {
      std::unique_ptr<QMenu> menu(box.createStandardContextMenu());
      for (QAction* a : menu->actions())
        if (a->text().startsWith(prefix)) return a->trigger(), true;
      return false;
    };
    QVERIFY(trigger(QStringLiteral("Delete")));
    QCOMPARE(box.text(), QStringLiteral("中换"));
    QVERIFY(trigger(QStringLiteral("&Undo")));
    QCOMPARE(box.text(), QStringLiteral("中文转换"));
    QVERIFY(trigger(QStringLiteral("Select All")));
    QCOMPARE(box.selectedText(), QStringLiteral("中文转换"));
    QVERIFY(trigger(QStringLiteral("Cu&t")));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("中文转换"));
    QVERIFY(box.text().isEmpty());
    QVERIFY(trigger(QStringLiteral("&Paste")));
    QCOMPARE(box.text(), QStringLiteral("中文转换"));
  }

  // What each undo and redo takes back or brings back, step by step the
  // same as a QLineEdit given the same keys and calls: where a caret move
  // splits typing, a paste stands on its own, a redo is dropped by typing,
  // and a redo leaves QLineEdit's caret past the end of the text, where the
  // next caret move still counts as one. (Typing there, QLineEdit pads its
  // text with spaces up to the caret; ours types at the end.)
  void undoStepsAsQLineEdit() {
    using Action = std::function<void(QWidget*)>;
    // `act` done to whichever box it is given.
    const auto call = [](auto act) -> Action {
      return [act](QWidget* box) {
        if (auto* ours = qobject_cast<LineEdit*>(box))
          act(*ours);
        else
          act(*static_cast<QLineEdit*>(box));
      };
    };
    const auto type = [](const char* text) -> Action {
      return [text](QWidget* box) { Type(box, QString::fromUtf8(text)); };
    };
    const auto key = [](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) -> Action {
      return [k, modifiers](QWidget* box) { QTest::keyClick(box, k, modifiers); };
    };
    const Action undo = call([](auto& box) { box.undo(); });
    const Action redo = call([](auto& box) { box.redo(); });
    const Action clear = call([](auto& box) { box.clear(); });
    const Action paste = call([](auto& box) { box.paste(); });
    const Action select_all = call([](auto& box) { box.selectAll(); });
    struct Case {
      const char* name;
      std::vector<Action> actions;
    };
    const Case cases[] = {
        {"typing split by caret moves",
         {type("ab"), key(Qt::Key_Home), type("x"), key(Qt::Key_End), type("cd"), undo, undo, redo, undo, undo}},
        {"a paste on its own", {type("ab"), paste, type("ef"), undo, undo, redo, redo}},
        {"typing over a selection", {type("中文"), key(Qt::Key_Left, Qt::ShiftModifier), type("x"), undo, redo, undo}},
        {"typing drops the redo", {type("ab"), key(Qt::Key_Left), type("x"), undo, type("y"), redo, undo, undo}},
        {"a redo past the end, then End",
         {clear, type("4E2"), undo, undo, redo, key(Qt::Key_End), redo, type("x.y"), undo, undo}},
        {"a redo past the end, then Select All",
         {clear, type("4E2"), undo, undo, redo, select_all, redo, type("x"), undo}},
    };
    for (const Case& c : cases) {
      LineEdit ours;
      QLineEdit theirs;
      ours.setText(QStringLiteral("abc"));
      theirs.setText(QStringLiteral("abc"));
      QGuiApplication::clipboard()->setText(QStringLiteral("cd"));
      for (size_t i = 0; i < c.actions.size(); ++i) {
        c.actions[i](&ours);
        c.actions[i](&theirs);
        // QLineEdit's caret may stand past the end of its text; ours stands
        // at the end then.
        const qsizetype their_caret = std::min<qsizetype>(theirs.cursorPosition(), theirs.text().size());
        const QString where = QStringLiteral("%1, action %2").arg(QString::fromLatin1(c.name)).arg(i);
        QVERIFY2(ours.text() == theirs.text(),
                 qPrintable(QStringLiteral("%1: \"%2\" against \"%3\"").arg(where, ours.text(), theirs.text())));
        QVERIFY2(ours.cursorPosition() == their_caret,
                 qPrintable(
                     QStringLiteral("%1: caret %2 against %3").arg(where).arg(ours.cursorPosition()).arg(their_caret)));
        QVERIFY2(ours.isUndoAvailable() == theirs.isUndoAvailable(), qPrintable(where + QStringLiteral(": undo")));
        QVERIFY2(ours.isRedoAvailable() == theirs.isRedoAvailable(), qPrintable(where + QStringLiteral(": redo")));
      }
    }
  }

  // A long session of books: 200 times a 4 MiB result moved into the box
  // over what it held (select all, paste). The history stays within its
  // budget after every move, drops only what it must (one step more would
  // not fit), and what it keeps undoes to the texts in the order they came.
  void undoHistoryStaysWithinItsBudget() {
    constexpr qsizetype kUnits = qsizetype{2} << 20;  // 4 MiB at two bytes
    const auto result = [](int move) {
      // Every move's text its own, Chinese so that it is held at two bytes.
      QString text(kUnits, QChar(char16_t(0x4E00 + move)));
      text[0] = QChar(char16_t(u'0' + move % 10));
      return text;
    };
    LineEdit box;
    constexpr int kMoves = 200;
    for (int move = 0; move < kMoves; ++move) {
      QGuiApplication::clipboard()->setText(result(move));
      box.selectAll();
      box.paste();
      QVERIFY2(box.undoHistoryBytes() <= box.undoHistoryBudgetBytes(),
               qPrintable(QStringLiteral("move %1: %2 bytes").arg(move).arg(box.undoHistoryBytes())));
    }
    QGuiApplication::clipboard()->clear();
    QCOMPARE(box.undoHistoryBudgetBytes(), hanhex::ui::LineControl::kHistoryFloorBytes);
    // One step more, a removal's copy of 4 MiB, would not have fitted.
    const qsizetype step = 2 * kUnits;
    QVERIFY2(box.undoHistoryBytes() + step > box.undoHistoryBudgetBytes(),
             qPrintable(QStringLiteral("%1 bytes held").arg(box.undoHistoryBytes())));
    // Each move undoes as one step, to what it replaced. An undo holds what
    // the paste put in, for its redo, so older steps go as it does.
    int undone = 0;
    while (box.isUndoAvailable()) {
      box.undo();
      ++undone;
      QVERIFY2(box.textView() == result(kMoves - 1 - undone), qPrintable(QStringLiteral("undo %1").arg(undone)));
      QVERIFY(box.undoHistoryBytes() <= box.undoHistoryBudgetBytes());
    }
    QVERIFY2(undone >= 2, qPrintable(QStringLiteral("%1 undone").arg(undone)));
    // Redone, the nearest come back in order; the furthest were let go of
    // as the undos took out what the pastes had put in.
    int redone = 0;
    while (box.isRedoAvailable()) {
      box.redo();
      ++redone;
      QVERIFY2(box.textView() == result(kMoves - 1 - undone + redone),
               qPrintable(QStringLiteral("redo %1").arg(redone)));
      QVERIFY(box.undoHistoryBytes() <= box.undoHistoryBudgetBytes());
    }
    QVERIFY(redone >= 1 && redone <= undone);
  }

  // The same steps in a box with a budget and in a QLineEdit, which keeps
  // every step: for each budget, what the box still undoes is the newest
  // steps, each the same as QLineEdit's, and the last edit always; and a
  // redo of them all brings both to the same text.
  void undoHistoryBudgetsAgainstQLineEdit() {
    const QString words = QStringLiteral("中文和Unicode转换 ");
    QString page;
    while (page.size() < 1000) page += words;
    struct Budget {
      const char* name;
      qsizetype floor_bytes;
      bool keeps_all;
    };
    const Budget budgets[] = {
        {"no floor: twice the text", 0, false},
        {"room for a few pages", 3 * 2 * 1000, false},
        {"room for all", qsizetype{1} << 30, true},
    };
    for (const Budget& b : budgets) {
      LineEdit ours;
      QLineEdit theirs;
      ours.setUndoHistoryFloorBytes(b.floor_bytes);
      const auto both = [&](auto act) {
        act(ours);
        act(theirs);
      };
      // Pages pasted over all, over a part, typing between, Backspace.
      for (int i = 0; i < 12; ++i) {
        QGuiApplication::clipboard()->setText(page.mid(i % 7) + QString::number(i));
        both([&](auto& box) {
          if (i % 3 == 0) box.selectAll();
          if (i % 3 == 1) box.setSelection(int(i), 400);
          if (i % 3 == 2) box.setCursorPosition(int(box.text().size() / 2));
          box.paste();
        });
        both([&](auto& box) { Type(&box, QStringLiteral("ab")); });
        both([&](auto& box) { QTest::keyClick(&box, Qt::Key_Backspace); });
        QVERIFY2(ours.isUndoAvailable(), b.name);
      }
      int kept = 0;
      while (ours.isUndoAvailable()) {
        QVERIFY2(theirs.isUndoAvailable(), b.name);
        both([](auto& box) { box.undo(); });
        ++kept;
        QVERIFY2(ours.text() == theirs.text(),
                 qPrintable(QStringLiteral("%1, undo %2").arg(QString::fromLatin1(b.name)).arg(kept)));
        QCOMPARE(ours.cursorPosition(), qsizetype(theirs.cursorPosition()));
      }
      QVERIFY2(ours.undoHistoryBytes() > 0, b.name);
      QCOMPARE(theirs.isUndoAvailable(), !b.keeps_all);
      if (!b.keeps_all) QVERIFY2(kept >= 1, b.name);
      while (ours.isRedoAvailable()) both([](auto& box) { box.redo(); });
      QVERIFY2(ours.text() == theirs.text(), b.name);
    }
  }

  // Return and Enter go to the window; Tab leaves the box; a read-only box
  // keeps its text but can be selected and copied.
  void keysTheBoxLeavesAlone() {
    Shown shown;
    QVERIFY(shown.exposed);
    LineEdit& box = *shown.box;
    auto* after = new LineEdit(&shown.window);
    after->show();
    after->setGeometry(10, 35, 100, 21);
    box.setFocus();
    QVERIFY(box.hasFocus());
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
      QApplication::sendEvent(&box, &press);
      QVERIFY(!press.isAccepted());
    }
    after->setText(QStringLiteral("next"));
    QTest::keyClick(&box, Qt::Key_Tab);
    QVERIFY(after->hasFocus());
    QCOMPARE(after->selectedText(), QStringLiteral("next"));  // entered by Tab, it selects its text

    box.setText(QStringLiteral("kept"));
    box.setReadOnly(true);
    box.setFocus();
    QTest::keyClicks(&box, QStringLiteral("xy"));
    QTest::keyClick(&box, Qt::Key_Backspace);
    QCOMPARE(box.text(), QStringLiteral("kept"));
    QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&box, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
  }

  // Control characters stay in the text, shown as a line edit shows them:
  // spaces, except tab.
  void controlCharactersStayAndShowAsSpaces() {
    const std::pair<char16_t, char16_t> cases[] = {{u'\n', u' '},  {u'\r', u' '},  {0x01, u' '},   {0x1F, u' '},
                                                   {u'\t', u'\t'}, {0x2028, u' '}, {0x2029, u' '}, {u'a', u'a'},
                                                   {0x7F, 0x7F},   {u'中', u'中'}};
    for (const auto& [unit, shown] : cases) QCOMPARE(hanhex::ui::VisibleLine::DisplayUnit(unit), shown);
    LineEdit box;
    QGuiApplication::clipboard()->setText(QStringLiteral("a\nb\tc\r\n"));
    box.paste();
    QCOMPARE(box.text(), QStringLiteral("a\nb\tc\r\n"));
  }

  // The chunked storage against a plain string: seeded random inserts of
  // one-byte and wider units, removals and reads anywhere, its memory
  // bounded throughout.
  void textBufferMatchesAString() {
    for (quint32 seed = 1; seed <= 8; ++seed) {
      QRandomGenerator random(seed);
      TextBuffer buffer;
      std::u16string model;
      for (int step = 0; step < 3000; ++step) {
        const qsizetype size = qsizetype(model.size());
        const qsizetype at = qsizetype(random.bounded(quint32(size + 1)));
        switch (random.bounded(6)) {
          case 0:
          case 1:
          case 2: {
            // Mostly short inserts, now and then a long one.
            const qsizetype length =
                random.bounded(20) == 0 ? qsizetype(random.bounded(200000)) : qsizetype(random.bounded(8));
            std::u16string piece(size_t(length), u'a');
            const bool wide = random.bounded(4) == 0;
            for (auto& unit : piece)
              unit =
                  char16_t(wide && random.bounded(8) == 0 ? 0x4E00 + random.bounded(500) : u'a' + random.bounded(26));
            buffer.Insert(at, QStringView(piece.data(), length));
            model.insert(size_t(at), piece);
            break;
          }
          case 3:
          case 4: {
            const qsizetype length = qsizetype(
                random.bounded(quint32(std::min<qsizetype>(size - at, random.bounded(10) == 0 ? 300000 : 10) + 1)));
            buffer.Remove(at, length);
            model.erase(size_t(at), size_t(length));
            break;
          }
          default: {
            const qsizetype length = qsizetype(random.bounded(50));
            QCOMPARE(buffer.Mid(at, length), QString::fromStdU16String(model.substr(size_t(at), size_t(length))));
            break;
          }
        }
        QCOMPARE(buffer.size(), qsizetype(model.size()));
        QVERIFY2(
            buffer.CapacityBytes() <= 2 * buffer.size() + (qsizetype{1} << 20),
            qPrintable(QStringLiteral("seed %1 step %2: %3 bytes").arg(seed).arg(step).arg(buffer.CapacityBytes())));
        if (step % 500 == 0) {
          QCOMPARE(buffer.ToString(), QString::fromStdU16String(model));
          // With nothing but inserts and removals, a chunk at two bytes a
          // unit always holds a unit that needs them.
          const std::vector<hanhex::UnitRun> spans = buffer.Spans();
          QVERIFY2(std::all_of(spans.begin(), spans.end(), NeedsItsWidth),
                   qPrintable(QStringLiteral("seed %1 step %2: a chunk wider than its units").arg(seed).arg(step)));
        }
      }
      QCOMPARE(buffer.Contiguous().toString(), QString::fromStdU16String(model));
      QCOMPARE(buffer.Mid(-5, 3), QString::fromStdU16String(model.substr(0, 3)));
      QCOMPARE(buffer.Mid(qsizetype(model.size()) - 2, 100), QString::fromStdU16String(model.substr(model.size() - 2)));
    }
  }

  // Keystrokes into a full chunk, each of which rebuilds it: what is left
  // over joins its neighbour, and a neighbour that then fits with the next
  // one joins that too, rather than staying chunks of their own; so the
  // chunks stay as few as the text needs and the memory within its bound.
  void editsKeepTheChunksFew() {
    constexpr qsizetype kHalf = TextBuffer::kChunkBytes / 2;
    struct Case {
      const char* name;
      QString text;
      std::function<void(TextBuffer&, QString&)> edit;
      qsizetype chunks;  // after it
    };
    const auto type = [](TextBuffer& buffer, QString& model, qsizetype at, const QString& unit) {
      buffer.Reserve(buffer.size() + 1);
      buffer.Insert(at, unit);
      model.insert(at, unit);
    };
    const Case cases[] = {
        // Built as one chunk; each keystroke rebuilds the full two-byte one
        // it makes, whose last unit is left over.
        {"Chinese typed into the middle of a chunk-long one-byte text",
         QString(TextBuffer::kChunkBytes, QLatin1Char('a')),
         [&](TextBuffer& buffer, QString& model) {
           for (qsizetype at = 30000; at < 35000; ++at) type(buffer, model, at, QStringLiteral("中"));
         },
         3},
        // Built as two two-byte chunks, each starting with a 中, and one of
        // four units. The second, a unit shorter, with its 中 written over,
        // is left at two bytes with none: the unit a keystroke leaves over
        // from the first chunk joins it at one byte, and then it fits with
        // the last.
        {"a left-over unit joins a chunk that a write left at two bytes",
         QStringLiteral("中") + QString(kHalf - 1, QLatin1Char('a')) + QStringLiteral("中") +
             QString(kHalf - 1, QLatin1Char('b')) + QStringLiteral("cdef"),
         [&](TextBuffer& buffer, QString& model) {
           buffer.Remove(40000, 1);
           model.remove(40000, 1);
           buffer.Write(kHalf, hanhex::UnitRun(std::string_view("x")));
           model[kHalf] = QLatin1Char('x');
           type(buffer, model, 5, QStringLiteral("中"));
         },
         2},
        // Built as a two-byte chunk, a one-byte one of 24580 units and a
        // two-byte one starting with a 中 at 57348. The last, edited with
        // room and then written over, gives its room back when another
        // chunk is edited, at one byte now, and then fits with the one
        // before it.
        {"the chunk edited before joins its neighbour once a write narrowed it",
         QStringLiteral("中") + QString(kHalf - 1, QLatin1Char('a')) + QString(24580, QLatin1Char('b')) +
             QStringLiteral("中") + QString(8190, QLatin1Char('c')),
         [&](TextBuffer& buffer, QString& model) {
           buffer.Insert(60000, QStringLiteral("xy"));
           model.insert(60000, QStringLiteral("xy"));
           buffer.Write(57348, hanhex::UnitRun(std::string_view("x")));
           model[57348] = QLatin1Char('x');
           buffer.Remove(256, 39);
           model.remove(256, 39);
         },
         2},
    };
    for (const Case& c : cases) {
      TextBuffer buffer;
      buffer.Assign(c.text);
      QString model = c.text;
      c.edit(buffer, model);
      QVERIFY2(buffer.Equals(model), c.name);
      QVERIFY2(buffer.ChunkCount() == c.chunks,
               qPrintable(QStringLiteral("%1: %2 chunks").arg(QString::fromLatin1(c.name)).arg(buffer.ChunkCount())));
      // Beyond the units: the spare chunks a keystroke's Reserve keeps, the
      // room of the chunk typed into and the index.
      QVERIFY2(buffer.CapacityBytes() <= buffer.UnitBytes() + 4 * TextBuffer::kChunkBytes + 16 * 1024,
               qPrintable(QStringLiteral("%1: %2 bytes for %3")
                              .arg(QString::fromLatin1(c.name))
                              .arg(buffer.CapacityBytes())
                              .arg(buffer.UnitBytes())));
    }
  }

  // A chunk that an edit leaves with no unit at or above U+0100 goes back to
  // one byte a unit, with its storage at that size; one that still holds
  // such a unit, or that the edit did not touch, keeps its width.
  void aChunkTakesOneByteAgainWhenItsWideUnitsGo() {
    constexpr qsizetype kHalf = TextBuffer::kChunkBytes / 2;
    // Built as one-byte [0, 40000), two-byte [40000, 40000 + kHalf) starting
    // with the 中, one-byte after.
    const QString around_a_chunk =
        QString(40000, QLatin1Char('a')) + QStringLiteral("中") + QString(40000, QLatin1Char('b'));
    struct Edit {
      qsizetype at, removed;
      QString inserted = {};
    };
    struct Case {
      const char* name;
      QString text;
      bool widened;  // as a click's result of the same length leaves it
      std::vector<Edit> edits;
      qsizetype unit_bytes;  // after the edits
    };
    const Case cases[] = {
        {"the one wide unit of a short text removed", QStringLiteral("ab中cd"), false, {{2, 1}}, 4},
        {"one of two wide units removed", QStringLiteral("ab中文cd"), false, {{2, 1}}, 10},
        {"Backspace over the wide units at the end", QStringLiteral("abc中文"), false, {{4, 1}, {3, 1}}, 3},
        {"the wide unit at the start of a chunk in the middle", around_a_chunk, false, {{40000, 1}}, 80000},
        {"a removal across two chunks that ends in the wide one's", around_a_chunk, false, {{39990, 20}}, 79981},
        // Built as two-byte [0, kHalf) with the 中 at 10000, one-byte after:
        // the two cut chunks then fit in one.
        {"a removal across two chunks that takes the first one's wide unit",
         QString(10000, QLatin1Char('a')) + QStringLiteral("中") + QString(80000, QLatin1Char('b')),
         false,
         {{5000, kHalf + 100 - 5000}},
         90001 - (kHalf + 100 - 5000)},
        {"a wide unit typed then removed", QStringLiteral("abcd"), false, {{2, 0, QStringLiteral("中")}, {2, 1}}, 4},
        {"one-byte units typed into a text left wide", QStringLiteral("abc"), true, {{1, 0, QStringLiteral("x")}}, 4},
        // Widened into chunks of kHalf units: only the first is touched.
        {"a removal in a widened text of four chunks",
         QString(100000, QLatin1Char('a')),
         true,
         {{0, 1}},
         (kHalf - 1) + 2 * (100000 - kHalf)},
    };
    for (const Case& c : cases) {
      TextBuffer buffer;
      buffer.Assign(c.text);
      if (c.widened) buffer.Widen();
      QString model = c.text;
      for (const Edit& e : c.edits) {
        buffer.Remove(e.at, e.removed);
        buffer.Insert(e.at, e.inserted);
        model.remove(e.at, e.removed).insert(e.at, e.inserted);
      }
      QVERIFY2(buffer.Equals(model), c.name);
      QVERIFY2(
          buffer.UnitBytes() == c.unit_bytes,
          qPrintable(QStringLiteral("%1: %2 bytes of units").arg(QString::fromLatin1(c.name)).arg(buffer.UnitBytes())));
      // A narrowed chunk gives its two-byte storage back: the rest is the
      // index and the room of the chunk being edited.
      QVERIFY2(
          buffer.CapacityBytes() - buffer.UnitBytes() <= 4096,
          qPrintable(QStringLiteral("%1: %2 bytes held").arg(QString::fromLatin1(c.name)).arg(buffer.CapacityBytes())));
    }
  }
};

int main(int argc, char* argv[]) {
  hanhex::ui::Application application(argc, argv);
  LineEditTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "line_edit_test.moc"
