// Each allocation of a user's action made to fail in turn, the first, then
// the second, and so on until the action goes through, each time in a
// fresh window: after every failure the program is still running, the
// error box came up once, and both boxes are as they were before the
// action, text, caret, selection, undo and redo, and they look it, down to
// the pixel. A failure the program absorbs must leave the action done as
// if nothing had failed.
//
// Only allocations whose failure comes back to the program's own code are
// failed (Reach::kOwnCode): Qt's GUI and widgets are built without
// exceptions and do not survive one of theirs, whatever the program does.
#include <application.h>
#include <hanhex/hanhex.h>

#include <QAccessible>
#include <QClipboard>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QStyleHints>
#include <QTest>
#include <functional>
#include <memory>

#include "Unit1.h"
#include "hanhex_testing/allocation_failures.h"
#include "window_test_support.h"

using hanhex::testing::AllocationsTried;
using hanhex::testing::FailAllocations;
using hanhex::testing::Reach;
using hanhex::testing::StopFailingAllocations;
using hanhex::ui::Application;
using hanhex::ui::LineEdit;

namespace {

// `units` units of Chinese with some ASCII, as a book holds it.
QString Book(qsizetype units) {
  const QString piece = QStringLiteral("中文和Unicode转换，");
  QString text;
  text.reserve(units);
  while (text.size() + piece.size() <= units) text += piece;
  return text;
}

// 4 MiB in the box, at two bytes a unit.
const QString& ChineseText() {
  static const QString text = Book(2 << 20);
  return text;
}

// 4 MiB of notation, at one byte a digit, made by the window itself.
const QString& NotationText() {
  static const QString text = [] {
    TForm1 form;
    form.Edit1->setText(Book(1 << 20));
    form.Button2->click();
    return form.Edit2->text();
  }();
  return text;
}

// What a user can see of a box and do with it next.
struct BoxState {
  QString text;
  qsizetype cursor = 0, selection_start = 0, selection_end = 0;
  bool undo = false, redo = false;
  QImage look;

  explicit BoxState(LineEdit* box)
      : text(box->text()),
        cursor(box->cursorPosition()),
        selection_start(box->selectionStart()),
        selection_end(box->selectionEnd()),
        undo(box->isUndoAvailable()),
        redo(box->isRedoAvailable()),
        look(box->grab().toImage()) {}

  // What differs from `other`, empty if nothing.
  QString Difference(const BoxState& other) const {
    QStringList differences;
    if (text != other.text)
      differences << QStringLiteral("text (%1 units, not %2)").arg(text.size()).arg(other.text.size());
    if (cursor != other.cursor) differences << QStringLiteral("caret (%1, not %2)").arg(cursor).arg(other.cursor);
    if (selection_start != other.selection_start || selection_end != other.selection_end)
      differences << QStringLiteral("selection");
    if (undo != other.undo) differences << QStringLiteral("undo available");
    if (redo != other.redo) differences << QStringLiteral("redo available");
    if (look != other.look) differences << QStringLiteral("look");
    return differences.join(QStringLiteral(", "));
  }
};

struct WindowState {
  BoxState input, result;
  explicit WindowState(TForm1& form) : input(form.Edit1), result(form.Edit2) {}
  QString Difference(const WindowState& other) const {
    QString differences;
    if (const QString d = input.Difference(other.input); !d.isEmpty()) differences += QStringLiteral("input box: ") + d;
    if (const QString d = result.Difference(other.result); !d.isEmpty())
      differences += QStringLiteral(" result box: ") + d;
    return differences;
  }
};

void Key(LineEdit* box, Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text = QString()) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QCoreApplication::sendEvent(box, &press);
}

// The platform's own keys for `command`: redo is Ctrl+Y offscreen and
// Ctrl+Shift+Z under X11.
void Key(LineEdit* box, QKeySequence::StandardKey command) {
  const QKeyCombination keys = QKeySequence::keyBindings(command).value(0)[0];
  Key(box, keys.key(), keys.keyboardModifiers());
}

void Paste(LineEdit* box) { Key(box, QKeySequence::Paste); }

// A paste of a book over a selection in what was typed, the result box
// holding an edit of its own.
void PastedIntoTyped(TForm1& form) {
  form.Edit1->setText(QStringLiteral("typed"));
  form.Edit1->setSelection(1, 2);
  QApplication::clipboard()->setText(ChineseText());
  form.Edit2->setText(QStringLiteral("结果"));
  form.Edit2->insert(QStringLiteral("x"));
}

// A book with the caret inside it, after an edit.
void BookWithCaretInside(TForm1& form) {
  form.Edit1->setText(ChineseText());
  form.Edit1->setCursorPosition(ChineseText().size() / 2);
  form.Edit1->insert(QStringLiteral("中"));
  form.Edit2->setText(QStringLiteral("结果"));
}

// Every fresh window tells the offscreen platform of its size hints, which it
// cannot pass on and says so each time: hundreds of lines that hide the rest.
QtMessageHandler test_handler = nullptr;
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains(QStringLiteral("propagateSizeHints"))) return;
  test_handler(type, context, message);
}

// The action, and what comes before it in a fresh window.
struct Action {
  std::function<void(TForm1&)> before;
  std::function<void(TForm1&)> act;
};

}  // namespace

Q_DECLARE_METATYPE(Action)

class FailingAllocationsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    // Under Xvfb with Qt's accessibility bridge on (window_failing_allocations
    // _screen_reader) the boxes also tell a screen reader of each change, with
    // copies of what went and came, and answer its questions.
    if (QGuiApplication::platformName() != u"offscreen") QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 10000);
    // A caret that does not blink looks the same at every grab.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
    test_handler = qInstallMessageHandler(QuietHandler);
  }

  void cleanup() { QApplication::clipboard()->clear(); }

  void EveryAllocationOfAnAction_data() {
    QTest::addColumn<Action>("action");
    const auto with_result = [](const QString& input) {
      return [input](TForm1& form) {
        form.Edit1->setText(input);
        form.Edit2->setText(QStringLiteral("结果"));
        form.Edit2->insert(QStringLiteral("x"));
      };
    };
    QTest::newRow("中文转Unicode on 4 MiB")
        << Action{with_result(ChineseText()), [](TForm1& form) { form.Button2->click(); }};
    QTest::newRow("Unicode转中文 on 4 MiB")
        << Action{with_result(NotationText()), [](TForm1& form) { form.Button1->click(); }};
    // A result as long as the one the box holds is written beside it a
    // stretch at a time and compared first; this one differs in its last
    // digit, typed so that there is an edit to undo.
    QTest::newRow("中文转Unicode onto a result as long")
        << Action{[](TForm1& form) {
                    form.Edit1->setText(ChineseText());
                    form.Button2->click();
                    form.Edit2->setText(form.Edit2->textRange(0, form.Edit2->length() - 1));
                    form.Edit2->insert(QStringLiteral("0"));
                  },
                  [](TForm1& form) { form.Button2->click(); }};
    QTest::newRow("a paste of a book") << Action{PastedIntoTyped, [](TForm1& form) { Paste(form.Edit1); }};
    QTest::newRow("Ctrl+Z of it") << Action{[](TForm1& form) {
                                              PastedIntoTyped(form);
                                              Paste(form.Edit1);
                                            },
                                            [](TForm1& form) { Key(form.Edit1, QKeySequence::Undo); }};
    QTest::newRow("Ctrl+Y of it") << Action{[](TForm1& form) {
                                              PastedIntoTyped(form);
                                              Paste(form.Edit1);
                                              Key(form.Edit1, QKeySequence::Undo);
                                            },
                                            [](TForm1& form) { Key(form.Edit1, QKeySequence::Redo); }};
    // Its undo takes the short paste out, then puts the book back.
    QTest::newRow("Ctrl+Z of a paste over a selected book")
        << Action{[](TForm1& form) {
                    form.Edit1->setText(ChineseText());
                    form.Edit1->selectAll();
                    QApplication::clipboard()->setText(QStringLiteral("粘贴"));
                    Paste(form.Edit1);
                  },
                  [](TForm1& form) { Key(form.Edit1, QKeySequence::Undo); }};
    QTest::newRow("typing a character in a book") << Action{
        BookWithCaretInside, [](TForm1& form) { Key(form.Edit1, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")); }};
    QTest::newRow("an input method's commit in a book")
        << Action{[](TForm1& form) {
                    BookWithCaretInside(form);
                    QInputMethodEvent preedit(QStringLiteral("zhongwen"), {});
                    QCoreApplication::sendEvent(form.Edit1, &preedit);
                  },
                  [](TForm1& form) {
                    QInputMethodEvent commit;
                    commit.setCommitString(QStringLiteral("中文"));
                    QCoreApplication::sendEvent(form.Edit1, &commit);
                  }};
  }

  void EveryAllocationOfAnAction() {
    QFETCH(Action, action);
    // The window as the action finds it and as it leaves it, each drawn
    // once before the action as a shown window would be; a first run also
    // fills the caches a later one finds filled.
    const auto prepared = [&] {
      auto form = std::make_unique<TForm1>();
      action.before(*form);
      form->Edit1->grab();
      form->Edit2->grab();
      return form;
    };
    std::unique_ptr<TForm1> form = prepared();
    const WindowState before(*form);
    action.act(*form);
    const WindowState after(*form);
    QVERIFY2(!after.Difference(before).isEmpty(), "the action changes nothing");

    long failures = 0, spared = 0, nth = 1;
    for (;; ++nth) {
      form = prepared();
      QCOMPARE(WindowState(*form).Difference(before), QString());
      AllocationsTried tried;
      const ErrorBox box = RunClosingErrorBoxes([&] {
        FailAllocations(nth, false, Reach::kOwnCode);
        action.act(*form);
        tried = StopFailingAllocations();
      });
      spared += tried.spared;
      const QString where = QStringLiteral("allocation %1 ").arg(nth);
      if (tried.failed == 0) {
        // Out of reach and let through, or none left to fail: the action
        // went through, with no error to report.
        QVERIFY2(box.shown == 0, qPrintable(where + QStringLiteral("let through: an error box")));
        const QString difference = WindowState(*form).Difference(after);
        QVERIFY2(difference.isEmpty(), qPrintable(where + QStringLiteral("let through: ") + difference));
        if (tried.count < nth) break;
        continue;
      }
      ++failures;
      QVERIFY2(box.shown <= 1, qPrintable(where + QStringLiteral("failed: %1 error boxes").arg(box.shown)));
      // Shown, the action is undone; absorbed, it is done all the same.
      const QString difference = WindowState(*form).Difference(box.shown == 1 ? before : after);
      QVERIFY2(difference.isEmpty(), qPrintable(where +
                                                (box.shown == 1 ? QStringLiteral("failed, after the error box: ")
                                                                : QStringLiteral("failed, without an error box: ")) +
                                                difference));
    }
    qInfo("%ld allocations tried in turn: %ld failed, %ld out of reach and let through", nth - 1, failures, spared);
    // A test that failed none would prove nothing.
    QVERIFY(failures > 0);
  }
};

int main(int argc, char* argv[]) {
  hanhex::SetConversionCodePage(hanhex::CodePage("UTF-8"));
  Application application(argc, argv);
  FailingAllocationsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "failing_allocations_test.moc"
