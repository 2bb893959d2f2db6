// The AVX2 integer square root of the FFT magnitudes against the library's
// restoring isqrt: every value whose single-precision root could truncate to the
// wrong integer (the bands around each perfect square) gives the exact floor, and
// the range ends, the negative inputs and a random spread give isqrt's result
// lane for lane.
#include "frontend/sqrt_avx2.h"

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
constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();

__attribute__((target("avx2"))) std::array<int32_t, 8> vectorRoots(const int32_t* n) {
    alignas(32) std::array<int32_t, 8> roots;
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(n));
    _mm256_store_si256(reinterpret_cast<__m256i*>(roots.data()), classifier::fftvec::floorSqrt32(v));
    return roots;
}

class SqrtAvx2Test : public ::testing::Test {
protected:
    void SetUp() override {
        if (!__builtin_cpu_supports("avx2")) {
            GTEST_SKIP() << "no AVX2 on this processor";
        }
    }
};

// The single-precision root is within 0.005 of the exact one, so it can only
// truncate wrongly where the exact root lies that close to an integer k: within
// k / 100 of k^2. Every value of those bands (a little wider) gives the floor:
// r^2 <= n < (r + 1)^2, which is what isqrt gives for every n >= 0.
TEST_F(SqrtAvx2Test, BandsAroundEveryPerfectSquareGiveTheFloor) {
    std::array<int32_t, 8> n{};
    size_t filled = 0;
    const auto check = [&] {
        const std::array<int32_t, 8> r = vectorRoots(n.data());
        for (size_t lane = 0; lane < filled; ++lane) {
            const int64_t root = r[lane];
            ASSERT_LE(root * root, n[lane]) << "n = " << n[lane];
            ASSERT_GT((root + 1) * (root + 1), n[lane]) << "n = " << n[lane];
        }
        filled = 0;
    };
    for (int64_t k = 0; k <= 46341; ++k) {
        const int64_t band = k / 64 + 2;
        for (int64_t v = k * k - band; v <= k * k + band; ++v) {
            if (v < 0 || v > kInt32Max) {
                continue;
            }
            n[filled++] = static_cast<int32_t>(v);
            if (filled == n.size()) {
                check();
            }
        }
    }
    check();
}

TEST_F(SqrtAvx2Test, RangeEndsNegativeValuesAndRandomValues) {
    std::vector<int32_t> values = {0,        1,        2,        3,          kInt32Max,     kInt32Max - 1,
                                   kInt32Min, kInt32Min + 1, -1,  -46340 * 46340, 46340 * 46340, 46340 * 46340 - 1,
                                   1 << 24,  (1 << 24) + 1, (1 << 24) - 1, 1 << 30};
    std::mt19937 rng(20261213);
    std::uniform_int_distribution<int32_t> any(0, kInt32Max);
    for (int32_t i = 0; i < 200000; ++i) {
        values.push_back(any(rng));
    }
    values.resize((values.size() + 7) / 8 * 8, 0);
    for (size_t i = 0; i < values.size(); i += 8) {
        const std::array<int32_t, 8> r = vectorRoots(values.data() + i);
        for (size_t lane = 0; lane < 8; ++lane) {
            ASSERT_EQ(r[lane], isqrt(values[i + lane])) << "n = " << values[i + lane];
        }
    }
}

}  // namespace

#endif
