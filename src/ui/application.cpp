#include "application.h"

#include <hanhex/hanhex.h>

#include <unistd.h>

#include <QMessageBox>
#include <cstring>
#include <memory>
#include <new>

#include "huge_pages.h"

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
    Report(e.Message());
  } catch (const std::exception& e) {
    Report(e.what());
  } catch (...) {
    Report("Unknown error");
  }
}

void Application::Report(std::string_view ansi) noexcept {
  reserve_.Release();
  try {
    // Qt's widgets do not survive an allocation that fails while they are
    // built (a null block is written to), so the box is built only where
    // half the reserve can be had now, several times what it needs.
    if (!std::unique_ptr<char[]>(new (std::nothrow) char[Reserve::kBytes / 2])) throw std::bad_alloc();
    ShowError(FromAnsi(ansi));
  } catch (...) {
    // Not even the box: the message where a terminal or the journal keeps
    // it, in the locale's encoding where that can be made and as it came
    // otherwise, and the program goes on, with the user's texts.
    bool written = false;
    try {
      const QByteArray line = (title_ + QStringLiteral(": ") + FromAnsi(ansi) + u'\n').toLocal8Bit();
      written = write(STDERR_FILENO, line.constData(), std::size_t(line.size())) == line.size();
    } catch (...) {
      written = false;
    }
    if (!written) {
      [[maybe_unused]] auto n = write(STDERR_FILENO, ansi.data(), ansi.size());
      n = write(STDERR_FILENO, "\n", 1);
    }
  }
  reserve_.Take();
}

void Application::Reserve::Release() noexcept {
  if (block_ == nullptr) return;
  UnmapPages(block_, kBytes);
  block_ = nullptr;
}

void Application::Reserve::Take() noexcept {
  if (block_ != nullptr) return;
  try {
    // Mapped rather than the heap's, so that giving it back returns it to
    // the system whatever the heap keeps; written, so that it is memory
    // and not only address space.
    block_ = MapPages(kBytes);
    std::memset(block_, 1, kBytes);
  } catch (const std::bad_alloc&) {
    block_ = nullptr;
  }
}

}  // namespace hanhex::ui
