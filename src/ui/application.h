#pragma once

#include <QApplication>
#include <QString>
#include <QWidget>
#include <exception>
#include <memory>
#include <string_view>
#include <vector>

namespace hanhex::ui {

/// The application title for an executable path: the file name after the
/// last "/", cut at its first ".", every character after the first in lower
/// case ("/usr/bin/CONVERT.EXE" gives "Convert").
QString ApplicationTitle(const QString& executable_path);

/// The application object: owns the forms, runs the message loop, and shows
/// what goes wrong in a handler in an error box, after which the loop goes on.
class Application : public QApplication {
 public:
  /// The desktop entry and AppStream id the program's files share.
  static constexpr const char* kDesktopId = "org.hanhex.Hanhex";

  Application(int& argc, char** argv);
  ~Application() override;

  static Application* Instance() { return static_cast<Application*>(QCoreApplication::instance()); }

  /// Caption of the error box and the program's name for the window system.
  const QString& Title() const { return title_; }

  /// Makes a form owned by the application; the first one is the main form.
  template <class F>
  F* CreateForm() {
    auto form = std::make_unique<F>();
    F* raw = form.get();
    if (forms_.empty()) main_form_ = raw;
    forms_.push_back(std::move(form));
    return raw;
  }

  /// Shows the main form and runs the message loop until it closes; returns
  /// the exit code.
  int Run();

  /// The error box for `message` (ANSI text): "." appended when its last
  /// character sorts after ".", critical icon, one OK button, modal for the
  /// whole application, plain text whatever the message holds.
  void ShowError(const QString& message);

  /// Runs `handler`; whatever it throws is shown with ShowError and goes no
  /// further, so that no exception crosses Qt's event delivery.
  template <class Handler>
  void Guard(Handler&& handler) noexcept {
    try {
      handler();
    } catch (...) {
      ShowCurrentException();
    }
  }

 private:
  /// Memory held back for the error box: given back just before the box is
  /// built, so that a report of memory running out finds some, and taken
  /// again after it.
  class Reserve {
   public:
    static constexpr std::size_t kBytes = std::size_t{512} << 10;
    Reserve() noexcept { Take(); }
    ~Reserve() { Release(); }
    Reserve(const Reserve&) = delete;
    Reserve& operator=(const Reserve&) = delete;
    void Release() noexcept;
    /// Where it cannot be had it is tried again after the next report.
    void Take() noexcept;

   private:
    char* block_ = nullptr;
  };

  void ShowCurrentException() noexcept;
  /// The error box for `ansi`, or, where even that cannot be had, the
  /// message on stderr; the event loop goes on either way.
  void Report(std::string_view ansi) noexcept;

  Reserve reserve_;
  QString title_;
  std::vector<std::unique_ptr<QWidget>> forms_;
  QWidget* main_form_ = nullptr;
};

}  // namespace hanhex::ui
