#include "simd/targets.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace classifier {

namespace simd_detail {
std::atomic<uint32_t> gLevelGeneration{0};
}  // namespace simd_detail

namespace {

// Highway's fallback target: HWY_SCALAR or HWY_EMU128 depending on the compiler.
// At this level the kernels run the plain C++ reference code.
constexpr int64_t kScalarTargets = HWY_SCALAR | HWY_EMU128;
constexpr int64_t k128Targets = HWY_SSSE3 | HWY_SSE4 | HWY_NEON;
constexpr int64_t k256Targets = HWY_AVX2;
constexpr int64_t k512Targets = HWY_AVX3 | HWY_AVX3_DL;

struct Level {
    const char* name;     // CLASSIFIER_MAX_SIMD value
    int64_t allowed;      // Highway targets at or below this level
};

// One table for every processor family, narrowest first; each row lists the
// targets a cap of that name keeps (its own level and every narrower one).
constexpr Level kLevels[] = {
    {"scalar", kScalarTargets},
    {"sse4", kScalarTargets | k128Targets},
    {"sse2", kScalarTargets | k128Targets},  // the name this cap had before
    {"neon", kScalarTargets | k128Targets},
    {"avx2", kScalarTargets | k128Targets | k256Targets},
    {"avx512", kScalarTargets | k128Targets | k256Targets | k512Targets},
};

// The targets Highway detects on this processor plus those this library was
// compiled to assume (its baseline): a processor that runs this code has them.
// Highway 1.0.3 finds NEON on 64-bit ARM only; on 32-bit ARM its check names
// processor flags that glibc spells HWCAP_ARM_NEON and HWCAP_ARM_VFPv4, so it
// reports no NEON even in a build that requires NEON, as Android's ARMv7 one
// does. 0 where the detection alone is complete (no mock needed).
int64_t gOwnTargets = 0;

void addBaseline() {
    const int64_t detected = hwy::SupportedTargets();
    if ((detected & HWY_ENABLED_BASELINE) != HWY_ENABLED_BASELINE) {
        gOwnTargets = detected | HWY_ENABLED_BASELINE;
        // Highway's own way to set what it reports; the cap below still applies.
        hwy::SetSupportedTargetsForTest(gOwnTargets);
    }
}

void applyCap() {
    const char* value = std::getenv("CLASSIFIER_MAX_SIMD");
    if (value == nullptr) {
        return;
    }
    for (const Level& level : kLevels) {
        if (std::strcmp(value, level.name) == 0) {
            // Highway falls back to its static target (scalar on a plain
            // x86-64 build) when nothing else is left.
            hwy::DisableTargets(~level.allowed);
            return;
        }
    }
}

}  // namespace

void classifierSimdInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        addBaseline();
        applyCap();
        simd_detail::gLevelGeneration.store(1, std::memory_order_release);
    });
}

const char* classifierSimdLevelName(int64_t target) {
    if ((target & kScalarTargets) != 0) {
        return "scalar";
    }
    if ((target & HWY_NEON) != 0) {
        return "neon";
    }
    if ((target & k128Targets) != 0) {
        return "sse4";
    }
    if ((target & k256Targets) != 0) {
        return "avx2";
    }
    if ((target & k512Targets) != 0) {
        return "avx512";
    }
    return "unknown";
}

int64_t classifierSimdSupported() {
    classifierSimdInit();
    const int64_t targets = hwy::SupportedTargets();
    hwy::GetChosenTarget().Update(targets);
    return targets;
}

std::vector<int64_t> classifierSimdTargets() {
    classifierSimdInit();
    std::vector<int64_t> targets = hwy::SupportedAndGeneratedTargets();
    classifierSimdSupported();  // the query pointed the dispatch past the cap
    return targets;
}

const char* classifierSimdTargetName() {
    classifierSimdInit();
    const std::vector<int64_t> targets = hwy::SupportedAndGeneratedTargets();
    classifierSimdSupported();
    // Best first: the lowest bit is the widest level.
    return classifierSimdLevelName(targets.empty() ? HWY_STATIC_TARGET : targets.front());
}

void classifierSimdForceTarget(int64_t target) {
    classifierSimdInit();
    hwy::SetSupportedTargetsForTest(target != 0 ? target : gOwnTargets);
    simd_detail::gLevelGeneration.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace classifier
