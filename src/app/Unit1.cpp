#include "Unit1.h"

TForm1::TForm1(QWidget* parent) : Form(parent) {
  setupUi(this);
  LoadForm();
  OnClick(Button1, this, &TForm1::Button1Click);
  OnClick(Button2, this, &TForm1::Button2Click);
}

// One pass from the input box's storage, chunk by chunk at the width each
// holds, into the result box's: on a whole book each copy between would cost
// more than the conversion. Bad notation raises before the result box is touched.
void TForm1::Button1Click(QObject*) {
  const auto text = Edit1->textSpans();
  Edit2->setTextFrom([&text](hanhex::UnitSink& out) { hanhex::NotationToUnits(text, out); });
}

void TForm1::Button2Click(QObject*) {
  const auto text = Edit1->textSpans();
  Edit2->setTextFrom([&text](hanhex::UnitSink& out) { hanhex::UnitsToNotation(text, out); });
}
