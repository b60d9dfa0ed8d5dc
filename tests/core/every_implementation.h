// Runs a suite of the conversions once for every implementation of the inner
// loops this processor has, in one process: a TEST_P suite whose fixture
// derives from EveryImplementation calls ChineseToUnicode and
// UnicodeToChinese as usual and gets the fixture's, which use the
// implementation of the run; the test names end in its name
// (Kernels/Extremes.OnlyZeroGroups/avx2).
#pragma once

#include <gtest/gtest.h>
#include <hanhex/hanhex.h>
#include <hanhex/kernels.h>

#include <string>
#include <string_view>

namespace hanhex::testing {

class EveryImplementation : public ::testing::TestWithParam<const Kernels*> {
 protected:
  static const Kernels& Implementation() { return *GetParam(); }
  static std::string ChineseToUnicode(std::string_view text, const CodePage& page) {
    return hanhex::ChineseToUnicode(text, page, Implementation());
  }
  static std::string UnicodeToChinese(std::string_view text, const CodePage& page) {
    return hanhex::UnicodeToChinese(text, page, Implementation());
  }
};

/// The message of the error that reading `notation` in `page` with `kernels`
/// raises, or "no error".
inline std::string MessageOf(std::string_view notation, const CodePage& page, const Kernels& kernels) {
  try {
    hanhex::UnicodeToChinese(notation, page, kernels);
  } catch (const EConvertError& e) {
    return e.Message();
  }
  return "no error";
}

inline std::string ImplementationName(const ::testing::TestParamInfo<const Kernels*>& info) {
  return std::string(NameOf(*info.param));
}

}  // namespace hanhex::testing

#define HANHEX_FOR_EVERY_IMPLEMENTATION(suite)                                               \
  class suite : public ::hanhex::testing::EveryImplementation {};                            \
  INSTANTIATE_TEST_SUITE_P(Kernels, suite, ::testing::ValuesIn(::hanhex::RunnableKernels()), \
                           ::hanhex::testing::ImplementationName)
