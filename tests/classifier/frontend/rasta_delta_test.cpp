// RASTA and delta filters along time: the reference sequences, wrap-around of
// the RASTA output and its feedback, in-place filtering, independence of the
// coefficients (all cases of a table run side by side in one state), and every
// width against plain re-computations.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "classifier/delta.h"
#include "classifier/rasta.h"
#include "owners.h"

namespace {

using RastaPtr = frontend_test::Owner<Mfcc_rasta_16s, mfccRastaFree>;
using DeltaPtr = frontend_test::Owner<Mfcc_delta_16s, mfccDeltaFree>;

RastaPtr makeRasta(int32_t dim) {
    return frontend_test::make<Mfcc_rasta_16s, mfccRastaFree>(mfccRastaInit, dim);
}

DeltaPtr makeDelta(int32_t dim) {
    return frontend_test::make<Mfcc_delta_16s, mfccDeltaFree>(mfccDeltaInit, dim);
}

struct SequenceCase {
    const char* name;
    std::function<int16_t(int)> input;  // input of call t = 0, 1, ...
    std::vector<int16_t> want;          // outputs of the first calls
};

using FilterCall = std::function<void(const int16_t* in, int16_t* out)>;

// Runs every case as one coefficient of a single vector, so a coefficient that
// leaked into another would show.
void runSideBySide(const std::vector<SequenceCase>& cases, const FilterCall& call) {
    size_t calls = 0;
    for (const auto& c : cases) {
        calls = std::max(calls, c.want.size());
    }
    const size_t dim = cases.size();
    for (size_t t = 0; t < calls; ++t) {
        std::vector<int16_t> in(dim);
        for (size_t i = 0; i < dim; ++i) {
            in[i] = cases[i].input(static_cast<int>(t));
        }
        std::vector<int16_t> out(dim, 0x5555);
        call(in.data(), out.data());
        for (size_t i = 0; i < dim; ++i) {
            if (t < cases[i].want.size()) {
                EXPECT_EQ(out[i], cases[i].want[t]) << cases[i].name << ", call " << t;
            }
        }
    }
}

std::vector<SequenceCase> rastaCases() {
    return {
        {"constant 1000", [](int) { return int16_t{1000}; },
         {199, 494, 784, 968, 948, 929, 910, 891}},
        // The value -34853 does not fit: 30683 is stored and fed back.
        {"wraps instead of saturating", [](int t) { return t < 5 ? int16_t{32767} : int16_t{-32768}; },
         {6552, 16249, 25752, 31789, 31152, 17422, -2585, -22191, 30683, 30068, 29466}},
        {"silence", [](int) { return int16_t{0}; }, std::vector<int16_t>(11, 0)},
        // A single -1 never decays: -2 * 32112 >> 15 rounds back to -2 (arithmetic
        // shift), and the pole keeps feeding it.
        {"impulse -1", [](int t) { return t == 0 ? int16_t{-1} : int16_t{0}; },
         {-1, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2}},
    };
}

TEST(RastaTest, SetUpZeroesHistoryAndStoresCoefficients) {
    const RastaPtr r = makeRasta(3);
    EXPECT_EQ(r->dim, 3);
    EXPECT_EQ(r->poleQ15, 32112);
    EXPECT_EQ(r->outerQ15, 6553);
    EXPECT_EQ(r->innerQ15, 3276);
    for (const int16_t* v : {r->x0, r->x1, r->x2, r->x3, r->x4, r->y1}) {
        EXPECT_EQ(std::vector<int16_t>(v, v + 3), std::vector<int16_t>(3, 0));
    }
}

TEST(RastaTest, ReferenceSequences) {
    const auto cases = rastaCases();
    const RastaPtr r = makeRasta(static_cast<int32_t>(cases.size()));
    runSideBySide(cases, [&](const int16_t* in, int16_t* out) { mfccRastaCalc(in, out, r.get()); });
}

TEST(RastaTest, FiltersInPlace) {
    const auto cases = rastaCases();
    const RastaPtr r = makeRasta(static_cast<int32_t>(cases.size()));
    runSideBySide(cases, [&](const int16_t* in, int16_t* out) {
        std::copy(in, in + cases.size(), out);
        mfccRastaCalc(out, out, r.get());
    });
}

TEST(DeltaTest, SetUpZeroesHistoryAndStoresWeights) {
    const DeltaPtr d = makeDelta(4);
    EXPECT_EQ(d->dim, 4);
    EXPECT_EQ(std::vector<int16_t>(d->deltaWeights, d->deltaWeights + 4),
              (std::vector<int16_t>{6553, 3276, -3276, -6553}));
    for (int h = 0; h < 5; ++h) {
        EXPECT_EQ(std::vector<int16_t>(d->hist[h], d->hist[h] + 4), std::vector<int16_t>(4, 0)) << h;
    }
}

TEST(DeltaTest, ReferenceSequences) {
    const std::vector<SequenceCase> cases = {
        // Each shifted term rounds toward minus infinity: -2, not 0, once steady.
        {"constant 1000", [](int) { return int16_t{1000}; }, {199, 298, 298, 198, -2, -2, -2, -2, -2}},
        {"ramp of 100 per call", [](int t) { return static_cast<int16_t>(100 * t); },
         {0, 19, 48, 78, 98, 98, 98, 98, 98}},
        {"silence", [](int) { return int16_t{0}; }, std::vector<int16_t>(9, 0)},
        // Full-scale alternation: the four rounded terms leave -1 once the history
        // is full (e.g. 6552 - 3276 + 3276 - 6553).
        {"full-scale alternation", [](int t) { return t % 2 == 0 ? int16_t{32767} : int16_t{-32768}; },
         {6552, -3278, 3276, -6554, -1, -1, -1, -1, -1}},
    };
    const DeltaPtr d = makeDelta(static_cast<int32_t>(cases.size()));
    runSideBySide(cases, [&](const int16_t* in, int16_t* out) { mfccDeltaCalc(in, out, d.get()); });
    // The history holds the last five inputs, newest first.
    for (int h = 0; h < 5; ++h) {
        EXPECT_EQ(d->hist[h][1], 100 * (8 - h)) << h;
    }
}

// Plain re-computations of both filters, one coefficient at a time, with the
// state's own coefficients (so changed coefficients are followed too).
struct PlainFilters {
    explicit PlainFilters(size_t dim) : x(5, std::vector<int16_t>(dim)), y1(dim), hist(5, std::vector<int16_t>(dim)) {}

    void rasta(const Mfcc_rasta_16s& r, const std::vector<int16_t>& in, std::vector<int16_t>& out) {
        for (size_t i = 0; i < in.size(); ++i) {
            for (size_t k = 4; k > 0; --k) {
                x[k][i] = x[k - 1][i];
            }
            x[0][i] = in[i];
            const auto term = [](int64_t a, int64_t c) { return a * c; };
            const int64_t acc = term(x[1][i] - x[3][i], r.innerQ15) + term(x[0][i] - x[4][i], r.outerQ15) +
                                term(y1[i], r.poleQ15);
            const auto wrapped = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(acc)));
            out[i] = static_cast<int16_t>(wrapped >> 15);
            y1[i] = out[i];
        }
    }

    void delta(const Mfcc_delta_16s& d, const std::vector<int16_t>& in, std::vector<int16_t>& out) {
        for (size_t i = 0; i < in.size(); ++i) {
            for (size_t k = 4; k > 0; --k) {
                hist[k][i] = hist[k - 1][i];
            }
            hist[0][i] = in[i];
            const int32_t sum = ((d.deltaWeights[0] * hist[0][i]) >> 15) + ((d.deltaWeights[1] * hist[1][i]) >> 15) +
                                ((d.deltaWeights[2] * hist[3][i]) >> 15) + ((d.deltaWeights[3] * hist[4][i]) >> 15);
            out[i] = static_cast<int16_t>(sum);
        }
    }

    std::vector<std::vector<int16_t>> x;
    std::vector<int16_t> y1;
    std::vector<std::vector<int16_t>> hist;
};

// Widths through the vector lanes, the half-vector step and the single tail,
// with random and full-scale inputs, the system's coefficients and others
// (including ones the paired vector form cannot hold), against the plain filters.
TEST(FilterWidthsTest, BothFiltersMatchThePlainFormulasAtEveryWidth) {
    struct Coefficients { const char* name; int32_t pole, outer, inner; int16_t w[4]; };
    const Coefficients sets[] = {
        {"system", 32112, 6553, 3276, {6553, 3276, -3276, -6553}},
        {"extremes", 32767, -32767, 32767, {32767, -32768, 32767, -32768}},
        {"beyond 16 bits", -32768, 40000, -70000, {-1, 1, 0, 12345}},
    };
    std::mt19937 rng(12);
    std::uniform_int_distribution<int32_t> value(-32768, 32767);
    for (const Coefficients& set : sets) {
        for (int32_t dim : {1, 3, 4, 7, 8, 12, 13, 24}) {
            SCOPED_TRACE(testing::Message() << set.name << ", dim " << dim);
            const RastaPtr r = makeRasta(dim);
            const DeltaPtr d = makeDelta(dim);
            r->poleQ15 = set.pole;
            r->outerQ15 = set.outer;
            r->innerQ15 = set.inner;
            std::copy(set.w, set.w + 4, d->deltaWeights);
            PlainFilters plain(static_cast<size_t>(dim));
            const size_t n = static_cast<size_t>(dim);
            for (int call = 0; call < 40; ++call) {
                std::vector<int16_t> in(n);
                for (size_t i = 0; i < n; ++i) {
                    in[i] = static_cast<int16_t>(call % 5 == 0 ? (i % 2 == 0 ? 32767 : -32768) : value(rng));
                }
                std::vector<int16_t> want(n), got(n);
                plain.rasta(*r, in, want);
                mfccRastaCalc(in.data(), got.data(), r.get());
                ASSERT_EQ(got, want) << "rasta, call " << call;
                plain.delta(*d, in, want);
                mfccDeltaCalc(in.data(), got.data(), d.get());
                ASSERT_EQ(got, want) << "delta, call " << call;
            }
        }
    }
}

}  // namespace
