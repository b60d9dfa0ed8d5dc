#include "Unit1.h"

#include <ansi_text.h>

using hanhex::ui::FromAnsi;
using hanhex::ui::ToAnsi;

TForm1::TForm1(QWidget* parent) : Form(parent) {
  setupUi(this);
  LoadForm();
  OnClick(Button1, this, &TForm1::Button1Click);
  OnClick(Button2, this, &TForm1::Button2Click);
}

void TForm1::Button1Click(QObject*) { Edit2->setText(FromAnsi(UnicodeToChinese(ToAnsi(Edit1->text())))); }

void TForm1::Button2Click(QObject*) { Edit2->setText(FromAnsi(ChineseToUnicode(ToAnsi(Edit1->text())))); }
