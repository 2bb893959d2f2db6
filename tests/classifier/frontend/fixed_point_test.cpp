// Arithmetic kernels: the reference values, the rounding rules (arithmetic shift,
// truncating division, per-term shifts, wrap-around) and dense checks of isqrt
// and fp_ln against exact values.
#include "classifier/fixed_point.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();

TEST(FixedPointTest, IsqrtReferenceValues) {
    struct Case { int32_t n; int32_t want; };
    const Case cases[] = {
        {0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {24, 4}, {25, 5}, {26, 5},
        {65535, 255}, {65536, 256}, {46340 * 46340, 46340}, {46340 * 46340 - 1, 46339},
        {kInt32Max, 46340}, {-5, 0}, {-1, 0}, {kInt32Min, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(isqrt(c.n), c.want);
    }
}

// Every perfect square and its predecessor, plus a dense stride over the range:
// the result r must satisfy r^2 <= n < (r + 1)^2 exactly.
TEST(FixedPointTest, IsqrtIsExactOverTheWholeRange) {
    auto check = [](int32_t n) {
        const int64_t r = isqrt(n);
        ASSERT_LE(r * r, n) << n;
        ASSERT_GT((r + 1) * (r + 1), n) << n;
    };
    for (int64_t r = 1; r <= 46340; ++r) {
        check(static_cast<int32_t>(r * r));
        check(static_cast<int32_t>(r * r - 1));
    }
    for (int64_t n = 0; n <= kInt32Max; n += 9973) {
        check(static_cast<int32_t>(n));
    }
    check(kInt32Max);
}

TEST(FixedPointTest, ClzCountsLeadingZerosOfTheMagnitude) {
    struct Case { int32_t x; int32_t want; };
    const Case cases[] = {
        {1, 31}, {-1, 31}, {65536, 15}, {-65536, 15}, {65535, 16}, {0, 32},
        {kInt32Min, 32},  // |x| wraps to itself and has no bit that shifts down to exactly 1
        {kInt32Max, 1}, {-kInt32Max, 1}, {0x40000000, 1}, {0x3fffffff, 2}, {726815, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(clz(c.x), c.want);
    }
}

TEST(FixedPointTest, FpLnReferenceValues) {
    struct Case { int32_t x; int32_t want; };
    const Case cases[] = {
        {65536, 1},  // not 0: the series leaves one unit
        {32768, -45425},
        {1, -726815},
        {kInt32Max, 681390},
        {1148354559, 640364},  // exact 640368.05: the algorithm's worst spot
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(fp_ln(c.x), c.want);
    }
}

// The steps written out with 64-bit products and a 64-bit division, against
// fp_ln for every normalised mantissa (x = 32768 ... 65535 is its own mantissa)
// and for the same mantissas shifted up and down, so a wrong quotient for any
// mantissa shows.
TEST(FixedPointTest, FpLnMatchesItsStepsForEveryMantissa) {
    const auto reference = [](int32_t x) {
        const int32_t c = __builtin_clz(static_cast<uint32_t>(x));
        const int64_t m = c > 15 ? static_cast<int64_t>(x) << (c - 16) : x >> (16 - c);
        const int64_t z = (m - 65536) * 65536 / (m + 65536);
        const int64_t z2 = (z * z) >> 16;
        const int64_t series[] = {3120, 3449, 3855, 4369, 5041, 5957, 7281, 9362, 13107, 21845, 65536};
        int64_t p = ((z2 * series[0]) >> 16) + series[1];
        for (int j = 2; j < 11; ++j) {
            p = static_cast<int32_t>((z2 * p) >> 16) + series[j];
        }
        const int64_t r = static_cast<int32_t>((p * 2 * z) >> 16);
        return static_cast<int32_t>(static_cast<uint32_t>((16 - c) * 45426 + r));
    };
    for (int32_t m = 32768; m < 65536; ++m) {
        for (int32_t x : {m, m >> 15, m << 15, (m << 9) + 511}) {
            if (x > 0) {
                ASSERT_EQ(fp_ln(x), reference(x)) << "x = " << x;
            }
        }
    }
}

// Dense geometric and linear samples of 1 ... 2^31 - 1, including the stretch
// around 1148354559 where the series is least accurate: within +-5 units of
// 65536 ln(x / 65536).
TEST(FixedPointTest, FpLnStaysCloseToTheExactLogarithm) {
    double worst = 0.0;
    int32_t worstX = 0;
    auto check = [&](int32_t x) {
        const double exact = 65536.0 * std::log(static_cast<double>(x) / 65536.0);
        const double err = std::fabs(fp_ln(x) - exact);
        if (err > worst) {
            worst = err;
            worstX = x;
        }
    };
    for (int64_t x = 1; x <= kInt32Max; x += x / 4096 + 1) {
        check(static_cast<int32_t>(x));
    }
    for (int64_t x = 1; x <= kInt32Max; x += 104729) {
        check(static_cast<int32_t>(x));
    }
    for (int32_t x = 1148354559 - 20000; x <= 1148354559 + 20000; ++x) {
        check(x);
    }
    check(kInt32Max);
    EXPECT_LE(worst, 5.0) << "at x = " << worstX;
}

TEST(FixedPointTest, DotProductShiftsEachTermAndWraps) {
    struct Case {
        const char* name;
        std::vector<int32_t> a;
        std::vector<int32_t> b;
        int32_t shift;
        int32_t want;
    };
    const Case cases[] = {
        {"each term shifted", {3, 3}, {5, 5}, 1, 14},  // 7 + 7, not 30 >> 1 = 15
        {"negative terms round down", {-3, 1}, {1, 1}, 1, -2 + 0},
        {"no shift", {2, -4, 6}, {3, 5, 7}, 0, 6 - 20 + 42},
        {"Q14 weight", {16384, 8192}, {1000, 1001}, 14, 1000 + 500},
        {"product wraps", {65536}, {65536}, 0, 0},
        {"sum wraps", {kInt32Max, 1}, {1, 1}, 0, kInt32Min},
        {"empty", {}, {}, 14, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dotProduct(c.a.data(), c.b.data(), static_cast<int32_t>(c.a.size()), c.shift), c.want);
    }
    const int32_t one[] = {5};
    EXPECT_EQ(dotProduct(one, one, -3, 0), 0);
}

TEST(FixedPointTest, MeanAndVariance) {
    struct Case {
        const char* name;
        std::vector<int16_t> x;
        int32_t wantMean;
        uint32_t wantVariance;  // shift 8
    };
    const std::vector<int16_t> fullSwing(128, 0);
    std::vector<int16_t> alternating(128);
    for (size_t i = 0; i < alternating.size(); ++i) {
        alternating[i] = i % 2 == 0 ? int16_t{32767} : int16_t{-32768};
    }
    const Case cases[] = {
        {"reference", {0, 32, 0, 32}, 16, 1},  // each square 256 >> 8 = 1
        {"mean truncates toward zero", {-3, 0}, -1, 0},  // squares 4 and 1, each >> 8 is 0
        {"silence", std::vector<int16_t>(128, 0), 0, 0},
        {"constant", std::vector<int16_t>(128, -32768), -32768, 0},
        // Mean 0 (sum -64 truncates), deviations 32767 and -32768: squares near 2^30.
        {"full swing", alternating, 0, ((32767u * 32767u >> 8) + (32768u * 32768u >> 8)) / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto n = static_cast<int32_t>(c.x.size());
        EXPECT_EQ(mean(c.x.data(), n), c.wantMean);
        EXPECT_EQ(variance(c.x.data(), n, 8), c.wantVariance);
    }
}

TEST(FixedPointTest, VarianceOfAWrappingSquare) {
    // Mean -16384 (-65537 / 4 truncates). Three deviations of -16384 give 2^28 >> 8 =
    // 1048576 each; the deviation 49151 squares to 2415820801, which wraps to
    // -1879146495 and stays negative after the arithmetic shift: -7340416. The sum
    // -4194688 is read as unsigned, 4290772608, and divided unsigned by 4.
    const int16_t x[] = {-32768, -32768, -32768, 32767};
    EXPECT_EQ(mean(x, 4), -16384);
    EXPECT_EQ(variance(x, 4, 8), 1072693152u);
}

// The vector loops of mean and variance against the formulas written out, over
// lengths around the vector widths (so every tail length occurs), extreme samples,
// deviations whose squares pass 2^31 in every lane and tail position, shifts
// from 0 to 31, and a frame long enough for the sum to wrap.
TEST(FixedPointTest, MeanAndVarianceMatchTheFormulasOnAnyLength) {
    const auto refMean = [](const std::vector<int16_t>& x) {
        uint32_t sum = 0;
        for (int16_t v : x) sum += static_cast<uint32_t>(static_cast<int32_t>(v));
        return static_cast<int32_t>(sum) / static_cast<int32_t>(x.size());
    };
    const auto refVariance = [&](const std::vector<int16_t>& x, int32_t shift) {
        const int32_t m = refMean(x);
        uint32_t acc = 0;
        for (int16_t v : x) {
            const uint32_t d = static_cast<uint32_t>(v) - static_cast<uint32_t>(m);
            acc += static_cast<uint32_t>(static_cast<int32_t>(d * d) >> shift);
        }
        return acc / static_cast<uint32_t>(x.size());
    };
    std::mt19937 rng(77);
    const int16_t edges[] = {INT16_MIN, INT16_MAX, -1, 0, 1};
    std::vector<std::vector<int16_t>> frames;
    for (int32_t n = 1; n <= 40; ++n) {
        std::vector<int16_t> x(static_cast<size_t>(n));
        for (auto& v : x) v = rng() % 4 == 0 ? edges[rng() % 5] : static_cast<int16_t>(rng());
        frames.push_back(x);
    }
    for (int32_t n : {8, 16, 23, 24, 40}) {
        // Three quarters at -32768 put the mean near -16384: 32767 deviates by
        // about 49151, whose square wraps negative.
        std::vector<int16_t> x(static_cast<size_t>(n), INT16_MIN);
        for (size_t i = 3; i < x.size(); i += 4) x[i] = INT16_MAX;
        frames.push_back(x);
    }
    frames.emplace_back(70001, INT16_MAX);  // the sum wraps: the mean is far from every sample
    std::vector<int16_t> swing(70003);
    for (size_t i = 0; i < swing.size(); ++i) swing[i] = i % 3 == 0 ? INT16_MIN : INT16_MAX;
    frames.push_back(swing);
    for (const auto& x : frames) {
        SCOPED_TRACE(testing::Message() << "length " << x.size());
        const auto n = static_cast<int32_t>(x.size());
        ASSERT_EQ(mean(x.data(), n), refMean(x));
        for (int32_t shift : {0, 1, 8, 17, 31}) {
            ASSERT_EQ(variance(x.data(), n, shift), refVariance(x, shift)) << "shift " << shift;
        }
    }
}

struct PreCase {
    const char* name;
    std::vector<int16_t> in;
    std::vector<int16_t> want;
};

std::vector<int16_t> frameWith(int16_t fill, std::initializer_list<std::pair<size_t, int16_t>> set) {
    std::vector<int16_t> f(128, fill);
    for (const auto& [i, v] : set) {
        f[i] = v;
    }
    return f;
}

std::vector<PreCase> preProcessCases() {
    std::vector<PreCase> cases;
    // Loud, zero-mean, inside +-25000: passes unchanged.
    std::vector<int16_t> loud(128);
    for (size_t i = 0; i < loud.size(); ++i) {
        loud[i] = i % 2 == 0 ? int16_t{25000} : int16_t{-25000};
    }
    cases.push_back({"inside the guard", loud, loud});
    // One sample of 25001 shifts the whole frame right by 3 (arithmetic).
    std::vector<int16_t> over = loud;
    over[5] = 25001;
    std::vector<int16_t> overWant(128);
    int32_t sum = 0;
    for (size_t i = 0; i < over.size(); ++i) {
        sum += over[i] >> 3;
    }
    for (size_t i = 0; i < over.size(); ++i) {
        overWant[i] = static_cast<int16_t>((over[i] >> 3) - sum / 128);
    }
    cases.push_back({"25001 trips the guard", over, overWant});
    std::vector<int16_t> under = loud;
    under[6] = -25001;
    std::vector<int16_t> underWant(128);
    sum = 0;
    for (size_t i = 0; i < under.size(); ++i) {
        sum += under[i] >> 3;
    }
    for (size_t i = 0; i < under.size(); ++i) {
        underWant[i] = static_cast<int16_t>((under[i] >> 3) - sum / 128);
    }
    cases.push_back({"-25001 trips the guard", under, underWant});
    cases.push_back({"constant becomes zero", std::vector<int16_t>(128, 1234), std::vector<int16_t>(128, 0)});
    cases.push_back({"silence stays zero", std::vector<int16_t>(128, 0), std::vector<int16_t>(128, 0)});
    cases.push_back({"full-scale negative constant", std::vector<int16_t>(128, -32768), std::vector<int16_t>(128, 0)});
    // Mean 2 (300 / 128 truncates), q = 697 < 1024: boosted by 256, low 16 bits.
    cases.push_back({"quiet frame is boosted and wraps", frameWith(0, {{7, 300}}), frameWith(-512, {{7, 10752}})});
    // Mean square exactly 1024 (32 each way around zero): not boosted.
    std::vector<int16_t> edge(128);
    for (size_t i = 0; i < edge.size(); ++i) {
        edge[i] = i % 2 == 0 ? int16_t{32} : int16_t{-32};
    }
    cases.push_back({"level 1024 is not boosted", edge, edge});
    std::vector<int16_t> belowEdge(128);
    std::vector<int16_t> belowWant(128);
    for (size_t i = 0; i < belowEdge.size(); ++i) {
        belowEdge[i] = i % 2 == 0 ? int16_t{31} : int16_t{-31};
        belowWant[i] = static_cast<int16_t>(belowEdge[i] * 256);
    }
    cases.push_back({"level 961 is boosted", belowEdge, belowWant});
    return cases;
}

TEST(FixedPointTest, PreProcessGuardsRemovesDcAndBoosts) {
    for (const PreCase& c : preProcessCases()) {
        SCOPED_TRACE(c.name);
        std::vector<int16_t> out(c.in.size(), 7);
        mfccPreProcess(c.in.data(), out.data(), static_cast<int32_t>(c.in.size()));
        EXPECT_EQ(out, c.want);
        std::vector<int16_t> inPlace = c.in;
        mfccPreProcess(inPlace.data(), inPlace.data(), static_cast<int32_t>(inPlace.size()));
        EXPECT_EQ(inPlace, c.want) << "in place";
    }
}

// The vector and tail loops of every pre-processing step against the steps
// written out, over lengths around the vector widths: a guard tripped only by the
// first or only by the last sample, loud and quiet (boosted) frames, frames at
// the boost threshold, and a DC offset that makes the differences wrap.
TEST(FixedPointTest, PreProcessMatchesItsStepsOnAnyLength) {
    const auto reference = [](std::vector<int16_t> x) {
        const auto n = static_cast<int32_t>(x.size());
        bool overload = false;
        for (int16_t v : x) overload |= v < -25000 || v > 25000;
        uint32_t sum = 0;
        for (auto& v : x) {
            v = static_cast<int16_t>(v >> (overload ? 3 : 0));
            sum += static_cast<uint32_t>(static_cast<int32_t>(v));
        }
        const int32_t dc = static_cast<int32_t>(sum) / n;
        int64_t energy = 0;
        for (auto& v : x) {
            v = static_cast<int16_t>(v - dc);
            energy += int64_t{v} * v;
        }
        if (energy / n < 1024) {
            for (auto& v : x) v = static_cast<int16_t>(v * 256);
        }
        return x;
    };
    constexpr int32_t kRandom = 100000;  // first or last sample left random
    struct Kind {
        const char* name;
        int16_t low;
        int16_t high;
        int32_t first;
        int32_t last;
        bool alternating = false;  // high, low, high, ... instead of random samples
    };
    const Kind kinds[] = {
        {"full range", INT16_MIN, INT16_MAX, kRandom, kRandom},
        {"guard tripped by the first sample", -25000, 25000, 25001, kRandom},
        {"guard tripped by the last sample", -25000, 25000, kRandom, -25001},
        {"loud, at the guard", -25000, 25000, -25000, 25000},
        {"quiet", -40, 40, kRandom, kRandom},
        {"quiet with an offset", 9000, 9040, kRandom, kRandom},
        {"differences that wrap", -25000, -24990, kRandom, 25000},
        // Mean square 1024 for even lengths: any lost or doubled square moves the
        // level across the boost threshold.
        {"at the boost threshold", -32, 32, kRandom, kRandom, true},
    };
    std::mt19937 rng(31);
    for (const Kind& kind : kinds) {
        std::uniform_int_distribution<int32_t> value(kind.low, kind.high);
        for (int32_t n = 1; n <= 49; ++n) {
            SCOPED_TRACE(testing::Message() << kind.name << ", length " << n);
            std::vector<int16_t> in(static_cast<size_t>(n));
            for (size_t i = 0; i < in.size(); ++i) {
                in[i] = kind.alternating ? (i % 2 == 0 ? kind.high : kind.low) : static_cast<int16_t>(value(rng));
            }
            if (kind.first != kRandom) in.front() = static_cast<int16_t>(kind.first);
            if (kind.last != kRandom) in.back() = static_cast<int16_t>(kind.last);
            const std::vector<int16_t> want = reference(in);
            std::vector<int16_t> out(in.size(), 7);
            mfccPreProcess(in.data(), out.data(), n);
            ASSERT_EQ(out, want);
            mfccPreProcess(in.data(), in.data(), n);
            ASSERT_EQ(in, want) << "in place";
        }
    }
}

TEST(FixedPointTest, PreProcessDcRemovalWrapsToInt16) {
    // Inside the guard, a mean far from a sample pushes the difference past int16:
    // the mean is -3150000 / 128 = -24609 (truncated), and 25000 - (-24609) = 49609
    // keeps its low 16 bits, -15927.
    std::vector<int16_t> in(128, -25000);
    in[0] = 25000;
    std::vector<int16_t> out(128);
    mfccPreProcess(in.data(), out.data(), 128);
    EXPECT_EQ(out[0], -15927);
    EXPECT_EQ(out[1], -391);
}

}  // namespace
