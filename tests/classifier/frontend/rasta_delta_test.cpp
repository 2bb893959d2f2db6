// RASTA and delta filters along time: the reference sequences, wrap-around of
// the RASTA output and its feedback, in-place filtering, and independence of the
// coefficients (all cases of a table run side by side in one state).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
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

}  // namespace
