#include <application.h>
#include <command_line.h>
#include <hanhex/hanhex.h>
#include <hanhex/kernels.h>

#include <cstdio>

#include "Unit1.h"

int main(int argc, char* argv[]) {
  if (const auto answered = hanhex::ui::ReadCommandLine(argc, argv, {HANHEX_VERSION, HANHEX_DESCRIPTION})) {
    return *answered;
  }
  hanhex::SetConversionCodePage(hanhex::CodePage::FromLocale());
  // Chosen now rather than at the first click, so that a HANHEX_KERNELS the
  // processor cannot have stops the program before its window opens.
  try {
    hanhex::ChosenKernels();
  } catch (const hanhex::KernelsRefused& refused) {
    std::fprintf(stderr, "%s\n", refused.what());
    return 2;
  }
  std::optional<hanhex::ui::DisplayStartGuard> opening(argv[0]);
  hanhex::ui::Application application(argc, argv);
  opening.reset();
  application.CreateForm<TForm1>();
  return application.Run();
}
