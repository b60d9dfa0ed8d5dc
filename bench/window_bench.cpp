// Click latency of the window against the floor Qt itself sets: a click on
// either button with the longest text a line edit takes by default, measured
// from the click to the result box repainted, beside QLineEdit::setText and a
// repaint of the same result text in the same box. Run on the offscreen
// platform; prints one JSON line per button.
//
//   hanhex_window_bench [--input-mib N] [--runs N]
//       with --input-mib, the text to convert is N MiB of the corpus in UTF-8
//       rather than the longest a line edit takes by default, and the
//       notation is that text's; 3 runs instead of 15 unless --runs says.
#include <hanhex/hanhex.h>

#include <QApplication>
#include <QStringList>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "Unit1.h"
#include "ansi_text.h"
#include "application.h"
#include "corpus.h"

namespace {

using Clock = std::chrono::steady_clock;
int runs = 15;
// What a QLineEdit takes by default.
constexpr qsizetype kLongestText = 32767;

// Seconds from `action` to the result box repainted, from an empty box.
template <class Action>
double Seconds(QLineEdit* result, Action&& action) {
  result->clear();
  result->repaint();
  QApplication::processEvents();
  const Clock::time_point start = Clock::now();
  action();
  result->repaint();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void Measure(const char* button_name, TForm1& form, QPushButton* button, const QString& input) {
  form.Edit1->setText(input);
  button->click();
  const QString expected = form.Edit2->text();
  // The click and its floor take turns, so that a busy spell of a shared
  // machine falls on both; the best of each counts.
  double click = 1e300, floor = 1e300;
  bool same = true;
  for (int run = 0; run < runs; ++run) {
    click = std::min(click, Seconds(form.Edit2, [&] { button->click(); }));
    same = same && form.Edit2->text() == expected;
    floor = std::min(floor, Seconds(form.Edit2, [&] { form.Edit2->setText(expected); }));
  }
  std::printf(
      "{\"button\": \"%s\", \"input_units\": %lld, \"result_units\": %lld, \"click_seconds\": %.6f, "
      "\"set_text_seconds\": %.6f, \"ratio\": %.3f, \"stable\": %s}\n",
      button_name, static_cast<long long>(input.size()), static_cast<long long>(expected.size()), click, floor,
      click / floor, same ? "true" : "false");
}

}  // namespace

int main(int argc, char* argv[]) {
  hanhex::SetConversionCodePage(hanhex::CodePage::FromLocale());
  hanhex::ui::Application application(argc, argv);
  TForm1* form = application.CreateForm<TForm1>();
  form->show();
  QApplication::processEvents();

  std::size_t input_bytes = 0;
  const QStringList arguments = QApplication::arguments();
  const qsizetype at = arguments.indexOf(QStringLiteral("--input-mib"));
  if (at >= 0 && at + 1 < arguments.size()) {
    input_bytes = static_cast<std::size_t>(arguments[at + 1].toLongLong()) << 20;
    runs = 3;
  }
  const qsizetype runs_at = arguments.indexOf(QStringLiteral("--runs"));
  if (runs_at >= 0 && runs_at + 1 < arguments.size()) runs = arguments[runs_at + 1].toInt();

  // Text from the benchmark corpus, cut to the longest a line edit takes by
  // default (unless told a size), without splitting a surrogate pair; the
  // characters it has in the conversion code page only, as a user's text
  // would be.
  const std::size_t corpus_bytes = input_bytes != 0 ? input_bytes : 4 * kLongestText;
  const auto corpus = hanhex::bench::MakeCorpus(hanhex::bench::Encoding::kUtf8, corpus_bytes);
  QString text = hanhex::ui::ThroughCodePage(QString::fromUtf8(corpus.text.data(), static_cast<qsizetype>(corpus.text.size())));
  if (input_bytes == 0) text.truncate(kLongestText);
  if (text.back().isHighSurrogate()) text.chop(1);
  Measure("Button2", *form, form->Button2, text);

  // Notation of the same length, in whole groups (32764 digits), or the
  // whole text's.
  form->Edit1->setText(text);
  form->Button2->click();
  QString notation = form->Edit2->text();
  if (input_bytes == 0) notation.truncate(kLongestText / 4 * 4);
  Measure("Button1", *form, form->Button1, notation);
  return 0;
}
