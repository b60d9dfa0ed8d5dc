// What a long text costs in the window's edit boxes, on the offscreen
// platform: editing, caret moves, selection and clicks, each to the box
// repainted, at every size from one line up; setting a box's text beside one
// QString copy of it; a click on either button beside the conversion alone;
// and the memory a box holds. QLineEdit gets the same texts beside ours, up to
// a cap past which it takes seconds a step. Prints one JSON line per figure;
// bench/run_window.py runs it and bench/report.py turns them into ratios.
//
//   hanhex_window_bench [--runs N] [--sizes BYTES,...] [--reference-max BYTES]
//                       [--prose FILE] [--text NAME=FILE ...] [--corpora NAME,...]
//                       [--boxes NAME,...] [--actions NAME,...] [--conversion-alone 0|1]
//
// Sizes are bytes of UTF-8 input; the first is the one line every ratio is
// taken against (256 bytes: a box full, and a little past its edge). --prose names a UTF-8 file of real text, repeated
// to each size, and each --text another under its name; the synthetic corpus of corpus.h is measured too. --corpora
// keeps only the texts of those names ("prose", "synthetic", a --text's name). Boxes are "window" (the real window's
// own boxes) and "QLineEdit". --actions keeps only the figures of those names (as printed: "home", "select_all",
// "set_text", "click_to_notation", "click_to_text_bad_end", ...), for profiling one step. --conversion-alone 0 leaves
// out the conversion alone that a click is put beside (its floor_seconds is then -1).
#include <hanhex/hanhex.h>
#include <hanhex/kernels.h>
#include <malloc.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "Unit1.h"
#include "ansi_text.h"
#include "application.h"
#include "corpus.h"
#include "huge_pages.h"

namespace {

using Clock = std::chrono::steady_clock;
using hanhex::ui::FromAnsi;
using hanhex::ui::ToAnsi;

struct Options {
  int runs = 7;
  std::vector<std::size_t> sizes = {256, 64 << 10, 1 << 20, 16 << 20, 64 << 20};
  std::size_t reference_max = 1 << 20;
  QString prose_path;
  // More texts by name, each a UTF-8 file (--text NAME=FILE, bench/corpora.py
  // --window-corpus writes them): the kinds a click is measured on.
  std::vector<std::pair<std::string, QString>> texts;
  QStringList boxes = {QStringLiteral("window"), QStringLiteral("QLineEdit")};
  QStringList actions;  // empty: all
  QStringList corpora;  // empty: all
  // The conversion alone, through ANSI text, beside every click (its
  // floor_seconds); --conversion-alone 0 leaves it out.
  bool conversion_alone = true;
  bool Wants(const char* action) const { return actions.isEmpty() || actions.contains(QLatin1String(action)); }
  bool WantsCorpus(const std::string& name) const {
    return corpora.isEmpty() || corpora.contains(QString::fromStdString(name));
  }
};

// A run that takes this long is not repeated more than a few times: the
// figure is then far from any target, and the whole table must end today.
constexpr double kSlowRunSeconds = 1.0;
constexpr int kSlowRuns = 3;

// Best of the runs, seconds: `prepare` (not timed) puts the box in the state
// the step starts from, `step` is timed, `restore` (not timed) undoes it.
struct Timing {
  double seconds = 1e300;
  int runs = 0;
};
Timing Best(int runs, const std::function<void()>& prepare, const std::function<void()>& step,
            const std::function<void()>& restore) {
  Timing best;
  for (int run = 0; run < runs; ++run) {
    prepare();
    QApplication::processEvents();
    const Clock::time_point start = Clock::now();
    step();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    restore();
    best.seconds = std::min(best.seconds, seconds);
    best.runs = run + 1;
    if (seconds > kSlowRunSeconds && best.runs >= kSlowRuns) break;
  }
  return best;
}

// Bytes the allocator has handed out and not taken back.
std::size_t BytesInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

void SendKey(QWidget* box, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = QString()) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QApplication::sendEvent(box, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(box, &release);
}

// A left click at `point`; each one far from the last in time, so that no
// two ever count as a double click.
void SendClick(QWidget* box, QPoint point) {
  static quint64 timestamp = 0;
  timestamp += 10'000;
  const QPointF local(point);
  const QPointF global(box->mapToGlobal(point));
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  press.setTimestamp(timestamp);
  QApplication::sendEvent(box, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  release.setTimestamp(timestamp + 1);
  QApplication::sendEvent(box, &release);
}

void Print(const char* box, const char* corpus, std::size_t bytes, qsizetype units, const char* action,
           const Timing& timing, double floor_seconds = -1, long long bytes_held = -1, long long laid_out = -1) {
  std::printf(
      "{\"box\": \"%s\", \"corpus\": \"%s\", \"bytes\": %zu, \"units\": %lld, \"action\": \"%s\", "
      "\"seconds\": %.9f, \"runs\": %d, \"floor_seconds\": %.9f, \"bytes_held\": %lld, \"laid_out\": %lld}\n",
      box, corpus, bytes, static_cast<long long>(units), action, timing.seconds, timing.runs, floor_seconds, bytes_held,
      laid_out);
  std::fflush(stdout);
}

struct EditingStep {
  const char* name;
  std::function<void()> prepare, step, restore;
};

// The steps of editing and moving on `box`, which holds `text`: each starts
// from the caret in the middle (at the end for typing there), no selection,
// and is undone after.
template <class Box>
std::vector<EditingStep> EditingSteps(Box* box, const QString& text) {
  const qsizetype units = text.size();
  // The middle, not inside a surrogate pair.
  qsizetype middle = units / 2;
  if (middle > 0 && text.at(middle).isLowSurrogate()) --middle;
  const auto caret_at = [box](qsizetype position) {
    return [box, position] {
      // The box measured has the focus, as one being typed into does.
      box->setFocus();
      box->deselect();
      box->setCursorPosition(static_cast<decltype(box->cursorPosition())>(position));
      box->repaint();
    };
  };
  const auto nothing = [] {};
  const auto undo = [box] { box->undo(); };
  const auto key = [box](int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier, QString typed = QString()) {
    return [box, k, modifiers, typed] {
      SendKey(box, k, modifiers, typed);
      box->repaint();
    };
  };
  return {
      {"type_at_end", caret_at(units), key(Qt::Key_X, Qt::NoModifier, QStringLiteral("x")), undo},
      {"type_in_middle", caret_at(middle), key(Qt::Key_X, Qt::NoModifier, QStringLiteral("x")), undo},
      {"backspace", caret_at(middle), key(Qt::Key_Backspace), undo},
      {"delete", caret_at(middle), key(Qt::Key_Delete), undo},
      // The first edit far from the last: the last one at the end, undone,
      // then Backspace near the start.
      {"backspace_far_from_last_edit",
       [box, units, caret_at] {
         caret_at(units)();
         SendKey(box, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
         box->undo();
         caret_at(std::min<qsizetype>(units, 10))();
       },
       key(Qt::Key_Backspace), undo},
      {"left", caret_at(middle), key(Qt::Key_Left), nothing},
      {"right", caret_at(middle), key(Qt::Key_Right), nothing},
      {"home", caret_at(middle), key(Qt::Key_Home), nothing},
      {"end", caret_at(middle), key(Qt::Key_End), nothing},
      {"word_left", caret_at(middle), key(Qt::Key_Left, Qt::ControlModifier), nothing},
      {"word_right", caret_at(middle), key(Qt::Key_Right, Qt::ControlModifier), nothing},
      {"shift_left", caret_at(middle), key(Qt::Key_Left, Qt::ShiftModifier), nothing},
      {"shift_right", caret_at(middle), key(Qt::Key_Right, Qt::ShiftModifier), nothing},
      {"select_all", caret_at(middle), key(Qt::Key_A, Qt::ControlModifier), nothing},
      {"click", caret_at(middle),
       [box] {
         SendClick(box, box->rect().center());
         box->repaint();
       },
       nothing},
  };
}

// Each step on `box` holding `text`, and the same step on `one_line_box`
// holding `one_line`, run by run in turns, so that a busy spell of a shared
// machine falls on both; the one-line time is printed as the floor.
template <class Box>
void MeasureEditing(const char* box_name, Box* box, Box* one_line_box, const char* corpus, std::size_t bytes,
                    const QString& text, const QString& one_line, const Options& options) {
  const int runs = options.runs;
  box->setText(text);
  one_line_box->setText(one_line);
  box->repaint();
  one_line_box->repaint();
  const std::vector<EditingStep> steps = EditingSteps(box, text);
  const std::vector<EditingStep> floors = EditingSteps(one_line_box, one_line);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (!options.Wants(steps[i].name)) continue;
    Timing timing, floor;
    for (int run = 0; run < runs; ++run) {
      const Timing a = Best(1, steps[i].prepare, steps[i].step, steps[i].restore);
      const Timing b = Best(1, floors[i].prepare, floors[i].step, floors[i].restore);
      timing = {std::min(timing.seconds, a.seconds), run + 1};
      floor = {std::min(floor.seconds, b.seconds), run + 1};
      if (a.seconds > kSlowRunSeconds && run + 1 >= kSlowRuns) break;
    }
    // Units the box laid out for its last paint, where it can tell.
    long long laid_out = -1;
    if constexpr (requires { box->laidOutUnits(); }) {
      steps[i].prepare();
      steps[i].step();
      laid_out = static_cast<long long>(box->laidOutUnits());
      steps[i].restore();
    }
    Print(box_name, corpus, bytes, text.size(), steps[i].name, timing, floor.seconds, -1, laid_out);
  }
  if (box->text() != text || one_line_box->text() != one_line) {
    std::fprintf(stderr, "window bench: %s changed its text over the steps\n", box_name);
    std::exit(1);
  }
  one_line_box->clear();
}

// Setting the text, by setText and by a paste, to the box shown, beside one
// QString copy of the text; and the bytes the box then holds.
template <class Box>
void MeasureSetting(const char* box_name, Box* box, const char* corpus, std::size_t bytes, const QString& text,
                    const Options& options) {
  const int runs = options.runs;
  const auto empty_box = [box] {
    box->clear();
    box->repaint();
  };
  if (options.Wants("set_text") || options.Wants("paste")) {
    const Timing copy = Best(
        runs, [] {},
        [&text] {
          QString copied(text.constData(), text.size());
          asm volatile("" : : "r"(copied.constData()) : "memory");
        },
        [] {});
    const Timing set = Best(
        runs, empty_box,
        [box, &text] {
          box->setText(text);
          box->repaint();
        },
        [] {});
    Print(box_name, corpus, bytes, text.size(), "set_text", set, copy.seconds);
    QApplication::clipboard()->setText(text);
    const Timing paste = Best(
        runs, empty_box,
        [box] {
          box->paste();
          box->repaint();
        },
        [] {});
    if (box->text() != text) {
      std::fprintf(stderr, "window bench: a paste into %s gave another text\n", box_name);
      std::exit(1);
    }
    Print(box_name, corpus, bytes, text.size(), "paste", paste, copy.seconds);
    QApplication::clipboard()->clear();
  }
  if (!options.Wants("memory")) return;
  empty_box();
  // A new box beside it, so that no room kept from earlier texts counts,
  // with a text of its own: no one else shares it once it is in.
  malloc_trim(0);
  const std::size_t before = BytesInUse();
  long long held = 0;
  {
    Box fresh(box->parentWidget());
    fresh.setGeometry(box->geometry());
    fresh.show();
    {
      QString own(text.constData(), text.size());
      fresh.setText(own);
    }
    fresh.repaint();
    held = static_cast<long long>(BytesInUse()) - static_cast<long long>(before);
    // Our box maps its large chunks itself, which the heap does not see: it
    // counts what it holds in bytes.
    if constexpr (requires { fresh.heldBytes(); }) held = static_cast<long long>(fresh.heldBytes());
  }
  Print(box_name, corpus, bytes, text.size(), "memory", Timing{0, 1}, -1, held);
}

// A click on a button with `input` in the input box, to the result box
// repainted, beside the conversion alone.
template <class Box>
void MeasureClick(const char* box_name, const char* action, Box* input_box, Box* result_box,
                  const std::function<void()>& click, bool to_notation, const char* corpus, std::size_t bytes,
                  const QString& input, const Options& options) {
  if (!options.Wants(action)) return;
  const int runs = options.runs;
  input_box->setText(input);
  input_box->repaint();
  const auto empty_result = [result_box] {
    result_box->clear();
    result_box->repaint();
  };
  // Through ANSI text: in a legacy code page that takes longer than the
  // click itself, which a run that prints only the floors below need not.
  Timing alone{-1, 0};
  if (options.conversion_alone) {
    alone = Best(
        runs, [] {},
        [input_box, to_notation] {
          // QLineEdit's text() shares its string; ours is a copy.
          const std::string ansi = ToAnsi(input_box->text());
          const QString result =
              FromAnsi(to_notation ? hanhex::ChineseToUnicode(ansi) : hanhex::UnicodeToChinese(ansi));
          asm volatile("" : : "r"(result.constData()) : "memory");
        },
        [] {});
  }
  const Timing clicked = Best(
      runs, empty_result,
      [&click, result_box] {
        click();
        result_box->repaint();
      },
      [] {});
  Print(box_name, corpus, bytes, input.size(), action, clicked, alone.seconds);

  // The same click again, onto its own result, beside the floor: the input
  // read once and the result written once at its smallest form (a byte a
  // digit, two bytes a unit of text), into fresh memory for a first click
  // and into memory written before for a repeated one.
  click();
  const Timing again = Best(
      runs, [] {},
      [&click, result_box] {
        click();
        result_box->repaint();
      },
      [] {});
  const QString result = result_box->text();
  const std::size_t result_bytes =
      to_notation ? static_cast<std::size_t>(result.size()) : 2 * static_cast<std::size_t>(result.size());
  const auto read_input = [&input] {
    std::uint64_t sum = 0;
    const auto* words = reinterpret_cast<const std::uint64_t*>(input.constData());
    for (qsizetype i = 0; i < input.size() / 4; ++i) sum += words[i];
    asm volatile("" : : "r"(sum));
  };
  const Timing fresh_floor = Best(
      runs, [] {},
      [&] {
        read_input();
        // Mapped anew, as the box maps a whole result: in huge pages where
        // the system gives them, whose first writes cost far less than small
        // pages' (the allocator would hand back memory written before).
        char* const mapped = hanhex::ui::MapPages(result_bytes + 1);
        std::memset(mapped, 1, result_bytes);
        asm volatile("" : : "r"(mapped) : "memory");
        hanhex::ui::UnmapPages(mapped, result_bytes + 1);
      },
      [] {});
  std::vector<char> written(result_bytes + 1, 2);
  const Timing written_floor = Best(
      runs, [] {},
      [&] {
        read_input();
        std::memset(written.data(), 1, result_bytes);
        asm volatile("" : : "r"(written.data()) : "memory");
      },
      [] {});
  Print(box_name, corpus, bytes, input.size(), (std::string(action) + "_fresh_floor").c_str(), fresh_floor);
  Print(box_name, corpus, bytes, input.size(), (std::string(action) + "_again").c_str(), again, written_floor.seconds);
  Print(box_name, corpus, bytes, input.size(), (std::string(action) + "_written_floor").c_str(), written_floor);

  // The memory a first click adds at its peak, from the kernel's high-water
  // mark of resident memory reset just before it. The result box is emptied
  // by setText, not clear(), whose undo record would hold the old result.
  if constexpr (requires { result_box->setText(QStringView()); }) {
    result_box->setText(QStringView());
  } else {
    result_box->setText(QString());
  }
  result_box->repaint();
  const auto resident_peak = [](const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1LL;
    for (const QByteArray& line : status.readAll().split('\n')) {
      if (line.startsWith(field))
        return line.mid(static_cast<qsizetype>(std::strlen(field))).trimmed().split(' ').front().toLongLong() * 1024;
    }
    return -1LL;
  };
  {
    QFile clear_refs(QStringLiteral("/proc/self/clear_refs"));
    if (clear_refs.open(QIODevice::WriteOnly)) clear_refs.write("5");
  }
  const long long before = resident_peak("VmRSS:");
  click();
  result_box->repaint();
  Print(box_name, corpus, bytes, input.size(), (std::string(action) + "_peak_added").c_str(), Timing{0, 1}, -1,
        resident_peak("VmHWM:") - before);
  empty_result();
  input_box->clear();
}

// Watches the application for the error box: the clock of a click on bad
// notation stops when the box is shown, and the box is then closed, as a
// user pressing OK would, so that the click returns.
class ErrorBoxWatch : public QObject {
 public:
  ErrorBoxWatch() { QApplication::instance()->installEventFilter(this); }
  ~ErrorBoxWatch() override { QApplication::instance()->removeEventFilter(this); }
  ErrorBoxWatch(const ErrorBoxWatch&) = delete;
  ErrorBoxWatch& operator=(const ErrorBoxWatch&) = delete;

  Clock::time_point shown_at;
  int shown = 0;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString message;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show) return false;
    auto* box = qobject_cast<QMessageBox*>(watched);
    if (box == nullptr) return false;
    shown_at = Clock::now();
    ++shown;
    try {
      icon = box->icon();
      message = box->text();
      QTimer::singleShot(0, box, [box] { box->done(QMessageBox::Ok); });
    } catch (...) {
      // A box left open would hold the click, and the whole run, forever.
      std::fputs("window bench: cannot close the error box\n", stderr);
      std::_Exit(1);
    }
    return false;
  }
};

// What the result box shows and can undo, as far as a click may change it.
struct BoxState {
  QString text;
  qsizetype caret = 0;
  bool undo = false;
  bool redo = false;
  qsizetype history_bytes = 0;
  bool operator==(const BoxState&) const = default;
};
template <class Box>
BoxState StateOf(const Box* box) {
  return {box->text(), box->cursorPosition(), box->isUndoAvailable(), box->isRedoAvailable(), box->undoHistoryBytes()};
}

[[noreturn]] void BadClickFailed(const char* corpus, std::size_t bytes, const char* what) {
  std::fprintf(stderr, "window bench: a click on bad notation (%s, %zu bytes) %s\n", corpus, bytes, what);
  std::exit(1);
}

// Unicode转中文 clicked on the notation of the text with its last group made
// bad, to the error box shown, in turns with the same click on the good
// notation (to the result box repainted), whose time is printed as the
// floor: the whole notation is read before the error is found at its end.
// Once first, the result box is checked to keep its text, caret and undo
// history through the bad click.
template <class Form>
void MeasureBadClick(const char* box_name, Form* form, const char* corpus, std::size_t bytes, const QString& notation,
                     const Options& options) {
  if (!options.Wants("click_to_text_bad_end")) return;
  if (notation.size() < 4) return;
  QString bad = notation;
  bad[bad.size() - 2] = u'Z';
  bad[bad.size() - 1] = u'Z';
  auto* input = form->Edit1;
  auto* result = form->Edit2;
  ErrorBoxWatch watch;
  const auto bad_click = [&] {
    watch.shown = 0;
    const Clock::time_point start = Clock::now();
    form->Button1->click();
    if (watch.shown != 1) BadClickFailed(corpus, bytes, "showed no error box, or more than one");
    if (watch.icon != QMessageBox::Critical || watch.message.isEmpty())
      BadClickFailed(corpus, bytes, "showed a box that is not an error's");
    return std::chrono::duration<double>(watch.shown_at - start).count();
  };

  // The result box with a result, an edit in it undone and one still to
  // undo, so that each part of its state can be seen to stay.
  input->setText(notation);
  result->setText(QStringView());
  form->Button1->click();
  result->setCursorPosition(result->length() / 2);
  result->insert(QStringLiteral("一"));
  result->setCursorPosition(0);
  result->insert(QStringLiteral("二"));
  result->undo();
  if (!result->isUndoAvailable() || !result->isRedoAvailable())
    BadClickFailed(corpus, bytes, "found no undo history to check");
  // What an undo and a redo give from here, before the bad click and after.
  result->undo();
  const BoxState undone = StateOf(result);
  result->redo();
  const BoxState before = StateOf(result);
  input->setText(bad);
  bad_click();
  if (StateOf(result) != before) BadClickFailed(corpus, bytes, "changed the result box's text, caret or undo");
  result->undo();
  if (StateOf(result) != undone) BadClickFailed(corpus, bytes, "changed what the result box undoes");
  result->redo();
  if (StateOf(result) != before) BadClickFailed(corpus, bytes, "changed what the result box redoes");

  // The two take turns, run by run, the good one as click_to_text times it.
  Timing good, failed;
  for (int run = 0; run < options.runs; ++run) {
    input->setText(notation);
    input->repaint();
    result->clear();
    result->repaint();
    QApplication::processEvents();
    Clock::time_point start = Clock::now();
    form->Button1->click();
    result->repaint();
    const double good_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    input->setText(bad);
    input->repaint();
    QApplication::processEvents();
    const double bad_seconds = bad_click();
    QApplication::processEvents();
    good = {std::min(good.seconds, good_seconds), run + 1};
    failed = {std::min(failed.seconds, bad_seconds), run + 1};
    if (bad_seconds > kSlowRunSeconds && run + 1 >= kSlowRuns) break;
  }
  Print(box_name, corpus, bytes, notation.size(), "click_to_text_bad_end", failed, good.seconds);
  result->clear();
  input->clear();
}

// The class of a box, without our namespace: "LineEdit", "QLineEdit".
const char* BoxName(const QWidget* box) {
  const char* name = box->metaObject()->className();
  const char* last_colon = std::strrchr(name, ':');
  return last_colon == nullptr ? name : last_colon + 1;
}

// `bytes` of UTF-8 from `source` repeated, cut at a character boundary.
QString RepeatedTo(const std::string& source, std::size_t bytes) {
  std::string text;
  text.reserve(bytes + 4);
  while (text.size() < bytes) text.append(source, 0, std::min(source.size(), bytes - text.size()));
  while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
  if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::vector<std::size_t> ParseSizes(const char* list) {
  std::vector<std::size_t> sizes;
  for (const QString& part : QString::fromLatin1(list).split(u',')) sizes.push_back(part.toULongLong());
  return sizes;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--runs") {
      options.runs = std::atoi(argv[i + 1]);
    } else if (name == "--sizes") {
      options.sizes = ParseSizes(argv[i + 1]);
    } else if (name == "--reference-max") {
      options.reference_max = std::stoull(argv[i + 1]);
    } else if (name == "--prose") {
      options.prose_path = QString::fromLocal8Bit(argv[i + 1]);
    } else if (name == "--text") {
      const std::string text = argv[i + 1];
      const std::size_t equals = text.find('=');
      if (equals == std::string::npos || equals == 0) {
        std::fprintf(stderr, "window bench: --text NAME=FILE\n");
        std::exit(2);
      }
      options.texts.emplace_back(text.substr(0, equals), QString::fromLocal8Bit(text.substr(equals + 1)));
    } else if (name == "--actions") {
      options.actions = QString::fromLatin1(argv[i + 1]).split(u',');
    } else if (name == "--conversion-alone") {
      options.conversion_alone = std::atoi(argv[i + 1]) != 0;
    } else if (name == "--corpora") {
      options.corpora = QString::fromLatin1(argv[i + 1]).split(u',');
    } else if (name == "--boxes") {
      options.boxes = QString::fromLatin1(argv[i + 1]).split(u',');
    } else {
      std::fprintf(stderr, "usage: see the top of bench/window_bench.cpp\n");
      std::exit(2);
    }
  }
  return options;
}

// QLineEdit in a window of its own, the same size as ours, with the very
// statements of the window's click handlers.
struct ReferenceWindow {
  QWidget window;
  QLineEdit* input = new QLineEdit(&window);
  QLineEdit* result = new QLineEdit(&window);
  ReferenceWindow(QSize box_size) {
    input->setGeometry(QRect(QPoint(55, 22), box_size));
    result->setGeometry(QRect(QPoint(56, 78), box_size));
    input->setMaxLength(std::numeric_limits<int>::max());
    result->setMaxLength(std::numeric_limits<int>::max());
    window.resize(621, 151);
    window.show();
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  const Options options = ParseOptions(argc, argv);
  hanhex::SetConversionCodePage(hanhex::CodePage::FromLocale());
  // As the program: a refused HANHEX_KERNELS stops it before any window.
  try {
    hanhex::ChosenKernels();
  } catch (const hanhex::KernelsRefused& refused) {
    std::fprintf(stderr, "%s\n", refused.what());
    return 2;
  }
  hanhex::ui::Application application(argc, argv);
  TForm1* form = application.CreateForm<TForm1>();
  form->show();
  QApplication::setActiveWindow(form);
  QApplication::processEvents();
  ReferenceWindow reference(form->Edit1->size());
  QApplication::processEvents();

  struct Source {
    std::string name;
    std::string text;
  };
  std::vector<Source> sources;
  if (!options.prose_path.isEmpty() && options.WantsCorpus("prose")) {
    QFile file(options.prose_path);
    if (!file.open(QIODevice::ReadOnly)) {
      std::fprintf(stderr, "window bench: cannot read %s\n", qPrintable(options.prose_path));
      return 1;
    }
    sources.push_back({"prose", file.readAll().toStdString()});
  }
  for (const auto& [name, path] : options.texts) {
    if (!options.WantsCorpus(name)) continue;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      std::fprintf(stderr, "window bench: cannot read %s\n", qPrintable(path));
      return 1;
    }
    sources.push_back({name, file.readAll().toStdString()});
  }
  const std::size_t largest = *std::max_element(options.sizes.begin(), options.sizes.end());
  if (options.WantsCorpus("synthetic"))
    sources.push_back({"synthetic", hanhex::bench::MakeCorpus(hanhex::bench::Encoding::kUtf8, largest).text});

  // A box of each kind for the one line every editing step is put beside,
  // below the window's own.
  std::remove_pointer_t<decltype(form->Edit1)> window_line(form->Edit1->parentWidget());
  window_line.setGeometry(QRect(QPoint(56, 110), form->Edit1->size()));
  window_line.show();
  QLineEdit reference_line(&reference.window);
  reference_line.setGeometry(QRect(QPoint(56, 110), form->Edit1->size()));
  reference_line.show();
  QApplication::processEvents();

  for (const Source& source : sources) {
    // The one line comes from the middle of the source, like what a long
    // text's box shows around its middle, not from its first page's heading.
    const std::size_t line_bytes = options.sizes.front();
    QString one_line = hanhex::ui::ThroughCodePage(RepeatedTo(
        source.text.size() > 2 * line_bytes ? source.text.substr(source.text.size() / 2) : source.text, line_bytes));
    // Not from the middle of a UTF-8 sequence: the decoder's U+FFFD goes.
    if (!one_line.isEmpty() && one_line.front() == QChar::ReplacementCharacter) one_line.remove(0, 1);
    for (const std::size_t bytes : options.sizes) {
      const QString text = bytes == line_bytes ? one_line : hanhex::ui::ThroughCodePage(RepeatedTo(source.text, bytes));
      const QString notation = FromAnsi(hanhex::ChineseToUnicode(ToAnsi(text)));
      for (const QString& box : options.boxes) {
        if (box == u"window") {
          const char* name = BoxName(form->Edit1);
          MeasureEditing(name, form->Edit1, &window_line, source.name.c_str(), bytes, text, one_line, options);
          MeasureSetting(name, form->Edit1, source.name.c_str(), bytes, text, options);
          MeasureClick(
              name, "click_to_notation", form->Edit1, form->Edit2, [form] { form->Button2->click(); }, true,
              source.name.c_str(), bytes, text, options);
          MeasureClick(
              name, "click_to_text", form->Edit1, form->Edit2, [form] { form->Button1->click(); }, false,
              source.name.c_str(), bytes, notation, options);
          MeasureBadClick(name, form, source.name.c_str(), bytes, notation, options);
        } else if (box == u"QLineEdit" && bytes <= options.reference_max) {
          QLineEdit* input = reference.input;
          QLineEdit* result = reference.result;
          MeasureEditing("QLineEdit", input, &reference_line, source.name.c_str(), bytes, text, one_line, options);
          MeasureSetting("QLineEdit", input, source.name.c_str(), bytes, text, options);
          MeasureClick(
              "QLineEdit", "click_to_notation", input, result,
              [input, result] { result->setText(FromAnsi(hanhex::ChineseToUnicode(ToAnsi(input->text())))); }, true,
              source.name.c_str(), bytes, text, options);
          MeasureClick(
              "QLineEdit", "click_to_text", input, result,
              [input, result] { result->setText(FromAnsi(hanhex::UnicodeToChinese(ToAnsi(input->text())))); }, false,
              source.name.c_str(), bytes, notation, options);
        }
      }
    }
  }
  return 0;
}
