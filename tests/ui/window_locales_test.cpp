// The clicks on a whole book, both ways, in the code page of each locale a
// Chinese desktop (or a Western one) may run the program in, against the
// plain reference: the book to notation with the input box's gap in the
// middle, then that notation back, the gap inside a group. The page is set
// directly, so the locale need not be installed.
#include <application.h>
#include <hanhex/hanhex.h>
#include <hanhex_testing/reference.h>

#include <QTest>
#include <memory>
#include <random>

#include "Unit1.h"
#include "window_test_support.h"

using hanhex::ui::Application;
namespace reference = hanhex::testing::reference;

namespace {

// 64 MiB of text at two bytes a unit.
constexpr qsizetype kBookUnits = qsizetype{32} << 20;

// The units beyond ASCII of the BMP that a page gives back as they were, its
// ideographs among them, and those it does not.
struct UnitsOfPage {
  std::u16string ideographs, kept, changed;
};

UnitsOfPage Sort(const reference::Page& page) {
  UnitsOfPage sorted;
  for (char16_t u = 0x80; u != 0; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    const std::u16string_view alone(&u, 1);
    if (page.Decode(page.Encode(alone)) != alone) {
      sorted.changed += u;
    } else {
      sorted.kept += u;
      if (u >= 0x4E00 && u <= 0x9FFF) sorted.ideographs += u;
    }
  }
  return sorted;
}

// Prose as a user of the page may paste it: ASCII, Chinese punctuation, the
// page's ideographs (or, where it has none, its letters), now and then any
// other unit it has, one it lacks or changes, a character from beyond the
// BMP (planes 1 and 2, which prose draws on) or a lone half; `units` long.
QString Book(qsizetype units, unsigned seed, const UnitsOfPage& page) {
  std::mt19937 random(seed);
  const std::u16string& letters = page.ideographs.empty() ? page.kept : page.ideographs;
  const std::u16string& changed = page.changed.empty() ? page.kept : page.changed;
  QString text(units, Qt::Uninitialized);
  char16_t* out = reinterpret_cast<char16_t*>(text.data());
  for (qsizetype i = 0; i < units; ++i) {
    const unsigned r = random();
    const unsigned kind = r % 1000, rest = r >> 10;
    char16_t u = letters[rest % letters.size()];
    if (kind < 60) {
      u = static_cast<char16_t>(0x20 + rest % 0x5F);
    } else if (kind < 90) {
      u = u"，。、；：？！「」（）"[rest % 10];
    } else if (kind < 110) {
      u = page.kept[rest % page.kept.size()];
    } else if (kind < 125) {
      u = changed[rest % changed.size()];
    } else if (kind == 125) {
      u = static_cast<char16_t>(0xD800 + rest % 0x800);
    } else if (kind == 126 && i + 1 < units) {
      const char32_t c = 0x10000 + rest % 0x20000;
      out[i++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      u = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
    out[i] = u;
  }
  return text;
}

}  // namespace

class WindowLocalesTest : public QObject {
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

  void aBookBothWaysGivesTheReferencesResult_data() {
    QTest::addColumn<QString>("code_page");
    QTest::newRow("C.UTF-8") << QStringLiteral("UTF-8");
    QTest::newRow("zh_CN.GBK") << QStringLiteral("GBK");
    QTest::newRow("zh_CN.GB18030") << QStringLiteral("GB18030");
    QTest::newRow("zh_TW.BIG5") << QStringLiteral("BIG5");
    QTest::newRow("zh_HK.BIG5-HKSCS") << QStringLiteral("BIG5-HKSCS");
    QTest::newRow("en_US.ISO-8859-1") << QStringLiteral("ISO-8859-1");
  }
  void aBookBothWaysGivesTheReferencesResult() {
    QFETCH(QString, code_page);
    hanhex::SetConversionCodePage(hanhex::CodePage(code_page.toStdString()));
    const reference::Page page(code_page.toStdString());
    const QString book = Book(kBookUnits, 25, Sort(page));

    form_->Edit1->setText(book);
    MoveGap(form_->Edit1, book.size() / 2 + 1);
    QTest::mouseClick(form_->Button2, Qt::LeftButton);
    const QString notation = FromUnits(reference::UnitsToNotation(UnitsOf(book), page));
    QVERIFY(!notation.isEmpty());
    QVERIFY(form_->Edit2->textView() == notation);

    form_->Edit1->setText(notation);
    MoveGap(form_->Edit1, notation.size() / 2 + 1);  // inside a group
    QTest::mouseClick(form_->Button1, Qt::LeftButton);
    const QString text = FromUnits(reference::NotationToUnits(UnitsOf(notation), page));
    QVERIFY(form_->Edit2->textView() == text);
  }
};

int main(int argc, char* argv[]) {
  hanhex::SetConversionCodePage(hanhex::CodePage("UTF-8"));
  Application application(argc, argv);
  WindowLocalesTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "window_locales_test.moc"
