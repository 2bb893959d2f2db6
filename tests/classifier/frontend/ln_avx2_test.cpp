// The AVX2 logarithm of the MFCC's filter energies against the library's fp_ln:
// every value below 2^16, every mantissa at every higher exponent (with the bits
// it drops all clear, all set and random), and the values next to each power of
// two, where the single-precision exponent can be one too high.
#include "frontend/ln_avx2.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "classifier/fixed_point.h"

#if defined(__x86_64__)

namespace {

constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();

__attribute__((target("avx2"))) void expectSameAsFpLn(std::vector<int32_t> values) {
    values.resize((values.size() + 7) / 8 * 8, 1);
    alignas(32) std::array<int32_t, 8> got;
    for (size_t i = 0; i < values.size(); i += 8) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values.data() + i));
        _mm256_store_si256(reinterpret_cast<__m256i*>(got.data()), classifier::fixedpoint::fpLnLanes(x));
        for (size_t lane = 0; lane < 8; ++lane) {
            ASSERT_EQ(got[lane], fp_ln(values[i + lane])) << "x = " << values[i + lane];
        }
    }
}

class LnAvx2Test : public ::testing::Test {
protected:
    void SetUp() override {
        if (!__builtin_cpu_supports("avx2")) {
            GTEST_SKIP() << "no AVX2 on this processor";
        }
    }
};

TEST_F(LnAvx2Test, EveryValueBelow65536) {
    std::vector<int32_t> values;
    for (int32_t x = 1; x < 65536; ++x) {
        values.push_back(x);
    }
    expectSameAsFpLn(values);
}

TEST_F(LnAvx2Test, EveryMantissaAtEveryHigherExponent) {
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
    expectSameAsFpLn(values);
}

TEST_F(LnAvx2Test, ValuesNextToPowersOfTwo) {
    std::vector<int32_t> values = {kInt32Max, kInt32Max - 1, kInt32Max - 127, kInt32Max - 128};
    for (int32_t k = 1; k <= 30; ++k) {
        const int64_t power = int64_t{1} << k;
        for (int64_t d = -300; d <= 300; ++d) {
            if (power + d >= 1 && power + d <= kInt32Max) {
                values.push_back(static_cast<int32_t>(power + d));
            }
        }
    }
    expectSameAsFpLn(values);
}

}  // namespace

#endif
