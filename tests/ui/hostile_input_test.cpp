// Bad notation through the window, one case per way a pair can be bad, and a
// soak of thousands of clicks in one process: each answer right, the result
// box never lost, memory flat.
#include <application.h>
#include <hanhex/hanhex.h>
#include <unistd.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>

#include "Unit1.h"
#include "window_test_support.h"

using hanhex::ui::Application;

namespace {

QString Message(const QString& pair) {
  return QStringLiteral("'$") + pair + QStringLiteral("' is not a valid integer value.");
}

long ResidentKiB() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The notation of `units`, by the definition.
QString NotationOf(const QString& text) {
  QString notation;
  for (const QChar c : text) notation += QStringLiteral("%1").arg(uint{c.unicode()}, 4, 16, QLatin1Char('0')).toUpper();
  return notation;
}

}  // namespace

class HostileInputTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TForm1> form_;

 private Q_SLOTS:
  void init() {
    form_ = std::make_unique<TForm1>();
    QVERIFY(ShowActive(form_.get()));
  }
  void cleanup() { form_.reset(); }

  void eachBadPairShowsItsMessage_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("message");
    QTest::newRow("a space") << QStringLiteral(" 041") << Message(QStringLiteral(" 0"));
    QTest::newRow("a sign") << QStringLiteral("4E2D00+1") << Message(QStringLiteral("+1"));
    QTest::newRow("a letter after F") << QStringLiteral("4E2G") << Message(QStringLiteral("2G"));
    QTest::newRow("a backslash") << QStringLiteral("\\u4E2D") << Message(QStringLiteral("\\u"));
    // 中文 is E4 B8 AD E6 96 87 in UTF-8: the first group's low pair is AD E6,
    // two bytes that are no character on their own.
    QTest::newRow("a byte of a Chinese character") << QStringLiteral("中文") << Message(QStringLiteral("\uFFFD\uFFFD"));
    QTest::newRow("an incomplete last group") << QStringLiteral("4E2D658") << Message(QString());
  }
  void eachBadPairShowsItsMessage() {
    QFETCH(QString, input);
    QFETCH(QString, message);
    form_->Edit1->setText(input);
    form_->Edit2->setText(QStringLiteral("kept"));
    const ErrorBox box = RunClosingErrorBoxes([&] { QTest::mouseClick(form_->Button1, Qt::LeftButton); });
    QCOMPARE(box.shown, 1);
    QCOMPARE(box.text, message);
    QCOMPARE(form_->Edit2->text(), QStringLiteral("kept"));
    QCOMPARE(form_->Edit1->text(), input);
    form_->Edit1->setText(QStringLiteral("4E2D6587"));
    QTest::mouseClick(form_->Button1, Qt::LeftButton);
    QCOMPARE(form_->Edit2->text(), QStringLiteral("中文"));
  }

  // Good and bad clicks in turn, of lengths from 1 to 300 units, both
  // buttons: every answer right, the result box kept on every error, and the
  // memory after them all within 10% of the memory after the first 100.
  void tenThousandClicks() {
    constexpr int kClicks = 10'000;
    long after_first_100 = 0;
    for (int click = 0; click < kClicks; ++click) {
      const int length = 1 + (click * 37) % 300;
      QString text;
      for (int k = 0; k < length; ++k) {
        const int v = (click * 131 + k * 17) % 400;
        text += v < 40 ? QChar(u'A' + v % 26) : QChar(char16_t(0x4E00 + v * 13));
      }
      if (click % 2 == 0) {
        const bool to_text = click % 4 == 0;
        form_->Edit1->setText(to_text ? NotationOf(text) : text);
        QTest::mouseClick(to_text ? form_->Button1 : form_->Button2, Qt::LeftButton);
        QVERIFY2(form_->Edit2->text() == (to_text ? text : NotationOf(text)),
                 qPrintable(
                     QStringLiteral("click %1: %2 for %3").arg(click).arg(form_->Edit2->text(), form_->Edit1->text())));
      } else {
        // Good groups, then a bad low pair.
        const QString bad = click % 3 == 0   ? QStringLiteral("0G")
                            : click % 3 == 1 ? QStringLiteral("+1")
                                             : QStringLiteral(" 1");
        form_->Edit1->setText(NotationOf(text) + QStringLiteral("00") + bad);
        const QString before = form_->Edit2->text();
        const ErrorBox box = RunClosingErrorBoxes([&] { QTest::mouseClick(form_->Button1, Qt::LeftButton); });
        QVERIFY2(box.shown == 1 && box.text == Message(bad),
                 qPrintable(QStringLiteral("click %1: %2 boxes, last: %3").arg(click).arg(box.shown).arg(box.text)));
        QVERIFY2(form_->Edit2->text() == before,
                 qPrintable(QStringLiteral("click %1: the result box changed").arg(click)));
      }
      if (click + 1 == 100) after_first_100 = ResidentKiB();
    }
    const long after_all = ResidentKiB();
    qInfo("resident memory: %ld KiB after 100 clicks, %ld KiB after %d", after_first_100, after_all, kClicks);
    QVERIFY(after_first_100 > 0);
    QVERIFY2(
        after_all <= after_first_100 + after_first_100 / 10,
        qPrintable(QStringLiteral("%1 KiB after 100 clicks, %2 KiB after all").arg(after_first_100).arg(after_all)));
  }
};

int main(int argc, char* argv[]) {
  hanhex::SetConversionCodePage(hanhex::CodePage("UTF-8"));
  Application application(argc, argv);
  HostileInputTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "hostile_input_test.moc"
