#include "application.h"

#include <hanhex/hanhex.h>

#include <QMessageBox>

#include "ansi_text.h"
#include "line_edit_accessible.h"
#include "qt_translations.h"

namespace hanhex::ui {

QString ApplicationTitle(const QString& executable_path) {
  QString name = executable_path.mid(executable_path.lastIndexOf(u'/') + 1);
  name.truncate(name.indexOf(u'.') < 0 ? name.size() : name.indexOf(u'.'));
  return name.left(1) + name.mid(1).toLower();
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  title_ = ApplicationTitle(applicationFilePath());
  // The window system's class name (WM_CLASS) comes from here. The display
  // name stays unset: Qt would append it to every window title.
  setApplicationName(title_);
  setDesktopFileName(QString::fromLatin1(kDesktopId));
  // Before any window, so that what Qt draws for us (the edit menu, the
  // error box's button) speaks the user's language.
  InstallQtTranslations(*this);
  // Here rather than in a static initialiser, which a static library's
  // linker is free to drop.
  InstallLineEditAccessibility();
}

// Forms go before the QApplication they need.
Application::~Application() { forms_.clear(); }

int Application::Run() {
  if (main_form_ == nullptr) return 0;
  main_form_->show();
  return exec();
}

void Application::ShowError(const QString& message) {
  QString text = message;
  if (!text.isEmpty() && text.back() > u'.') text += u'.';
  QMessageBox box(QMessageBox::Critical, title_, text, QMessageBox::Ok, activeWindow());
  // The message quotes the user's input: never let it be read as markup.
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

void Application::ShowCurrentException() noexcept {
  try {
    throw;
  } catch (const hanhex::Exception& e) {
    ShowError(FromAnsi(e.Message()));
  } catch (const std::exception& e) {
    ShowError(FromAnsi(e.what()));
  } catch (...) {
    ShowError(QStringLiteral("Unknown error"));
  }
}

}  // namespace hanhex::ui
