// The target choice under CLASSIFIER_MAX_SIMD: the chosen level and every level
// a test can force stay within the cap, "scalar" leaves only the reference code,
// "sse2" is the 128-bit level, a NEON build runs NEON, and forcing a target
// changes the chosen level.
#include "simd/targets.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Order of the level names, narrowest first; -1 for a name that is no level.
int rank(const std::string& name) {
    if (name == "scalar") {
        return 0;
    }
    if (name == "sse4" || name == "sse2" || name == "neon") {
        return 1;
    }
    if (name == "avx2") {
        return 2;
    }
    if (name == "avx512") {
        return 3;
    }
    return -1;
}

// The cap's rank, or the widest rank when the cap is unset or unknown.
int capRank() {
    const char* value = std::getenv("CLASSIFIER_MAX_SIMD");
    const int r = value == nullptr ? -1 : rank(value);
    return r < 0 ? 3 : r;
}

TEST(SimdTargets, ChosenLevelAndEveryForcibleLevelStayWithinTheCap) {
    const std::string chosen = classifier::classifierSimdTargetName();
    ASSERT_GE(rank(chosen), 0) << chosen;
    EXPECT_LE(rank(chosen), capRank()) << chosen;
    const auto targets = classifier::classifierSimdTargets();
    ASSERT_FALSE(targets.empty());
    EXPECT_EQ(classifier::classifierSimdLevelName(targets.front()), chosen);
    for (const int64_t t : targets) {
        EXPECT_LE(rank(classifier::classifierSimdLevelName(t)), capRank()) << classifier::classifierSimdLevelName(t);
    }
}

TEST(SimdTargets, ScalarCapLeavesOnlyTheReferenceCode) {
    const char* value = std::getenv("CLASSIFIER_MAX_SIMD");
    if (value == nullptr || std::strcmp(value, "scalar") != 0) {
        GTEST_SKIP() << "runs under CLASSIFIER_MAX_SIMD=scalar";
    }
    EXPECT_STREQ(classifier::classifierSimdTargetName(), "scalar");
    ASSERT_EQ(classifier::classifierSimdTargets().size(), 1u);
}

TEST(SimdTargets, OldSse2NameCapsAtThe128BitLevel) {
    const char* value = std::getenv("CLASSIFIER_MAX_SIMD");
    if (value == nullptr || std::strcmp(value, "sse2") != 0) {
        GTEST_SKIP() << "runs under CLASSIFIER_MAX_SIMD=sse2";
    }
    EXPECT_LE(rank(classifier::classifierSimdTargetName()), 1);
}

// A build whose compiler may use NEON anywhere (aarch64, and 32-bit ARM built for
// armeabi-v7a processors) runs the NEON level unless the cap is scalar, also
// where Highway's own detection misses NEON (32-bit ARM).
TEST(SimdTargets, NeonBuildRunsTheNeonLevelUnlessCappedToScalar) {
#if defined(__ARM_NEON)
    const std::string want = capRank() >= 1 ? "neon" : "scalar";
    EXPECT_EQ(classifier::classifierSimdTargetName(), want);
#else
    GTEST_SKIP() << "a NEON build only";
#endif
}

TEST(SimdTargets, ForcingATargetChangesTheChosenLevelUntilReset) {
    const std::string before = classifier::classifierSimdTargetName();
    for (const int64_t t : classifier::classifierSimdTargets()) {
        classifier::classifierSimdForceTarget(t);
        EXPECT_STREQ(classifier::classifierSimdTargetName(), classifier::classifierSimdLevelName(t));
    }
    classifier::classifierSimdForceTarget(0);
    EXPECT_EQ(classifier::classifierSimdTargetName(), before);
}

// Asking which levels there are must not move the dispatch past the cap: the
// dispatch table's index stays the one the capped targets give.
TEST(SimdTargets, QueriesLeaveTheDispatchWithinTheCap) {
    classifier::classifierSimdSupported();
    const size_t capped = hwy::GetChosenTarget().GetIndex();
    classifier::classifierSimdTargetName();
    EXPECT_EQ(hwy::GetChosenTarget().GetIndex(), capped);
    classifier::classifierSimdTargets();
    EXPECT_EQ(hwy::GetChosenTarget().GetIndex(), capped);
    hwy::GetChosenTarget().Update(hwy::SupportedTargets());  // what a dispatch would choose
    EXPECT_EQ(hwy::GetChosenTarget().GetIndex(), capped);
}

}  // namespace
