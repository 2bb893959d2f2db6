// GMM scoring: the log-add table and step, component log-likelihoods, model and
// classifier frames, and the vectorised model path against a plain re-computation
// on every vector target this processor runs.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "classifier/classifier_files.h"
#include "classifier/gmm.h"
#include "classifier/gmm_classifier.h"
#include "gmm_score.h"
#include "modelio/model_writer.h"
#include "reference_scoring.h"
#include "simd/targets.h"
#include "test_files.h"

namespace {

constexpr int32_t kShift = 10;

// Runs body once per target that this build has and the processor runs (within
// the CLASSIFIER_MAX_SIMD cap), the scalar one included, with the dispatch held
// to that target.
template <class Body>
void forEachTarget(Body body) {
    for (const int64_t target : classifier::classifierSimdTargets()) {
        SCOPED_TRACE(classifier::classifierSimdLevelName(target));
        classifier::classifierSimdForceTarget(target);
        body();
    }
    classifier::classifierSimdForceTarget(0);
}

// A Gmm_16s over vectors the test owns (never passed to gmmFree). Built by hand
// it has no side-by-side layout and is scored by the scalar loop on every target;
// layOut() gives it the layout that loading a file gives, for the vector loops.
struct InMemoryGmm {
    std::vector<int16_t> means;
    std::vector<int16_t> precisions;
    std::vector<int32_t> consts;
    char name[8] = "test";
    Gmm_16s gmm{};

    InMemoryGmm(int32_t numMix, int32_t dim) {
        const int32_t padded = (dim + 3) & ~3;
        means.assign(static_cast<size_t>(numMix) * padded, 0);
        precisions.assign(static_cast<size_t>(numMix) * padded, 0);
        consts.assign(static_cast<size_t>(numMix), 0);
        gmm = Gmm_16s{name, means.data(), precisions.data(), consts.data(), numMix, dim, padded, nullptr};
    }
    InMemoryGmm(const InMemoryGmm&) = delete;
    InMemoryGmm& operator=(const InMemoryGmm&) = delete;
    ~InMemoryGmm() { classifier_detail::freeScoringLayout(gmm.scoring); }

    // Rearranges the current rows for the vector scoring.
    void layOut() {
        classifier_detail::freeScoringLayout(gmm.scoring);
        gmm.scoring = classifier_detail::makeScoringLayout(&gmm);
    }
    int16_t& mean(int32_t m, int32_t d) { return means[static_cast<size_t>(m) * gmm.dimPadded + d]; }
    int16_t& precision(int32_t m, int32_t d) {
        return precisions[static_cast<size_t>(m) * gmm.dimPadded + d];
    }
};

TEST(LogAddTable, EntriesAreRoundedLnOnePlusExp) {
    for (int k = 0; k < 128; ++k) {
        SCOPED_TRACE(k);
        const double exact = 1024.0 * std::log(1.0 + std::exp(-k / 16.0));
        EXPECT_EQ(logAddTable[k], static_cast<int16_t>(std::floor(exact + 0.5)));
    }
    const int16_t head[] = {710, 678, 648, 618, 590, 562};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(logAddTable[k], head[k]);
    }
    EXPECT_EQ(logAddTable[121], 1);
    for (int k = 122; k < 128; ++k) {
        EXPECT_EQ(logAddTable[k], 0);
    }
}

TEST(LogAdd, AddsTheTableTermToTheLargerValue) {
    struct Case {
        const char* what;
        int32_t a, b;
        int32_t shift;
        int32_t want;
    };
    const Case cases[] = {
        {"equal values add ln 2", 1000, 1000, 10, 1710},
        {"difference 64 is k = 1", 0, 64, 10, 64 + 678},
        {"order of the arguments does not matter", 64, 0, 10, 64 + 678},
        {"difference 8191 is k = 127, adds 0", -8191, 0, 10, 0},
        {"difference 8192 adds nothing", 5, 8197, 10, 8197},
        {"a huge difference adds nothing", INT32_MIN, INT32_MAX, 10, INT32_MAX},
        {"negative values", -5000, -5000, 10, -5000 + 710},
        {"the sum wraps in 32 bits", INT32_MAX, INT32_MAX, 10, INT32_MIN + 709},
        {"shift 4: one step per unit", 0, 1, 4, 1 + 678},
        {"shift 12: difference 255 is k = 0", 0, 255, 12, 255 + 710},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t b = c.b;
        logAdd_32s(&c.a, &b, 1, c.shift);
        EXPECT_EQ(b, c.want);
    }
}

TEST(LogAdd, WorksElementwiseAndNotAtAllForNoElements) {
    const int32_t a[3] = {0, 100, -9000};
    int32_t b[3] = {0, 36, 0};
    logAdd_32s(a, b, 0, kShift);
    EXPECT_EQ(b[0], 0);
    logAdd_32s(a, b, -1, kShift);
    EXPECT_EQ(b[0], 0);
    logAdd_32s(a, b, 3, kShift);
    EXPECT_EQ(b[0], 710);
    EXPECT_EQ(b[1], 100 + 678);  // difference 64
    EXPECT_EQ(b[2], 0);          // difference 9000
}

TEST(LogGaussSingle, QuadraticTermAndFloor) {
    struct Case {
        const char* what;
        std::vector<int16_t> x, mean, precision;
        int32_t constant;
        int32_t shift;
        int32_t want;
    };
    const Case cases[] = {
        {"worked example: (50^2 >> 9) * 1024 >> 10", {100}, {0}, {1024}, 0, 10, -4},
        {"odd input loses its low bit", {1}, {0}, {30000}, 0, 10, 0},
        {"-1 halves to -1", {-1}, {0}, {1024}, 7, 10, 7 - 0},
        {"odd mean loses its low bit", {101}, {1}, {1024}, 0, 10, -4},
        {"D = 0 gives the constant", {}, {}, {}, -12345, 10, -12345},
        {"zero precision ignores the distance", {32767}, {-32768}, {0}, 99, 10, 99},
        {"sum shifted once, not per term", {100, 100}, {0, 0}, {1000, 1000}, 10, 10, 10 - 7},
        {"full-scale distance", {32767}, {-32768}, {32767}, 0, 10,
         -static_cast<int32_t>(((32767LL * 32767 >> 9) * 32767) >> 10)},
        {"floor at -2147483647, not INT32_MIN", {32767, 32767}, {-32768, -32768},
         {32767, 32767}, INT32_MIN, 10, -2147483647},
        {"exactly at the floor stays", {}, {}, {}, -2147483647, 10, -2147483647},
        {"negative precision raises the score and wraps", {32767}, {-32768}, {-32768},
         INT32_MAX, 10,
         static_cast<int32_t>(static_cast<uint32_t>(
             INT32_MAX + (((32767LL * 32767 >> 9) * 32768) >> 10)))},
        {"shift 1: no shift of the square", {10}, {0}, {2}, 0, 1, -25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t out = 1;
        logGaussSingle_16s32s(c.x.data(), c.mean.data(), c.precision.data(),
                              static_cast<int32_t>(c.x.size()), &out, c.constant, c.shift);
        EXPECT_EQ(out, c.want);
    }
}

TEST(GmmCalcFrame, OneComponentIsItsScoreAndMoreAreLogAdded) {
    InMemoryGmm one(1, 1);
    one.mean(0, 0) = 0;
    one.precision(0, 0) = 1024;
    one.consts[0] = 500;
    const int16_t x[1] = {100};
    EXPECT_EQ(gmmCalcFrame(&one.gmm, x, kShift), 496);

    InMemoryGmm two(2, 1);
    two.precision(0, 0) = 1024;
    two.precision(1, 0) = 1024;
    two.consts[0] = 500;
    two.consts[1] = 500;
    EXPECT_EQ(gmmCalcFrame(&two.gmm, x, kShift), 496 + 710);
}

// The model path on every target against the plain formulas over random models,
// extreme values included, and dimensions around the vector widths.
TEST(GmmCalcFrame, MatchesPlainRecomputationOnRandomModels) {
    forEachTarget([] {
        std::mt19937 rng(20240611);
        std::uniform_int_distribution<int> full(INT16_MIN, INT16_MAX);
        std::uniform_int_distribution<int> edge(0, 5);
        const int16_t edges[] = {INT16_MIN, INT16_MAX, -1, 0, 1, INT16_MIN + 1};
        const auto value = [&] { return edge(rng) == 0 ? edges[edge(rng)] : static_cast<int16_t>(full(rng)); };
        for (int trial = 0; trial < 3000; ++trial) {
            const int32_t dim = static_cast<int32_t>(rng() % 41);
            const int32_t numMix = 1 + static_cast<int32_t>(rng() % 6);
            const int32_t shift = trial % 3 == 0 ? 4 + static_cast<int32_t>(rng() % 9) : kShift;
            SCOPED_TRACE(testing::Message() << "trial " << trial << " D " << dim << " M " << numMix);
            InMemoryGmm g(numMix, dim);
            for (auto& v : g.means) v = value();
            for (auto& v : g.precisions) v = trial % 4 == 0 ? value() : static_cast<int16_t>(std::abs(value() / 2));
            for (auto& c : g.consts) c = static_cast<int32_t>(rng());
            if (trial % 5 != 0) {
                g.layOut();
            }
            std::vector<int16_t> x(static_cast<size_t>(dim) + 1);
            for (auto& v : x) v = value();
            ASSERT_EQ(gmmCalcFrame(&g.gmm, x.data(), shift), reference::model(g.gmm, x.data(), shift));
        }
    });
}

// Models at the edges of the vector paths' arithmetic: every deviation at full
// scale with precisions of either extreme sign (the largest partial sums the
// 32-bit lanes must hold), every dimension from 1 to 40 (past 32 the lane sums
// are joined more than once) and every shift from 4 to 18, and more components
// than one group of the layout. The constants put some scores
// close together (the table term applies) and some far apart, near both ends of
// the 32-bit range.
TEST(GmmCalcFrame, MatchesPlainRecomputationAtTheArithmeticLimits) {
    forEachTarget([] {
        struct Case {
            const char* what;
            int16_t x, mean, precision;
        };
        const Case cases[] = {
            {"largest deviation, largest precision", INT16_MAX, INT16_MIN, INT16_MAX},
            {"largest deviation, most negative precision", INT16_MAX, INT16_MIN, INT16_MIN},
            {"largest deviation the other way", INT16_MIN, INT16_MAX, INT16_MIN},
            {"odd values just below full scale", INT16_MIN + 1, INT16_MAX - 2, INT16_MAX},
            {"no deviation", 1234, 1235, INT16_MIN},
        };
        std::mt19937 rng(99);
        for (const Case& c : cases) {
            for (int32_t dim = 1; dim <= 40; ++dim) {
                for (int32_t shift = 4; shift <= 18; ++shift) {
                    SCOPED_TRACE(testing::Message() << c.what << ", D " << dim << ", shift " << shift);
                    const int32_t numMix = 37;
                    InMemoryGmm g(numMix, dim);
                    for (int32_t m = 0; m < numMix; ++m) {
                        for (int32_t d = 0; d < dim; ++d) {
                            // Most rows at the extreme, some with one dimension perturbed.
                            g.mean(m, d) = rng() % 8 == 0 ? static_cast<int16_t>(rng()) : c.mean;
                            g.precision(m, d) = rng() % 8 == 0 ? static_cast<int16_t>(rng()) : c.precision;
                        }
                        const int32_t base = m % 3 == 0 ? INT32_MAX - 5000 : (m % 3 == 1 ? INT32_MIN + 5000 : 0);
                        g.consts[m] = base + static_cast<int32_t>(rng() % 3000);
                    }
                    g.layOut();
                    std::vector<int16_t> x(static_cast<size_t>(dim), c.x);
                    ASSERT_EQ(gmmCalcFrame(&g.gmm, x.data(), shift), reference::model(g.gmm, x.data(), shift));
                }
            }
        }
    });
}

// The vector scoring sums a component's products in 32-bit lanes over runs of
// dimensions whose precisions, in magnitude, add up to at most kLaneSumBound,
// joining them in 64 bits after each run. At full-scale deviation every product
// is at its largest, so a run one unit past the bound would wrap a lane: rows at
// the bound are summed whole, rows past it in shorter runs, and every one scores
// exactly.
TEST(GmmScoringLayout, RunsOfDimensionsKeepTheLaneSumsExact) {
    struct Case {
        const char* what;
        int32_t dim;
        int32_t precision;     // every dimension of the heavy row
        int32_t lastExtra;     // added to the last dimension's precision
        bool wholeRow;         // whether the row is summed in one run
    };
    const Case cases[] = {
        {"row sum exactly the bound", 24, 5461, 131080 - 24 * 5461, true},
        {"row sum one past the bound", 24, 5461, 131081 - 24 * 5461, false},
        {"negative precisions one past the bound", 24, -5461, -(131081 - 24 * 5461), false},
        {"negative precisions at the bound", 24, -5461, -(131080 - 24 * 5461), true},
        {"full-scale precisions", 24, 32767, 0, false},
        {"full-scale negative precisions, odd dimension", 23, -32768, 0, false},
        {"the features' usual size and precisions", 24, 400, 0, true},
        {"wide rows of small precisions", 100, 1200, 0, true},
        {"one pair at full scale", 2, -32768, 0, true},
    };
    forEachTarget([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            InMemoryGmm g(3, c.dim);
            for (int32_t d = 0; d < c.dim; ++d) {
                g.mean(0, d) = INT16_MIN;  // the heavy row, at full deviation
                g.precision(0, d) = static_cast<int16_t>(c.precision + (d == c.dim - 1 ? c.lastExtra : 0));
                g.mean(1, d) = static_cast<int16_t>(100 * d);
                g.precision(1, d) = 7;
                g.mean(2, d) = INT16_MAX;
                g.precision(2, d) = static_cast<int16_t>(c.precision / 2);
            }
            g.consts = {-1000, 2000, 0};
            g.gmm.consts = g.consts.data();
            g.layOut();
            ASSERT_NE(g.gmm.scoring, nullptr);
            const int32_t pairs = (c.dim + 1) / 2;
            EXPECT_EQ(g.gmm.scoring->windowPairs == pairs, c.wholeRow) << "run of " << g.gmm.scoring->windowPairs;
            EXPECT_GE(g.gmm.scoring->windowPairs, pairs < 2 ? pairs : 2);
            for (const int16_t xv : {int16_t{INT16_MAX}, int16_t{INT16_MIN}, int16_t{0}}) {
                const std::vector<int16_t> x(static_cast<size_t>(c.dim), xv);
                for (const int32_t shift : {kShift, 4, 17}) {
                    EXPECT_EQ(gmmCalcFrame(&g.gmm, x.data(), shift), reference::model(g.gmm, x.data(), shift))
                        << "x " << xv << ", shift " << shift;
                }
            }
        }
    });
}

// Rows summed whole with no negative precision are finished in 32 bits at the
// system's shift. A heavy row's score is put one unit below, at and one unit
// above the floor, in each vector of the layout's group and in the second group,
// beside rows at the floor; a negative precision anywhere keeps the model on the
// 64-bit finish, which must give the same.
TEST(GmmCalcFrame, WholeRowsFinishedIn32BitsMeetTheFloorExactly) {
    struct Case {
        const char* what;
        int32_t dim;
        int16_t precision;  // every dimension of the heavy row
        int16_t otherPrecision;  // every dimension of the other rows
        bool finish32;
    };
    const Case cases[] = {
        {"row sum at the lane bound", 24, 5461, 0, true},
        {"small precisions, odd dimension", 13, 700, 3, true},
        {"one pair", 2, 32767, 1, true},
        {"a negative precision in another row", 24, 5461, -1, false},
    };
    forEachTarget([&] {
        for (const Case& c : cases) {
            for (const int32_t heavy : {0, 5, 10, 15, 18}) {
                for (const int32_t delta : {-1, 0, 1}) {
                    SCOPED_TRACE(testing::Message() << c.what << ", row " << heavy << ", delta " << delta);
                    constexpr int32_t numMix = 20;
                    InMemoryGmm g(numMix, c.dim);
                    for (int32_t m = 0; m < numMix; ++m) {
                        for (int32_t d = 0; d < c.dim; ++d) {
                            g.mean(m, d) = m == heavy ? INT16_MIN : static_cast<int16_t>(50 * d - 600);
                            g.precision(m, d) = m == heavy ? c.precision : c.otherPrecision;
                        }
                    }
                    std::vector<int16_t> x(static_cast<size_t>(c.dim), INT16_MAX);
                    int32_t minusQ = 0;  // the heavy row's score with constant 0
                    logGaussSingle_16s32s(x.data(), &g.mean(heavy, 0), &g.precision(heavy, 0), c.dim, &minusQ, 0,
                                          kShift);
                    for (int32_t m = 0; m < numMix; ++m) {
                        g.consts[m] = m == heavy ? -2147483647 - minusQ + delta : INT32_MIN;
                    }
                    g.layOut();
                    ASSERT_NE(g.gmm.scoring, nullptr);
                    EXPECT_EQ(g.gmm.scoring->wholeRowsNonNegative, c.finish32);
                    EXPECT_EQ(gmmCalcFrame(&g.gmm, x.data(), kShift), reference::model(g.gmm, x.data(), kShift));
                }
            }
        }
    });
}

// The vector scoring leaves out the log-adds of components lying so far below
// the running result that the table adds nothing. Zero precisions make each
// score its constant, so the rows below place scores exactly: at the table's
// reach (122 steps of 64 in Q10) below the best so far and one unit nearer, far
// below a later best (which must not be left out), across the boundary of the
// layout's groups of 16, and where the result climbs to INT32_MAX and wraps.
TEST(GmmCalcFrame, LeavesOutOnlyComponentsThatAddNothing) {
    constexpr int32_t kReach = 122 * 64;
    struct Case {
        const char* what;
        std::vector<int32_t> consts;
    };
    std::vector<int32_t> equal(40, -3000);
    std::vector<int32_t> acrossGroups(20, -900000);
    acrossGroups[3] = 0;
    acrossGroups[16] = -kReach + 1;  // within reach of the result left by group one
    acrossGroups[17] = -kReach;
    acrossGroups[19] = 40;
    std::vector<int32_t> nearTop(34, INT32_MAX - 3000);
    nearTop[5] = INT32_MAX - 3000 - kReach;
    std::vector<int32_t> climbing;
    for (int32_t m = 0; m < 36; ++m) {
        climbing.push_back(-400000 + m * (kReach - 1));
    }
    const Case cases[] = {
        {"at the reach and one unit nearer", {0, -kReach, -kReach + 1, -kReach - 1, -2 * kReach}},
        {"a first score far below the rest", {-1000000, 0, -kReach + 5, 3}},
        {"far below a later best", {-50000, -50000 - kReach + 1, 200000, -50000}},
        {"a best in the middle", {0, -20000, 9000, 9000 - kReach, 9000 - kReach + 1, 1}},
        {"equal scores log-add ln n", equal},
        {"across groups of the layout", acrossGroups},
        {"each one just within reach of the last", climbing},
        {"near INT32_MAX the result wraps", nearTop},
        {"at the floor", {-2147483647, -2147483647, -2147483647 + kReach, INT32_MIN, -2147483647 + kReach - 1}},
    };
    forEachTarget([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const int32_t numMix = static_cast<int32_t>(c.consts.size());
            InMemoryGmm g(numMix, 3);
            for (int32_t m = 0; m < numMix; ++m) {
                g.mean(m, 0) = static_cast<int16_t>(m);
            }
            g.consts = c.consts;
            g.gmm.consts = g.consts.data();
            g.layOut();
            const int16_t x[3] = {10, -20, 30};
            EXPECT_EQ(gmmCalcFrame(&g.gmm, x, kShift), reference::model(g.gmm, x, kShift));
        }
    });
}

// A classifier scores its background and classes together, in batches: models of
// mixed widths (some outside the vector paths), mixed component counts (one
// without components, some beyond a block of 32) and more classes than one
// batch must each get exactly their own score.
TEST(GmmClassifierCalcFrame, EveryModelScoresAsAloneInMixedBatches) {
    forEachTarget([] {
        std::mt19937 rng(31);
        for (int trial = 0; trial < 40; ++trial) {
            SCOPED_TRACE(testing::Message() << "trial " << trial);
            const int32_t numClasses = static_cast<int32_t>(rng() % 20);
            const int32_t width = 40;
            std::vector<std::unique_ptr<InMemoryGmm>> models;
            for (int32_t k = 0; k <= numClasses; ++k) {
                const int32_t dim = static_cast<int32_t>(rng() % (width + 1));
                const int32_t numMix = k == 3 ? 0 : 1 + static_cast<int32_t>(rng() % 70);
                auto g = std::make_unique<InMemoryGmm>(numMix, dim);
                for (auto& v : g->means) v = static_cast<int16_t>(rng());
                for (auto& v : g->precisions) v = static_cast<int16_t>(rng() % 2000);
                for (auto& c : g->consts) c = -static_cast<int32_t>(rng() % 200000);
                g->layOut();
                models.push_back(std::move(g));
            }
            std::vector<Gmm_16s*> classes;
            for (int32_t k = 1; k <= numClasses; ++k) classes.push_back(&models[static_cast<size_t>(k)]->gmm);
            std::vector<int32_t> scores(static_cast<size_t>(numClasses) + 1, 7);
            GmmClassifier c{classes.data(), &models[0]->gmm, numClasses, scores.data(), 7};
            std::vector<int16_t> x(width);
            for (auto& v : x) v = static_cast<int16_t>(rng() % 8000) - 4000;
            const int32_t shift = trial % 4 == 0 ? 12 : kShift;
            gmmClassifierCalcFrame(&c, x.data(), shift);
            EXPECT_EQ(c.backgroundScore, reference::model(models[0]->gmm, x.data(), shift));
            for (int32_t k = 0; k < numClasses; ++k) {
                EXPECT_EQ(scores[static_cast<size_t>(k)],
                          reference::model(models[static_cast<size_t>(k) + 1]->gmm, x.data(), shift))
                    << "class " << k;
            }
        }
    });
}

class ClassifierFromFiles : public ::testing::Test {
protected:
    ScratchDir scratch;

    void writeModel(const std::string& name, int32_t mean, int32_t constant) {
        modelio::GmmModel m;
        m.numMix = 1;
        m.dim = 1;
        m.means = {static_cast<int16_t>(mean)};
        m.precisions = {1024};
        m.consts = {constant};
        modelio::writeGmmFile(scratch.path(name), m);
    }

    GmmClassifier* load(const modelio::ClassifierSpec& desc) {
        modelio::writeClassifierParamFile(scratch.path("params.txt"), desc);
        GmmClassifier* c = nullptr;
        ClassifierFileError err{};
        EXPECT_EQ(gmmClassifierLoad(&c, scratch.dir().c_str(), "params.txt", &err), CLASSIFIER_FILE_OK)
            << (err.message ? err.message : "");
        classifierFileErrorClear(&err);
        return c;
    }
};

TEST_F(ClassifierFromFiles, OutputIsEachClassAgainstTheBackground) {
    writeModel("bg.gmm", 0, 100);
    writeModel("a.gmm", 100, 300);
    writeModel("b.gmm", 0, -50);
    GmmClassifier* c = load({{{"alpha", "a.gmm"}, {"beta", "b.gmm"}}, "bg.gmm"});
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(gmmClassifierGetNumClasses(c), 2);
    const int16_t x[1] = {100};
    gmmClassifierCalcFrame(c, x, kShift);
    EXPECT_EQ(c->backgroundScore, 96);
    int32_t out[2] = {};
    gmmClassifierGetOutputVector(c, out);
    EXPECT_EQ(out[0], 300 - 96);
    EXPECT_EQ(out[1], -54 - 96);
    char name[64];
    gmmClassifierGetClassName(c, 1, name);
    EXPECT_STREQ(name, "beta");
    gmmClassifierFree(c);
}

TEST_F(ClassifierFromFiles, NoClassesStillScoresTheBackground) {
    writeModel("bg.gmm", 0, 100);
    GmmClassifier* c = load({{}, "bg.gmm"});
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(gmmClassifierGetNumClasses(c), 0);
    const int16_t x[1] = {100};
    c->backgroundScore = 0;
    gmmClassifierCalcFrame(c, x, kShift);
    EXPECT_EQ(c->backgroundScore, 96);
    int32_t guard = 12345;
    gmmClassifierGetOutputVector(c, &guard);
    EXPECT_EQ(guard, 12345);
    gmmClassifierFree(c);
}

TEST_F(ClassifierFromFiles, DifferenceWrapsIn32Bits) {
    writeModel("bg.gmm", 0, INT32_MIN + 1);
    writeModel("a.gmm", 0, INT32_MAX);
    GmmClassifier* c = load({{{"a", "a.gmm"}}, "bg.gmm"});
    ASSERT_NE(c, nullptr);
    const int16_t x[1] = {0};
    gmmClassifierCalcFrame(c, x, kShift);
    int32_t out = 0;
    gmmClassifierGetOutputVector(c, &out);
    EXPECT_EQ(out, -2);  // 2^31 - 1 - (-2^31 + 1) wraps
    gmmClassifierFree(c);
}

}  // namespace
