#include "kernels/kernels.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "kernels/baseline/baseline.h"
#include "kernels/rows.h"
#if HANHEX_X86_64_KERNELS
#include "kernels/avx2/avx2.h"
#include "kernels/avx512/avx512.h"
#include "kernels/sse41/sse41.h"
#endif

namespace hanhex {
namespace {

// An instruction-set extension: its bit, its name in rows.h (GCC's target
// name), and its name in a refusal.
struct Feature {
  ProcessorFeature bit;
  std::string_view target_name;
  const char* name;
};
constexpr std::array<Feature, 8> kFeatures = {{
    {kSse41, "sse4.1", "SSE4.1"},
    {kPopcnt, "popcnt", "POPCNT"},
    {kAvx2, "avx2", "AVX2"},
    {kBmi1, "bmi", "BMI1"},
    {kBmi2, "bmi2", "BMI2"},
    {kAvx512f, "avx512f", "AVX-512F"},
    {kAvx512bw, "avx512bw", "AVX-512BW"},
    {kAvx512vl, "avx512vl", "AVX-512VL"},
}};

// The ProcessorFeature bits of a row's instruction sets as rows.h writes
// them ("sse4.1,popcnt"); a name it does not know stops the build here.
consteval unsigned NeedsOf(std::string_view sets) {
  unsigned needs = 0;
  while (!sets.empty()) {
    const std::string_view name = sets.substr(0, sets.find(','));
    sets.remove_prefix(std::min(sets.size(), name.size() + 1));
    const auto* f = std::find_if(kFeatures.begin(), kFeatures.end(),
                                 [name](const Feature& feature) { return feature.target_name == name; });
    if (f == kFeatures.end()) throw "rows.h names an instruction set kernels.cpp does not know";
    needs |= f->bit;
  }
  return needs;
}

constexpr Kernels kBaselineKernels{
    .name = "baseline",
    .needs = 0,
    .utf8_units_before_zero = baseline::Utf8UnitsBeforeZero,
    .decode_well_formed_utf8 = baseline::DecodeWellFormedUtf8,
    .double_byte_units_before_zero = baseline::DoubleByteUnitsBeforeZero,
    .decode_some_double_byte = baseline::DecodeSomeDoubleByte,
    .encode_utf8_units = baseline::EncodeUtf8Units,
    .encode_double_byte_units = baseline::EncodeDoubleByteUnits,
    .units_before_stop = baseline::UnitsBeforeStop,
    .units_to_notation = baseline::UnitsToNotation,
    .plain_groups = baseline::PlainGroups,
    .notation_to_units = baseline::NotationToUnits,
    .units_to_digits = baseline::UnitsToDigits,
    .latin1_to_digits = baseline::Latin1ToDigits,
    .plain_digit_groups = baseline::PlainDigitGroups,
    .digits_to_units = baseline::DigitsToUnits,
};

#if HANHEX_X86_64_KERNELS
// The double-byte decode, the digits and the loops on code units are the
// baseline's: its SSE2 code for them has nothing that SSE4.1 would make
// faster.
constexpr Kernels kSse41Kernels{
    .name = "sse41",
    .needs = NeedsOf(HANHEX_SSE41_NEEDS),
    .utf8_units_before_zero = sse41::Utf8UnitsBeforeZero,
    .decode_well_formed_utf8 = sse41::DecodeWellFormedUtf8,
    .double_byte_units_before_zero = baseline::DoubleByteUnitsBeforeZero,
    .decode_some_double_byte = baseline::DecodeSomeDoubleByte,
    .encode_utf8_units = sse41::EncodeUtf8Units,
    .encode_double_byte_units = baseline::EncodeDoubleByteUnits,
    .units_before_stop = baseline::UnitsBeforeStop,
    .units_to_notation = baseline::UnitsToNotation,
    .plain_groups = baseline::PlainGroups,
    .notation_to_units = baseline::NotationToUnits,
    .units_to_digits = baseline::UnitsToDigits,
    .latin1_to_digits = baseline::Latin1ToDigits,
    .plain_digit_groups = baseline::PlainDigitGroups,
    .digits_to_units = baseline::DigitsToUnits,
};

constexpr Kernels kAvx2Kernels{
    .name = "avx2",
    .needs = NeedsOf(HANHEX_AVX2_NEEDS),
    .utf8_units_before_zero = avx2::Utf8UnitsBeforeZero,
    .decode_well_formed_utf8 = avx2::DecodeWellFormedUtf8,
    .double_byte_units_before_zero = avx2::DoubleByteUnitsBeforeZero,
    .decode_some_double_byte = avx2::DecodeSomeDoubleByte,
    .encode_utf8_units = avx2::EncodeUtf8Units,
    .encode_double_byte_units = avx2::EncodeDoubleByteUnits,
    .units_before_stop = avx2::UnitsBeforeStop,
    .units_to_notation = avx2::UnitsToNotation,
    .plain_groups = avx2::PlainGroups,
    .notation_to_units = avx2::NotationToUnits,
    .units_to_digits = avx2::UnitsToDigits,
    .latin1_to_digits = avx2::Latin1ToDigits,
    .plain_digit_groups = avx2::PlainDigitGroups,
    .digits_to_units = avx2::DigitsToUnits,
};

// AVX-512BW and VL, no VBMI: its own loops for UTF-8 text to notation, and
// the AVX2 ones for double-byte text, for reading notation and for the loops
// on code units, which measured faster here than AVX-512 ones did.
constexpr Kernels kAvx512Kernels{
    .name = "avx512",
    .needs = NeedsOf(HANHEX_AVX512_NEEDS),
    .utf8_units_before_zero = avx512::Utf8UnitsBeforeZero,
    .decode_well_formed_utf8 = avx512::DecodeWellFormedUtf8,
    .double_byte_units_before_zero = avx2::DoubleByteUnitsBeforeZero,
    .decode_some_double_byte = avx2::DecodeSomeDoubleByte,
    .encode_utf8_units = avx2::EncodeUtf8Units,
    .encode_double_byte_units = avx2::EncodeDoubleByteUnits,
    .units_before_stop = avx2::UnitsBeforeStop,
    .units_to_notation = avx2::UnitsToNotation,
    .plain_groups = avx2::PlainGroups,
    .notation_to_units = avx2::NotationToUnits,
    .units_to_digits = avx2::UnitsToDigits,
    .latin1_to_digits = avx2::Latin1ToDigits,
    .plain_digit_groups = avx2::PlainDigitGroups,
    .digits_to_units = avx2::DigitsToUnits,
};

// Oldest first: the last one a processor runs is its default.
constexpr std::array<const Kernels*, 4> kAll = {&kBaselineKernels, &kSse41Kernels, &kAvx2Kernels, &kAvx512Kernels};
#else
constexpr std::array<const Kernels*, 1> kAll = {&kBaselineKernels};
#endif

bool Runs(const Kernels& kernels, unsigned features) { return (kernels.needs & ~features) == 0; }

std::string RunnableNames(unsigned features) {
  std::string names;
  for (const Kernels* k : RunnableKernels(features)) {
    if (!names.empty()) names += ' ';
    names += k->name;
  }
  return names;
}

}  // namespace

std::string_view NameOf(const Kernels& kernels) noexcept { return kernels.name; }

unsigned ThisProcessorsFeatures() {
  // The checks of each flag must be compiled in: with a -march option the
  // compiler would answer some of them itself.
  __builtin_cpu_init();
  unsigned features = 0;
  if (__builtin_cpu_supports("sse4.1")) features |= kSse41;
  if (__builtin_cpu_supports("popcnt")) features |= kPopcnt;
  if (__builtin_cpu_supports("avx2")) features |= kAvx2;
  if (__builtin_cpu_supports("bmi")) features |= kBmi1;
  if (__builtin_cpu_supports("bmi2")) features |= kBmi2;
  if (__builtin_cpu_supports("avx512f")) features |= kAvx512f;
  if (__builtin_cpu_supports("avx512bw")) features |= kAvx512bw;
  if (__builtin_cpu_supports("avx512vl")) features |= kAvx512vl;
  return features;
}

std::span<const Kernels* const> RunnableKernels(unsigned features) {
  // Each implementation needs all that the one before it does, so those a
  // processor runs are the first few.
  std::size_t n = 0;
  while (n < kAll.size() && Runs(*kAll[n], features)) ++n;
  return {kAll.data(), n};
}

const Kernels* ChooseKernels(const char* setting, unsigned features, std::string& refusal) {
  const std::span<const Kernels* const> runnable = RunnableKernels(features);
  if (setting == nullptr || *setting == '\0') return runnable.back();
  const std::string_view wanted = setting;
  for (const Kernels* k : kAll) {
    if (k->name != wanted) continue;
    if (Runs(*k, features)) return k;
    refusal = "hanhex: HANHEX_KERNELS=";
    refusal.append(wanted).append(": this processor lacks");
    for (const Feature& f : kFeatures) {
      if ((k->needs & f.bit) != 0 && (features & f.bit) == 0) refusal.append(" ").append(f.name);
    }
    refusal.append(" (it runs: ").append(RunnableNames(features)).append(")");
    return nullptr;
  }
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about the
  // sum of two temporary strings here.
  refusal = "hanhex: HANHEX_KERNELS=";
  refusal.append(wanted).append(" is none of");
  for (const Kernels* k : kAll) refusal.append(" ").append(k->name);
  refusal.append(" (this processor runs: ").append(RunnableNames(features)).append(")");
  return nullptr;
}

const Kernels& ChosenKernels() {
  static const Kernels& chosen = []() -> const Kernels& {
    std::string refusal;
    const Kernels* k = ChooseKernels(std::getenv("HANHEX_KERNELS"), ThisProcessorsFeatures(), refusal);
    if (k == nullptr) throw KernelsRefused(refusal);
    return *k;
  }();
  return chosen;
}

}  // namespace hanhex
