#include "form.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>

#include "ansi_text.h"
#include "line_edit.h"

namespace hanhex::ui {
namespace {

// a * b / c, rounded to the nearest integer.
int MulDiv(int a, int b, int c) {
  const long long product = static_cast<long long>(a) * b;
  return static_cast<int>((product + (product >= 0 ? c / 2 : -c / 2)) / c);
}

int IntProperty(const QObject* object, const char* name, int fallback) {
  const QVariant value = object->property(name);
  return value.isValid() ? value.toInt() : fallback;
}

// An edit box is as high as its text plus room for its border.
constexpr int kEditBorderAllowance = 8;

}  // namespace

Form::Form(QWidget* parent) : QScrollArea(parent) {
  setFocusPolicy(Qt::NoFocus);
  setFrameShape(QFrame::NoFrame);
  // Controls keep their place: the client area only ever grows past the
  // controls' extent, never shrinks below it.
  setWidgetResizable(true);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void Form::LoadForm() {
  QWidget* client = widget();

  setWindowTitle(ThroughCodePage(windowTitle()));
  for (auto* label : findChildren<QLabel*>()) label->setText(ThroughCodePage(label->text()));
  for (auto* button : findChildren<QAbstractButton*>()) {
    button->setText(ThroughCodePage(button->text()));
    button->installEventFilter(this);
  }
  // Our edit boxes have no length limit: a result is never cut.
  for (auto* edit : findChildren<LineEdit*>()) {
    edit->setText(ThroughCodePage(edit->text()));
    edit->installEventFilter(this);
  }

  ScaleControls(client);

  // The extent of the controls, from the client area's top-left corner.
  QRect extent;
  for (auto* child : client->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) extent |= child->geometry();
  client->setMinimumSize(extent.right() + 1, extent.bottom() + 1);

  designed_size_ = property("designedSize").toSize();
  if (designed_size_.isValid()) resize(designed_size_);
  const QVariant position = property("designedPosition");
  if (position.isValid()) move(position.toPoint());

  // Focus starts on the first control in tab order.
  for (QWidget* w = nextInFocusChain(); w != this; w = w->nextInFocusChain()) {
    if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled()) {
      w->setFocus(Qt::ActiveWindowFocusReason);
      break;
    }
  }
}

void Form::ScaleControls(QWidget* client) {
  const int designed_ppi = IntProperty(this, "pixelsPerInch", 96);
  const int designed_text_height = IntProperty(this, "textHeight", 0);
  const int ppi = qRound(screen()->logicalDotsPerInchY());

  QFont font = this->font();
  int font_height = IntProperty(this, "fontPixelHeight", QFontInfo(font).pixelSize());
  if (ppi != designed_ppi) font_height = MulDiv(font_height, ppi, designed_ppi);
  font.setPixelSize(font_height);
  setFont(font);

  const int text_height = QFontMetrics(font).size(Qt::TextSingleLine, QStringLiteral("0")).height();
  const bool scale = designed_text_height > 0 && text_height != designed_text_height;
  for (auto* control : client->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    QRect r = control->geometry();
    if (scale) {
      const auto s = [&](int v) { return MulDiv(v, text_height, designed_text_height); };
      r = QRect(QPoint(s(r.left()), s(r.top())), QPoint(s(r.right() + 1) - 1, s(r.bottom() + 1) - 1));
    }
    if (qobject_cast<LineEdit*>(control)) r.setHeight(text_height + kEditBorderAllowance);
    control->setGeometry(r);
    if (auto* label = qobject_cast<QLabel*>(control)) label->adjustSize();
  }
}

bool Form::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    if (auto* button = qobject_cast<QAbstractButton*>(watched)) {
      const auto* key = static_cast<QKeyEvent*>(event);
      if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
      switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
          // Qt presses a focused button on Return only in some styles.
          button->click();
          return true;
        case Qt::Key_Right:
        case Qt::Key_Down:
          focusNextPrevChild(true);
          return true;
        case Qt::Key_Left:
        case Qt::Key_Up:
          focusNextPrevChild(false);
          return true;
        default:
          return false;
      }
    }
  } else if (event->type() == QEvent::FocusIn) {
    if (auto* edit = qobject_cast<LineEdit*>(watched)) {
      // The box selects its text for Tab and Backtab itself; coming back to the
      // window should select it too. A mouse click places the caret instead.
      if (static_cast<QFocusEvent*>(event)->reason() == Qt::ActiveWindowFocusReason) edit->selectAll();
    }
  }
  return QScrollArea::eventFilter(watched, event);
}

bool Form::event(QEvent* event) {
  const bool handled = QScrollArea::event(event);
  if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show) {
    FitOuterSizeToFrame();
  }
  return handled;
}

// The designed size is the outer size. Qt sizes the client area, and learns
// the frame only once the window manager has put one around the window.
void Form::FitOuterSizeToFrame() {
  if (outer_size_fitted_ || !designed_size_.isValid() || !isVisible()) return;
  const QSize frame = frameGeometry().size() - size();
  if (frame.width() <= 0 && frame.height() <= 0) return;
  outer_size_fitted_ = true;
  resize(designed_size_ - frame);
}

}  // namespace hanhex::ui
