#include <application.h>
#include <hanhex/hanhex.h>

#include "Unit1.h"

int main(int argc, char* argv[]) {
  hanhex::SetConversionCodePage(hanhex::CodePage::FromLocale());
  hanhex::ui::Application application(argc, argv);
  application.CreateForm<TForm1>();
  return application.Run();
}
