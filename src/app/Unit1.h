#pragma once

#include <form.h>
#include <hanhex/hanhex.h>

#include <string>
#include <string_view>

#include "ui_Unit1.h"

/// The program's window: an input box, a result box, and a button for each
/// direction of conversion.
class TForm1 : public hanhex::ui::Form, private Ui::TForm1 {
 public:
  explicit TForm1(QWidget* parent = nullptr);

  using Ui::TForm1::Button1;  // "Unicode转中文"
  using Ui::TForm1::Button2;  // "中文转Unicode"
  using Ui::TForm1::Edit1;    // input box
  using Ui::TForm1::Edit2;    // result box
  using Ui::TForm1::Label1;
  using Ui::TForm1::Label2;

  /// Edit2 becomes the text that the notation in Edit1 stands for; on bad
  /// notation it raises EConvertError and Edit2 keeps its text.
  void Button1Click(QObject* sender);
  /// Edit2 becomes the Unicode notation of the text in Edit1.
  void Button2Click(QObject* sender);

  // The conversions, under the window's name; they need no window.
  static std::string ChineseToUnicode(std::string_view text) { return hanhex::ChineseToUnicode(text); }
  static std::string UnicodeToChinese(std::string_view text) { return hanhex::UnicodeToChinese(text); }
  static int HexToInt(std::string_view pair) { return hanhex::HexToInt(pair); }
};
