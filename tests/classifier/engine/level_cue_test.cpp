// The level cue: frame levels against a double-precision reference, the
// trackers, the gate and its hangover, its keys in the parameter file, and the
// engine's reports agreeing with its decisions.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classifier/audio_classifier.h"
#include "classifier/classifier_files.h"
#include "classifier/level_cue.h"
#include "modelio/model_writer.h"
#include "params_fixtures.h"
#include "test_files.h"

namespace {

constexpr int32_t kFrameLen = 128;
constexpr int32_t kNumCeps = 12;

double referenceDbfs(double energy, int32_t count) {
    return 10.0 * std::log10(std::max(energy, 1.0) / count / (32768.0 * 32768.0));
}

TEST(LevelCueLevel, KnownLevels) {
    struct Case {
        const char* what;
        uint64_t energy;
        int32_t count;
        int32_t want;  // Q8 dBFS
    };
    const Case cases[] = {
        {"full-scale square wave is 0 dBFS", 128ull * 32768 * 32768, 128, 0},
        {"half amplitude is -6.02 dB", 128ull * 16384 * 16384, 128, -1542},  // 2 * -3.0103 * 256, truncated
        {"one octave of energy is 3.01 dB", 2 * 128ull * 32768 * 32768, 128, 770},
        {"silence counts as energy 1", 0, 128, levelCueLevelQ8(1, 128)},
        {"any frame length", 1024ull * 32768 * 32768, 1024, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(levelCueLevelQ8(c.energy, c.count), c.want);
    }
    // Digital silence in 128-sample frames: 10 log10(1 / 128 / 2^30) = -111.4 dBFS.
    EXPECT_NEAR(levelCueLevelQ8(0, 128) / 256.0, -111.38, 0.02);
}

TEST(LevelCueLevel, WithinTwoHundredthsOfADecibel) {
    std::mt19937_64 rng(11);
    for (int i = 0; i < 20000; ++i) {
        const uint64_t energy = rng() >> (rng() % 64);
        const int32_t count = 1 << (rng() % 16);
        const double want = referenceDbfs(static_cast<double>(energy), count);
        const double got = levelCueLevelQ8(energy, count) / 256.0;
        ASSERT_LE(got, want + 0.001) << energy << " / " << count;  // the steps truncate
        ASSERT_GE(got, want - 0.02) << energy << " / " << count;
    }
}

TEST(LevelCueLevel, FrameLevelMatchesTheDefinition) {
    struct Case {
        const char* what;
        int16_t base, spread;
    };
    // Quiet, ordinary and overloaded frames (a sample beyond +-25000 is taken
    // divided by 8), and a DC large enough for an int16 difference to wrap.
    const Case cases[] = {
        {"+-1 LSB", 0, 1}, {"speech-like", 0, 3000}, {"near full scale", 0, 32767},
        {"large DC", 20000, 5000}, {"large negative DC", -24000, 1000},
    };
    std::mt19937 rng(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int16_t> f(kFrameLen);
        std::uniform_int_distribution<int32_t> d(-c.spread, c.spread);
        for (auto& s : f) {
            s = static_cast<int16_t>(std::clamp(c.base + d(rng), -32768, 32767));
        }
        const bool guarded = std::any_of(f.begin(), f.end(), [](int16_t s) { return s > 25000 || s < -25000; });
        const int32_t shift = guarded ? 3 : 0;
        int64_t sum = 0;
        for (int16_t s : f) sum += s >> shift;
        const int64_t dc = sum / kFrameLen;
        double energy = 0;
        for (int16_t s : f) energy += std::pow(static_cast<double>((s >> shift) - dc), 2);
        energy *= guarded ? 64.0 : 1.0;
        EXPECT_EQ(levelCueFrameLevelQ8(f.data(), kFrameLen),
                  levelCueLevelQ8(static_cast<uint64_t>(energy), kFrameLen));
    }
}

// Settings with the cue on and the rest at the defaults.
LevelCueSettings cueSettings(float margin, int32_t hangover, float floorDbfs = -100.0f, float rise = 3.0f) {
    LevelCueSettings s;
    levelCueSettingsDefaults(&s);
    s.enabled = 1;
    s.margin = margin;
    s.hangover = hangover;
    s.floorDbfs = floorDbfs;
    s.rise = rise;
    return s;
}

LevelCue makeCue(const LevelCueSettings& s) {
    LevelCue cue;
    levelCueInit(&cue, &s, kFrameLen);
    return cue;
}

LevelCue makeCue(float margin, int32_t hangover, float floorDbfs = -100.0f, float rise = 3.0f) {
    return makeCue(cueSettings(margin, hangover, floorDbfs, rise));
}

constexpr int32_t dB(double v) { return static_cast<int32_t>(v * 256.0); }

TEST(LevelCueStep, GateAndHangover) {
    // Margin 6 dB over a floor of -60 dBFS, hangover 2 frames.
    struct Step {
        double level;  // dBFS
        int32_t llrSpeech;
        int32_t want;
    };
    const Step steps[] = {
        {-60, 1, 0},  // the first frame sets the floor and cannot pass
        {-50, 1, 1},  // 10 dB over the floor
        {-50, 0, 1},  // the ratio says no: hangover 1 of 2
        {-50, 0, 1},  // hangover 2 of 2
        {-50, 0, 0},
        {-55, 1, 0},  // 5 dB over a floor that rose 0.048 dB per frame to -59.8
        {-52, 1, 1},
        {-59, 1, 1},  // within the margin, but in the hangover
        {-59, 1, 1},
        {-59, 1, 0},  // within the margin: held back
        {-30, 1, 1},
        {-60, 1, 1},  // quiet but in the hangover
        {-60, 1, 1},
        {-60, 1, 0},
    };
    LevelCue cue = makeCue(6.0f, 2);
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(levelCueStep(&cue, dB(steps[i].level), steps[i].llrSpeech), steps[i].want);
    }
}

TEST(LevelCueStep, FloorDropsAtOnceAndRisesSlowly) {
    LevelCue cue = makeCue(3.0f, 0, -100.0f, 6.25f);  // 6.25 dB/s = 0.1 dB (25.6 Q8) per 16 ms frame
    ASSERT_EQ(cue.riseQ8, 26);
    levelCueStep(&cue, dB(-40), 0);
    EXPECT_EQ(cue.noiseQ8, dB(-40));
    levelCueStep(&cue, dB(-70), 0);
    EXPECT_EQ(cue.noiseQ8, dB(-70));
    for (int i = 0; i < 100; ++i) levelCueStep(&cue, dB(-20), 0);
    EXPECT_EQ(cue.noiseQ8, dB(-70) + 100 * 26);
    // The reference of the next frame: floor + margin.
    levelCueStep(&cue, dB(-20), 0);
    EXPECT_EQ(cue.referenceQ8, dB(-70) + 100 * 26 + dB(3));
}

TEST(LevelCueStep, AbsoluteFloorAndTypicalLevel) {
    LevelCue quiet = makeCue(0.0f, 0, -80.0f);
    levelCueStep(&quiet, dB(-100), 1);
    for (int i = 0; i < 10; ++i) {
        // 10 dB over the tracked floor, but not over the absolute floor.
        EXPECT_EQ(levelCueStep(&quiet, dB(-90), 1), 0);
    }
    EXPECT_EQ(levelCueStep(&quiet, dB(-79), 1), 1);

    LevelCueSettings s = cueSettings(0.0f, 0);
    s.typicalOn = 1;
    s.typicalMargin = -3.0f;
    s.typicalTime = 0.016f * 8;  // 8 frames
    LevelCue typical = makeCue(s);
    EXPECT_EQ(typical.typicalShift, 3);
    levelCueStep(&typical, dB(-20), 1);
    for (int i = 0; i < 200; ++i) levelCueStep(&typical, dB(-20), 1);
    // The typical level settled at -20 dBFS: a frame must exceed -23 dBFS.
    EXPECT_EQ(levelCueStep(&typical, dB(-24), 1), 0);
    EXPECT_EQ(levelCueStep(&typical, dB(-22), 1), 1);
}

TEST(LevelCueStep, ResetForgetsTheStream) {
    LevelCue cue = makeCue(6.0f, 5);
    levelCueStep(&cue, dB(-60), 1);
    EXPECT_EQ(levelCueStep(&cue, dB(-20), 1), 1);
    levelCueReset(&cue);
    // Like a first frame again: no hangover left, the trackers start here.
    EXPECT_EQ(levelCueStep(&cue, dB(-20), 0), 0);
    EXPECT_EQ(cue.noiseQ8, dB(-20));
}

// The level weight's share, Q10 nats: weight (Q16 nats/dB) times the level over
// the floor, clamped to 0 ... cap, less the offset (Q8 dB), shifted right by 14
// toward minus infinity.
TEST(LevelCueWeight, ShareIsTheClampedLevelOverTheFloorTimesTheWeight) {
    struct Case {
        const char* what;
        float weight, offset, cap;
        double level, floor;  // dBFS
        int32_t want;         // Q10
    };
    const Case cases[] = {
        {"10 dB at 0.1 nat/dB", 0.1f, 0.0f, 30.0f, -40.0, -50.0, 1024},
        {"offset: 4 dB of 10 count against", 0.1f, 4.0f, 30.0f, -40.0, -50.0, 614},
        {"below the floor counts as 0, less the offset", 0.1f, 4.0f, 30.0f, -60.0, -50.0, -410},
        {"the cap", 0.1f, 0.0f, 15.0f, -10.0, -50.0, 1536},
        {"negative shares round toward minus infinity", 0.07f, 1.0f, 30.0f, -50.0, -50.0, -72},
        {"a cap of 0 leaves only the offset", 0.5f, 2.0f, 0.0f, -10.0, -50.0, -1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LevelCueSettings s;
        levelCueSettingsDefaults(&s);
        s.enabled = 1;
        s.weightOn = 1;
        s.weight = c.weight;
        s.weightOffset = c.offset;
        s.weightCap = c.cap;
        LevelCue cue;
        levelCueInit(&cue, &s, kFrameLen);
        EXPECT_EQ(levelCueWeightQ10(&cue, dB(c.level), dB(c.floor)), c.want);
    }
    LevelCue off = makeCue(3.0f, 0);
    EXPECT_EQ(levelCueWeightQ10(&off, dB(-10), dB(-90)), 0);
}

// Without the weight and the hold, the engine's step decides exactly as the
// step that is given the ratio's verdict.
TEST(LevelCueWeight, WithoutWeightAndHoldTheRatioStepIsTheVerdictStep) {
    LevelCue a = makeCue(3.0f, 4, -70.0f, 1.0f);
    a.hangoverAfter = 2;
    LevelCue b = a;
    uint32_t x = 12345;
    for (int i = 0; i < 5000; ++i) {
        x = x * 1664525u + 1013904223u;
        const int32_t level = -dB(90) + static_cast<int32_t>((x >> 8) % static_cast<uint32_t>(dB(80)));
        const int32_t ratio = static_cast<int32_t>((x >> 4) % 4096u) - 2048;
        const int32_t threshold = static_cast<int32_t>(x % 64u) - 32;
        ASSERT_EQ(levelCueStepRatio(&a, level, ratio, threshold), levelCueStep(&b, level, ratio > threshold ? 1 : 0))
            << "frame " << i;
    }
}

// The weight lets a frame well over the floor pass with a ratio short of the
// threshold; the hold ends the hangover where the level falls to the floor or
// far below the typical level.
TEST(LevelCueWeight, WeightLiftsLoudFramesAndTheHoldEndsQuietHangovers) {
    LevelCueSettings s = cueSettings(3.0f, 5, -70.0f, 0.5f);
    s.weightOn = 1;
    s.weight = 0.1f;  // 1 nat per 10 dB
    s.weightCap = 30.0f;
    s.holdOn = 1;
    s.holdMargin = 2.0f;
    LevelCue cue = makeCue(s);
    struct Step {
        double level;   // dBFS
        int32_t ratio;  // Q10, against threshold 0
        int32_t want;
    };
    const Step steps[] = {
        {-50, -2048, 0},  // the first frame sets the floor
        {-30, -1000, 1},  // 20 dB over the floor: +2 nats lifts -0.98 over 0
        {-30, -3000, 1},  // ... but not -2.9 nats: a hangover frame, held 20 dB up
        {-49, -3000, 0},  // hangover, but within 2 dB of the floor: held back
        {-45, -3000, 1},  // hangover, 5 dB over the floor
        {-30, 100, 1},    // the ratio alone
        {-75, 100, 0},    // under the absolute floor, gate and hold alike
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(levelCueStepRatio(&cue, dB(steps[i].level), steps[i].ratio, 0), steps[i].want);
    }
}

// In the stream's start the floor's margin is at least the start margin; after
// it, and after a reset only for as long again, the cue's own margin.
TEST(LevelCueStep, StartMarginHoldsTheFirstFramesToMore) {
    LevelCueSettings s = cueSettings(0.0f, 0);
    s.startOn = 1;
    s.startMargin = 6.0f;
    s.startTime = 0.016f * 4;  // 4 frames
    LevelCue cue = makeCue(s);
    ASSERT_EQ(cue.startFrames, 4);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(levelCueStep(&cue, dB(-50), 1), 0);  // the first frame sets the floor
        EXPECT_EQ(levelCueStep(&cue, dB(-45), 1), 0);  // 5 dB: under the start margin
        EXPECT_EQ(levelCueStep(&cue, dB(-43), 1), 1);  // 7 dB
        EXPECT_EQ(levelCueStep(&cue, dB(-45), 1), 0);
        EXPECT_EQ(levelCueStep(&cue, dB(-45), 1), 1);  // the start is over: margin 0
        levelCueReset(&cue);
    }
}

class LevelCueFiles : public ParamsFileTest {
protected:
    int32_t read(const std::string& text, AudioClassifierTuning& t, LevelCueSettings& cue) {
        modelio::writeText(scratch.path("params.txt"), text);
        audioClassifierTuningDefaults(&t);
        levelCueSettingsDefaults(&cue);
        return audioClassifierReadSettings(&t, &cue, scratch.dir().c_str(), "params.txt", &err);
    }
};

TEST_F(LevelCueFiles, KeysSwitchTheCueOnAndOlderEnginesSkipThem) {
    modelio::TuningValues v;
    v.thresholdSpeech = 0;
    v.thresholdNonspeech = 1;
    v.alpha = 0.7f;
    v.dBOffset = 21.0f;
    v.levelMargin = 4.5f;
    v.levelFloor = -75.0f;
    v.levelRise = 2.0f;
    v.levelTypicalMargin = -9.0f;
    v.levelTypicalTime = 3.0f;
    v.levelHangover = 16;
    v.levelWeight = 0.07f;
    v.levelWeightOffset = 1.5f;
    v.levelWeightCap = 20.0f;
    v.levelHangoverTypicalMargin = -12.0f;
    v.levelStartMargin = 6.0f;
    v.levelStartTime = 2.5f;
    const std::string text = modelio::formatParams(v);
    AudioClassifierTuning t;
    LevelCueSettings cue;
    ASSERT_EQ(read(text, t, cue), CLASSIFIER_FILE_OK) << err.message;
    EXPECT_EQ(cue.enabled, 1);
    EXPECT_EQ(cue.margin, 4.5f);
    EXPECT_EQ(cue.floorDbfs, -75.0f);
    EXPECT_EQ(cue.rise, 2.0f);
    EXPECT_EQ(cue.typicalOn, 1);
    EXPECT_EQ(cue.typicalMargin, -9.0f);
    EXPECT_EQ(cue.typicalTime, 3.0f);
    EXPECT_EQ(cue.hangover, 16);
    EXPECT_EQ(cue.weightOn, 1);
    EXPECT_EQ(cue.weight, 0.07f);
    EXPECT_EQ(cue.weightOffset, 1.5f);
    EXPECT_EQ(cue.weightCap, 20.0f);
    // The typical margin alone switches the hold on; the floor's hold margin
    // keeps its default, which any level passes.
    EXPECT_EQ(cue.holdOn, 1);
    EXPECT_EQ(cue.holdTypicalOn, 1);
    EXPECT_EQ(cue.holdTypicalMargin, -12.0f);
    EXPECT_EQ(cue.holdMargin, -100.0f);
    EXPECT_EQ(cue.startOn, 1);
    EXPECT_EQ(cue.startMargin, 6.0f);
    EXPECT_EQ(cue.startTime, 2.5f);

    const AudioClassifierTuning older = readLikeAnOlderEngine(scratch.path("params.txt"));
    for (const AudioClassifierTuning& got : {t, older}) {
        EXPECT_EQ(got.thresholdSpeech, 0);
        EXPECT_EQ(got.thresholdNonspeech, 1);
        EXPECT_EQ(got.alpha, 0.7f);
        EXPECT_EQ(got.dB_offset, 21.0f);
    }

    // Without levelMargin the cue stays off, whatever else is there.
    ASSERT_EQ(read("levelHangover 5 levelFloor -70", t, cue), CLASSIFIER_FILE_OK);
    EXPECT_EQ(cue.enabled, 0);
    EXPECT_EQ(cue.hangover, 5);
}

TEST_F(LevelCueFiles, ValuesOutsideTheirRangeAreRefused) {
    struct Case {
        const char* text;
        const char* key;
    };
    const Case cases[] = {
        {"dB_offset nan", "dB_offset"},
        {"dB_offset inf", "dB_offset"},
        {"dB_offset 1e39", "dB_offset"},
        {"dB_offset -10001", "dB_offset"},
        {"alpha nan", "alpha"},
        {"alpha 2", "alpha"},
        {"alpha -1", "alpha"},
        {"thresholdSpeech 100000000000000", "thresholdSpeech"},
        {"thresholdNonspeech -2147483649", "thresholdNonspeech"},
        {"levelMargin -1", "levelMargin"},
        {"levelFloor 20", "levelFloor"},
        {"levelRise 0", "levelRise"},
        {"levelTypicalTime 0", "levelTypicalTime"},
        {"levelTypicalMargin nan", "levelTypicalMargin"},
        {"levelHangover -3", "levelHangover"},
        {"levelHangover 1000000", "levelHangover"},
        {"levelWeight -0.1", "levelWeight"},
        {"levelWeight 11", "levelWeight"},
        {"levelWeightOffset 101", "levelWeightOffset"},
        {"levelWeightCap -1", "levelWeightCap"},
        {"levelHangoverMargin nan", "levelHangoverMargin"},
        {"levelHangoverTypicalMargin -101", "levelHangoverTypicalMargin"},
        {"levelStartMargin -1", "levelStartMargin"},
        {"levelStartTime 4000", "levelStartTime"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        AudioClassifierTuning t;
        LevelCueSettings cue;
        ASSERT_EQ(read(c.text, t, cue), CLASSIFIER_FILE_BAD_VALUE);
        ASSERT_NE(err.message, nullptr);
        EXPECT_NE(std::string(err.message).find(c.key), std::string::npos) << err.message;
        EXPECT_NE(std::string(err.message).find(scratch.path("params.txt")), std::string::npos) << err.message;
        // The design's own reader refuses them too.
        audioClassifierTuningDefaults(&t);
        EXPECT_EQ(audioClassifierReadParams(&t, scratch.dir().c_str(), "params.txt", &err),
                  CLASSIFIER_FILE_BAD_VALUE);
    }
}

TEST_F(LevelCueFiles, ConversionsTakeTheFrontOfAToken) {
    struct Case {
        const char* what;
        const char* text;
        AudioClassifierTuning want;
    };
    const Case cases[] = {
        {"the rest of a value is the next token", "alpha 0.5alpha 0.25", {0, -1, 21.0f, 0.25f}},
        {"an integer key stops at the point", "thresholdSpeech 12.5 alpha 0.5", {12, -1, 21.0f, 0.5f}},
        {"the limits of the ranges", "alpha 0 dB_offset -10000 thresholdSpeech -2147483648",
         {INT32_MIN, -1, -10000.0f, 0.0f}},
        {"a key without a value", "alpha", {0, -1, 21.0f, 0.95f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AudioClassifierTuning t;
        LevelCueSettings cue;
        ASSERT_EQ(read(c.text, t, cue), CLASSIFIER_FILE_OK) << (err.message ? err.message : "");
        EXPECT_EQ(t.thresholdSpeech, c.want.thresholdSpeech);
        EXPECT_EQ(t.thresholdNonspeech, c.want.thresholdNonspeech);
        EXPECT_EQ(t.dB_offset, c.want.dB_offset);
        EXPECT_EQ(t.alpha, c.want.alpha);
    }
}

// One frame for LevelCueEngine::expectReports: its level and ratio, and what
// every report must then say of it.
struct CueFrame {
    const char* what;
    double dbfs;
    int32_t ratio;
    bool speech, nonspeech;
    int32_t stored;
};

// The engine with models of dimension 0, whose ratios the test sets (as in
// engine_test.cpp), and frames of a chosen level.
class LevelCueEngine : public ::testing::Test {
protected:
    ScratchDir scratch;
    audioclassifier* a = nullptr;
    void TearDown() override { audioClassifierFree(a); }

    void start(const modelio::TuningValues& tuning, int32_t blockLen = 4) {
        writeZeroModelSet(scratch, tuning);
        char message[256];
        ASSERT_EQ(audioClassifierOpen(&a, kFrameLen, blockLen, 2, kNumCeps, scratch.dir().c_str(),
                                      "configModels_16s.txt", "params.txt", message, sizeof message),
                  CLASSIFIER_FILE_OK)
            << message;
    }
    void setRatio(int32_t llr) { a->speechClassifier->classes[0]->consts[0] = llr; }
    void setSound(int32_t llr) { a->backgroundClassifier->classes[0]->consts[0] = llr; }

    // A square wave at about `dbfs` (its mean square is amplitude^2).
    std::string frame(double dbfs) {
        const auto amplitude = static_cast<int16_t>(std::lround(32768.0 * std::pow(10.0, dbfs / 20.0)));
        std::vector<int16_t> f(kFrameLen);
        for (int32_t i = 0; i < kFrameLen; ++i) f[i] = static_cast<int16_t>(i % 2 ? -amplitude : amplitude);
        ::testing::internal::CaptureStdout();
        audioClassifierCalcFrm(f.data(), a);
        return ::testing::internal::GetCapturedStdout();
    }

    // Runs eight frames over two blocks of four (blockLen 4) with background ratio
    // 7 and checks every report of each frame, then both blocks' summaries.
    void expectReports(const CueFrame (&frames)[8]) {
        int32_t speechFrames = 0, nonspeechFrames = 0;
        for (size_t n = 0; n < std::size(frames); ++n) {
            const CueFrame& f = frames[n];
            SCOPED_TRACE(f.what);
            setRatio(f.ratio);
            const std::string printed = frame(f.dbfs);
            const int32_t i = a->frameIdx;
            EXPECT_EQ(a->frameLlr[i], f.stored);
            EXPECT_EQ(a->smoothedLlr, f.ratio);
            EXPECT_EQ(audioClassifierGetSpeechState(a), f.speech ? 1 : -1);
            EXPECT_EQ(printed, f.speech ? "." : "");
            EXPECT_EQ(a->frameBgLlr[i][0], f.nonspeech ? 7 : 0);
            std::vector<int32_t> vad(4);
            audioClassifierGetFrameVad(a, vad.data());
            EXPECT_EQ(vad[static_cast<size_t>(i)], f.speech ? 1 : 0);
            EXPECT_NEAR(a->frameLevel[i] / 256.0, f.dbfs, 0.05);
            speechFrames += f.speech;
            nonspeechFrames += f.nonspeech;
            if (n == 3) {
                // What the first block's summary will count.
                int32_t wantSpeech = 0, wantNonspeech = 0;
                for (size_t k = 0; k < 4; ++k) {
                    wantSpeech += frames[k].speech;
                    wantNonspeech += frames[k].nonspeech;
                }
                EXPECT_EQ(speechFrames, wantSpeech);
                EXPECT_EQ(nonspeechFrames, wantNonspeech);
                speechFrames = nonspeechFrames = 0;
            }
        }
        frame(-20);  // rolls the second block over
        const int32_t b = a->blockIdx;
        EXPECT_EQ(a->blockSpeechFrames[b], speechFrames);
        EXPECT_EQ(a->blockNonspeechFrames[b], nonspeechFrames);
        EXPECT_EQ(a->blockBgLlr[b][0], 7 * nonspeechFrames);
    }
};

TEST_F(LevelCueEngine, EveryReportFollowsTheCue) {
    modelio::TuningValues t;
    t.alpha = 0.0f;  // the smoothed ratio is the ratio the test sets
    t.thresholdSpeech = 100;
    t.thresholdNonspeech = 50;
    t.levelMargin = 6.0f;
    t.levelFloor = -100.0f;
    t.levelHangover = 1;
    start(t);
    setSound(7);
    const CueFrame frames[8] = {
        {"first frame: no past level, held back", -50, 500, false, true, 49},
        {"loud and the ratio agrees", -30, 500, true, false, 500},
        {"hangover: the ratio says no", -30, -500, true, false, 101},
        {"after the hangover the ratio stands", -30, 70, false, false, 70},
        // Second block from here on (blockLen 4).
        {"quiet but the ratio says speech: held back", -49, 300, false, true, 49},
        {"a ratio just above the threshold, loud", -20, 101, true, false, 101},
        {"hangover of a ratio between the thresholds", -20, 60, true, false, 101},
        {"non-speech ratio stays", -20, -5, false, true, -5},
    };
    expectReports(frames);
}

// The level weight and the hangover's hold change decisions the reports follow
// in the same way: a frame the weight lifts stores a speech value, one whose
// ratio the weight's offset pulls under the threshold a non-speech value.
TEST_F(LevelCueEngine, ReportsFollowTheWeightAndTheHold) {
    modelio::TuningValues t;
    t.alpha = 0.0f;
    t.thresholdSpeech = 100;
    t.thresholdNonspeech = 50;
    t.levelMargin = 0.0f;
    t.levelFloor = -100.0f;
    t.levelHangover = 2;
    t.levelWeight = 0.1f;  // 1 nat per 10 dB over the floor ...
    t.levelWeightOffset = 6.0f;  // ... beyond 6 dB
    t.levelHangoverMargin = 3.0f;
    start(t);
    setSound(7);
    const CueFrame frames[8] = {
        {"first frame: the offset pulls 500 under the threshold", -50, 500, false, true, 49},
        {"20 dB over the floor lifts a ratio of 0", -30, 0, true, false, 101},
        {"hangover, held 20 dB up", -30, -2000, true, false, 101},
        {"the hold ends the hangover at the floor", -49, -2000, false, true, -2000},
        {"near the floor the offset holds back 300", -49, 300, false, true, 49},
        {"loud, the ratio just above the threshold", -20, 101, true, false, 101},
        {"hangover, held", -20, -5000, true, false, 101},
        {"hangover, held: its last frame", -20, -5000, true, false, 101},
    };
    expectReports(frames);
}

TEST_F(LevelCueEngine, WithoutTheKeysTheEngineHasNoCue) {
    modelio::TuningValues t;
    t.alpha = 0.0f;
    t.levelHangover = 10;  // no levelMargin: off
    start(t);
    EXPECT_EQ(a->levelCue, nullptr);
    EXPECT_EQ(a->frameLevel, nullptr);
    setRatio(-500);
    frame(-30);
    EXPECT_EQ(a->frameLlr[a->frameIdx], -500);
}

TEST_F(LevelCueEngine, BadValuesFailTheOpenWithAStatus) {
    start({});
    audioClassifierFree(a);
    a = nullptr;
    char message[256];
    modelio::writeText(scratch.path("params.txt"), "levelMargin -2\n");
    EXPECT_EQ(audioClassifierOpen(&a, kFrameLen, 4, 2, kNumCeps, scratch.dir().c_str(), "configModels_16s.txt",
                                  "params.txt", message, sizeof message),
              CLASSIFIER_FILE_BAD_VALUE);
    EXPECT_EQ(a, nullptr);
    EXPECT_NE(std::string(message).find("levelMargin"), std::string::npos) << message;
    // The design's set-up treats it as any unusable file: message, exit status 3.
    useThreadsafeDeathTests();
    modelio::writeText(scratch.path("params.txt"), "alpha 2\n");
    EXPECT_EXIT(
        {
            stdoutToStderr();
            audioClassifierInit(&a, kFrameLen, 4, 2, kNumCeps, scratch.dir().c_str(), "configModels_16s.txt",
                                "params.txt");
        },
        ::testing::ExitedWithCode(3), "Value 2 of alpha in .*params.txt is outside 0 ... 1");
}

}  // namespace
