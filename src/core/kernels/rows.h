// The instruction sets each row of kernels past the baseline needs, written
// here only: src/core/CMakeLists.txt reads the HANHEX_<ROW>_NEEDS lines to
// build the row's files with -m<set> for each set, kernels.cpp turns them
// into the row's ProcessorFeature bits for the run-time check, and the row's
// begin.h marks its code for them. The names are those of GCC's target
// attribute, which clang and __builtin_cpu_supports know too. A row needs
// all that the row before it does: it may call that row's loops.
#pragma once

#define HANHEX_SSE41_NEEDS "sse4.1,popcnt"
#define HANHEX_AVX2_NEEDS "sse4.1,popcnt,avx2,bmi,bmi2"
#define HANHEX_AVX512_NEEDS "sse4.1,popcnt,avx2,bmi,bmi2,avx512f,avx512bw,avx512vl"

// The code between HANHEX_BEGIN_TARGET(sets) and HANHEX_END_TARGET is built
// for `sets` (one of the strings above), whatever the flags: each row's
// begin.h and end.h, and nothing else, use them.
#define HANHEX_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define HANHEX_BEGIN_TARGET(sets) \
  HANHEX_PRAGMA(clang attribute push(__attribute__((target(sets))), apply_to = function))
#define HANHEX_END_TARGET _Pragma("clang attribute pop")
#elif defined(__GNUC__)
#define HANHEX_BEGIN_TARGET(sets) _Pragma("GCC push_options") HANHEX_PRAGMA(GCC target(sets))
#define HANHEX_END_TARGET _Pragma("GCC pop_options")
#else
#error "the kernel rows need GCC or clang"
#endif
