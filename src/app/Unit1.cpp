#include "Unit1.h"

#include <ansi_text.h>

using hanhex::ui::ToAnsi;
using hanhex::ui::UnitsFromAnsi;

TForm1::TForm1(QWidget* parent) : Form(parent) {
  setupUi(this);
  LoadForm();
  OnClick(Button1, this, &TForm1::Button1Click);
  OnClick(Button2, this, &TForm1::Button2Click);
}

// The boxes are read and set without a QString between: on a whole document
// each copy of it costs as much as the conversion.
void TForm1::Button1Click(QObject*) { Edit2->setText(UnitsFromAnsi(UnicodeToChinese(ToAnsi(Edit1->textView())))); }

void TForm1::Button2Click(QObject*) { Edit2->setText(UnitsFromAnsi(ChineseToUnicode(ToAnsi(Edit1->textView())))); }
