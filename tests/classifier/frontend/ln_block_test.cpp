// The block logarithm of the MFCC's filter energies at every vector level against
// the library's fp_ln: every value below 2^16, every mantissa at every higher
// exponent (with the bits it drops all clear, all set and random), the values
// next to each power of two (where a single-precision conversion would round up
// to the next one, and where the kernel's 2^24 split lies), and block lengths that
// leave a partial vector.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "classifier/fixed_point.h"
#include "frontend/mfcc_steps.h"
#include "simd/targets.h"

namespace {

constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();

// Runs the block log over `values` at every level this processor runs (the
// scalar level last) and expects fp_ln of each value. Returns to the process's
// own choice afterwards.
void expectFpLnAtEveryLevel(const std::vector<int32_t>& values) {
    std::vector<int32_t> want(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        want[i] = fp_ln(values[i]);
    }
    for (const int64_t target : classifier::classifierSimdTargets()) {
        SCOPED_TRACE(classifier::classifierSimdLevelName(target));
        classifier::classifierSimdForceTarget(target);
        std::vector<int32_t> got = values;
        classifier::frontend::classifierLnBlock(got.data(), static_cast<int32_t>(got.size()));
        for (size_t i = 0; i < values.size(); ++i) {
            ASSERT_EQ(got[i], want[i]) << "x = " << values[i];
        }
    }
    classifier::classifierSimdForceTarget(0);
}

TEST(LnBlockTest, EveryValueBelow65536) {
    std::vector<int32_t> values;
    for (int32_t x = 1; x < 65536; ++x) {
        values.push_back(x);
    }
    expectFpLnAtEveryLevel(values);
}

TEST(LnBlockTest, EveryMantissaAtEveryHigherExponent) {
    std::mt19937 rng(20261213);
    std::vector<int32_t> values;
    for (int32_t e = 16; e <= 30; ++e) {
        const uint32_t dropped = (uint32_t{1} << (e - 15)) - 1;  // bits below the mantissa
        for (uint32_t m = 32768; m < 65536; ++m) {
            const uint32_t x = m << (e - 15);
            values.push_back(static_cast<int32_t>(x));
            values.push_back(static_cast<int32_t>(x | dropped));
            values.push_back(static_cast<int32_t>(x | (rng() & dropped)));
        }
    }
    expectFpLnAtEveryLevel(values);
}

TEST(LnBlockTest, ValuesNextToPowersOfTwo) {
    std::vector<int32_t> values = {kInt32Max, kInt32Max - 1, kInt32Max - 127, kInt32Max - 128};
    for (int32_t k = 1; k <= 30; ++k) {
        const int64_t power = int64_t{1} << k;
        for (int64_t d = -300; d <= 300; ++d) {
            if (power + d >= 1 && power + d <= kInt32Max) {
                values.push_back(static_cast<int32_t>(power + d));
            }
        }
    }
    expectFpLnAtEveryLevel(values);
}

// Short blocks, each a whole number of vectors or not, with the values around
// them untouched.
TEST(LnBlockTest, BlocksOfEveryShortLength) {
    for (int32_t count = 0; count <= 40; ++count) {
        SCOPED_TRACE(testing::Message() << "count " << count);
        std::vector<int32_t> values(static_cast<size_t>(count) + 2, -7);
        for (int32_t i = 0; i < count; ++i) {
            values[static_cast<size_t>(i) + 1] = 1 + i * 104729;
        }
        for (const int64_t target : classifier::classifierSimdTargets()) {
            SCOPED_TRACE(classifier::classifierSimdLevelName(target));
            classifier::classifierSimdForceTarget(target);
            std::vector<int32_t> got = values;
            classifier::frontend::classifierLnBlock(got.data() + 1, count);
            EXPECT_EQ(got.front(), -7);
            EXPECT_EQ(got.back(), -7);
            for (int32_t i = 1; i <= count; ++i) {
                ASSERT_EQ(got[static_cast<size_t>(i)], fp_ln(values[static_cast<size_t>(i)])) << "at " << i;
            }
        }
        classifier::classifierSimdForceTarget(0);
    }
}

}  // namespace
