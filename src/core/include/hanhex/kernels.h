// The implementations of the conversions' inner loops, for the tests and the
// benchmarks: which ones this processor runs, and the conversions with a
// given one. The conversions of hanhex.h use the implementation chosen at
// their first use; the program asks for it only to have the choice made, or
// refused, at start-up.
//
// The choice: the newest implementation the processor runs, of baseline
// (x86-64 baseline and portable code), sse41 (SSE4.1 and POPCNT), avx2 (AVX2,
// BMI1 and BMI2) and avx512 (AVX-512F, BW and VL, and what avx2 needs). HANHEX_KERNELS=<name> in
// the environment forces one; an empty value counts as unset. A name that is
// none of these, or one this processor cannot run, is refused with
// KernelsRefused (hanhex.h): the conversions never run another one instead.
// The program reports it and exits with status 2 before its window opens.
#pragma once

#include <hanhex/hanhex.h>

#include <span>
#include <string>
#include <string_view>

namespace hanhex {

/// One complete set of the inner loops (opaque).
struct Kernels;

/// "baseline", "sse41", "avx2" or "avx512".
std::string_view NameOf(const Kernels& kernels) noexcept;

/// The instruction-set extensions the implementations need, a bit each.
enum ProcessorFeature : unsigned {
  kSse41 = 1u << 0,
  kPopcnt = 1u << 1,
  kAvx2 = 1u << 2,
  kBmi2 = 1u << 3,
  kAvx512bw = 1u << 4,
  kAvx512vl = 1u << 5,
  kBmi1 = 1u << 7,
  kAvx512f = 1u << 8,
};

/// The ProcessorFeature bits of the processor this runs on.
unsigned ThisProcessorsFeatures();

/// Every implementation a processor with `features` runs, baseline first and
/// the one chosen by default last.
std::span<const Kernels* const> RunnableKernels(unsigned features = ThisProcessorsFeatures());

/// What HANHEX_KERNELS=`setting` chooses on a processor with `features`: the
/// default when `setting` is null or empty. nullptr for a name that is
/// unknown or that the processor cannot run, with `refusal` set to the
/// message that says so.
const Kernels* ChooseKernels(const char* setting, unsigned features, std::string& refusal);

/// The implementation the conversions use, chosen at the first call that
/// succeeds from this processor and HANHEX_KERNELS. Throws KernelsRefused
/// with ChooseKernels' refusal when HANHEX_KERNELS asks for one it cannot
/// have, and reads the setting again at the next call.
const Kernels& ChosenKernels();

/// The conversions of hanhex.h, with the given implementation; those on code
/// units in any page, not only the conversion code page.
std::string ChineseToUnicode(std::string_view text, const CodePage& page, const Kernels& kernels);
std::string UnicodeToChinese(std::string_view text, const CodePage& page, const Kernels& kernels);
PreparedConversion PrepareUnitsToNotation(UnitRuns text, const CodePage& page, const Kernels& kernels);
PreparedConversion PrepareNotationToUnits(UnitRuns notation, const CodePage& page, const Kernels& kernels);

}  // namespace hanhex
