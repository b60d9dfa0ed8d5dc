// The window on Qt's offscreen platform: its buttons, keyboard rules, error
// box and layout.
#include <application.h>
#include <form.h>
#include <hanhex/hanhex.h>
#include <line_edit.h>

#include <QAccessible>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "Unit1.h"
#include "window_test_support.h"

using hanhex::ui::Application;

namespace {

QString Repeat(const QString& piece, int times) { return piece.repeated(times); }

// A form laid out for a font whose "0" is `designed_text_height` pixels high.
class ScaledForm : public hanhex::ui::Form {
 public:
  // Builds the layout in designed pixels: the controls get their unscaled geometry, and the font
  // and both properties are in place before LoadForm() runs. layoutScalesWithTheFontsTextHeight()
  // then reads the geometry that results.
  explicit ScaledForm(int designed_text_height) {
    auto* client = new QWidget;
    setWidget(client);
    edit = new hanhex::ui::LineEdit(client);
    edit->setGeometry(55, 22, 538, 21);
    button = new QPushButton(client);
    button->setGeometry(160, 48, 97, 25);
    setFont(QFont(QStringLiteral("MS Sans Serif")));
    setProperty("fontPixelHeight", 11);
    setProperty("textHeight", designed_text_height);
    LoadForm();
  }
  // Both controls are children of the client widget handed to setWidget(), so Qt's parent
  // ownership deletes them; these pointers are only for looking at them while the form lives.
  hanhex::ui::LineEdit* edit;
  QPushButton* button;
};

}  // namespace

// Qt Test runs the private slots as tests, apart from init() and cleanup(), which surround each
// test and each of its data rows, and the slots ending in _data, which supply the rows. Tests
// therefore share no form, but they do share the one Application and the process-wide conversion
// code page.
class WindowTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TForm1> form_;

 private Q_SLOTS:
  // A fresh, active form for each test or row. Activation matters because the focus and selection
  // tests read QApplication::focusWidget(), which is null while no window of the program has the
  // focus.
  void init() {
    form_ = std::make_unique<TForm1>();
    QVERIFY(ShowActive(form_.get()));
  }
  void cleanup() { form_.reset(); }

  void opensAsDesigned() {
    QCOMPARE(form_->windowTitle(), QStringLiteral("中文和Unicode转换"));
    QCOMPARE(form_->frameGeometry().size(), QSize(621, 151));  // the outer size, frame included
    QCOMPARE(form_->Edit1->geometry(), QRect(55, 22, 538, 21));
    QCOMPARE(form_->Edit2->geometry(), QRect(56, 78, 537, 21));
    QCOMPARE(form_->Button1->geometry(), QRect(288, 48, 97, 25));
    QCOMPARE(form_->Button2->geometry(), QRect(160, 48, 97, 25));
    QCOMPARE(form_->Label1->pos(), QPoint(16, 24));
    QCOMPARE(form_->Label1->text(), QStringLiteral("输入:  "));
    QCOMPARE(form_->Label2->text(), QStringLiteral("结果:  "));
    QCOMPARE(form_->Button1->text(), QStringLiteral("Unicode转中文"));
    QCOMPARE(form_->Button2->text(), QStringLiteral("中文转Unicode"));
    QCOMPARE(form_->font().pixelSize(), 11);
    QCOMPARE(form_->font().family(), QStringLiteral("MS Sans Serif"));
    QVERIFY(!form_->windowIcon().isNull());
    QCOMPARE(form_->windowIcon().availableSizes(), (QList<QSize>{{16, 16}, {32, 32}}));
    for (QPushButton* b : {form_->Button1, form_->Button2}) QVERIFY(!b->isDefault() && !b->autoDefault());
    QVERIFY(form_->Edit1->text().isEmpty() && form_->Edit2->text().isEmpty());
    QCOMPARE(QApplication::focusWidget(), form_->Edit1);
    // Labels are the buddies of their boxes, for mnemonics and screen readers.
    QCOMPARE(form_->Label1->buddy(), form_->Edit1);
    QCOMPARE(form_->Label2->buddy(), form_->Edit2);
  }

  // The "button" column holds 1 for Button1 (notation to Chinese) and 2 for Button2 (Chinese to
  // notation).
  void buttonsConvert_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("result");
    QTest::newRow("Chinese to notation") << QStringLiteral("中文") << 2 << QStringLiteral("4E2D6587");
    // The notation has four digits per UTF-16 unit, so a character beyond U+FFFF takes eight:
    // U+1F600 is the surrogate pair D83D DE00, after 0061 for "a" and 4E2D for the Chinese
    // character.
    QTest::newRow("mixed text") << QStringLiteral("a中😀") << 2 << QStringLiteral("00614E2DD83DDE00");
    QTest::newRow("notation to Chinese") << QStringLiteral("4E2D6587") << 1 << QStringLiteral("中文");
    QTest::newRow("lower-case notation") << QStringLiteral("4e2d6587") << 1 << QStringLiteral("中文");
    QTest::newRow("empty, one way") << QString() << 2 << QString();
    QTest::newRow("empty, the other") << QString() << 1 << QString();
  }
  void buttonsConvert() {
    QFETCH(QString, input);
    QFETCH(int, button);
    QFETCH(QString, result);
    QPushButton* b = button == 1 ? form_->Button1 : form_->Button2;
    form_->Edit1->setText(input);
    form_->Edit2->setText(QStringLiteral("typed over, to be replaced"));
    // The second click starts with the result box already holding the result, which shows that a
    // click replaces that text rather than adding to it and leaves the input usable again.
    for (int click = 0; click < 2; ++click) {
      QTest::mouseClick(b, Qt::LeftButton);
      QCOMPARE(form_->Edit2->text(), result);
      QCOMPARE(form_->Edit1->text(), input);
    }
  }

  void badNotationShowsAnErrorBox() {
    form_->Edit1->setText(QStringLiteral("4E2D 6587"));
    form_->Edit2->setText(QStringLiteral("before"));
    const ErrorBox box = RunClosingErrorBoxes([&] { QTest::mouseClick(form_->Button1, Qt::LeftButton); });
    QCOMPARE(box.shown, 1);
    // The caption is the application title, which comes from the executable's name: renaming the
    // test binary breaks this check and the ones at the end of titleComesFromTheExecutableName().
    QCOMPARE(box.caption, QStringLiteral("hanhex_window_tests"));
    // The message quotes two characters after a "$", not a whole group of four: the input splits
    // into "4E", "2D", " 6", "58", "7", and " 6" is the pair that is no number.
    QCOMPARE(box.text, QStringLiteral("'$ 6' is not a valid integer value."));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(box.modality, Qt::ApplicationModal);
    QCOMPARE(form_->Edit2->text(), QStringLiteral("before"));
    // The program goes on: the next good click works.
    form_->Edit1->setText(QStringLiteral("0041"));
    QTest::mouseClick(form_->Button1, Qt::LeftButton);
    QCOMPARE(form_->Edit2->text(), QStringLiteral("A"));
  }

  // Qt's message box renders text that looks like markup as HTML.
  void theErrorTextIsPlainText() {
    form_->Edit1->setText(QStringLiteral("<b>1"));
    const ErrorBox box = RunClosingErrorBoxes([&] { QTest::mouseClick(form_->Button1, Qt::LeftButton); });
    // Both pairs of this input are bad, "<b" and ">1", and the message names the second. The
    // expected text thus depends on the order in which the pairs of a group are read.
    QCOMPARE(box.text, QStringLiteral("'$>1' is not a valid integer value."));
    QCOMPARE(box.format, Qt::PlainText);
  }

  void theErrorBoxAppendsAFullStopOnlyAfterALaterCharacter() {
    // The outcomes fit a comparison of the last character with "." (U+002E): "d" (U+0064) and "完"
    // (U+5B8C) come later and gain a full stop, while "." itself and "!" (U+0021) do not. An empty
    // message stays empty.
    const QString cases[][2] = {{QStringLiteral("done"), QStringLiteral("done.")},
                                {QStringLiteral("done."), QStringLiteral("done.")},
                                {QStringLiteral("done!"), QStringLiteral("done!")},
                                {QStringLiteral("完"), QStringLiteral("完.")},
                                {QString(), QString()}};
    for (const auto& c : cases) {
      const ErrorBox box = RunClosingErrorBoxes([&] { Application::Instance()->ShowError(c[0]); });
      QCOMPARE(box.text, c[1]);
    }
  }

  void tabCyclesTheControls() {
    // Edit1 stands at both ends so that the walk includes the wrap from the last control to the
    // first.
    QWidget* const order[] = {form_->Edit1, form_->Edit2, form_->Button1, form_->Button2, form_->Edit1};
    for (int i = 1; i < 5; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), order[i]);
    }
    // The forward walk ended on order[4], which is Edit1 again, so the first Shift+Tab must wrap
    // back to order[3], Button2.
    for (int i = 3; i >= 0; --i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
      QCOMPARE(QApplication::focusWidget(), order[i]);
    }
  }

  void arrowsMoveBetweenButtonsAndTheCaretInBoxes() {
    // On a button, Right and Down go to the next control in tab order, Left and Up to the previous
    // one, even when that is an edit box.
    const std::pair<Qt::Key, QWidget*> from_button1[] = {{Qt::Key_Right, form_->Button2},
                                                         {Qt::Key_Down, form_->Button2},
                                                         {Qt::Key_Left, form_->Edit2},
                                                         {Qt::Key_Up, form_->Edit2}};
    for (const auto& [key, expected] : from_button1) {
      // The previous round's key moved the focus away, so each round puts it back first.
      form_->Button1->setFocus(Qt::OtherFocusReason);
      QTest::keyClick(form_->Button1, key);
      QCOMPARE(QApplication::focusWidget(), expected);
    }
    form_->Button2->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(form_->Button2, Qt::Key_Right);
    QCOMPARE(QApplication::focusWidget(), form_->Edit1);

    form_->Edit1->setText(QStringLiteral("abc"));
    form_->Edit1->setCursorPosition(3);
    QTest::keyClick(form_->Edit1, Qt::Key_Left);
    QCOMPARE(QApplication::focusWidget(), form_->Edit1);
    QCOMPARE(form_->Edit1->cursorPosition(), 2);
  }

  void returnEnterAndSpacePressAFocusedButton_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier);
  }
  void returnEnterAndSpacePressAFocusedButton() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    const auto k = Qt::Key(key);
    const auto m = Qt::KeyboardModifiers(modifiers);
    form_->Edit1->setText(QStringLiteral("中"));
    form_->Button2->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form_->Button2, k, m);
    QCOMPARE(form_->Edit2->text(), QStringLiteral("4E2D"));

    // In an edit box the same key presses nothing.
    QSignalSpy clicks1(form_->Button1, &QPushButton::clicked), clicks2(form_->Button2, &QPushButton::clicked);
    // A marker: a button pressed by mistake would overwrite this text, even if its click signal
    // went uncounted.
    form_->Edit2->setText(QStringLiteral("unchanged"));
    for (hanhex::ui::LineEdit* edit : {form_->Edit1, form_->Edit2}) {
      edit->setFocus(Qt::OtherFocusReason);
      // Puts the caret at the end with nothing selected, so that Space adds to the text instead of
      // replacing it. That added space is why the text is trimmed before the comparison below.
      edit->end(false);
      QTest::keyClick(edit, k, m);
    }
    QCOMPARE(clicks1.count() + clicks2.count(), 0);
    QCOMPARE(form_->Edit2->text().trimmed(), QStringLiteral("unchanged"));
  }

  void enteringABoxByKeyboardSelectsItsText() {
    form_->Edit1->setText(QStringLiteral("input"));
    form_->Edit2->setText(QStringLiteral("result"));
    QTest::keyClick(form_->Edit1, Qt::Key_Tab);
    QCOMPARE(form_->Edit2->selectedText(), QStringLiteral("result"));
    form_->Button1->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form_->Button1, Qt::Key_Up);
    QCOMPARE(form_->Edit2->selectedText(), QStringLiteral("result"));

    // Coming back to the window selects the text of the focused box.
    form_->Edit2->deselect();
    // A second top-level window takes the activation away, so that making the form active again is
    // a real change. The form must also give the focus back to the box that had it.
    QWidget other;
    QVERIFY(ShowActive(&other));
    QApplication::setActiveWindow(form_.get());
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    QCOMPARE(QApplication::focusWidget(), form_->Edit2);
    QCOMPARE(form_->Edit2->selectedText(), QStringLiteral("result"));

    // A click places the caret and selects nothing.
    QTest::mouseClick(form_->Edit1, Qt::LeftButton, {}, QPoint(5, 10));
    QCOMPARE(QApplication::focusWidget(), form_->Edit1);
    QVERIFY(!form_->Edit1->hasSelectedText());
  }

  // Qt's own line edit would cut both of these at 32767 units.
  void longTextsAreNeverCut() {
    // The input is below the limit and only the result passes it: 10,000 characters make 40,000
    // digits.
    form_->Edit1->setText(Repeat(QStringLiteral("中"), 10'000));
    QTest::mouseClick(form_->Button2, Qt::LeftButton);
    QCOMPARE(form_->Edit2->text().size(), 40'000);
    QCOMPARE(form_->Edit2->text(), Repeat(QStringLiteral("4E2D"), 10'000));

    // Here both boxes pass the limit, with 160,000 digits in and 40,000 characters out.
    form_->Edit1->setText(Repeat(QStringLiteral("0041"), 40'000));
    QTest::mouseClick(form_->Button1, Qt::LeftButton);
    QCOMPARE(form_->Edit2->text(), Repeat(QStringLiteral("A"), 40'000));

    form_->Edit1->clear();
    form_->Edit1->setFocus();
    // Fills the box exactly to 32,767 units, so the two typed keys are the ones a limit on typing
    // would refuse.
    form_->Edit1->setText(Repeat(QStringLiteral("x"), 32'767));
    QTest::keyClicks(form_->Edit1, QStringLiteral("yz"));
    QCOMPARE(form_->Edit1->text().size(), 32'769);
  }

  void shrinkingBringsScrollBarsAndTheControlsStay() {
    const QRect edit1 = form_->Edit1->geometry(), button2 = form_->Button2->geometry();
    QVERIFY(!form_->horizontalScrollBar()->isVisible() && !form_->verticalScrollBar()->isVisible());
    form_->resize(300, 60);
    // Scroll bars may appear only once pending layout events have run, hence the retrying check.
    // The controls keep their geometry because it is relative to the scrolled client widget, not
    // to the visible area.
    QTRY_VERIFY(form_->horizontalScrollBar()->isVisible());
    QVERIFY(form_->verticalScrollBar()->isVisible());
    QCOMPARE(form_->Edit1->geometry(), edit1);
    QCOMPARE(form_->Button2->geometry(), button2);
    form_->resize(621, 151);
    QTRY_VERIFY(!form_->horizontalScrollBar()->isVisible());
  }

  void textsPassThroughTheCodePage() {
    // The code page is process-wide and is applied to the texts while the form is constructed. It
    // is restored before the first QCOMPARE, because a failing QCOMPARE returns from the test at
    // once and would leave Latin-1 set for the tests after it.
    hanhex::SetConversionCodePage(hanhex::CodePage("ISO-8859-1"));
    TForm1 latin1;
    hanhex::SetConversionCodePage(hanhex::CodePage("UTF-8"));
    // Each character that ISO-8859-1 lacks becomes one "?": three before "Unicode" and two after
    // it. ASCII, including the label's trailing spaces, passes unchanged.
    QCOMPARE(latin1.windowTitle(), QStringLiteral("???Unicode??"));
    QCOMPARE(latin1.Button2->text(), QStringLiteral("???Unicode"));
    QCOMPARE(latin1.Label1->text(), QStringLiteral("??:  "));
  }

  void titleComesFromTheExecutableName() {
    // The title is the file name up to its first dot, so "My.Tool.bin" gives "My" and ".hidden"
    // gives nothing. A name wholly in capitals keeps only the first one, beyond ASCII too; names
    // with lower-case letters stay as they are.
    const QString cases[][2] = {{QStringLiteral("/usr/bin/hanhex"), QStringLiteral("hanhex")},
                                {QStringLiteral("C:/Tools/CONVERT.EXE"), QStringLiteral("Convert")},
                                {QStringLiteral("/opt/My.Tool.bin"), QStringLiteral("My")},
                                {QStringLiteral("/opt/.hidden"), QString()},
                                {QStringLiteral("relative/ÉCRIRE"), QStringLiteral("Écrire")},
                                {QStringLiteral("plain"), QStringLiteral("plain")}};
    for (const auto& c : cases) QCOMPARE(hanhex::ui::ApplicationTitle(c[0]), c[1]);
    QCOMPARE(Application::Instance()->Title(), QStringLiteral("hanhex_window_tests"));
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("hanhex_window_tests"));
    QVERIFY(QGuiApplication::applicationDisplayName() == QCoreApplication::applicationName());
  }

  // Controls scale by the measured height of "0" over the designed one;
  // edit boxes keep the height their font gives them.
  void layoutScalesWithTheFontsTextHeight() {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    // A precondition for the numbers below: they hold only if "0" measures 13 pixels in this font,
    // so a different font fails here rather than in the geometry checks.
    QCOMPARE(QFontMetrics(font).size(Qt::TextSingleLine, QStringLiteral("0")).height(), 13);
    ScaledForm same(13);
    QCOMPARE(same.button->geometry(), QRect(160, 48, 97, 25));
    ScaledForm larger(10);  // 13 / 10
    // Each value is multiplied by 1.3 and rounded: 160 gives 208, 48 gives 62.4 and so 62, 97
    // gives 126.1 and so 126, 25 gives 32.5 and so 33.
    QCOMPARE(larger.button->geometry(), QRect(208, 62, 126, 33));
    // Position and width scale (55 to 71.5, rounded to 72; 538 to 699.4, rounded to 699), but the
    // height stays 21 where scaling would give 27.
    QCOMPARE(larger.edit->geometry(), QRect(72, 29, 699, 21));
    // The client's minimum size just encloses the scaled controls: 72 + 699 = 771 to the edit
    // box's right edge, 62 + 33 = 95 to the button's bottom.
    QCOMPARE(larger.widget()->minimumSize(), QSize(771, 95));
  }

  void assistiveTechnologyNamesTheControls() {
    const std::pair<QWidget*, QString> cases[] = {{form_->Edit1, QStringLiteral("输入:")},
                                                  {form_->Edit2, QStringLiteral("结果:")},
                                                  {form_->Button1, QStringLiteral("Unicode转中文")},
                                                  {form_->Button2, QStringLiteral("中文转Unicode")}};
    for (const auto& [widget, name] : cases) {
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
      QVERIFY(accessible != nullptr);
      // An edit box has no caption of its own, so Qt takes its name from the label whose buddy it
      // is; breaking that link would leave it unnamed. The trim drops the two spaces that end the
      // label texts.
      QCOMPARE(accessible->text(QAccessible::Name).trimmed(), name);
    }
  }

  // Calls the conversions as static members on byte strings, with no form or edit box involved.
  void theFormsMembersOfferTheConversions() {
    QCOMPARE(TForm1::ChineseToUnicode("A"), std::string("0041"));
    QCOMPARE(TForm1::UnicodeToChinese("0041"), std::string("A"));
    QCOMPARE(TForm1::HexToInt("ff"), 255);
  }
};

// Written out instead of using QTEST_MAIN, which would create a plain QApplication, while the
// tests need Application::Instance(). The code page is set first because every form passes its
// texts through it as it is constructed.
int main(int argc, char* argv[]) {
  hanhex::SetConversionCodePage(hanhex::CodePage("UTF-8"));
  Application application(argc, argv);
  WindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "window_test.moc"
