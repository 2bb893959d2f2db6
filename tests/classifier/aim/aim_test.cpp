// The block classifier: its file, frame positions, noise floor, activity test,
// averaged scores, blocks without frames, histories across calls, and
// findSmallest.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "aim_files.h"
#include "classifier/aim.h"
#include "classifier/fixed_point.h"
#include "classifier/gmm.h"

namespace {

using aim_test::BlockFileValues;
using aim_test::FrontEndPtr;
using aim_test::FrontEndValues;
using ::testing::HasSubstr;

struct AimDeleter {
    void operator()(AimState* s) const { aimFree(s); }
};
using AimPtr = std::unique_ptr<AimState, AimDeleter>;

// n samples alternating +a, -a: zero mean, variance (a^2 >> 8) over any even span
// that starts on a +a.
std::vector<int16_t> alternating(int16_t a, size_t n) {
    std::vector<int16_t> s(n);
    for (size_t i = 0; i < n; ++i) {
        s[i] = (i % 2 == 0) ? a : static_cast<int16_t>(-a);
    }
    return s;
}

void append(std::vector<int16_t>& to, const std::vector<int16_t>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// Frame level as the block classifier defines it: 10 log10(variance + 1e-20) in
// double precision, stored as float.
float frameLevel(const int16_t* frame, int32_t length) {
    return static_cast<float>(10.0 * std::log10(static_cast<double>(variance(frame, length, 8)) + 1e-20));
}

// What one aimCalc call gives, with a level sentinel that shows whether *level
// was written.
struct Result {
    std::vector<int32_t> scores;
    int32_t numActive = -1;
    float level = 12345.0f;
};

constexpr float kUntouched = 12345.0f;

class Aim : public aim_test::FileTest {
protected:
    // Writes the front-end configuration, a classifier whose classes have the
    // constant ratios llrs, and the block classifier file, then loads it.
    AimPtr build(const FrontEndValues& fe, const BlockFileValues& block, const std::vector<int32_t>& llrs = {5, -3}) {
        modelio::writeText(scratch.path(block.frontEndFile), aim_test::formatFrontEnd(fe));
        aim_test::writeConstantClassifier(scratch.dir(), block.classifierFile, llrs);
        return load(aim_test::formatBlockFile(block));
    }

    // frontend.txt with the engine's front-end, classes.txt with one class of ratio 1.
    void writeDefaultFiles() {
        modelio::writeText(scratch.path("frontend.txt"), aim_test::formatFrontEnd(FrontEndValues{}));
        aim_test::writeConstantClassifier(scratch.dir(), "classes.txt", {1});
    }

    AimPtr load(const std::string& blockText, const std::string& name = "aim.txt") {
        modelio::writeText(scratch.path(name), blockText);
        AimState* s = nullptr;
        const int32_t status = aimLoad(&s, scratch.dir().c_str(), name.c_str(), &err);
        EXPECT_EQ(status == CLASSIFIER_FILE_OK, s != nullptr);
        return AimPtr(s);
    }

    static Result run(AimState* s, const std::vector<int16_t>& samples, int32_t numSamples = -1) {
        Result r;
        r.scores.assign(static_cast<size_t>(gmmClassifierGetNumClasses(s->gmm)), 999);
        aimCalc(r.scores.data(), &r.numActive, &r.level, samples.data(),
                numSamples < 0 ? static_cast<int32_t>(samples.size()) : numSamples, s);
        return r;
    }

    // A front-end of its own over the same configuration, fed the given frame starts.
    FrontEndPtr referenceFrontEnd(const std::string& configName = "frontend.txt") {
        Mfcc_full_16s* f = nullptr;
        EXPECT_EQ(mfccFullLoad(&f, scratch.path(configName).c_str(), &err), CLASSIFIER_FILE_OK) << message();
        return FrontEndPtr(f);
    }

    static std::vector<int16_t> features(Mfcc_full_16s* f, const int16_t* frame) {
        std::vector<int16_t> out(static_cast<size_t>(mfccFullGetOutputWidth_16s(f)));
        mfccFullCalc_16s(frame, out.data(), f);
        return out;
    }
};

// Noise floor, activity and level from frame levels, in the block classifier's
// arithmetic: the floor from the first floorFrames levels, every level tested.
struct Expected {
    int32_t numActive = 0;
    float level = kUntouched;
};

Expected expectFromLevels(const std::vector<float>& levels, size_t floorFrames, float quietPercent,
                          int32_t marginDb) {
    const auto numQuiet = static_cast<int32_t>(
        static_cast<double>(static_cast<float>(floorFrames) * quietPercent) / 100.0);
    const int32_t half = numQuiet / 2;
    std::vector<float> sorted(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(floorFrames));
    std::sort(sorted.begin(), sorted.end());
    float sum = 0.0f;
    for (int32_t i = half; i < numQuiet; ++i) {
        sum += sorted[static_cast<size_t>(i)];
    }
    const float floorDb = sum / static_cast<float>(numQuiet - half);
    Expected e;
    float levelSum = 0.0f;
    for (float l : levels) {
        if (l - static_cast<float>(marginDb) > floorDb) {
            ++e.numActive;
            levelSum += l;
        }
    }
    if (e.numActive > 0) {
        e.level = levelSum / static_cast<float>(e.numActive) - floorDb;
    }
    return e;
}

TEST_F(Aim, LoadsTheFourEntries) {
    BlockFileValues block;
    block.quietLabel = "anything";
    block.quietPercent = "62.5";
    block.marginLabel = std::string(99, 'm');
    block.marginDb = "-4";
    FrontEndValues fe;
    fe.useDelta = "0";
    const AimPtr s = build(fe, block, {1, 2, 3});
    ASSERT_TRUE(s) << message();
    EXPECT_EQ(std::string(s->mfccConfigPath), scratch.path("frontend.txt"));
    EXPECT_STREQ(s->classifierFile, "classes.txt");
    EXPECT_EQ(s->quietPercent, 62.5f);
    EXPECT_EQ(s->marginDb, -4);
    EXPECT_EQ(mfccFullGetOutputWidth_16s(s->front), 12);
    EXPECT_EQ(gmmClassifierGetNumClasses(s->gmm), 3);
    EXPECT_EQ(s->quietest, nullptr);
    // The classifier's ratios come out per class, in file order.
    const Result r = run(s.get(), alternating(3000, 128 * 4));
    EXPECT_EQ(r.scores, (std::vector<int32_t>{1, 2, 3}));
}

// L = 256, H = 128, 1000 samples: frames start at 0, 128, ..., 640 (six frames),
// but F = (1000 - 256) / 128 = 5 chooses the floor from the first five levels. The
// sixth frame is silent: counted in F it would lower the floor.
TEST_F(Aim, SixFramesButTheFloorFromFive) {
    FrontEndValues fe;
    fe.frameLen = "256";
    fe.fftLen = "256";
    fe.frameShift = "128";
    BlockFileValues block;
    block.quietPercent = "40";
    const int16_t amps[] = {800, 1600, 3200, 6400, 3200, 0, 0, 0};
    std::vector<int16_t> samples;
    for (int16_t a : amps) {
        append(samples, alternating(a, 128));
    }
    samples.resize(1000);
    std::vector<float> levels;
    for (int32_t t = 0; t < 1000 - 256; t += 128) {
        levels.push_back(frameLevel(samples.data() + t, 256));
    }
    ASSERT_EQ(levels.size(), 6u);
    ASSERT_EQ(levels[5], -200.0f);
    for (int32_t margin : {0, 3, 6}) {
        SCOPED_TRACE("marginDb " + std::to_string(margin));
        block.marginDb = std::to_string(margin);
        const AimPtr s = build(fe, block);
        ASSERT_TRUE(s) << message();
        const Result r = run(s.get(), samples);
        EXPECT_EQ(s->numQuiet, 2);  // trunc(5 * 40 / 100)
        EXPECT_EQ(s->halfQuiet, 1);
        const Expected e = expectFromLevels(levels, 5, 40.0f, margin);
        EXPECT_EQ(r.numActive, e.numActive);
        EXPECT_EQ(r.level, e.level);
        EXPECT_GT(r.numActive, 0);
        // Every frame went through the front-end, the sixth last.
        const FrontEndPtr ref = referenceFrontEnd();
        std::vector<int16_t> last;
        for (int32_t t = 0; t <= 640; t += 128) {
            last = features(ref.get(), samples.data() + t);
        }
        EXPECT_EQ(std::vector<int16_t>(s->features, s->features + last.size()), last);
    }
}

// 100 frames at 10 %: numQuiet 10, halfQuiet 5, and the floor is the mean of the
// 6th to 10th lowest levels.
TEST_F(Aim, FloorOfOneHundredFramesAtTenPercent) {
    std::vector<int16_t> amps;
    for (int i = 0; i < 100; ++i) {
        amps.push_back(static_cast<int16_t>(16 * (i / 2 + 1) + (i % 2) * 8));  // distinct, a few equal levels
    }
    std::mt19937 rng(7);
    std::shuffle(amps.begin(), amps.end(), rng);
    std::vector<int16_t> samples;
    std::vector<float> levels;
    for (int16_t a : amps) {
        append(samples, alternating(a, 128));
        levels.push_back(frameLevel(samples.data() + samples.size() - 128, 128));
    }
    append(samples, alternating(9999, 128));  // the block's last 128 samples start no frame
    std::vector<float> sorted = levels;
    std::sort(sorted.begin(), sorted.end());
    for (int32_t margin : {0, 2, 10}) {
        SCOPED_TRACE("marginDb " + std::to_string(margin));
        BlockFileValues block;
        block.marginDb = std::to_string(margin);
        const AimPtr s = build(FrontEndValues{}, block);
        ASSERT_TRUE(s) << message();
        const Result r = run(s.get(), samples);
        EXPECT_EQ(s->numQuiet, 10);
        EXPECT_EQ(s->halfQuiet, 5);
        const float floorDb = (sorted[5] + sorted[6] + sorted[7] + sorted[8] + sorted[9]) / 5.0f;
        int32_t active = 0;
        float sum = 0.0f;
        for (float l : levels) {
            if (l - static_cast<float>(margin) > floorDb) {
                ++active;
                sum += l;
            }
        }
        EXPECT_EQ(r.numActive, active);
        EXPECT_EQ(r.level, sum / static_cast<float>(active) - floorDb);
        EXPECT_EQ(r.scores, (std::vector<int32_t>{5, -3}));
    }
}

// Quiet frames at exactly 0 dB (variance 1) and one at exactly 20 dB (variance
// 100): a frame is active only when its level minus the margin lies strictly
// above the floor.
TEST_F(Aim, ActiveOnlyStrictlyAboveFloorPlusMargin) {
    std::vector<int16_t> samples;
    for (int i = 0; i < 4; ++i) {
        append(samples, alternating(16, 128));  // (16^2 >> 8) = 1: 0 dB
    }
    append(samples, alternating(160, 128));  // (160^2 >> 8) = 100: 20 dB
    append(samples, alternating(16, 128));   // starts no frame
    struct Case {
        int32_t marginDb;
        int32_t numActive;
        float level;
    };
    const Case cases[] = {
        {20, 0, kUntouched},  // 20 - 20 = 0 is not above the floor 0
        {19, 1, 20.0f},
        {0, 1, 20.0f},        // the quiet frames equal the floor
        {-1, 5, 4.0f},        // (4 * 0 + 20) / 5 - 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("marginDb " + std::to_string(c.marginDb));
        BlockFileValues block;
        block.quietPercent = "40";  // numQuiet 2, halfQuiet 1: the floor is the second lowest, 0 dB
        block.marginDb = std::to_string(c.marginDb);
        const AimPtr s = build(FrontEndValues{}, block);
        ASSERT_TRUE(s) << message();
        const Result r = run(s.get(), samples);
        EXPECT_EQ(r.numActive, c.numActive);
        EXPECT_EQ(r.level, c.level);
        const std::vector<int32_t> want = c.numActive > 0 ? std::vector<int32_t>{5, -3} : std::vector<int32_t>{0, 0};
        EXPECT_EQ(r.scores, want);
    }
}

// Scores are summed over the active frames and divided with truncation toward
// zero: ratios summing to -7 over two frames give -3, not -4. The class model
// reads c1, so the two loud frames score differently; its constant is chosen from
// their features so that the sum is exactly -7.
TEST_F(Aim, MeanScoreTruncatesTowardZero) {
    FrontEndValues fe;
    fe.useDelta = "0";
    fe.useRasta = "0";
    modelio::writeText(scratch.path("frontend.txt"), aim_test::formatFrontEnd(fe));
    std::vector<int16_t> samples;
    for (int i = 0; i < 4; ++i) {
        append(samples, alternating(16, 128));
    }
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> noise(-8000, 8000);
    for (int i = 0; i < 128; ++i) {
        samples.push_back(static_cast<int16_t>(noise(rng)));
    }
    append(samples, alternating(5000, 128));
    append(samples, alternating(16, 128));  // starts no frame

    // c1 of the two loud frames (positions 4 and 5) from a front-end of its own.
    const FrontEndPtr ref = referenceFrontEnd();
    std::vector<int16_t> c1;
    for (size_t f = 0; f < 6; ++f) {
        c1.push_back(features(ref.get(), samples.data() + 128 * f)[0]);
    }
    // Component score at constant 0: minus the quadratic term of the frame.
    const auto quadratic = [&](size_t f, int16_t precision) {
        const int16_t mean = 0;
        int32_t out = 0;
        logGaussSingle_16s32s(&c1[f], &mean, &precision, 1, &out, 0, 10);
        return -static_cast<int64_t>(out);
    };
    int16_t precision = 0;
    int64_t q = 0;
    for (int16_t p = 1; p < 2000; ++p) {
        q = quadratic(4, p) + quadratic(5, p);
        if (q % 2 != 0) {
            precision = p;
            break;
        }
    }
    ASSERT_NE(precision, 0) << "no precision gives an odd sum";
    modelio::GmmModel model;
    model.numMix = 1;
    model.dim = 1;
    model.means = {0};
    model.precisions = {precision};
    model.consts = {static_cast<int32_t>((q - 7) / 2)};  // 2 * const - q = -7
    modelio::writeGmmFile(scratch.path("c1.gmm"), model);
    modelio::writeGmmFile(scratch.path("zero.gmm"), aim_test::constantModel(0));
    modelio::writeGmmFile(scratch.path("odd.gmm"), aim_test::constantModel(-5));
    modelio::ClassifierSpec desc;
    desc.classes = {{"c1", "c1.gmm"}, {"odd", "odd.gmm"}};
    desc.backgroundFile = "zero.gmm";
    modelio::writeClassifierParamFile(scratch.path("classes.txt"), desc);
    BlockFileValues block;
    block.quietPercent = "40";
    block.marginDb = "6";
    const AimPtr s = load(aim_test::formatBlockFile(block));
    ASSERT_TRUE(s) << message();
    const Result r = run(s.get(), samples);
    ASSERT_EQ(r.numActive, 2);
    EXPECT_EQ(r.scores, (std::vector<int32_t>{-3, -5}));
}

// All samples equal: every level -200 dB, the floor -200 dB, and no frame is
// active for any margin of 0 or more.
TEST_F(Aim, AllSilentBlock) {
    const std::vector<int16_t> samples(128 * 21, 1234);
    struct Case {
        int32_t marginDb;
        int32_t numActive;
        float level;
    };
    const Case cases[] = {{0, 0, kUntouched}, {3, 0, kUntouched}, {1000, 0, kUntouched}, {-1, 20, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE("marginDb " + std::to_string(c.marginDb));
        BlockFileValues block;
        block.marginDb = std::to_string(c.marginDb);
        const AimPtr s = build(FrontEndValues{}, block);
        ASSERT_TRUE(s) << message();
        const Result r = run(s.get(), samples);
        EXPECT_EQ(r.numActive, c.numActive);
        EXPECT_EQ(r.level, c.level);
        EXPECT_EQ(s->numQuiet, 2);
    }
}

// A block of frameLen samples or fewer has no frame: nothing is selected or
// computed, every score is 0 and the level is left alone. One more sample makes
// one frame, which runs through the front-end, while F = 0 selects no floor and
// so nothing can be active.
TEST_F(Aim, BlocksWithoutFrames) {
    struct Case {
        const char* frameShift;
        int32_t numSamples;
        int32_t numQuiet;
        bool frontEndRan;
    };
    const Case cases[] = {
        {"128", 0, 0, false},   {"128", 1, 0, false}, {"128", 127, 0, false},
        {"128", 128, 0, false}, {"1", 0, -12, false},  // F = -128: trunc(-12.8)
        {"1", 128, 0, false},   {"128", 129, 0, true}, {"64", 191, 0, true},
    };
    const std::vector<int16_t> samples = alternating(4000, 256);
    for (const Case& c : cases) {
        SCOPED_TRACE("frameShift " + std::string(c.frameShift) + ", " + std::to_string(c.numSamples) + " samples");
        FrontEndValues fe;
        fe.frameShift = c.frameShift;
        BlockFileValues block;
        block.marginDb = "-1000";
        const AimPtr s = build(fe, block);
        ASSERT_TRUE(s) << message();
        const Result r = run(s.get(), samples, c.numSamples);
        EXPECT_EQ(r.numActive, 0);
        EXPECT_EQ(r.scores, (std::vector<int32_t>{0, 0}));
        EXPECT_EQ(r.level, kUntouched);
        EXPECT_EQ(s->numQuiet, c.numQuiet);
        EXPECT_EQ(s->halfQuiet, c.numQuiet / 2);
        EXPECT_EQ(s->quietest, nullptr);
        const int16_t* history = s->front->rasta->x0;
        EXPECT_EQ(std::any_of(history, history + 12, [](int16_t x) { return x != 0; }), c.frontEndRan);
    }
}

// The front-end's delta and RASTA histories run on from one block to the next:
// after two calls the features are those of one front-end fed every frame of
// both blocks in order, not those of a fresh one fed the second block alone.
TEST_F(Aim, HistoriesCarryAcrossCalls) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> noise(-6000, 6000);
    std::vector<int16_t> first(128 * 6), second(128 * 6);
    for (auto& v : first) {
        v = static_cast<int16_t>(noise(rng));
    }
    for (auto& v : second) {
        v = static_cast<int16_t>(noise(rng) / 3);
    }
    BlockFileValues block;
    block.quietPercent = "40";
    block.marginDb = "-100";  // every frame active
    const AimPtr s = build(FrontEndValues{}, block);
    ASSERT_TRUE(s) << message();
    EXPECT_EQ(run(s.get(), first).numActive, 5);
    EXPECT_EQ(run(s.get(), second).numActive, 5);
    const std::vector<int16_t> got(s->features, s->features + 24);

    const FrontEndPtr continued = referenceFrontEnd();
    const FrontEndPtr fresh = referenceFrontEnd();
    std::vector<int16_t> want, alone;
    for (int f = 0; f < 5; ++f) {
        features(continued.get(), first.data() + 128 * f);
    }
    for (int f = 0; f < 5; ++f) {
        want = features(continued.get(), second.data() + 128 * f);
        alone = features(fresh.get(), second.data() + 128 * f);
    }
    EXPECT_EQ(got, want);
    EXPECT_NE(got, alone);
}

TEST(FindSmallest, Cases) {
    struct Case {
        const char* what;
        std::vector<float> in;
        int32_t k;
        std::vector<float> want;  // empty: nothing written
    };
    const Case cases[] = {
        {"k = 0", {3, 1, 2}, 0, {}},
        {"k negative", {3, 1, 2}, -4, {}},
        {"n = 0", {}, 3, {}},
        {"n < k: every entry the minimum", {3, -1, 2}, 5, {-1, -1, -1, -1, -1}},
        {"n < k, one value", {-200}, 3, {-200, -200, -200}},
        {"n = k: sorted", {3, -1, 2, 0}, 4, {-1, 0, 2, 3}},
        {"k = 1: the minimum", {4, 9, -3, 7, -2}, 1, {-3}},
        {"ties keep their multiplicity", {5, 1, 3, 1, 1, 7, 3}, 4, {1, 1, 1, 3}},
        {"ties at the cut", {2, 9, 2, 8, 2, 2}, 3, {2, 2, 2}},
        {"all equal", {6, 6, 6, 6}, 2, {6, 6}},
        {"minimum last", {10, 20, 30, 40, -50}, 2, {-50, 10}},
        {"silent and loud levels", {-200, 35.5f, -200, 12.25f, 60, -200}, 5, {-200, -200, -200, 12.25f, 35.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> out(8, 777.0f);
        findSmallest(out.data(), c.k, c.in.data(), static_cast<int32_t>(c.in.size()));
        std::vector<float> want = c.want;
        want.resize(8, 777.0f);  // entries past k stay untouched
        EXPECT_EQ(out, want);
    }
}

// Against a sort on random inputs: continuous values, and values from a small set
// so that ties are common.
TEST(FindSmallest, AgreesWithASort) {
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> level(-200.0f, 90.0f);
    std::uniform_int_distribution<int> fewLevels(-3, 3);
    for (int trial = 0; trial < 400; ++trial) {
        const int32_t n = 1 + static_cast<int32_t>(rng() % 300);
        const int32_t k = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(n));
        std::vector<float> in(static_cast<size_t>(n));
        for (float& v : in) {
            v = trial % 2 == 0 ? level(rng) : static_cast<float>(fewLevels(rng));
        }
        std::vector<float> sorted = in;
        std::sort(sorted.begin(), sorted.end());
        sorted.resize(static_cast<size_t>(k));
        std::vector<float> out(static_cast<size_t>(k));
        const std::vector<float> before = in;
        findSmallest(out.data(), k, in.data(), n);
        ASSERT_EQ(out, sorted) << "trial " << trial << ", n " << n << ", k " << k;
        ASSERT_EQ(in, before);
    }
}

TEST_F(Aim, RefusesWhatItCannotUse) {
    writeDefaultFiles();  // which every case below may name
    FrontEndValues noShift;
    noShift.frameShift = "0";
    modelio::writeText(scratch.path("noshift.txt"), aim_test::formatFrontEnd(noShift));
    FrontEndValues narrow;
    narrow.useDelta = "0";  // 12 values
    modelio::writeText(scratch.path("narrow.txt"), aim_test::formatFrontEnd(narrow));
    modelio::GmmModel wide;
    wide.numMix = 1;
    wide.dim = 13;
    wide.means.assign(13, 0);
    wide.precisions.assign(13, 1);
    wide.consts = {0};
    modelio::writeGmmFile(scratch.path("wide.gmm"), wide);
    modelio::writeClassifierParamFile(scratch.path("wide.txt"),
                                      modelio::ClassifierSpec{{{"w", "wide.gmm"}}, "zero.gmm"});

    // A front-end configuration name that makes the joined path exactly 99
    // characters, and one more.
    const std::string fits(99 - scratch.dir().size(), 'f');
    modelio::writeText(scratch.path(fits), aim_test::formatFrontEnd(FrontEndValues{}));
    const std::string tooLong = fits + "g";

    const auto with = [](void (*change)(BlockFileValues&)) {
        BlockFileValues b;
        change(b);
        return aim_test::formatBlockFile(b);
    };
    struct Case {
        const char* what;
        std::string text;
        int32_t status;  // OK: loads
        std::string part;
    };
    const int32_t kMalformed = CLASSIFIER_FILE_MALFORMED;
    const int32_t kBad = CLASSIFIER_FILE_BAD_GEOMETRY;
    const std::string file = "Block classifier file " + scratch.path("aim.txt") + ": ";
    const Case cases[] = {
        {"empty file", "", kMalformed, file + "entry 1 (front-end configuration file name) is missing"},
        {"one name only", "frontend.txt", kMalformed, file + "entry 2 (classifier parameter file name) is missing"},
        {"two names only", "frontend.txt classes.txt\n", kMalformed, file + "entry 3 (quietPercent) is missing"},
        {"label without value", "frontend.txt classes.txt q", kMalformed, file + "entry 3 (quietPercent) is missing"},
        {"ends before entry 4", "frontend.txt classes.txt q 10\n", kMalformed, file + "entry 4 (marginDb) is missing"},
        {"quietPercent not a number", with([](BlockFileValues& b) { b.quietPercent = "ten"; }), kMalformed, file + "entry 3 (quietPercent) is missing or not a number"},
        {"quietPercent negative", with([](BlockFileValues& b) { b.quietPercent = "-0.5"; }), kBad, file + "entry 3 (quietPercent) must lie from 0 to 100"},
        {"quietPercent above 100", with([](BlockFileValues& b) { b.quietPercent = "100.5"; }), kBad, file + "entry 3 (quietPercent)"},
        {"quietPercent NaN", with([](BlockFileValues& b) { b.quietPercent = "nan"; }), kBad, file + "entry 3 (quietPercent)"},
        {"quietPercent 0", with([](BlockFileValues& b) { b.quietPercent = "0"; }), CLASSIFIER_FILE_OK, ""},
        {"quietPercent 100", with([](BlockFileValues& b) { b.quietPercent = "100"; }), CLASSIFIER_FILE_OK, ""},
        {"marginDb with a unit glued on", with([](BlockFileValues& b) { b.marginDb = "6dB"; }), CLASSIFIER_FILE_OK, ""},
        {"marginDb missing value", with([](BlockFileValues& b) { b.marginDb = "dB"; }), kMalformed, file + "entry 4 (marginDb) is missing or not a number"},
        {"marginDb beyond int32", with([](BlockFileValues& b) { b.marginDb = "99999999999"; }), kMalformed, file + "entry 4 (marginDb) is beyond the 32-bit range"},
        {"label of 100 characters", with([](BlockFileValues& b) { b.marginLabel = std::string(100, 'L'); }), CLASSIFIER_FILE_TOKEN_TOO_LONG, file + "entry 4 (marginDb) has a label longer than 99"},
        {"first name of 100 characters", std::string(100, 'n') + " classes.txt q 1 m 1", CLASSIFIER_FILE_TOKEN_TOO_LONG, file + "entry 1 (front-end configuration file name) is longer than 99"},
        {"second name of 100 characters", "frontend.txt " + std::string(100, 'c') + " q 1 m 1", CLASSIFIER_FILE_TOKEN_TOO_LONG, file + "entry 2 (classifier parameter file name) is longer than 99"},
        {"joined path of 99 characters", fits + " classes.txt q 1 m 1", CLASSIFIER_FILE_OK, ""},
        {"joined path of 100 characters", tooLong + " classes.txt q 1 m 1", CLASSIFIER_FILE_PATH_TOO_LONG, "gives the path " + scratch.dir() + tooLong + ", longer than 99"},
        {"first name leaving the directory", "../frontend.txt classes.txt q 1 m 1", CLASSIFIER_FILE_BAD_NAME, file + "entry 1 (front-end configuration file name) leaves the directory"},
        {"second name leaving the directory", "frontend.txt sub/../../classes.txt q 1 m 1", CLASSIFIER_FILE_BAD_NAME, file + "entry 2 (classifier parameter file name) leaves the directory"},
        {"names with dots that stay inside", "./frontend.txt ..classes.txt q 1 m 1", CLASSIFIER_FILE_CANNOT_OPEN, "Cannot open param file " + scratch.path("..classes.txt")},
        {"front-end configuration absent", "absent.txt classes.txt q 1 m 1", CLASSIFIER_FILE_CANNOT_OPEN, "Cannot open front-end configuration " + scratch.path("absent.txt")},
        {"frame shift 0", "noshift.txt classes.txt q 1 m 1", kBad, "Front-end configuration " + scratch.path("noshift.txt") + ": entry 3 (frameShift) must be at least 1"},
        {"classifier file absent", "frontend.txt absent.txt q 1 m 1", CLASSIFIER_FILE_CANNOT_OPEN, "Cannot open param file " + scratch.path("absent.txt")},
        {"model wider than the features", "narrow.txt wide.txt q 1 m 1", CLASSIFIER_FILE_BAD_DIMENSION, "model w has 13 features, the front-end of " + scratch.path("narrow.txt") + " gives 12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AimPtr s = load(c.text);
        EXPECT_EQ(err.status, c.status);
        if (c.status != CLASSIFIER_FILE_OK) {
            EXPECT_THAT(message(), HasSubstr(c.part));
        }
        classifierFileErrorClear(&err);
    }

    // The block classifier file's own path: 99 characters open, 100 are refused whole.
    const std::string ownFits(99 - scratch.dir().size(), 'a');
    EXPECT_TRUE(load(aim_test::formatBlockFile(BlockFileValues{}), ownFits)) << message();
    AimState* s = nullptr;
    EXPECT_EQ(aimLoad(&s, scratch.dir().c_str(), (ownFits + "b").c_str(), &err), CLASSIFIER_FILE_PATH_TOO_LONG);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(message(), "Block classifier file " + scratch.dir() + ownFits + "b: path longer than 99 characters\n");
    classifierFileErrorClear(&err);
    EXPECT_EQ(aimLoad(&s, scratch.dir().c_str(), "absent.txt", &err), CLASSIFIER_FILE_CANNOT_OPEN);
    EXPECT_EQ(message(), "Cannot open block classifier file " + scratch.path("absent.txt") + "\n");
}

TEST_F(Aim, SetUpFailuresExitWithStatus3) {
    writeDefaultFiles();
    BlockFileValues negative;
    negative.quietPercent = "-5";
    modelio::writeText(scratch.path("negative.txt"), aim_test::formatBlockFile(negative));
    modelio::writeText(scratch.path("nofront.txt"), "absent.txt classes.txt q 10 m 6\n");
    struct Case {
        std::string fileName;
        const char* message;  // as printed, a regular expression
    };
    const Case cases[] = {
        {"absent.txt", "Cannot open block classifier file .*absent\\.txt"},
        {"negative.txt", "negative\\.txt: entry 3 \\(quietPercent\\) must lie from 0 to 100"},
        {"nofront.txt", "Cannot open front-end configuration .*absent\\.txt"},
        {std::string(120, 'x'), "x{120}: path longer than 99 characters"},
    };
    const std::string dir = scratch.dir();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        AimState* s = nullptr;
        EXPECT_EXIT(
            {
                stdoutToStderr();
                aimInit(&s, dir.c_str(), c.fileName.c_str());
            },
            ::testing::ExitedWithCode(3), c.message);
    }
}

// The model directory may be given without its final '/': every path joined
// from it, the front-end configuration's too, gets one.
TEST_F(Aim, DirectoryWithoutTrailingSlash) {
    writeDefaultFiles();
    modelio::writeText(scratch.path("aim.txt"), aim_test::formatBlockFile(BlockFileValues{}));
    const std::string withoutSlash = scratch.dir().substr(0, scratch.dir().size() - 1);
    AimState* s = nullptr;
    ASSERT_EQ(aimLoad(&s, withoutSlash.c_str(), "aim.txt", &err), CLASSIFIER_FILE_OK) << message();
    const AimPtr owned(s);
    EXPECT_EQ(std::string(s->mfccConfigPath), scratch.path("frontend.txt"));
    EXPECT_EQ(gmmClassifierGetNumClasses(s->gmm), 1);
    // A missing file is named with the separator.
    EXPECT_EQ(aimLoad(&s, withoutSlash.c_str(), "absent.txt", &err), CLASSIFIER_FILE_CANNOT_OPEN);
    EXPECT_EQ(message(), "Cannot open block classifier file " + scratch.path("absent.txt") + "\n");
}

}  // namespace
