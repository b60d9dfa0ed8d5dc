// What Qt draws for the window (the edit box's menu, the error box's
// button) in the language of the locale the test runs in. CTest runs it
// once per locale with HANHEX_EXPECTED_QT_TRANSLATION naming the file of
// Qt's translations that locale must use ("zh_CN", "zh_TW"), or empty for
// Qt's English. The expected texts are read from that file itself, so the
// test knows no translation by heart; it only checks that Chinese differs
// from the English.
#include <application.h>
#include <qt_translations.h>

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <memory>

#include "Unit1.h"
#include "window_test_support.h"

using hanhex::ui::Application;

namespace {

// The edit menu's items, in their order, as Qt's source texts: the items
// read them translated, with their shortcuts after a tab.
struct MenuItem {
  const char* context;
  const char* source;
};
constexpr MenuItem kMenuItems[] = {{"QLineEdit", "&Undo"},     {"QLineEdit", "&Redo"},  {"QLineEdit", "Cu&t"},
                                   {"QLineEdit", "&Copy"},     {"QLineEdit", "&Paste"}, {"QLineEdit", "Delete"},
                                   {"QLineEdit", "Select All"}};
constexpr MenuItem kOkButton = {"QPlatformTheme", "OK"};

QString TranslationsFolder() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

// Every message Qt logs while it lives.
class LogRecorder {
 public:
  LogRecorder() {
    messages_ = &recorded_;
    previous_ = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { messages_->append(text); });
  }
  ~LogRecorder() {
    qInstallMessageHandler(previous_);
    messages_ = nullptr;
  }
  const QStringList& Messages() const { return recorded_; }

 private:
  static inline QStringList* messages_ = nullptr;
  QStringList recorded_;
  QtMessageHandler previous_ = nullptr;
};

}  // namespace

class TranslationsTest : public QObject {
  Q_OBJECT

 private:
  QString expected_file_ = qEnvironmentVariable("HANHEX_EXPECTED_QT_TRANSLATION");
  QTranslator reference_;
  std::unique_ptr<TForm1> form_;

  // What `item` must read in this locale.
  QString Expected(const MenuItem& item) const {
    const QString english = QString::fromLatin1(item.source);
    if (expected_file_.isEmpty()) return english;
    return reference_.translate(item.context, item.source);
  }

 private Q_SLOTS:
  void initTestCase() {
    if (!expected_file_.isEmpty()) {
      const QString file = TranslationsFolder() + QStringLiteral("/qtbase_") + expected_file_ + QStringLiteral(".qm");
      QVERIFY2(reference_.load(file),
               qPrintable(QStringLiteral("cannot read %1 (scripts/setup installs it)").arg(file)));
      for (const MenuItem& item : kMenuItems) {
        QVERIFY2(
            Expected(item) != QString::fromLatin1(item.source) && !Expected(item).isEmpty(),
            qPrintable(QStringLiteral("%1 has no translation of \"%2\"").arg(file, QString::fromLatin1(item.source))));
      }
    }
    form_ = std::make_unique<TForm1>();
    QVERIFY(ShowActive(form_.get()));
  }

  void theEditMenuSpeaksTheLocale() {
    for (hanhex::ui::LineEdit* box : {form_->Edit1, form_->Edit2}) {
      box->setText(QStringLiteral("中文"));
      box->selectAll();
      const std::unique_ptr<QMenu> menu(box->createStandardContextMenu());
      QStringList items;
      for (const QAction* action : menu->actions()) {
        if (!action->isSeparator()) items << action->text().section(u'\t', 0, 0);
      }
      QStringList expected;
      for (const MenuItem& item : kMenuItems) expected << Expected(item);
      QCOMPARE(items, expected);
    }
  }

  void theErrorBoxButtonSpeaksTheLocale() {
    form_->Edit1->setText(QStringLiteral("00zz"));
    const ErrorBox box = RunClosingErrorBoxes([&] { form_->Button1->click(); });
    QCOMPARE(box.shown, 1);
    // The window's own message is the program's, in no translation.
    QCOMPARE(box.text, QStringLiteral("'$zz' is not a valid integer value."));
    QCOMPARE(box.ok_text, Expected(kOkButton));
  }

  // Translations that are missing or cannot be read leave Qt's texts as
  // they are and print nothing, in a locale that has them.
  void missingOrUnreadableTranslationsChangeNothing() {
    QTemporaryDir empty, garbled, folder_in_place;
    QVERIFY(empty.isValid() && garbled.isValid() && folder_in_place.isValid());
    for (const char* name : {"qtbase_zh_CN.qm", "qtbase_zh_TW.qm", "qtbase_zh.qm"}) {
      QFile file(garbled.filePath(QString::fromLatin1(name)));
      QVERIFY(file.open(QIODevice::WriteOnly) && file.write("not a translation at all") > 0);
      // A folder where the file should be: unreadable even for root.
      QVERIFY(QDir(folder_in_place.path()).mkdir(QString::fromLatin1(name)));
    }
    const QString undo_before = QCoreApplication::translate("QLineEdit", "&Undo");
    for (const char* locale : {"zh_CN", "zh_TW"}) {
      QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
      for (const QTemporaryDir* folder : {&empty, &garbled, &folder_in_place}) {
        LogRecorder log;
        QVERIFY2(!hanhex::ui::InstallQtTranslations(*QCoreApplication::instance(), folder->path()),
                 qPrintable(folder->path()));
        QCOMPARE(log.Messages(), QStringList());
        QCOMPARE(QCoreApplication::translate("QLineEdit", "&Undo"), undo_before);
      }
    }
    QLocale::setDefault(QLocale::system());
  }

  void cleanupTestCase() { form_.reset(); }
};

int main(int argc, char* argv[]) {
  hanhex::SetConversionCodePage(hanhex::CodePage::FromLocale());
  Application application(argc, argv);
  TranslationsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "translations_test.moc"
