// Sensitivity levels: the operating points in the parameter file (read, checked
// and skipped by older engines), the call that picks one on an open engine, its
// effect from the next frame on, and the levels calling speech on nested sets
// of frames.
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classifier/audio_classifier.h"
#include "classifier/classifier_files.h"
#include "modelio/model_writer.h"
#include "params_fixtures.h"

namespace {

// Samples per frame: the length passed to audioClassifierOpen and the length of every frame that
// frame() builds.
constexpr int32_t kFrameLen = 128;
constexpr int32_t kNumCeps = 12;

// Every case writes its text as params.txt in the inherited scratch directory, then reads it back
// with the inherited err.
class SensitivityFiles : public ParamsFileTest {
protected:
    // The tuning is reset to its defaults and the points to none before each read, so a case sees
    // only what its own text sets.
    int32_t read(const std::string& text, AudioClassifierTuning& t, AudioClassifierSensitivity& points) {
        modelio::writeText(scratch.path("params.txt"), text);
        audioClassifierTuningDefaults(&t);
        audioClassifierSensitivityNone(&points);
        return audioClassifierReadSensitivity(&t, nullptr, &points, scratch.dir().c_str(), "params.txt", &err);
    }
};

TEST_F(SensitivityFiles, PointsAreReadAndOlderEnginesSkipThem) {
    struct Case {
        const char* what;
        const char* text;
        // Bit k is set when level k was read. For example, "sensitivity3 5 6 sensitivity1 -5 -4"
        // gives 0x8 | 0x2 = 0xA.
        int32_t given;
        int32_t speech[AUDIO_CLASSIFIER_SENSITIVITY_LEVELS];
        int32_t nonspeech[AUDIO_CLASSIFIER_SENSITIVITY_LEVELS];
        int32_t thresholdSpeech;  // the tuning's own, untouched by the points
        // The cases with no alpha key expect 0.95, the value audioClassifierTuningDefaults leaves
        // in place.
        float alpha;
    };
    // The first case shows that the int32 extremes are accepted. The third shows that equal speech
    // thresholds pass and that a falling nonspeech threshold (4, then 2) is not refused. "6x"
    // gives the value 6 and leaves "x" as a token of its own. "sensitivity2 5 alpha" drops the
    // point but still reads alpha 0.25.
    const Case cases[] = {
        {"all four", "thresholdSpeech 7 sensitivity0 -300 -299 sensitivity1 -100 -99 sensitivity2 0 1 "
                     "sensitivity3 2147483647 -2147483648 alpha 0.5",
         0xF, {-300, -100, 0, INT32_MAX}, {-299, -99, 1, INT32_MIN}, 7, 0.5f},
        {"some levels", "sensitivity3 5 6 sensitivity1 -5 -4", 0xA, {0, -5, 0, 5}, {0, -4, 0, 6}, 0, 0.95f},
        {"equal thresholds are monotone", "sensitivity0 3 4 sensitivity1 3 2", 0x3, {3, 3, 0, 0}, {4, 2, 0, 0}, 0,
         0.95f},
        {"the later of a key given twice", "sensitivity0 1 2 sensitivity0 3 4", 0x1, {3, 0, 0, 0}, {4, 0, 0, 0}, 0,
         0.95f},
        {"a second value that does not convert leaves the point out and is read on",
         "sensitivity2 5 alpha 0.25", 0x0, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0.25f},
        {"the rest of a value is the next token", "sensitivity1 5 6x alpha 0.25", 0x2, {0, 5, 0, 0}, {0, 6, 0, 0}, 0,
         0.25f},
        {"a point without values at the end", "alpha 0.5 sensitivity1 5", 0x0, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0.5f},
        {"other levels are other tokens", "sensitivity4 1 2 sensitivity 3 4 sensitivity00 5 6 alpha 0.5", 0x0,
         {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AudioClassifierTuning t;
        AudioClassifierSensitivity points;
        // A successful read may leave err.message null, so the message is only streamed when it is
        // set.
        ASSERT_EQ(read(c.text, t, points), CLASSIFIER_FILE_OK) << (err.message ? err.message : "");
        EXPECT_EQ(points.given, c.given);
        for (int32_t k = 0; k < AUDIO_CLASSIFIER_SENSITIVITY_LEVELS; ++k) {
            SCOPED_TRACE("level " + std::to_string(k));
            EXPECT_EQ(points.thresholdSpeech[k], c.speech[k]);
            EXPECT_EQ(points.thresholdNonspeech[k], c.nonspeech[k]);
        }
        // The points live apart from the tuning, so the file's thresholdSpeech 7 and the
        // sensitivity values never overwrite each other.
        EXPECT_EQ(t.thresholdSpeech, c.thresholdSpeech);
        EXPECT_EQ(t.alpha, c.alpha);
        // An engine that knows only the four tuning keys, and the readers
        // without points, read the same tuning.
        const AudioClassifierTuning older = readLikeAnOlderEngine(scratch.path("params.txt"));
        AudioClassifierTuning current;
        audioClassifierTuningDefaults(&current);
        // This reader takes no points argument. Each case's file must still give it the same four
        // tuning fields as the reader with points.
        ASSERT_EQ(audioClassifierReadParams(&current, scratch.dir().c_str(), "params.txt", &err), CLASSIFIER_FILE_OK);
        for (const AudioClassifierTuning& got : {older, current}) {
            EXPECT_EQ(got.thresholdSpeech, t.thresholdSpeech);
            EXPECT_EQ(got.thresholdNonspeech, t.thresholdNonspeech);
            EXPECT_EQ(got.alpha, t.alpha);
            EXPECT_EQ(got.dB_offset, t.dB_offset);
        }
    }
}

TEST_F(SensitivityFiles, ValuesOutOfRangeAndFallingThresholdsAreRefused) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Of the thresholds, only the speech one must not fall from a lower level to a higher one, and
    // the message names the higher level. Level 1's 9 falls below level 0's 10, and level 3's -1
    // falls below level 1's 0. The first two values do not fit in int32.
    const Case cases[] = {
        {"sensitivity0 2147483648 0", "Value 2147483648 of sensitivity0"},
        {"sensitivity3 0 -2147483649", "Value -2147483649 of sensitivity3"},
        {"sensitivity0 10 11 sensitivity1 9 10", "Speech threshold 9 of sensitivity1 in"},
        {"sensitivity3 -1 0 sensitivity1 0 1", "Speech threshold -1 of sensitivity3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        AudioClassifierTuning t;
        AudioClassifierSensitivity points;
        ASSERT_EQ(read(c.text, t, points), CLASSIFIER_FILE_BAD_VALUE);
        ASSERT_NE(err.message, nullptr);
        EXPECT_NE(std::string(err.message).find(c.message), std::string::npos) << err.message;
        // The readers without points check them all the same.
        EXPECT_EQ(audioClassifierReadParams(&t, scratch.dir().c_str(), "params.txt", &err), CLASSIFIER_FILE_BAD_VALUE);
    }
}

// The engine with models of dimension 0, whose ratio the test sets per frame
// (as in engine_test.cpp).
class SensitivityEngine : public ::testing::Test {
protected:
    ScratchDir scratch;
    audioclassifier* a = nullptr;
    void TearDown() override { audioClassifierFree(a); }

    // The zero model set is written with the tuning into paramsFile and opened into *into. An
    // ASSERT failure returns from start only, so the calling test goes on with *into unset.
    void start(const modelio::TuningValues& tuning, audioclassifier** into,
               const std::string& paramsFile = "params.txt") {
        writeZeroModelSet(scratch, tuning, paramsFile);
        char message[256];
        ASSERT_EQ(audioClassifierOpen(into, kFrameLen, 4, 2, kNumCeps, scratch.dir().c_str(), "configModels_16s.txt",
                                      paramsFile.c_str(), message, sizeof message),
                  CLASSIFIER_FILE_OK)
            << message;
        // Frame marks are switched off before the first frame.
        audioClassifierSetFrameMarks(*into, 0);
    }
    // The speech classifier's first class has dimension 0, so its first constant is the whole
    // log-likelihood ratio. It is set before each audioClassifierCalcFrm.
    static void setRatio(audioclassifier* e, int32_t llr) { e->speechClassifier->classes[0]->consts[0] = llr; }

    // A square wave at an amplitude that gives about dbfs.
    static std::vector<int16_t> frame(double dbfs) {
        // For example, -30 dBFS gives lround(32768 * 0.0316) = 1036, and -60 dBFS gives 33.
        const auto amplitude = static_cast<int16_t>(std::lround(32768.0 * std::pow(10.0, dbfs / 20.0)));
        std::vector<int16_t> f(kFrameLen);
        // Samples alternate +amplitude and -amplitude, so the mean is zero and every sample has
        // the full amplitude.
        for (int32_t i = 0; i < kFrameLen; ++i) f[static_cast<size_t>(i)] = static_cast<int16_t>(i % 2 ? -amplitude : amplitude);
        return f;
    }

    static modelio::TuningValues tuning(bool cue) {
        modelio::TuningValues t;
        // The default tuning has thresholdSpeech 0 and thresholdNonspeech 1, so a ratio above 0 is
        // speech when no level is chosen.
        t.alpha = 0.0f;  // the smoothed ratio is the ratio the test sets
        t.thresholdSpeech = 0;
        t.thresholdNonspeech = 1;
        // Only with cue set are the four level-cue fields filled in; otherwise the written tuning
        // leaves them out.
        if (cue) {
            t.levelMargin = 3.0f;
            t.levelFloor = -90.0f;
            t.levelHangover = 3;
            t.levelHangoverAfter = 2;
        }
        return t;
    }
};

TEST_F(SensitivityEngine, TheCallTakesAGivenLevelOnly) {
    modelio::TuningValues t = tuning(false);
    t.thresholdSpeech = 40;
    t.thresholdNonspeech = 41;
    t.sensitivity[0] = {{-100, -99}};
    t.sensitivity[1] = {{10, 11}};
    t.sensitivity[3] = {{500, 400}};
    start(t, &a);
    // A freshly opened engine runs on the tuning's own thresholds.
    EXPECT_EQ(audioClassifierGetSensitivity(a), AUDIO_CLASSIFIER_SENSITIVITY_TUNED);
    struct Case {
        int32_t level;
        int32_t status;
        int32_t speech, nonspeech;  // thresholds afterwards
    };
    // Status 0 means the level was taken. Level 2 has no point, while 4, -2 and INT32_MIN are
    // outside the levels; each of these keeps the last thresholds. The last case goes back to the
    // tuning's 40 and 41.
    const Case cases[] = {
        {1, 0, 10, 11},
        {2, AUDIO_CLASSIFIER_NO_OPERATING_POINT, 10, 11},  // not given: unchanged
        {4, AUDIO_CLASSIFIER_NO_SUCH_LEVEL, 10, 11},
        {-2, AUDIO_CLASSIFIER_NO_SUCH_LEVEL, 10, 11},
        {INT32_MIN, AUDIO_CLASSIFIER_NO_SUCH_LEVEL, 10, 11},
        {3, 0, 500, 400},
        {0, 0, -100, -99},
        {AUDIO_CLASSIFIER_SENSITIVITY_TUNED, 0, 40, 41},
    };
    // This tracks the last level the call took, because a refused call must leave the reported
    // level where it was.
    int32_t current = AUDIO_CLASSIFIER_SENSITIVITY_TUNED;
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        EXPECT_EQ(audioClassifierSetSensitivity(a, c.level), c.status);
        if (c.status == 0) current = c.level;
        EXPECT_EQ(audioClassifierGetSensitivity(a), current);
        EXPECT_EQ(a->thresholdSpeech, c.speech);
        EXPECT_EQ(a->thresholdNonspeech, c.nonspeech);
        // Only levels 0, 1 and 3 were given here, so only those report a point.
        EXPECT_EQ(audioClassifierHasSensitivity(a, c.level), c.level >= 0 && c.level != 2 && c.level < 4 ? 1 : 0);
    }
    // On a null engine, setting reports a bad argument, getting reports the tuned state and the
    // query reports no point.
    EXPECT_EQ(audioClassifierSetSensitivity(nullptr, 0), CLASSIFIER_FILE_BAD_ARGUMENT);
    EXPECT_EQ(audioClassifierGetSensitivity(nullptr), AUDIO_CLASSIFIER_SENSITIVITY_TUNED);
    EXPECT_EQ(audioClassifierHasSensitivity(nullptr, 0), 0);

    // A model set without points: no level, but the tuning stays available.
    audioclassifier* plain = nullptr;
    start(tuning(false), &plain);
    for (int32_t level = 0; level < AUDIO_CLASSIFIER_SENSITIVITY_LEVELS; ++level) {
        EXPECT_EQ(audioClassifierSetSensitivity(plain, level), AUDIO_CLASSIFIER_NO_OPERATING_POINT) << level;
    }
    // Going back to the tuning's thresholds succeeds even when the file has no points.
    EXPECT_EQ(audioClassifierSetSensitivity(plain, AUDIO_CLASSIFIER_SENSITIVITY_TUNED), 0);
    audioClassifierFree(plain);
}

TEST_F(SensitivityEngine, ALevelDecidesFromTheNextFrame) {
    modelio::TuningValues t = tuning(false);
    t.sensitivity[2] = {{1000, 1001}};
    start(t, &a);
    const std::vector<int16_t> loud = frame(-30);
    // With the tuned threshold 0, a ratio of 500 calls the first frame speech.
    setRatio(a, 500);
    audioClassifierCalcFrm(loud.data(), a);
    EXPECT_EQ(audioClassifierGetSpeechState(a), 1);  // 500 > 0
    // Level 2's speech threshold is 1000, above the ratio.
    ASSERT_EQ(audioClassifierSetSensitivity(a, 2), 0);
    EXPECT_EQ(audioClassifierGetSpeechState(a), 1);  // the frame decided stays decided
    audioClassifierCalcFrm(loud.data(), a);
    EXPECT_EQ(audioClassifierGetSpeechState(a), -1);  // 500 < 1000
    ASSERT_EQ(audioClassifierSetSensitivity(a, AUDIO_CLASSIFIER_SENSITIVITY_TUNED), 0);
    audioClassifierCalcFrm(loud.data(), a);
    EXPECT_EQ(audioClassifierGetSpeechState(a), 1);
}

// Random ratios and levels, with and without the level cue: every frame a
// level calls speech, each lower level calls speech too, and an engine whose
// parameter file has points but no call decides as one without them.
TEST_F(SensitivityEngine, HigherLevelsCallSpeechOnNestedFrames) {
    for (const bool cue : {false, true}) {
        SCOPED_TRACE(cue ? "with the level cue" : "ratio alone");
        modelio::TuningValues t = tuning(cue);
        // The speech thresholds rise with the level, -400, -100, 0 and 300, so each higher level
        // needs a larger ratio.
        t.sensitivity[0] = {{-400, -399}};
        t.sensitivity[1] = {{-100, -99}};
        t.sensitivity[2] = {{0, 1}};
        t.sensitivity[3] = {{300, 301}};
        constexpr int kLevels = AUDIO_CLASSIFIER_SENSITIVITY_LEVELS;
        // One engine per level, one without the call, one without the points.
        std::vector<audioclassifier*> engines(kLevels + 2, nullptr);
        for (int k = 0; k < kLevels + 1; ++k) {
            start(t, &engines[static_cast<size_t>(k)]);
            if (k < kLevels) {
                ASSERT_EQ(audioClassifierSetSensitivity(engines[static_cast<size_t>(k)], k), 0);
            }
        }
        // The first five engines are already open, so clearing the points changes only plain.txt.
        t.sensitivity = {};
        start(t, &engines[kLevels + 1], "plain.txt");

        // The seeds are fixed so that every run and both cue settings replay the same frames.
        std::mt19937 rng(cue ? 3 : 4);
        std::vector<int> speechFrames(kLevels, 0);
        for (int f = 0; f < 4000; ++f) {
            // The ratio lies in [-700, 699], which spans all four speech thresholds on both sides.
            const int32_t ratio = static_cast<int32_t>(rng() % 1400) - 700;
            // Each frame gets a level between -60 and -11 dBFS, so a cue that gates quiet frames
            // is exercised too.
            const std::vector<int16_t> pcm = frame(-60.0 + static_cast<double>(rng() % 50));
            std::vector<int32_t> states;
            // All six engines get the same ratio and the same samples on every frame.
            for (audioclassifier* e : engines) {
                setRatio(e, ratio);
                audioClassifierCalcFrm(pcm.data(), e);
                states.push_back(audioClassifierGetSpeechState(e));
            }
            for (int k = 1; k < kLevels; ++k) {
                // Speech at level k implies speech at level k - 1. Nonspeech and undecided states
                // are free.
                ASSERT_TRUE(states[static_cast<size_t>(k)] != 1 || states[static_cast<size_t>(k - 1)] == 1)
                    << "frame " << f << " level " << k;
            }
            for (int k = 0; k < kLevels; ++k) speechFrames[static_cast<size_t>(k)] += states[static_cast<size_t>(k)] == 1;
            // Points that no call chose must leave the decision and the stored ratio of the
            // current frame exactly as without points.
            ASSERT_EQ(states[kLevels], states[kLevels + 1]) << "frame " << f;
            ASSERT_EQ(engines[kLevels]->frameLlr[engines[kLevels]->frameIdx],
                      engines[kLevels + 1]->frameLlr[engines[kLevels + 1]->frameIdx]);
        }
        // Over the 4000 frames, each higher level must call strictly fewer frames speech, so the
        // levels cannot all act alike.
        for (int k = 1; k < kLevels; ++k) EXPECT_LT(speechFrames[static_cast<size_t>(k)], speechFrames[static_cast<size_t>(k - 1)]);
        for (audioclassifier* e : engines) audioClassifierFree(e);
    }
}

}  // namespace
