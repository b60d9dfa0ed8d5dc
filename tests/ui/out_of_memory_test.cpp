// Texts too large for the memory left: with this process's address space
// limited to a little more than it uses (under AddressSanitizer, the
// allocations of the thread that runs the window), a click whose result cannot be
// made, and a paste or a drop of a text the box cannot take, each show the
// error box and leave both boxes as they were; what had been typed stays,
// and the window goes on working once memory is back.
#include <application.h>
#include <hanhex/hanhex.h>
#include <unistd.h>

#include <QAction>
#include <QClipboard>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "Unit1.h"
#include "address_space_limit.h"
#include "hanhex_testing/allocation_failures.h"
#include "window_test_support.h"

using hanhex::ui::Application;

namespace {

// Room for the error box and ordinary work, far less than any of the texts
// below needs once more.
constexpr rlim_t kHeadroom = 24 << 20;

// 8 Mi units of Chinese with some ASCII: 16 MiB in a box, 24 MiB as UTF-8,
// 32 Mi digits of notation.
QString LargeText() {
  const QString piece = QStringLiteral("中文和Unicode转换，");
  QString text;
  text.reserve(8 << 20);
  while (text.size() + piece.size() <= (8 << 20)) text += piece;
  return text;
}

// What the process writes to stderr while `action` runs.
std::string StderrOf(const std::function<void()>& action) {
  std::fflush(stderr);
  std::FILE* file = std::tmpfile();
  const int saved = dup(STDERR_FILENO);
  dup2(fileno(file), STDERR_FILENO);
  action();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string written;
  std::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) written += char(c);
  std::fclose(file);
  return written;
}

// Memory limited to what the process holds now and `headroom` bytes more,
// for as long as the object lives. AddressSanitizer reserves its shadow
// memory up front, which an address-space limit stops; there the window's
// thread is held to the headroom by the allocation hook instead, so that
// the error paths run sanitized as everything else does.
class MemoryLimit {
 public:
#if defined(__SANITIZE_ADDRESS__)
  explicit MemoryLimit(rlim_t headroom) { hanhex::testing::LimitAllocations(headroom); }
  ~MemoryLimit() { hanhex::testing::StopLimitingAllocations(); }
#else
  explicit MemoryLimit(rlim_t headroom) : limit_(headroom) {}
#endif
  MemoryLimit(const MemoryLimit&) = delete;
  MemoryLimit& operator=(const MemoryLimit&) = delete;

#if !defined(__SANITIZE_ADDRESS__)
 private:
  AddressSpaceLimit limit_;
#endif
};

QAction* MenuAction(QMenu* menu, const QString& name) {
  for (QAction* action : menu->actions()) {
    if (action->text().remove(u'&').startsWith(name)) return action;
  }
  return nullptr;
}

// The input box, focused, holding what was typed into it ("typed"); if
// `held_a_long_text`, after holding a long text and being cleared, so that
// its storage and undo history have held one.
hanhex::ui::LineEdit* TypedInto(TForm1& form, bool held_a_long_text) {
  auto* box = form.Edit1;
  if (held_a_long_text) box->setText(LargeText() + LargeText());
  box->clear();
  box->setFocus();
  QTest::keyClicks(box, QStringLiteral("typed"));
  return box;
}

}  // namespace

class OutOfMemoryTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    form_ = std::make_unique<TForm1>();
    QVERIFY(ShowActive(form_.get()));
  }

  // A click whose conversion needs more than is left: the error box, and
  // neither box changed.
  void ClickTooLarge_data() {
    QTest::addColumn<bool>("to_notation");
    QTest::newRow("中文转Unicode") << true;
    QTest::newRow("Unicode转中文") << false;
  }
  void ClickTooLarge() {
    QFETCH(bool, to_notation);
    const QString text = LargeText();
    QString input = text;
    if (!to_notation) {
      // 64 Mi digits of notation, 128 MiB in the box: a click writes the
      // result straight into the result box, so it is the result itself,
      // 32 MiB, that must not fit.
      form_->Edit1->setText(text + text);
      form_->Button2->click();
      input = form_->Edit2->text();
    }
    form_->Edit1->setText(input);
    form_->Edit2->setText(QStringLiteral("before"));
    QAbstractButton* button = to_notation ? form_->Button2 : form_->Button1;
    ErrorBox box;
    {
      const MemoryLimit limit(kHeadroom);
      box = RunClosingErrorBoxes([&] { button->click(); });
    }
    QCOMPARE(box.shown, 1);
    QCOMPARE(box.icon, QMessageBox::Critical);
    QVERIFY(!box.text.isEmpty());
    QCOMPARE(form_->Edit2->text(), QStringLiteral("before"));
    QVERIFY(form_->Edit1->text() == input);

    // With memory back, the same click works.
    form_->Edit1->setText(QStringLiteral("中文"));
    form_->Button2->click();
    QCOMPARE(form_->Edit2->text(), QStringLiteral("4E2D6587"));
  }

  // A paste of a text the box has no room for, by each way a user pastes:
  // the error box, and what was typed is all still there, caret and
  // selection where they were.
  void PasteTooLarge_data() {
    QTest::addColumn<int>("way");  // 0 Ctrl+V, 1 Shift+Insert, 2 the context menu
    // A box that held a long text before may keep its room for the text,
    // so that what runs out is the room for the undo record instead.
    QTest::addColumn<bool>("held_a_long_text");
    for (const bool held : {false, true}) {
      const char* suffix = held ? ", after a long text" : "";
      QTest::addRow("Ctrl+V%s", suffix) << 0 << held;
      QTest::addRow("Shift+Insert%s", suffix) << 1 << held;
      QTest::addRow("context menu%s", suffix) << 2 << held;
    }
  }
  void PasteTooLarge() {
    QFETCH(int, way);
    QFETCH(bool, held_a_long_text);
    TForm1 form;
    QVERIFY(ShowActive(&form));
    auto* box = TypedInto(form, held_a_long_text);
    box->setSelection(1, 2);
    QApplication::clipboard()->setText(LargeText());
    std::unique_ptr<QMenu> menu(way == 2 ? box->createStandardContextMenu() : nullptr);
    QAction* paste = way == 2 ? MenuAction(menu.get(), QStringLiteral("Paste")) : nullptr;
    if (way == 2) {
      QVERIFY(paste != nullptr);
      QVERIFY(paste->isEnabled());
    }
    ErrorBox shown;
    {
      const MemoryLimit limit(kHeadroom / 2);
      shown = RunClosingErrorBoxes([&] {
        if (way == 0) QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        if (way == 1) QTest::keyClick(box, Qt::Key_Insert, Qt::ShiftModifier);
        if (way == 2) paste->trigger();
      });
    }
    QApplication::clipboard()->clear();
    QCOMPARE(shown.shown, 1);
    QCOMPARE(box->text(), QStringLiteral("typed"));
    QCOMPARE(box->selectedText(), QStringLiteral("yp"));
    QCOMPARE(box->cursorPosition(), 3);

    // Still a working box: typing replaces the selection, undo gives it back.
    QTest::keyClicks(box, QStringLiteral("x"));
    QCOMPARE(box->text(), QStringLiteral("txed"));
    box->undo();
    QCOMPARE(box->text(), QStringLiteral("typed"));
  }

  // An undo of a paste the history cannot copy back out of the box (what
  // was pasted is copied only when it is undone): the error box, and the
  // text as it was, still undoable once memory is back.
  void UndoOfAPasteTooLarge() {
    TForm1 form;
    QVERIFY(ShowActive(&form));
    auto* box = TypedInto(form, false);
    // Larger than what the heap may keep of the clipboard's copy, freed
    // before the undo.
    const QString large = LargeText() + LargeText();
    QApplication::clipboard()->setText(large);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QApplication::clipboard()->clear();
    QCOMPARE(box->text().size(), large.size() + 5);
    ErrorBox shown;
    {
      const MemoryLimit limit(kHeadroom / 2);
      shown = RunClosingErrorBoxes([&] { QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier); });
    }
    QCOMPARE(shown.shown, 1);
    QCOMPARE(shown.icon, QMessageBox::Critical);
    QVERIFY(box->text() == QStringLiteral("typed") + large);
    QCOMPARE(box->cursorPosition(), large.size() + 5);

    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(box->text(), QStringLiteral("typed"));
    QTest::keyClick(box, Qt::Key_Y, Qt::ControlModifier);
    QVERIFY(box->text() == QStringLiteral("typed") + large);
  }

  // An error report where memory has run out: with none left at all the
  // message goes to stderr; with the address space used up to the last
  // page, the reserve given back makes room for the box. Either way the
  // message is never lost and never given twice, the program goes on, both
  // boxes keep their text, and the next report has its box.
  void ErrorReportWithoutMemory_data() {
    QTest::addColumn<bool>("none_at_all");
    QTest::newRow("every allocation failing") << true;
    QTest::newRow("the address space used up") << false;
  }
  void ErrorReportWithoutMemory() {
    QFETCH(bool, none_at_all);
    form_->Edit1->setText(QStringLiteral("中文"));
    form_->Edit2->setText(QStringLiteral("4E2D6587"));
    const std::string message = "The report of a failure";
    ErrorBox box;
    // Made while there is memory, as a report that has come this far was.
    const std::runtime_error error(message);
    const std::string written = StderrOf([&] {
      box = RunClosingErrorBoxes([&] {
        std::optional<MemoryLimit> limit;
        if (!none_at_all) limit.emplace(0);
        Application::Instance()->Guard([&] {
          if (none_at_all) hanhex::testing::FailAllocations(1, true);
          throw error;
        });
      });
      hanhex::testing::StopFailingAllocations();
    });
    QCOMPARE(written.find(message) != std::string::npos, none_at_all);
    QCOMPARE(box.shown, none_at_all ? 0 : 1);
    if (box.shown == 1) QCOMPARE(box.text, QString::fromStdString(message) + u'.');
    QCOMPARE(form_->Edit1->text(), QStringLiteral("中文"));
    QCOMPARE(form_->Edit2->text(), QStringLiteral("4E2D6587"));

    form_->Button2->click();
    QCOMPARE(form_->Edit2->text(), QStringLiteral("4E2D6587"));
    const ErrorBox next =
        RunClosingErrorBoxes([&] { Application::Instance()->Guard([] { throw std::runtime_error("the next one"); }); });
    QCOMPARE(next.shown, 1);
  }

  // A text the box has no room for, dragged in from another program and
  // dropped on what was typed: the error box, both boxes' text as it was,
  // and the drop refused, so that a program moving the text out keeps it.
  // The caret has gone to the drop point, as it goes before a drop goes in.
  void DropTooLarge_data() {
    QTest::addColumn<bool>("held_a_long_text");  // as for a paste
    QTest::newRow("a box that held short texts") << false;
    QTest::newRow("after a long text") << true;
  }
  void DropTooLarge() {
    QFETCH(bool, held_a_long_text);
    TForm1 form;
    QVERIFY(ShowActive(&form));
    auto* box = TypedInto(form, held_a_long_text);
    // Dropped before the "e", away from the caret the selection leaves.
    box->setCursorPosition(4);
    const QPoint at(box->cursorRect().center().x(), box->height() / 2);
    const qsizetype drop_point = box->positionAt(at);
    QCOMPARE(drop_point, 4);
    box->setSelection(1, 2);
    form.Edit2->setText(QStringLiteral("other"));
    QMimeData data;
    data.setText(LargeText());
    // Entering, moving over the box and dropping, as a drag from another
    // program goes: whether the box would take it, and whether it took it.
    const auto drag_in = [&](QMimeData* dragged) {
      const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
      QDragEnterEvent enter(at, actions, dragged, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(box, &enter);
      QDragMoveEvent move(at, actions, dragged, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(box, &move);
      QDropEvent drop(at, actions, dragged, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(box, &drop);
      return std::pair(enter.isAccepted(), drop.isAccepted());
    };
    std::pair<bool, bool> taken{false, true};
    ErrorBox shown;
    {
      const MemoryLimit limit(kHeadroom / 2);
      shown = RunClosingErrorBoxes([&] { taken = drag_in(&data); });
    }
    QCOMPARE(shown.shown, 1);
    QCOMPARE(shown.icon, QMessageBox::Critical);
    QVERIFY(taken.first);
    QVERIFY(!taken.second);
    QCOMPARE(box->text(), QStringLiteral("typed"));
    QCOMPARE(form.Edit2->text(), QStringLiteral("other"));
    QCOMPARE(box->cursorPosition(), drop_point);
    QVERIFY(!box->hasSelectedText());

    // Still a working box: a drop that fits goes in at its point, and undo
    // takes it back.
    QMimeData fits;
    fits.setText(QStringLiteral("中文"));
    QVERIFY(drag_in(&fits) == std::pair(true, true));
    QCOMPARE(box->text(), QStringLiteral("typed").insert(int(drop_point), QStringLiteral("中文")));
    box->undo();
    QCOMPARE(box->text(), QStringLiteral("typed"));
  }

 private:
  std::unique_ptr<TForm1> form_;
};

int main(int argc, char* argv[]) {
  hanhex::SetConversionCodePage(hanhex::CodePage("UTF-8"));
  Application application(argc, argv);
  OutOfMemoryTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "out_of_memory_test.moc"
