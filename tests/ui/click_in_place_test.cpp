// The clicks write their result straight into the result box: what they give
// is still the plain reference's (the box read as ANSI text, converted, the
// result made text again), in the UTF-8 and the GBK code page, with the input
// box's gap anywhere (a whole book in every page: window_locales_test.cpp);
// bad notation anywhere leaves the result box as it was; and a repeated
// click writes into the storage it wrote before, telling of a change only
// where there is one.
#include <ansi_text.h>
#include <application.h>
#include <hanhex/hanhex.h>
#include <hanhex_testing/reference.h>

#include <QSignalSpy>
#include <QTest>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "Unit1.h"
#include "window_test_support.h"

using hanhex::ui::Application;
using hanhex::ui::FromAnsi;
namespace reference = hanhex::testing::reference;

namespace {

// The reference of the conversion code page, made once for each.
const reference::Page& Reference() {
  static std::map<std::string, std::unique_ptr<reference::Page>> pages;
  auto& page = pages[hanhex::ConversionCodePage().Name()];
  if (!page) page = std::make_unique<reference::Page>(hanhex::ConversionCodePage().Name());
  return *page;
}

QString ReferenceNotation(const QString& text) {
  return FromUnits(reference::UnitsToNotation(UnitsOf(text), Reference()));
}

// The reference's text, or the error box's text for its error.
struct Outcome {
  QString text;
  QString error;
};
Outcome ReferenceText(const QString& notation) {
  try {
    return {FromUnits(reference::NotationToUnits(UnitsOf(notation), Reference())), {}};
  } catch (const hanhex::EConvertError& e) {
    QString message = FromAnsi(e.Message());
    if (!message.isEmpty() && message.back() > u'.') message += u'.';
    return {{}, message};
  }
}

// A book of Chinese prose as a user may paste it: ideographs, punctuation,
// ASCII, now and then a character from beyond the BMP, one a GBK page lacks
// and a lone surrogate; `units` long.
QString Book(qsizetype units, unsigned seed) {
  std::mt19937 random(seed);
  QString text(units, Qt::Uninitialized);
  char16_t* out = reinterpret_cast<char16_t*>(text.data());
  for (qsizetype i = 0; i < units; ++i) {
    const unsigned r = random();
    const unsigned kind = r % 1000;
    char16_t u = static_cast<char16_t>(0x4E00 + (r >> 10) % 0x5200);
    if (kind < 60)
      u = static_cast<char16_t>(0x20 + (r >> 10) % 0x5F);
    else if (kind < 90)
      u = u"，。、；：？！「」（）"[(r >> 10) % 10];
    else if (kind == 90)
      u = 0x1E00;
    else if (kind == 91)
      u = 0xDC00;
    if (kind == 92 && i + 1 < units) {
      out[i++] = 0xD83D;
      u = 0xDE00;
    }
    out[i] = u;
  }
  return text;
}

// Where a box's storage puts a chunk's end (one byte a unit or two), as a
// click reads it.
const void* StorageOf(const hanhex::UnitRun& run) {
  return run.OneByte() ? static_cast<const void*>(run.Latin1().data()) : run.Wide().data();
}

}  // namespace

class ClickInPlaceTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TForm1> form_;

 private Q_SLOTS:
  void init() {
    form_ = std::make_unique<TForm1>();
    QVERIFY(ShowActive(form_.get()));
  }
  void cleanup() {
    form_.reset();
    hanhex::SetConversionCodePage(hanhex::CodePage("UTF-8"));
  }

  // A bad unit at every position of some notation, the gap before it or
  // after it: the reference's error, and the result box as it was, signals
  // and all.
  void badNotationAnywhereLeavesTheResultBox_data() {
    QTest::addColumn<QString>("code_page");
    QTest::newRow("C.UTF-8") << QStringLiteral("UTF-8");
    QTest::newRow("zh_CN.GBK") << QStringLiteral("GBK");
  }
  void badNotationAnywhereLeavesTheResultBox() {
    QFETCH(QString, code_page);
    hanhex::SetConversionCodePage(hanhex::CodePage(code_page.toStdString()));
    const QString good = ReferenceNotation(QStringLiteral("中文和Unicode转换😀 0000"));
    for (const QChar bad : {QChar(u'G'), QChar(u'中'), QChar(0x0130), QChar(u' ')}) {
      for (qsizetype at = 0; at < good.size(); ++at) {
        QString notation = good;
        notation[at] = bad;
        const Outcome expected = ReferenceText(notation);
        QVERIFY(!expected.error.isEmpty());
        form_->Edit1->setText(notation);
        MoveGap(form_->Edit1, at % 2 == 0 ? at : at + 1);
        form_->Edit2->setText(QStringLiteral("kept"));
        QSignalSpy changes(form_->Edit2, &hanhex::ui::LineEdit::textChanged);
        const ErrorBox box = RunClosingErrorBoxes([&] { QTest::mouseClick(form_->Button1, Qt::LeftButton); });
        QCOMPARE(box.shown, 1);
        QCOMPARE(box.text, expected.error);
        QCOMPARE(form_->Edit2->text(), QStringLiteral("kept"));
        QCOMPARE(changes.count(), 0);
      }
    }
  }

  // Text made from notation is held at one byte a unit where all of it is
  // below U+0100 in the page, and at two where any unit is not, in either
  // page; the same click again is no change.
  void aResultIsHeldAtTheNarrowestWidth_data() {
    QTest::addColumn<QString>("code_page");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tail");  // notation after it
    QTest::addColumn<bool>("one_byte");
    for (const QString& page : {QStringLiteral("UTF-8"), QStringLiteral("GBK")}) {
      QTest::newRow(qPrintable(page + QStringLiteral(": ASCII")))
          << page << QStringLiteral("Plain ASCII 0123456789") << QString() << true;
      // Groups after a 0000 group are checked and dropped.
      QTest::newRow(qPrintable(page + QStringLiteral(": ASCII, then 0000 and a wide group")))
          << page << QStringLiteral("ab") << QStringLiteral("00004E2D") << true;
      QTest::newRow(qPrintable(page + QStringLiteral(": Chinese")))
          << page << QStringLiteral("中文和Unicode转换") << QString() << false;
      QTest::newRow(qPrintable(page + QStringLiteral(": one wide unit after 5000")))
          << page << QString(QStringLiteral("x").repeated(5000) + QStringLiteral("中")) << QString() << false;
    }
    QTest::newRow("UTF-8: Latin-1") << QStringLiteral("UTF-8") << QString::fromUtf16(u"caf\u00E9 \u00FF\u00A0")
                                    << QString() << true;
    QTest::newRow("UTF-8: a pair") << QStringLiteral("UTF-8") << QStringLiteral("a😀") << QString() << false;
    // Hangul, which GBK lacks, comes back "?": a wide unit in, none out.
    QTest::newRow("GBK: a unit the page lacks")
        << QStringLiteral("GBK") << QStringLiteral("ab") << QStringLiteral("D55C") << true;
    // A lone surrogate is "?", so the result is all ASCII.
    const char16_t lone_half[] = {u'a', 0xD800, u'b'};
    QTest::newRow("UTF-8: a lone half") << QStringLiteral("UTF-8") << QString::fromUtf16(lone_half, 3) << QString()
                                        << true;
  }
  void aResultIsHeldAtTheNarrowestWidth() {
    QFETCH(QString, code_page);
    QFETCH(QString, text);
    QFETCH(QString, tail);
    QFETCH(bool, one_byte);
    hanhex::SetConversionCodePage(hanhex::CodePage(code_page.toStdString()));
    const QString notation = ReferenceNotation(text) + tail;
    const Outcome expected = ReferenceText(notation);
    QVERIFY(expected.error.isEmpty());
    const qsizetype units = expected.text.size();
    // Into an empty result box, and into one as long at two bytes a unit,
    // which the result is written over in place.
    for (const QString& old : {QString(), QString(units, QChar(u'中'))}) {
      form_->Edit2->setText(old);
      form_->Edit1->setText(notation);
      QTest::mouseClick(form_->Button1, Qt::LeftButton);
      QVERIFY(form_->Edit2->textView() == expected.text);
      QCOMPARE(form_->Edit2->textBytes(), one_byte ? units : 2 * units);

      QSignalSpy changes(form_->Edit2, &hanhex::ui::LineEdit::textChanged);
      QTest::mouseClick(form_->Button1, Qt::LeftButton);
      QVERIFY(form_->Edit2->textView() == expected.text);
      QCOMPARE(form_->Edit2->textBytes(), one_byte ? units : 2 * units);
      QCOMPARE(changes.count(), 0);
    }
  }

  // Into a result box as long as a text's notation can be, the notation is
  // written without a count; where the text is shorter than that (a zero
  // unit ends it, a pair is one "?" in GBK) what lies past its end goes, and
  // that is a change even where the rest was the same.
  void aShorterResultInPlaceDropsTheRest_data() {
    QTest::addColumn<QString>("code_page");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("old");
    const char16_t zero_inside[] = {u'a', u'b', 0, u'd'};
    QTest::newRow("UTF-8: a zero unit") << QStringLiteral("UTF-8") << QString::fromUtf16(zero_inside, 4)
                                        << QStringLiteral("0061006211112222");
    QTest::newRow("UTF-8: a zero unit, the rest the same")
        << QStringLiteral("UTF-8") << QString::fromUtf16(zero_inside, 4) << QStringLiteral("0061006200000064");
    QTest::newRow("GBK: a pair") << QStringLiteral("GBK") << QStringLiteral("a😀") << QStringLiteral("0061003F003F");
  }
  void aShorterResultInPlaceDropsTheRest() {
    QFETCH(QString, code_page);
    QFETCH(QString, text);
    QFETCH(QString, old);
    hanhex::SetConversionCodePage(hanhex::CodePage(code_page.toStdString()));
    QCOMPARE(old.size(), 4 * text.size());
    form_->Edit2->setText(old);
    form_->Edit1->setText(text);
    QSignalSpy changes(form_->Edit2, &hanhex::ui::LineEdit::textChanged);
    QTest::mouseClick(form_->Button2, Qt::LeftButton);
    QVERIFY(form_->Edit2->textView() == ReferenceNotation(text));
    QVERIFY(form_->Edit2->text().size() < old.size());
    QCOMPARE(changes.count(), 1);
    QCOMPARE(form_->Edit2->cursorPosition(), form_->Edit2->text().size());
  }

  // The result box's storage is used again: a repeated click, and a new
  // result no longer than the old, land where the old one was; a repeated
  // one tells of no change, and one that differs tells of one.
  void aRepeatedClickWritesWhereTheLastOneDid() {
    const QString book = Book(1 << 20, 20);
    form_->Edit1->setText(book);
    QTest::mouseClick(form_->Button2, Qt::LeftButton);
    const void* const storage = StorageOf(form_->Edit2->textSpans()[0]);
    const qsizetype held = form_->Edit2->heldBytes();
    // Notation is held at one byte a digit.
    QVERIFY2(held <= 4 * book.size() + (qsizetype{1} << 20), qPrintable(QString::number(held)));
    QSignalSpy changes(form_->Edit2, &hanhex::ui::LineEdit::textChanged);

    QTest::mouseClick(form_->Button2, Qt::LeftButton);
    QCOMPARE(StorageOf(form_->Edit2->textSpans()[0]), storage);
    QCOMPARE(form_->Edit2->heldBytes(), held);
    QCOMPARE(changes.count(), 0);
    QVERIFY(form_->Edit2->textView() == ReferenceNotation(book));

    // The same length, one unit different near the end.
    QString other = book;
    other[other.size() - 3] = u'文';
    form_->Edit1->setText(other);
    QTest::mouseClick(form_->Button2, Qt::LeftButton);
    QCOMPARE(StorageOf(form_->Edit2->textSpans()[0]), storage);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.last().at(1).toLongLong(), 4 * book.size());
    QVERIFY(form_->Edit2->textView() == ReferenceNotation(other));

    // A little shorter.
    form_->Edit1->setText(book.left(book.size() - 1000));
    QTest::mouseClick(form_->Button2, Qt::LeftButton);
    QCOMPARE(StorageOf(form_->Edit2->textSpans()[0]), storage);
    QCOMPARE(changes.count(), 2);
    QVERIFY(form_->Edit2->textView() == ReferenceNotation(book.left(book.size() - 1000)));
    QVERIFY(!form_->Edit2->isUndoAvailable());
  }
};

int main(int argc, char* argv[]) {
  hanhex::SetConversionCodePage(hanhex::CodePage("UTF-8"));
  Application application(argc, argv);
  ClickInPlaceTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "click_in_place_test.moc"
