// Click latency of the window against the floor Qt itself sets: a click on
// either button with the longest text a line edit takes by default, measured
// from the click to the result box repainted, beside QLineEdit::setText and a
// repaint of the same result text in the same box. Run on the offscreen
// platform; prints one JSON line per button.
#include <hanhex/hanhex.h>

#include <QApplication>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "Unit1.h"
#include "ansi_text.h"
#include "application.h"
#include "corpus.h"
#include "line_edit.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 15;
// What a QLineEdit takes by default.
constexpr qsizetype kLongestText = 32767;

// Seconds from `action` to the result box repainted, from an empty box.
template <class Action>
double Seconds(hanhex::ui::LineEdit* result, Action&& action) {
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
  for (int run = 0; run < kRuns; ++run) {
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

  // Text from the benchmark corpus, cut to the longest a line edit takes by
  // default, without splitting a surrogate pair; the characters it has in
  // the conversion code page only, as a user's text would be.
  const auto corpus = hanhex::bench::MakeCorpus(hanhex::bench::Encoding::kUtf8, 4 * kLongestText);
  QString text = hanhex::ui::ThroughCodePage(QString::fromUtf8(corpus.text.data(), static_cast<qsizetype>(corpus.text.size())));
  text.truncate(kLongestText);
  if (text.back().isHighSurrogate()) text.chop(1);
  Measure("Button2", *form, form->Button2, text);

  // Notation of the same length, in whole groups: 32764 digits.
  form->Edit1->setText(text);
  form->Button2->click();
  QString notation = form->Edit2->text();
  notation.truncate(kLongestText / 4 * 4);
  Measure("Button1", *form, form->Button1, notation);
  return 0;
}
