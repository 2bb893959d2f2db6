// The vector instruction sets libClassifier's kernels run on, chosen once per
// process from one table (private to libClassifier, used by its tests).
//
// The kernels are written once over Highway and compiled for every level in the
// table; Highway picks the widest level this processor runs. The environment
// variable CLASSIFIER_MAX_SIMD caps that choice so one machine can run every
// level's code:
//   scalar          the plain C++ reference code of the Highway kernels
//   sse4 (or sse2)  128-bit vectors: SSE4 on x86-64, NEON on ARM
//   neon            the same level, named for ARM
//   avx2            256-bit AVX2
//   avx512          AVX-512 (no cap)
// Every level computes the same integers. An unset or unknown value caps nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <vector>

#include <hwy/highway.h>

#include "classifier/export.h"

namespace classifier {

// Applies the CLASSIFIER_MAX_SIMD cap to Highway's target choice, once per
// process; later calls return at once. Every dispatching call runs it first
// (CLASSIFIER_DISPATCH does), so the cap holds before the first kernel runs.
// Thread-safe.
void classifierSimdInit();

// The Highway targets the processor runs and the cap allows (hwy target bits).
// Use this, never hwy::SupportedTargets() directly: Highway's query re-detects
// the processor and, as a side effect, points the dispatch at every target the
// processor has, past the cap; this puts the capped choice back. Thread-safe;
// exported for the tests.
CLASSIFIER_API int64_t classifierSimdSupported();

// The functions below are exported for the tests and benchmarks, which force each
// level in turn; the library's users never need them.

// Name of the level the kernels run on now ("scalar", "sse4", "neon", "avx2",
// "avx512"), after the cap. Static storage; thread-safe.
CLASSIFIER_API const char* classifierSimdTargetName();

// The Highway targets compiled into the library that this processor runs and the
// cap allows, best first, one bit each (hwy target bits); the last is the
// scalar level, which runs the plain C++ reference code.
CLASSIFIER_API std::vector<int64_t> classifierSimdTargets();

// The level name of one Highway target bit.
CLASSIFIER_API const char* classifierSimdLevelName(int64_t target);

// Makes every later dispatch run `target` (one of classifierSimdTargets()); 0
// returns to the process's own choice. Not while another thread runs a kernel.
CLASSIFIER_API void classifierSimdForceTarget(int64_t target);

}  // namespace classifier

namespace classifier::simd_detail {

// Bumped whenever the level may change: once when the cap is applied, then by
// each forced level. 0 until classifierSimdInit has run.
extern std::atomic<uint32_t> gLevelGeneration;

// The chosen level's entry of a table made by HWY_EXPORT, looked up once per
// generation: a frame calls a dozen kernels, and each call then costs two loads
// and a compare on top of the indirect call, where Highway's own dispatch asks
// its library for the chosen target every time.
template <auto& Table>
auto dispatch() {
    using Fn = std::remove_cv_t<std::remove_reference_t<decltype(Table[0])>>;
    static std::atomic<uint32_t> seen{0};
    static std::atomic<Fn> fn{nullptr};
    const uint32_t generation = gLevelGeneration.load(std::memory_order_acquire);
    if (generation != 0 && seen.load(std::memory_order_acquire) == generation) {
        return fn.load(std::memory_order_relaxed);
    }
    classifierSimdSupported();  // applies the cap and points Highway's choice at it
    const Fn f = Table[hwy::GetChosenTarget().GetIndex()];
    fn.store(f, std::memory_order_relaxed);
    seen.store(gLevelGeneration.load(std::memory_order_acquire), std::memory_order_release);
    return f;
}

}  // namespace classifier::simd_detail

// The chosen level's function of `name` (exported with HWY_EXPORT in the same
// namespace), after the cap is applied: Highway's dynamic dispatch, cached.
#define CLASSIFIER_DISPATCH(name) (::classifier::simd_detail::dispatch<HWY_DISPATCH_TABLE(name)>())

// In a kernel file's per-target pass: whether this pass is Highway's fallback
// target, where the kernels run the plain C++ reference code.
#define CLASSIFIER_SIMD_REFERENCE_TARGET (HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128)
