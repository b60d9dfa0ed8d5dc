// What the window tests share: a window shown and active, error boxes read,
// then closed with their OK button by a timer, so that no test waits for a
// person; a box's text as code units and back; and a box's storage rebuilt
// around a position.
#pragma once

#include <line_edit.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>
#include <string_view>

// Shows `window` and makes it the active one; false if it never becomes so.
inline bool ShowActive(QWidget* window) {
  window->show();
  QApplication::setActiveWindow(window);
  return QTest::qWaitForWindowActive(window);
}

struct ErrorBox {
  int shown = 0;  // how many boxes came up; the fields are of the last one
  QString caption;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  Qt::TextFormat format = Qt::AutoText;
  Qt::WindowModality modality = Qt::NonModal;
  QString ok_text;  // what its OK button reads
};

// Runs `action`, closing every error box it opens.
inline ErrorBox RunClosingErrorBoxes(const std::function<void()>& action) {
  ErrorBox seen;
  QTimer poll;
  poll.setInterval(0);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    seen = {seen.shown + 1,         box->windowTitle(), box->text(),           box->icon(),
            box->standardButtons(), box->textFormat(),  box->windowModality(), box->button(QMessageBox::Ok)->text()};
    box->button(QMessageBox::Ok)->click();
  });
  poll.start();
  action();
  return seen;
}

inline std::u16string_view UnitsOf(QStringView text) {
  return {reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size())};
}

inline QString FromUnits(const std::u16string& units) {
  return QString(reinterpret_cast<const QChar*>(units.data()), qsizetype(units.size()));
}

// Rebuilds the box's storage around `position` by an edit there, so that a
// chunk of it starts or ends near it.
inline void MoveGap(hanhex::ui::LineEdit* box, qsizetype position) {
  box->setCursorPosition(position);
  box->insert(QStringLiteral("x"));
  QTest::keyClick(box, Qt::Key_Backspace);
}
