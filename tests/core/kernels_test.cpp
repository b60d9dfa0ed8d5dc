// Which implementation of the inner loops runs: the newest the processor
// has, or the one HANHEX_KERNELS names, and never another one instead.
#include <gtest/gtest.h>
#include <hanhex/kernels.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using hanhex::ChooseKernels;
using hanhex::Kernels;
using hanhex::NameOf;
using hanhex::RunnableKernels;

// Checks which inner loops get picked, in two ways. The tests on ChooseKernels and on lists of
// names pass a feature mask in, so their results do not depend on the machine. The KernelsSetting
// tests put HANHEX_KERNELS into the environment of a child process and look at its exit code and
// stderr, with the real processor deciding what can run.
constexpr unsigned kSse41Machine = hanhex::kSse41 | hanhex::kPopcnt;
// Each mask contains the one before it, so a case made by adding single bits to a smaller mask
// lacks exactly the bits it leaves out.
constexpr unsigned kAvx2Machine = kSse41Machine | hanhex::kAvx2 | hanhex::kBmi1 | hanhex::kBmi2;
constexpr unsigned kAvx512Machine = kAvx2Machine | hanhex::kAvx512f | hanhex::kAvx512bw | hanhex::kAvx512vl;

// Every name is followed by a space, the last one too, which is why the expected strings end in
// one. The order counts as well: oldest first.
std::string Names(unsigned features) {
  std::string names;
  for (const Kernels* k : RunnableKernels(features)) names += std::string(NameOf(*k)) + " ";
  return names;
}

TEST(KernelChoice, EachProcessorRunsThoseItHasWhatTheyNeedFor) {
  const std::pair<unsigned, std::string> cases[] = {
      {0, "baseline "},
      {hanhex::kSse41, "baseline "},  // no POPCNT
      {kSse41Machine, "baseline sse41 "},
      {kSse41Machine | hanhex::kAvx2 | hanhex::kBmi1, "baseline sse41 "},  // no BMI2
      {kSse41Machine | hanhex::kAvx2 | hanhex::kBmi2, "baseline sse41 "},  // no BMI1
      {kAvx2Machine, "baseline sse41 avx2 "},
      {kAvx2Machine | hanhex::kAvx512f | hanhex::kAvx512bw, "baseline sse41 avx2 "},  // no AVX-512VL
      {kAvx512Machine, "baseline sse41 avx2 avx512 "},
      {kAvx512Machine | 1u << 6, "baseline sse41 avx2 avx512 "},  // a bit no row needs
  };
  for (const auto& [features, names] : cases) EXPECT_EQ(Names(features), names) << "features " << features;
}

TEST(KernelChoice, TheSettingChoosesOrIsRefusedWithAReason) {
  struct Case {
    const char* setting;
    unsigned features;
    const char* chosen;   // nullptr: refused
    const char* refusal;  // the whole message
  };
  // An empty setting acts like an unset one and takes the newest the mask allows. Names match
  // exactly, so the trailing space in "avx2 " is refused and shows up as a double space in the
  // message. A known name lists just the missing features: with kAvx2 added to kSse41Machine, BMI1
  // and BMI2 are named but AVX2 is not.
  const Case cases[] = {
      {nullptr, kAvx2Machine, "avx2", ""},
      {"", kSse41Machine, "sse41", ""},
      {nullptr, 0, "baseline", ""},
      {"baseline", kAvx512Machine, "baseline", ""},
      {"sse41", kAvx512Machine, "sse41", ""},
      {"avx2", kAvx2Machine, "avx2", ""},
      {"avx512", kAvx512Machine, "avx512", ""},
      {"avx512", kAvx2Machine, nullptr,
       "hanhex: HANHEX_KERNELS=avx512: this processor lacks AVX-512F AVX-512BW AVX-512VL (it runs: baseline sse41 "
       "avx2)"},
      {"avx2", kSse41Machine | hanhex::kAvx2, nullptr,
       "hanhex: HANHEX_KERNELS=avx2: this processor lacks BMI1 BMI2 (it runs: baseline sse41)"},
      {"sse41", 0, nullptr, "hanhex: HANHEX_KERNELS=sse41: this processor lacks SSE4.1 POPCNT (it runs: baseline)"},
      {"AVX2", kAvx2Machine, nullptr,
       "hanhex: HANHEX_KERNELS=AVX2 is none of baseline sse41 avx2 avx512 (this processor runs: baseline sse41 avx2)"},
      {"avx2 ", kAvx2Machine, nullptr,
       "hanhex: HANHEX_KERNELS=avx2  is none of baseline sse41 avx2 avx512 (this processor runs: baseline sse41 "
       "avx2)"},
      {"1", kSse41Machine, nullptr,
       "hanhex: HANHEX_KERNELS=1 is none of baseline sse41 avx2 avx512 (this processor runs: baseline sse41)"},
  };
  for (const Case& c : cases) {
    // A std::string must not be built from a null pointer, so the unset case gets a label.
    SCOPED_TRACE(std::string(c.setting ? c.setting : "(unset)") + " on features " + std::to_string(c.features));
    std::string refusal;
    const Kernels* chosen = ChooseKernels(c.setting, c.features, refusal);
    if (c.chosen != nullptr) {
      // This has to be an ASSERT, since the next line dereferences the pointer.
      ASSERT_NE(chosen, nullptr) << refusal;
      EXPECT_EQ(NameOf(*chosen), c.chosen);
    } else {
      EXPECT_EQ(chosen, nullptr);
      EXPECT_EQ(refusal, c.refusal);
    }
  }
}

// The choice is made once per process, so each of these runs in a process
// of its own, started afresh ("threadsafe"), with the setting in its
// environment. A refusal is reported there as the program reports it.
class KernelsSetting : public testing::Test {
 protected:
  // In this style the child starts the test binary again and runs the test from its beginning up
  // to its own EXPECT_EXIT, so the code before that must reach the same statement with the same
  // values.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  static void ChooseWith(const char* setting) {
    // Set before ChosenKernels, which reads it for the one choice of the process; the 1 replaces a
    // value inherited from the shell.
    setenv("HANHEX_KERNELS", setting, 1);
    try {
      hanhex::ChosenKernels();
    } catch (const hanhex::KernelsRefused& refused) {
      // EXPECT_EXIT matches its pattern against stderr, and this newline is the one the patterns
      // end with.
      std::fprintf(stderr, "%s\n", refused.what());
      std::exit(2);
    }
    std::exit(0);
  }
};

TEST_F(KernelsSetting, AnUnknownNameStopsTheProgramWithAMessage) {
  EXPECT_EXIT(ChooseWith("avx3"), testing::ExitedWithCode(2),
              "^hanhex: HANHEX_KERNELS=avx3 is none of baseline sse41 avx2 avx512 \\(this processor runs: .*\\)\n$");
}

TEST_F(KernelsSetting, OneTheProcessorLacksStopsTheProgramWithAMessage) {
  const std::vector<std::string> all = {"baseline", "sse41", "avx2", "avx512"};
  // The count serves as an index, which relies on the runnable ones being the first entries of the
  // list. With baseline and sse41 runnable it is 2, and all[2] is avx2, the first one lacking.
  // With all four it would point past the end, hence the skip.
  const std::size_t runnable = RunnableKernels().size();
  if (runnable == all.size()) GTEST_SKIP() << "this processor runs every implementation";
  const std::string lacking = all[runnable];
  EXPECT_EXIT(ChooseWith(lacking.c_str()), testing::ExitedWithCode(2),
              "^hanhex: HANHEX_KERNELS=" + lacking + ": this processor lacks .*\\(it runs: .*\\)\n$");
}

// A conversion that chooses hands the refusal to its caller, each time:
// neither stops the process, and the second is not given another one.
TEST_F(KernelsSetting, ARefusalReachesTheCallerOfEachConversion) {
  const auto convert_with = [](const char* setting) {
    setenv("HANHEX_KERNELS", setting, 1);
    const hanhex::CodePage utf8("UTF-8");
    const std::function<std::string()> conversions[] = {
        [&] { return hanhex::ChineseToUnicode("\xE4\xB8\xAD", utf8); },
        [&] { return hanhex::UnicodeToChinese("4E2D", utf8); },
    };
    for (const auto& convert : conversions) {
      try {
        std::fprintf(stderr, "converted to %s\n", convert().c_str());
        // A conversion that returns ends the child with 1, so exit code 0 means both of them
        // threw.
        std::exit(1);
      } catch (const hanhex::KernelsRefused& refused) {
        std::fprintf(stderr, "%s\n", refused.what());
      }
    }
    std::exit(0);
  };
  // The {2} between the anchors demands one message per conversion and nothing else, and [^\n]*
  // keeps each match within its own line.
  EXPECT_EXIT(convert_with("avx3"), testing::ExitedWithCode(0),
              "^(hanhex: HANHEX_KERNELS=avx3 is none of baseline sse41 avx2 avx512 "
              "\\(this processor runs: [^\n]*\\)\n){2}$");
}

TEST_F(KernelsSetting, EveryNameThisProcessorRunsIsTaken) {
  // The names come from the running processor, so the test holds on any machine; the empty pattern
  // accepts whatever is on stderr.
  for (const Kernels* k : RunnableKernels()) {
    const std::string name(NameOf(*k));
    EXPECT_EXIT(ChooseWith(name.c_str()), testing::ExitedWithCode(0), "") << name;
  }
}

}  // namespace
