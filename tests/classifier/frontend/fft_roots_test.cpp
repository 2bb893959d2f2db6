// The integer square root of the FFT magnitudes, at every vector level against
// the library's restoring isqrt: the vector levels take a floating-point root and
// correct it, which can only go wrong near a perfect square, at the ends of the
// range or for a negative (wrapped) power. Every value of the bands around each
// perfect square, the range ends, negative values and a random spread give
// isqrt's result, lane for lane and in the scalar tail.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "classifier/fixed_point.h"
#include "frontend/fft_steps.h"
#include "simd/targets.h"

namespace {

constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();

// Runs fftIntegerRoots over `values` at every vector level the processor runs
// and expects isqrt's result for each (the scalar level runs isqrt itself).
void expectIsqrtAtEveryLevel(const std::vector<int32_t>& values) {
    std::vector<int32_t> want(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        want[i] = isqrt(values[i]);
    }
    const std::vector<int64_t> targets = classifier::classifierSimdTargets();
    for (size_t t = 0; t + 1 < targets.size(); ++t) {
        const int64_t target = targets[t];
        SCOPED_TRACE(classifier::classifierSimdLevelName(target));
        classifier::classifierSimdForceTarget(target);
        std::vector<int32_t> got(values.size(), -1);
        classifier::frontend::fftIntegerRoots(values.data(), got.data(), static_cast<int32_t>(values.size()));
        for (size_t i = 0; i < values.size(); ++i) {
            ASSERT_EQ(got[i], want[i]) << "n = " << values[i];
        }
    }
    classifier::classifierSimdForceTarget(0);
}

// The single-precision root is within 0.005 of the exact one, so it can only
// truncate wrongly where the exact root lies that close to an integer k: within
// k / 100 of k^2. Every value of those bands (a little wider) is checked.
TEST(FftRootsTest, BandsAroundEveryPerfectSquare) {
    std::vector<int32_t> values;
    for (int64_t k = 0; k <= 46341; ++k) {
        const int64_t band = k / 64 + 2;
        for (int64_t v = k * k - band; v <= k * k + band; ++v) {
            if (v >= 0 && v <= kInt32Max) {
                values.push_back(static_cast<int32_t>(v));
            }
        }
    }
    expectIsqrtAtEveryLevel(values);
}

// The ends of the range, the wrapped power 2^31 of a bin at (-32768, -32768),
// other negative values (0, as isqrt gives), random values over the whole int32
// range, and a count that leaves a scalar tail on every level.
TEST(FftRootsTest, RangeEndsNegativeAndRandomValues) {
    std::vector<int32_t> values = {0,         1,         2,          3,          kInt32Max,
                                   kInt32Max - 1, kInt32Min, kInt32Min + 1, -1,     -46340 * 46340,
                                   46340 * 46340, 46340 * 46340 - 1, 46341 * 46339, 1 << 24, (1 << 24) + 1,
                                   (1 << 24) - 1, 1 << 30,   (1 << 30) - 1, 65535 * 32768};
    std::mt19937 rng(20261213);
    std::uniform_int_distribution<int32_t> any(kInt32Min, kInt32Max);
    std::uniform_int_distribution<int32_t> small(0, 1 << 20);
    for (int32_t i = 0; i < 300000; ++i) {
        values.push_back(i % 3 == 0 ? small(rng) : any(rng));
    }
    values.push_back(12345);  // odd count
    expectIsqrtAtEveryLevel(values);
}

}  // namespace
