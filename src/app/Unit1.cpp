#include "Unit1.h"

TForm1::TForm1(QWidget* parent) : Form(parent) {
  setupUi(this);
  LoadForm();
  OnClick(Button1, this, &TForm1::Button1Click);
  OnClick(Button2, this, &TForm1::Button2Click);
}

// The conversion is prepared from the input box's storage, chunk by chunk at
// the width each holds, and written into the result box's: on a whole book
// each copy between would cost more than the conversion. Bad notation raises
// while it is prepared, before the result box is touched.
void TForm1::Button1Click(QObject*) { Edit2->setText(hanhex::PrepareNotationToUnits(Edit1->textSpans())); }

void TForm1::Button2Click(QObject*) { Edit2->setText(hanhex::PrepareUnitsToNotation(Edit1->textSpans())); }
