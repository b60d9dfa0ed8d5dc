// The window's edit boxes as assistive technology sees them, through
// QAccessible::queryAccessibleInterface: role, state, the name from the
// buddy label, text, caret, selection, editing, the events a screen reader
// hears, and the answers on a 64 MiB text, which must come from the
// neighbourhood of the offset asked about.
//
// Qt's own QLineEdit is the reference wherever it gives an answer: the same
// label gives the same name, and on texts short enough for it every
// boundary query answers as Qt's does.
#include <application.h>
#include <hanhex/hanhex.h>
#include <line_edit.h>
#include <line_edit_accessible.h>

#include <QtTest/qtestaccessible.h>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <cstdio>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

#include "Unit1.h"
#include "address_space_limit.h"
#include "window_test_support.h"

using hanhex::ui::Application;
using hanhex::ui::LineEdit;
using hanhex::ui::LineEditAccessible;

namespace {

QAccessibleInterface* Accessible(QObject* object) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
  if (iface == nullptr) qFatal("no accessible interface");
  return iface;
}

QAccessibleTextInterface* TextOf(QObject* object) {
  QAccessibleTextInterface* text = Accessible(object)->textInterface();
  if (text == nullptr) qFatal("no text interface");
  return text;
}

// One boundary answer: the text, and its start and end offsets.
using Answer = std::tuple<QString, int, int>;

enum class Query { kBefore, kAt, kAfter };

Answer Ask(QAccessibleTextInterface* text, Query query, int offset, QAccessible::TextBoundaryType boundary) {
  int start = -2, end = -2;
  QString answer;
  switch (query) {
    case Query::kBefore:
      answer = text->textBeforeOffset(offset, boundary, &start, &end);
      break;
    case Query::kAt:
      answer = text->textAtOffset(offset, boundary, &start, &end);
      break;
    case Query::kAfter:
      answer = text->textAfterOffset(offset, boundary, &start, &end);
      break;
  }
  return {answer, start, end};
}

QString Describe(const Answer& a) {
  return QStringLiteral("'%1' [%2, %3)").arg(std::get<0>(a)).arg(std::get<1>(a)).arg(std::get<2>(a));
}

constexpr int kStretch = LineEditAccessible::kStretchUnits;

// Drops the events heard so far; QTestAccessibility's own clearEvents()
// forgets them without freeing them.
void ForgetEvents() {
  qDeleteAll(QTestAccessibility::events());
  QTestAccessibility::clearEvents();
}

}  // namespace

class LineEditAccessibleTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    QTestAccessibility::initialize();
    QAccessible::setActive(true);
    form_ = std::make_unique<TForm1>();
    // Under Xvfb no window manager makes the window active; the events need
    // it shown only.
    if (QGuiApplication::platformName() == u"offscreen") {
      QVERIFY(ShowActive(form_.get()));
    } else {
      form_->show();
      QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    }
  }

  void cleanupTestCase() {
    form_.reset();
    ForgetEvents();
  }

  void init() {
    for (LineEdit* box : {form_->Edit1, form_->Edit2}) {
      box->setReadOnly(false);
      box->clear();
    }
    ForgetEvents();
  }

  // Role, name and relation as Qt gives a QLineEdit with the same label; the
  // states an editable single-line box has, and read-only when it is so.
  void RoleNameAndState() {
    QWidget reference_parent;
    auto* reference_label = new QLabel(form_->Label1->text(), &reference_parent);
    auto* reference_box = new QLineEdit(&reference_parent);
    reference_label->setBuddy(reference_box);

    QAccessibleInterface* box = Accessible(form_->Edit1);
    QCOMPARE(box->role(), QAccessible::EditableText);
    QCOMPARE(box->text(QAccessible::Name), Accessible(reference_box)->text(QAccessible::Name));
    QCOMPARE(box->text(QAccessible::Name), form_->Label1->text());
    QCOMPARE(Accessible(form_->Edit2)->text(QAccessible::Name), form_->Label2->text());

    const auto labelled_by = box->relations(QAccessible::Label);
    QCOMPARE(labelled_by.size(), 1);
    QCOMPARE(labelled_by.first().first->object(), form_->Label1);

    form_->Edit1->setFocus();
    QAccessible::State state = box->state();
    QVERIFY(state.editable);
    QVERIFY(!state.readOnly);
    QVERIFY(state.focusable);
    QVERIFY(state.focused);
    QVERIFY(state.selectableText);
    QVERIFY(!state.multiLine);
    QVERIFY(!Accessible(form_->Edit2)->state().focused);

    form_->Edit1->setReadOnly(true);
    state = box->state();
    QVERIFY(!state.editable);
    QVERIFY(state.readOnly);
  }

  // Text, caret and selection read and set through the text interface land
  // in the box, and what the box does is what the interface reports.
  void TextCaretAndSelection() {
    LineEdit* box = form_->Edit1;
    box->setText(QStringLiteral("中文和Unicode转换"));
    QAccessibleTextInterface* text = TextOf(box);
    QCOMPARE(text->characterCount(), 12);
    QCOMPARE(text->text(0, 12), box->text());
    QCOMPARE(text->text(2, 9), QStringLiteral("和Unicod"));
    QCOMPARE(text->text(10, 99), QStringLiteral("转换"));
    QCOMPARE(Accessible(box)->text(QAccessible::Value), box->text());
    QCOMPARE(Accessible(box)->valueInterface()->currentValue().toString(), box->text());

    text->setCursorPosition(3);
    QCOMPARE(box->cursorPosition(), 3);
    box->setCursorPosition(5);
    QCOMPARE(text->cursorPosition(), 5);

    QCOMPARE(text->selectionCount(), 0);
    int start = -1, end = -1;
    text->selection(0, &start, &end);
    QCOMPARE(std::pair(start, end), std::pair(0, 0));

    text->setSelection(0, 3, 10);
    QCOMPARE(box->selectedText(), QStringLiteral("Unicode"));
    QCOMPARE(text->selectionCount(), 1);
    text->selection(0, &start, &end);
    QCOMPARE(std::pair(start, end), std::pair(3, 10));

    // One selection only: adding one replaces it; other indices do nothing.
    text->addSelection(0, 2);
    QCOMPARE(box->selectedText(), QStringLiteral("中文"));
    text->setSelection(1, 5, 7);
    QCOMPARE(box->selectedText(), QStringLiteral("中文"));
    text->removeSelection(1);
    QVERIFY(box->hasSelectedText());
    text->removeSelection(0);
    QVERIFY(!box->hasSelectedText());
    QCOMPARE(text->selectionCount(), 0);

    // Where each character is drawn, on the screen, and back.
    const QRect first = text->characterRect(0);
    const QRect second = text->characterRect(1);
    QVERIFY(!first.isNull());
    QCOMPARE(first, box->characterRect(0).translated(box->mapToGlobal(QPoint(0, 0))));
    QVERIFY(second.left() >= first.right());
    QCOMPARE(text->offsetAtPoint(second.center()), 1);
    QCOMPARE(text->offsetAtPoint(box->mapToGlobal(QPoint(-5, -5))), -1);

    int attributes_start = -1, attributes_end = -1;
    QCOMPARE(text->attributes(4, &attributes_start, &attributes_end), QString());
    QCOMPARE(std::pair(attributes_start, attributes_end), std::pair(0, 12));
  }

  // Edits through the editable-text and value interfaces, as typing would
  // make them: undoable, and refused on a read-only box.
  void EditableText_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("operation");  // 0 insert, 1 delete, 2 replace, 3 set value
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("after");
    QTest::newRow("insert into empty") << "" << 0 << 0 << 0 << "中文"
                                       << "中文";
    QTest::newRow("insert in the middle") << "中文" << 0 << 1 << 1 << "A"
                                          << "中A文";
    QTest::newRow("insert at the end") << "中文" << 0 << 2 << 2 << "😀"
                                       << "中文😀";
    QTest::newRow("delete a stretch") << "中A文B" << 1 << 1 << 3 << ""
                                      << "中B";
    QTest::newRow("delete everything") << "中文" << 1 << 0 << 2 << ""
                                       << "";
    QTest::newRow("replace a stretch") << "4E2D6587" << 2 << 4 << 8 << "0041"
                                       << "4E2D0041";
    QTest::newRow("replace with nothing") << "abc" << 2 << 0 << 1 << ""
                                          << "bc";
    QTest::newRow("set the value") << "旧的" << 3 << 0 << 0 << "新的文本"
                                   << "新的文本";
  }
  void EditableText() {
    QFETCH(QString, before);
    QFETCH(int, operation);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QString, text);
    QFETCH(QString, after);
    LineEdit* box = form_->Edit2;
    QAccessibleInterface* iface = Accessible(box);
    QAccessibleEditableTextInterface* editable = iface->editableTextInterface();
    QVERIFY(editable != nullptr);
    const auto apply = [&] {
      switch (operation) {
        case 0:
          editable->insertText(start, text);
          break;
        case 1:
          editable->deleteText(start, end);
          break;
        case 2:
          editable->replaceText(start, end, text);
          break;
        case 3:
          iface->valueInterface()->setCurrentValue(text);
          break;
      }
    };
    box->setText(before);
    box->setReadOnly(true);
    apply();
    QCOMPARE(box->text(), before);

    box->setReadOnly(false);
    apply();
    QCOMPARE(box->text(), after);
    QCOMPARE(TextOf(box)->text(0, TextOf(box)->characterCount()), after);
    if (operation != 3) {
      box->undo();
      QCOMPARE(box->text(), before);
    }
  }

  // What a screen reader hears as keys go in: the text inserted and removed
  // where it was, the caret and the selection as they move, the same events
  // with the same positions and texts as from a QLineEdit given the same keys.
  void Events() {
    // The boxes tell of their changes only while assistive technology
    // listens, which it never does on the offscreen platform;
    // window_accessibility_events runs this under Xvfb with Qt's bridge on.
    if (QGuiApplication::platformName() == u"offscreen") QSKIP("no assistive technology listens offscreen");
    QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 10000);
    QLineEdit reference;
    reference.show();
    LineEdit* box = form_->Edit1;
    struct Step {
      const char* name;
      std::function<void(QWidget*)> keys;
    };
    const auto key = [](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
      return [k, modifiers](QWidget* w) { QTest::keyClick(w, k, modifiers); };
    };
    const std::vector<Step> steps = {
        {"type", [](QWidget* w) { QTest::keyClicks(w, QStringLiteral("abc def")); }},
        {"left", key(Qt::Key_Left)},
        {"word left", key(Qt::Key_Left, Qt::ControlModifier)},
        {"backspace", key(Qt::Key_Backspace)},
        {"delete", key(Qt::Key_Delete)},
        {"select to the end", key(Qt::Key_End, Qt::ShiftModifier)},
        {"type over the selection", [](QWidget* w) { QTest::keyClicks(w, QStringLiteral("X")); }},
        {"home", key(Qt::Key_Home)},
        {"select all", key(Qt::Key_A, Qt::ControlModifier)},
        {"delete the selection", key(Qt::Key_Delete)},
    };
    // The text events of `widget` heard since the last call, as text.
    const auto heard = [](QObject* widget) {
      QStringList seen;
      for (const QAccessibleEvent* e : QTestAccessibility::events()) {
        if (e->object() != widget) continue;
        switch (e->type()) {
          case QAccessible::TextInserted: {
            const auto* i = static_cast<const QAccessibleTextInsertEvent*>(e);
            seen << QStringLiteral("insert '%1' at %2, caret %3")
                        .arg(i->textInserted())
                        .arg(i->changePosition())
                        .arg(i->cursorPosition());
            break;
          }
          case QAccessible::TextRemoved: {
            const auto* r = static_cast<const QAccessibleTextRemoveEvent*>(e);
            seen << QStringLiteral("remove '%1' at %2, caret %3")
                        .arg(r->textRemoved())
                        .arg(r->changePosition())
                        .arg(r->cursorPosition());
            break;
          }
          case QAccessible::TextCaretMoved:
            seen << QStringLiteral("caret %1").arg(static_cast<const QAccessibleTextCursorEvent*>(e)->cursorPosition());
            break;
          case QAccessible::TextSelectionChanged: {
            const auto* t = static_cast<const QAccessibleTextSelectionEvent*>(e);
            seen << QStringLiteral("selection %1 to %2").arg(t->selectionStart()).arg(t->selectionEnd());
            break;
          }
          default:
            break;
        }
      }
      ForgetEvents();
      return seen;
    };
    heard(nullptr);
    for (const Step& step : steps) {
      step.keys(&reference);
      const QStringList expected = heard(&reference);
      step.keys(box);
      const QStringList actual = heard(box);
      QVERIFY2(actual == expected,
               qPrintable(QStringLiteral("%1: heard\n  %2\nfrom QLineEdit\n  %3")
                              .arg(QString::fromLatin1(step.name), actual.join(u"; "), expected.join(u"; "))));
      QCOMPARE(box->text(), reference.text());
    }

    // QLineEdit tells nothing of an undo; a screen reader still needs to hear
    // what came back.
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(box->text(), QStringLiteral("abcX"));
    QVERIFY(heard(box).join(u"; ").startsWith(QStringLiteral("insert 'abcX' at 0, caret ")));

    // Through the interface: an insertion is reported as one, where it is.
    Accessible(box)->editableTextInterface()->insertText(1, QStringLiteral("中文"));
    QVERIFY(heard(box).contains(QStringLiteral("insert '中文' at 1, caret 3")));
  }

  // Lines, paragraphs and the whole text of a short text: at every offset
  // (the caret's -2 and just outside the text too) as Qt's line edit gives
  // them. (Its word and sentence rules are no reference: in Qt 6.4 they
  // never return on Chinese text, nor at the end of any text.)
  void LinesAsQt_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("Chinese prose") << "中文和Unicode转换。这是一个句子！还有一个？";
    QTest::newRow("words and sentences") << "Hello world. This is  Hanhex, a small tool.\tEnd";
    QTest::newRow("surrogate pairs") << "a😀b😀😀 c𠀀d";
    QTest::newRow("right to left") << "abc שלום עולם. مرحبا 123 def";
    QTest::newRow("control characters") << "line one\nline two\r\n\ttab\n";
  }
  void LinesAsQt() {
    QFETCH(QString, text);
    QLineEdit reference;
    reference.setText(text);
    LineEdit* box = form_->Edit1;
    box->setText(text);
    reference.setCursorPosition(static_cast<int>(text.size() / 2));
    box->setCursorPosition(text.size() / 2);
    QAccessibleTextInterface* ours = TextOf(box);
    QAccessibleTextInterface* qt = TextOf(&reference);
    for (const auto boundary : {QAccessible::ParagraphBoundary, QAccessible::LineBoundary, QAccessible::NoBoundary}) {
      for (const Query query : {Query::kBefore, Query::kAt, Query::kAfter}) {
        for (int offset = -2; offset <= text.size() + 1; ++offset) {
          const Answer expected = Ask(qt, query, offset, boundary);
          const Answer actual = Ask(ours, query, offset, boundary);
          QVERIFY2(actual == expected, qPrintable(QStringLiteral("boundary %1, query %2, offset %3: %4, Qt gives %5")
                                                      .arg(static_cast<int>(boundary))
                                                      .arg(static_cast<int>(query))
                                                      .arg(offset)
                                                      .arg(Describe(actual), Describe(expected))));
        }
      }
    }
  }

  // Characters, words and sentences: what a screen reader reads at, before
  // and after an offset.
  void Segments_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("boundary");
    QTest::addColumn<int>("query");  // Query
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    const int c = QAccessible::CharBoundary, w = QAccessible::WordBoundary, s = QAccessible::SentenceBoundary;
    const int before = static_cast<int>(Query::kBefore), at = static_cast<int>(Query::kAt),
              after = static_cast<int>(Query::kAfter);
    const QString chinese = QStringLiteral("中文和Unicode转换。这是 一个句子！");
    QTest::newRow("a Chinese character is a word") << chinese << w << at << 0 << "中" << 0 << 1;
    QTest::newRow("a Latin word among Chinese") << chinese << w << at << 5 << "Unicode" << 3 << 10;
    QTest::newRow("the word before one") << chinese << w << before << 5 << "和" << 2 << 3;
    QTest::newRow("the word after one") << chinese << w << after << 5 << "转" << 10 << 11;
    QTest::newRow("the word at the end is the last") << chinese << w << at << 21 << "！" << 20 << 21;
    QTest::newRow("the end stands for -1") << chinese << w << at << -1 << "！" << 20 << 21;
    QTest::newRow("nothing after the last word") << chinese << w << after << 20 << "" << -1 << -1;
    QTest::newRow("nothing before the first") << chinese << w << before << 0 << "" << 0 << 0;
    QTest::newRow("a sentence") << chinese << s << at << 4 << "中文和Unicode转换。" << 0 << 13;
    QTest::newRow("the next sentence") << chinese << s << after << 4 << "这是 一个句子！" << 13 << 21;
    QTest::newRow("the sentence before") << chinese << s << before << 15 << "中文和Unicode转换。" << 0 << 13;
    QTest::newRow("words and spaces") << "Hello  world" << w << after << 1 << "  " << 5 << 7;
    QTest::newRow("a surrogate pair is one character") << "a😀b" << c << at << 1 << "😀" << 1 << 3;
    QTest::newRow("its second half too") << "a😀b" << c << at << 2 << "😀" << 1 << 3;
    QTest::newRow("the character after a pair") << "a😀b" << c << after << 1 << "b" << 3 << 4;
    QTest::newRow("a combining mark goes with its letter") << "e\u0301x" << c << at << 0 << "e\u0301" << 0 << 2;
    QTest::newRow("no character at the end") << "ab" << c << at << 2 << "" << -1 << -1;
    QTest::newRow("the one before the end") << "ab" << c << before << 2 << "b" << 1 << 2;
    QTest::newRow("outside the text") << "ab" << c << at << 3 << "" << -1 << -1;
    QTest::newRow("an empty text") << "" << w << at << 0 << "" << -1 << -1;
  }
  void Segments() {
    QFETCH(QString, text);
    QFETCH(int, boundary);
    QFETCH(int, query);
    QFETCH(int, offset);
    QFETCH(QString, answer);
    QFETCH(int, start);
    QFETCH(int, end);
    form_->Edit1->setText(text);
    QCOMPARE(Describe(Ask(TextOf(form_->Edit1), static_cast<Query>(query), offset,
                          static_cast<QAccessible::TextBoundaryType>(boundary))),
             Describe(Answer(answer, start, end)));
  }

  // At every offset of texts of every kind, the segments fit together: the
  // one at an offset holds it and is that stretch of the text, the one
  // before its end is itself, and the one after its start begins where it
  // ends. An off-by-one anywhere breaks one of these.
  void SegmentsFitTogether() {
    const QStringList texts = {
        QStringLiteral("中文和Unicode转换。这是一个句子！还有一个？"),
        QStringLiteral("Hello world. This is  Hanhex, a small tool.\tEnd"),
        QStringLiteral("a😀b😀😀 c𠀀d e\u0301 n\u0303o, a\u0308\u0304!"),
        QStringLiteral("abc שלום עולם. مرحبا 123 def\nline two"),
    };
    QAccessibleTextInterface* access = TextOf(form_->Edit1);
    for (const QString& text : texts) {
      form_->Edit1->setText(text);
      for (const auto boundary :
           {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::SentenceBoundary}) {
        for (int offset = 0; offset < text.size(); ++offset) {
          const QString where = QStringLiteral("'%1', boundary %2, offset %3").arg(text).arg(int(boundary)).arg(offset);
          const Answer segment = Ask(access, Query::kAt, offset, boundary);
          const auto& [piece, start, end] = segment;
          QVERIFY2(start <= offset && offset < end, qPrintable(where + QStringLiteral(": ") + Describe(segment)));
          QVERIFY2(piece == text.mid(start, end - start), qPrintable(where));
          QVERIFY2(Ask(access, Query::kBefore, end, boundary) == segment, qPrintable(where));
          if (end < text.size()) {
            QVERIFY2(Ask(access, Query::kAfter, start, boundary) == Ask(access, Query::kAt, end, boundary),
                     qPrintable(where));
          }
        }
      }
    }
  }

  // A long text read line by line: walking forward with "after" and back
  // with "before" meets every unit exactly once, no line is much longer
  // than the stretch, and none splits a surrogate pair, even one that
  // straddles where a line would otherwise end.
  void LongTextLines() {
    QString text;
    while (text.size() < 3 * kStretch + 10) text += QStringLiteral("中文 Unicode 转换。");
    text.truncate(3 * kStretch + 10);
    text.replace(kStretch - 1, 2, QStringLiteral("😀"));   // a pair across the first line's end
    text.replace(2 * kStretch, 2, QStringLiteral("𠀀"));  // one just after the second's
    LineEdit* box = form_->Edit1;
    box->setText(text);
    QAccessibleTextInterface* access = TextOf(box);

    QString forward;
    int offset = 0;
    for (auto [line, start, end] = Ask(access, Query::kAt, 0, QAccessible::LineBoundary); !line.isEmpty();
         std::tie(line, start, end) = Ask(access, Query::kAfter, offset, QAccessible::LineBoundary)) {
      QCOMPARE(start, forward.size());
      QCOMPARE(line, text.mid(start, end - start));
      QVERIFY(line.size() <= kStretch + 1);
      QVERIFY(!line.back().isHighSurrogate());
      forward += line;
      offset = start;
    }
    QCOMPARE(forward, text);

    QString backward;
    offset = static_cast<int>(text.size()) - 1;
    for (auto [line, start, end] = Ask(access, Query::kAt, offset, QAccessible::LineBoundary); !line.isEmpty();
         std::tie(line, start, end) = Ask(access, Query::kBefore, offset, QAccessible::LineBoundary)) {
      QCOMPARE(end, text.size() - backward.size());
      backward.prepend(line);
      offset = start;
    }
    QCOMPARE(backward, text);

    // The end stands for the last line; there is none before the first or
    // after the last.
    QCOMPARE(Ask(access, Query::kAt, static_cast<int>(text.size()), QAccessible::LineBoundary),
             Ask(access, Query::kAt, static_cast<int>(text.size()) - 1, QAccessible::LineBoundary));
    QCOMPARE(Ask(access, Query::kBefore, 5, QAccessible::LineBoundary), Answer(QString(), -1, -1));
    QCOMPARE(Ask(access, Query::kAfter, static_cast<int>(text.size()), QAccessible::LineBoundary),
             Answer(QString(), -1, -1));

    // The line at any offset holds it.
    for (const int at :
         {0, kStretch - 1, kStretch, kStretch + 1, 2 * kStretch, 2 * kStretch + 1, static_cast<int>(text.size()) - 1}) {
      const auto [line, start, end] = Ask(access, Query::kAt, at, QAccessible::LineBoundary);
      QVERIFY2(start <= at && at < end,
               qPrintable(QStringLiteral("offset %1 in [%2, %3)").arg(at).arg(start).arg(end)));
    }
  }

  // On a 64 MiB text the answers are right and local: word, sentence and
  // character queries around the middle give what the same neighbourhood
  // gives in a short box, and what the string itself has there, the value is cut to a box's worth, and all of them are
  // answered with too little room left to copy the text even once.
  void LongTextStaysLocal() {
    const QString sentence = QStringLiteral("中文和Unicode转换。Hex 4E2D6587 here! ");
    QString text;
    text.reserve(32 << 20);
    while (text.size() < (32 << 20) - sentence.size()) text += sentence;  // 64 MiB as UTF-16
    LineEdit* box = form_->Edit2;
    box->setText(text);
    QAccessibleInterface* iface = Accessible(box);
    QAccessibleTextInterface* access = iface->textInterface();
    const int length = static_cast<int>(text.size());
    // A sentence from its start, well inside the text.
    const int sentence_start = static_cast<int>((text.size() / 2 / sentence.size()) * sentence.size());
    const int word_offset = sentence_start + 9;  // inside the Latin letters

    Answer sentence_at, word_at, char_at, word_after, line_at, last_char;
    QString value, piece;
    {
#if defined(__SANITIZE_ADDRESS__)
      // AddressSanitizer reserves its shadow memory up front: no limit here.
#else
      const AddressSpaceLimit limit(16 << 20);
#endif
      sentence_at = Ask(access, Query::kAt, sentence_start + 3, QAccessible::SentenceBoundary);
      word_at = Ask(access, Query::kAt, word_offset, QAccessible::WordBoundary);
      word_after = Ask(access, Query::kAfter, word_offset, QAccessible::WordBoundary);
      char_at = Ask(access, Query::kAt, sentence_start + 1, QAccessible::CharBoundary);
      line_at = Ask(access, Query::kAt, sentence_start, QAccessible::LineBoundary);
      last_char = Ask(access, Query::kAt, length - 1, QAccessible::CharBoundary);
      value = iface->text(QAccessible::Value);
      piece = access->text(sentence_start, sentence_start + 4);
    }
    // The answers on the sentence twice in a short box, where the stretch is
    // the whole text, shifted to where the second copy sits.
    form_->Edit1->setText(sentence + sentence);
    const int shift = sentence_start - static_cast<int>(sentence.size());
    const auto shifted = [shift](Answer a) {
      std::get<1>(a) += shift;
      std::get<2>(a) += shift;
      return a;
    };
    QAccessibleTextInterface* short_box = TextOf(form_->Edit1);
    const int local = static_cast<int>(sentence.size());
    QCOMPARE(sentence_at, shifted(Ask(short_box, Query::kAt, local + 3, QAccessible::SentenceBoundary)));
    QCOMPARE(word_at, shifted(Ask(short_box, Query::kAt, local + 9, QAccessible::WordBoundary)));
    QCOMPARE(word_after, shifted(Ask(short_box, Query::kAfter, local + 9, QAccessible::WordBoundary)));
    QCOMPARE(char_at, Answer(QStringLiteral("文"), sentence_start + 1, sentence_start + 2));
    QCOMPARE(last_char, Answer(text.right(1), length - 1, length));
    QCOMPARE(piece, text.mid(sentence_start, 4));
    QVERIFY(std::get<1>(line_at) <= sentence_start && sentence_start < std::get<2>(line_at));
    QCOMPARE(std::get<0>(line_at), text.mid(std::get<1>(line_at), std::get<2>(line_at) - std::get<1>(line_at)));
    QCOMPARE(value, text.left(LineEditAccessible::kValueUnits));
    QCOMPARE(access->characterCount(), length);
    box->clear();
  }

 private:
  std::unique_ptr<TForm1> form_;
};

int main(int argc, char* argv[]) {
  hanhex::SetConversionCodePage(hanhex::CodePage("UTF-8"));
  Application application(argc, argv);
  LineEditAccessibleTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "line_edit_accessible_test.moc"
