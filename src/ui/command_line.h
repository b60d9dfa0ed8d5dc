#pragma once

#include <optional>

namespace hanhex::ui {

/// What the command line's help and version say of the program.
struct ProgramInfo {
  const char* version;      // "1.0.0"
  const char* description;  // one line for --help
};

/// Reads the command line before any window system is opened, as a Qt
/// program's is read: --help (-h, --help-all) and --version (-v) print to
/// stdout and give 0; an unknown option or an argument that is no option
/// prints one line on stderr, as QCommandLineParser words it, and gives 1;
/// Qt's own options (-platform NAME, -style NAME, -reverse ...) are left for
/// QApplication. With no display to open (no DISPLAY or WAYLAND_DISPLAY, and
/// no platform chosen by -platform or QT_QPA_PLATFORM) it says so in one line
/// and gives 1. Otherwise nullopt: the program goes on to its window.
std::optional<int> ReadCommandLine(int argc, char** argv, const ProgramInfo& program);

/// For the time of its life a failure of Qt to open the window system (its
/// fatal message, then an abort) ends the program with one line on stderr
/// and status 1; what Qt logs meanwhile is held back, and passed on once the
/// guard goes unless the start failed.
class DisplayStartGuard {
 public:
  /// `argv0` names the program in the line it prints.
  explicit DisplayStartGuard(const char* argv0);
  ~DisplayStartGuard();
  DisplayStartGuard(const DisplayStartGuard&) = delete;
  DisplayStartGuard& operator=(const DisplayStartGuard&) = delete;
};

}  // namespace hanhex::ui
