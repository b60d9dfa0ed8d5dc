#include "command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "qt_translations.h"

namespace hanhex::ui {
namespace {

// Options QGuiApplication and QApplication take out of the command line
// themselves: accepted here so that they reach Qt, and shown by --help-all
// only, as Qt's own programs show them.
struct QtOption {
  const char* name;
  const char* value;  // null for an option that takes none
  const char* description;
};
constexpr QtOption kQtOptions[] = {
    {"platform", "platformName[:options]", "QPA plugin (xcb, wayland, offscreen ...)."},
    {"platformpluginpath", "path", "Path to the platform plugins."},
    {"platformtheme", "theme", "Platform theme."},
    {"plugin", "plugin", "Additional plugins to load, can be specified multiple times."},
    {"qwindowgeometry", "geometry", "Window geometry for the main window, like 100x100+50+50."},
    {"qwindowicon", "icon", "Default window icon."},
    {"qwindowtitle", "title", "Title of the first window."},
    {"reverse", nullptr, "Sets the layout direction to right to left."},
    {"session", "session", "Restores the application from an earlier session."},
    {"display", "display", "Display name, overrides $DISPLAY (X11)."},
    {"name", "name", "Instance name according to ICCCM 4.1.2.5 (X11)."},
    {"nograb", nullptr, "Disable mouse grabbing (X11)."},
    {"dograb", nullptr, "Force mouse grabbing (X11)."},
    {"visual", "id", "ID of the X11 Visual to use."},
    {"geometry", "geometry", "Alias for --qwindowgeometry (X11)."},
    {"icon", "icon", "Alias for --qwindowicon (X11)."},
    {"title", "title", "Alias for --qwindowtitle (X11)."},
    {"style", "style", "Widget style (Fusion, Windows ...)."},
    {"stylesheet", "file", "Style sheet to apply."},
    {"widgetcount", nullptr, "Prints the number of widgets left at the end."},
    {"testability", nullptr, "Loads the testability library."},
    {"qmljsdebugger", "value", "Activates the QML/JS debugger with a specified port."},
};

void AddQtOptions(QCommandLineParser& parser, bool shown) {
  for (const QtOption& qt : kQtOptions) {
    QCommandLineOption option(QString::fromLatin1(qt.name), QString::fromLatin1(qt.description));
    if (qt.value != nullptr) option.setValueName(QString::fromLatin1(qt.value));
    if (!shown) option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
}

bool HasDisplay(const QCommandLineParser& parser) {
  const auto set = [](const char* name) { return !qEnvironmentVariableIsEmpty(name); };
  return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM") || parser.isSet(QStringLiteral("platform"));
}

void PrintLine(std::FILE* stream, const QString& line) {
  std::fputs(qPrintable(line + u'\n'), stream);
  std::fflush(stream);
}

}  // namespace

std::optional<int> ReadCommandLine(int argc, char** argv, const ProgramInfo& program) {
  // A core application is enough to read and answer the command line, and
  // needs no display; it goes before the program's own is made.
  int core_argc = argc;
  QCoreApplication core(core_argc, argv);
  const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  QCoreApplication::setApplicationName(name);
  QCoreApplication::setApplicationVersion(QString::fromUtf8(program.version));
  InstallQtTranslations(core);

  QCommandLineParser parser;
  parser.setApplicationDescription(QString::fromUtf8(program.description));
  // Qt's options are written with one dash: -platform offscreen.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  AddQtOptions(parser, false);

  const QStringList arguments = QCoreApplication::arguments();
  if (!parser.parse(arguments)) {
    PrintLine(stderr, name + QStringLiteral(": ") + parser.errorText());
    return EXIT_FAILURE;
  }
  if (parser.isSet(version)) {
    PrintLine(stdout, name + u' ' + QCoreApplication::applicationVersion());
    return EXIT_SUCCESS;
  }
  if (parser.isSet(help)) {
    std::fputs(qPrintable(parser.helpText()), stdout);
    return EXIT_SUCCESS;
  }
  if (parser.isSet(QStringLiteral("help-all"))) {
    QCommandLineParser all;
    all.setApplicationDescription(parser.applicationDescription());
    all.addHelpOption();
    all.addVersionOption();
    AddQtOptions(all, true);
    std::fputs(qPrintable(all.helpText()), stdout);
    return EXIT_SUCCESS;
  }
  if (!parser.positionalArguments().isEmpty()) {
    // The program opens no files: a name given it would otherwise be
    // dropped without a word.
    PrintLine(stderr, name + QStringLiteral(": ") +
                          QCoreApplication::translate("QCommandLineParser", "Unexpected argument '%1'.")
                              .arg(parser.positionalArguments().first()));
    return EXIT_FAILURE;
  }
  if (!HasDisplay(parser)) {
    PrintLine(stderr, name + QStringLiteral(": no display to open a window on: set DISPLAY or WAYLAND_DISPLAY, "
                                            "or run it under xvfb-run"));
    return EXIT_FAILURE;
  }
  return std::nullopt;
}

namespace {

// A held message keeps its category; the context's other strings are the
// caller's and gone by the time it is passed on.
struct HeldMessage {
  QtMsgType type;
  QByteArray category;
  QString text;
};

std::vector<HeldMessage>* held = nullptr;
QString* program_name = nullptr;
QtMessageHandler previous_handler = nullptr;

void HoldOrFail(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    const QString display = qEnvironmentVariable("WAYLAND_DISPLAY", qEnvironmentVariable("DISPLAY"));
    PrintLine(stderr,
              *program_name + QStringLiteral(": cannot open a window on display '%1': set DISPLAY or WAYLAND_DISPLAY "
                                             "to a running one, or run it under xvfb-run")
                                  .arg(display));
    std::_Exit(EXIT_FAILURE);
  }
  try {
    held->push_back({type, QByteArray(context.category ? context.category : ""), text});
  } catch (...) {
    // Out of memory this early: the message is lost, the start goes on.
  }
}

}  // namespace

DisplayStartGuard::DisplayStartGuard(const char* argv0) {
  held = new std::vector<HeldMessage>;
  program_name = new QString(QFileInfo(QString::fromLocal8Bit(argv0)).fileName());
  previous_handler = qInstallMessageHandler(HoldOrFail);
}

DisplayStartGuard::~DisplayStartGuard() {
  qInstallMessageHandler(previous_handler);
  for (const HeldMessage& message : *held) {
    const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
    qt_message_output(message.type, context, message.text);
  }
  delete held;
  held = nullptr;
  delete program_name;
  program_name = nullptr;
}

}  // namespace hanhex::ui
