// A click with each of its allocations made to fail in turn, one at a time:
// where the click fails, the error box comes up and the result box is as it
// was (its text, its undo history, its caret and selection, what the screen
// shows); where it goes on without that allocation, the result is right and
// the screen shows it. Both ways, into a result box whose text is shorter
// than the result (new storage), as long as it (compared, then written in
// place) and as long as the notation's bound but longer than the result
// (compared, then new storage after all).
#include <application.h>
#include <hanhex/hanhex.h>

#include <QImage>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <memory>

#include "Unit1.h"
#include "hanhex_testing/allocation_failures.h"
#include "window_test_support.h"

namespace {

// Chinese text with ASCII between, `units` long: its notation is more than
// the chunks the box maps, at both widths.
QString Chinese(qsizetype units) {
  const QString piece = QStringLiteral("中文和Unicode转换，");
  QString text;
  while (text.size() < units) text += piece;
  text.truncate(units);
  return text;
}

// What the screen shows of `box`: the window's pixels under it, as last
// painted.
QImage Shown(QWidget* box) {
  QWidget* window = box->window();
  const QPoint at = box->mapTo(window, QPoint(0, 0));
  return window->screen()
      ->grabWindow(window->winId(), at.x(), at.y(), box->width(), box->height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

// The box painted afresh.
QImage Rendered(QWidget* box) { return box->grab().toImage().convertToFormat(QImage::Format_RGB32); }

struct BoxState {
  QString text;
  bool undo = false;
  qsizetype cursor = 0;
  QString selected;
  QImage shown;
};

// The box as it is, once the window has painted what it was asked to.
BoxState StateOf(hanhex::ui::LineEdit* box) {
  QTest::qWait(20);
  return {box->text(), box->isUndoAvailable(), box->cursorPosition(), box->selectedText(), Shown(box)};
}

}  // namespace

class ClickAllocationFailuresTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    form_ = std::make_unique<TForm1>();
    form_->resize(640, 200);
    QVERIFY(ShowActive(form_.get()));
  }

  void everyAllocationOfAClick_data() {
    QTest::addColumn<bool>("to_notation");
    QTest::addColumn<QString>("input");
    // What the result box holds before the click, typed into after, so
    // that it has an undo step.
    QTest::addColumn<QString>("before");
    const QString text = Chinese(12000);
    const QString notation = QString::fromStdString(hanhex::ChineseToUnicode(text.toStdString()));
    QString same_length = notation;
    same_length.chop(1);  // the unit typed after makes it as long
    QString different_text = text;
    different_text.chop(1);
    QTest::newRow("中文转Unicode, shorter before") << true << text << QStringLiteral("before");
    QTest::newRow("中文转Unicode, as long before") << true << text << same_length;
    // A zero unit ends the text: the notation's bound is the length before,
    // the notation far shorter.
    QTest::newRow("中文转Unicode, as long as the bound before")
        << true << text.left(6000) + QChar(0) + text.left(5999) << same_length;
    QTest::newRow("Unicode转中文, shorter before") << false << notation << QStringLiteral("before");
    QTest::newRow("Unicode转中文, as long before") << false << notation << different_text;
  }
  void everyAllocationOfAClick() {
    QFETCH(bool, to_notation);
    QFETCH(QString, input);
    QFETCH(QString, before);
    auto* result = form_->Edit2;
    QAbstractButton* button = to_notation ? form_->Button2 : form_->Button1;
    form_->Edit1->setText(input);
    result->setText(QStringView());
    button->click();
    const QString expected = result->text();
    QVERIFY(!expected.isEmpty());

    long failures = 0, clicks_failed = 0;
    for (long nth = 1;; ++nth) {
      result->setText(before);
      result->setFocus();
      QTest::keyClicks(result, QStringLiteral("x"));
      result->setSelection(2, 3);
      form_->Edit1->setFocus();
      const BoxState was = StateOf(result);
      QCOMPARE(was.shown, Rendered(result));

      hanhex::testing::AllocationsTried tried;
      const ErrorBox box = RunClosingErrorBoxes([&] {
        hanhex::testing::FailAllocations(nth);
        button->click();
        tried = hanhex::testing::StopFailingAllocations();
      });
      if (tried.failed == 0) break;  // the click made fewer allocations than nth
      ++failures;
      const BoxState is = StateOf(result);
      if (box.shown != 0) {
        ++clicks_failed;
        QCOMPARE(box.shown, 1);
        QCOMPARE(box.icon, QMessageBox::Critical);
        QVERIFY2(is.text == was.text, qPrintable(QStringLiteral("allocation %1").arg(nth)));
        QCOMPARE(is.undo, was.undo);
        QCOMPARE(is.cursor, was.cursor);
        QCOMPARE(is.selected, was.selected);
        QVERIFY2(is.shown == was.shown, qPrintable(QStringLiteral("the screen after allocation %1").arg(nth)));
        // The undo step is still the one typed.
        result->undo();
        QVERIFY2(result->text() == before, qPrintable(QStringLiteral("undo after allocation %1").arg(nth)));
      } else {
        QVERIFY2(is.text == expected, qPrintable(QStringLiteral("allocation %1 failed unseen").arg(nth)));
        QVERIFY(!is.undo);
        QCOMPARE(is.cursor, expected.size());
        QVERIFY2(is.shown == Rendered(result),
                 qPrintable(QStringLiteral("a stale screen after allocation %1").arg(nth)));
      }
    }
    // The click allocates (its conversion, the result's storage), and a
    // failure of those is the error box.
    QVERIFY(failures > 0);
    QVERIFY(clicks_failed > 0);
  }

 private:
  std::unique_ptr<TForm1> form_;
};

int main(int argc, char* argv[]) {
  hanhex::SetConversionCodePage(hanhex::CodePage("UTF-8"));
  hanhex::ui::Application application(argc, argv);
  ClickAllocationFailuresTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "click_allocation_failures_test.moc"
