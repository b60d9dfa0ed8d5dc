#include <application.h>
#include <hanhex/hanhex.h>
#include <hanhex/kernels.h>

#include <cstdio>

#include "Unit1.h"

int main(int argc, char* argv[]) {
  hanhex::SetConversionCodePage(hanhex::CodePage::FromLocale());
  // Chosen now rather than at the first click, so that a HANHEX_KERNELS the
  // processor cannot have stops the program before its window opens.
  try {
    hanhex::ChosenKernels();
  } catch (const hanhex::KernelsRefused& refused) {
    std::fprintf(stderr, "%s\n", refused.what());
    return 2;
  }
  hanhex::ui::Application application(argc, argv);
  application.CreateForm<TForm1>();
  return application.Run();
}
