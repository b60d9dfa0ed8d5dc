#pragma once

#include <QAbstractButton>
#include <QScrollArea>
#include <QSize>

#include "application.h"

namespace hanhex::ui {

/// A window made from a form description: its controls sit at fixed places
/// in a client area that scrolls when the window is smaller than they need,
/// and it keeps the keyboard rules of a dialog.
///
/// The description is a QScrollArea with one client widget holding the
/// controls. These dynamic properties of the window carry what Qt's own
/// properties cannot:
///   designedPosition  QPoint  outer top-left on the screen, pixels
///   designedSize      QSize   outer size, frame included, pixels
///   fontPixelHeight   int     height of the window's font, pixels
///   pixelsPerInch     int     screen resolution the layout was made for
///   textHeight        int     height of "0" in the font at that resolution
class Form : public QScrollArea {
 public:
  explicit Form(QWidget* parent = nullptr);

 protected:
  /// Completes the window once setupUi has made its controls: texts through
  /// the conversion code page, font and layout scaled to the screen, edit
  /// boxes without a length limit, keyboard rules, designed place and size.
  void LoadForm();

  /// Runs `handler` on a click of `button`; what it throws goes to the
  /// application's error box.
  template <class Receiver>
  void OnClick(QAbstractButton* button, Receiver* receiver, void (Receiver::*handler)(QObject* sender)) {
    connect(button, &QAbstractButton::clicked, receiver,
            [button, receiver, handler] { Application::Instance()->Guard([&] { (receiver->*handler)(button); }); });
  }

  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void ScaleControls(QWidget* client);
  void FitOuterSizeToFrame();

  QSize designed_size_;
  bool outer_size_fitted_ = false;
};

}  // namespace hanhex::ui
