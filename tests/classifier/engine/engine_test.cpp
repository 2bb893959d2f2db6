// The engine with small models written in the binary format. Models of
// dimension 0 score their constants whatever the audio, so the speech LLR and
// the background LLRs of a frame are set exactly by the test (and changed
// between frames through the public records).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "classifier/audio_classifier.h"
#include "classifier/classifier_files.h"
#include "modelio/model_writer.h"
#include "test_files.h"

namespace {

constexpr int32_t kFrameLen = 128;
constexpr int32_t kNumCeps = 12;
constexpr float kNoLevel = -900.0f;
const float kMinusInf = -std::numeric_limits<float>::infinity();

// A single mixture of dimension 0, with no means or precisions, so the model scores its constant
// whatever the features are.
modelio::GmmModel constantModel(int32_t constant) {
    modelio::GmmModel m;
    m.numMix = 1;
    m.dim = 0;
    m.consts = {constant};
    return m;
}

// A frame alternating +-amplitude: mean 0, energy (amplitude^2 >> 8).
std::vector<int16_t> squareFrame(int16_t amplitude) {
    std::vector<int16_t> f(kFrameLen);
    for (int32_t i = 0; i < kFrameLen; ++i) {
        // The default amplitude of 506 gives 506 * 506 = 256036 >> 8 = 1000 per sample, so energy
        // 1000, a level of 30 dB plus the offset.
        f[i] = static_cast<int16_t>(i % 2 == 0 ? amplitude : -amplitude);
    }
    return f;
}

// Owns `a`, which TearDown frees. A test that starts the engine again frees the old state first,
// and a test that frees it itself sets it back to null.
class Engine : public ::testing::Test {
protected:
    ScratchDir scratch;
    audioclassifier* a = nullptr;

    void SetUp() override { useThreadsafeDeathTests(); }
    // Every test that calls start leaves its last state in `a` for this release.
    void TearDown() override { audioClassifierFree(a); }

    // Speech classifier: one class scoring speechLlr against a background at 0.
    // Background classifier: one class per entry of bgLlrs, background at 0.
    void writeModels(int32_t speechLlr, const std::vector<int32_t>& bgLlrs) {
        modelio::writeGmmFile(scratch.path("zero.gmm"), constantModel(0));
        modelio::writeGmmFile(scratch.path("speech.gmm"), constantModel(speechLlr));
        modelio::ClassifierSpec sounds{{}, "zero.gmm"};
        for (size_t j = 0; j < bgLlrs.size(); ++j) {
            const std::string file = "bg" + std::to_string(j) + ".gmm";
            modelio::writeGmmFile(scratch.path(file), constantModel(bgLlrs[j]));
            sounds.classes.push_back({"sound" + std::to_string(j), file});
        }
        modelio::writeClassifierParamFile(scratch.path("speech.txt"), {{{"speech", "speech.gmm"}}, "zero.gmm"});
        modelio::writeClassifierParamFile(scratch.path("sounds.txt"), sounds);
        modelio::writeModelsConfig(scratch.path("configModels_16s.txt"), "speech.txt", "sounds.txt");
    }

    // A default TuningValues yields the engine defaults checked in SetUpStateAndDefaults:
    // thresholds 0 and -1, offset 21, alpha 0.95.
    void start(int32_t blockLen, int32_t numBlocks, const modelio::TuningValues& tuning = {}) {
        modelio::writeParamFile(scratch.path("params.txt"), tuning);
        audioClassifierInit(&a, kFrameLen, blockLen, numBlocks, kNumCeps, scratch.dir().c_str(),
                            "configModels_16s.txt", "params.txt");
    }

    // Smoothed LLR = raw LLR: no smoothing.
    static modelio::TuningValues unsmoothed() {
        modelio::TuningValues t;
        t.alpha = 0.0f;
        return t;
    }

    // Overwrites the constant of the loaded model in place, so the next frame's raw speech LLR is
    // exactly llr, with a background of 0.
    void setSpeechLlr(int32_t llr) { a->speechClassifier->classes[0]->consts[0] = llr; }
    void setBgLlr(size_t j, int32_t llr) { a->backgroundClassifier->classes[j]->consts[0] = llr; }

    // Processes one frame; returns what it printed.
    std::string frame(int16_t amplitude = 506) {
        const std::vector<int16_t> f = squareFrame(amplitude);
        ::testing::internal::CaptureStdout();
        audioClassifierCalcFrm(f.data(), a);
        return ::testing::internal::GetCapturedStdout();
    }

    std::vector<int32_t> bgLlr() {
        // Prefilled with 12345, so an entry the getter leaves unwritten shows up in the
        // comparison.
        std::vector<int32_t> out(static_cast<size_t>(a->numBgClasses), 12345);
        audioClassifierGetBackgroundLlr(out.data(), a);
        return out;
    }
};

TEST_F(Engine, SetUpStateAndDefaults) {
    writeModels(100, {1, 2});
    start(4, 3);
    EXPECT_EQ(a->frameLen, kFrameLen);
    // The indices start at the last frame and the last block, blockLen - 1 and numBlocks - 1, so
    // the first frame rolls over.
    EXPECT_EQ(a->frameIdx, 3);
    EXPECT_EQ(a->blockIdx, 2);
    EXPECT_EQ(a->smoothedLlr, 0);
    EXPECT_EQ(a->thresholdSpeech, 0);
    EXPECT_EQ(a->thresholdNonspeech, -1);
    EXPECT_EQ(a->dB_offset, 21.0f);
    EXPECT_EQ(a->markLevel, 4000.0f);
    EXPECT_EQ(a->alpha, 0.95f);
    // 0.95 * 16384 = 15564.8 truncates to 15564, and 0.05 * 16384 = 819.2 to 819; the two weights
    // sum to 16383, not 16384.
    EXPECT_EQ(a->alphaQ14, 15564);
    EXPECT_EQ(a->oneMinusAlphaQ14, 819);
    EXPECT_EQ(a->minNonspeechFrames, 3);  // 30 * 4 * 3 / 100 = 3.6
    EXPECT_EQ(audioClassifierGetNumClasses(a), 2);
    char name[64];
    audioClassifierGetClassName(1, name, a);
    EXPECT_STREQ(name, "sound1");
}

TEST_F(Engine, SmoothingWeightsFromTheParameterFile) {
    struct Case {
        const char* what;
        std::string text;
        int32_t alphaQ14, oneMinusAlphaQ14;
    };
    const Case cases[] = {
        {"absent file keeps 0.95", "", 15564, 819},
        {"alpha 1.0", "alpha 1.0\n", 16384, 0},
        {"alpha 0", "alpha 0\n", 0, 16384},
        {"alpha 0.5", "alpha 0.5\n", 8192, 8192},
    };
    writeModels(0, {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        modelio::writeText(scratch.path("p.txt"), c.text);
        audioclassifier* e = nullptr;
        audioClassifierInit(&e, kFrameLen, 2, 2, kNumCeps, scratch.dir().c_str(), "configModels_16s.txt",
                            *c.text.c_str() ? "p.txt" : "absent.txt");
        EXPECT_EQ(e->alphaQ14, c.alphaQ14);
        EXPECT_EQ(e->oneMinusAlphaQ14, c.oneMinusAlphaQ14);
        audioClassifierFree(e);
    }
}

TEST_F(Engine, FirstFrameRollsOverAnAllZeroBlock) {
    writeModels(5000, {-3});  // loud speech from the first frame
    start(4, 3, unsmoothed());
    // The level is 30 dB + 21 = 51, far below 4000, so the mark is a dot. The rolled-over block is
    // all zeros: LLR 0 is neither above 0 nor below -1.
    EXPECT_EQ(frame(), ".");
    EXPECT_EQ(a->frameIdx, 0);
    EXPECT_EQ(a->blockIdx, 0);
    EXPECT_EQ(a->frameLlr[0], 5000);
    EXPECT_EQ(a->blockSpeechFrames[0], 0);
    EXPECT_EQ(a->blockNonspeechFrames[0], 0);
    EXPECT_EQ(a->blockEnergy[0], 0u);
    EXPECT_EQ(a->blockSpeechEnergy[0], 0u);
    EXPECT_EQ(a->blockNonspeechEnergy[0], 0u);
    EXPECT_EQ(a->blockBgLlr[0][0], 0);
    EXPECT_EQ(audioClassifierGetNumSpeechFrms(a), 0);
}

TEST_F(Engine, BlockHistoryLagsOneBlock) {
    writeModels(5000, {});
    start(3, 4, unsmoothed());
    for (int n = 0; n < 3; ++n) {
        frame();
    }
    EXPECT_EQ(audioClassifierGetNumSpeechFrms(a), 0);  // the block is still in the frame ring
    // The fourth frame rolls the ring's three speech frames into block 1, each with energy 1000,
    // giving 3000.
    frame();
    EXPECT_EQ(audioClassifierGetNumSpeechFrms(a), 3);
    EXPECT_EQ(a->blockIdx, 1);
    EXPECT_EQ(a->blockEnergy[1], 3u * 1000u);
    EXPECT_EQ(a->frameIdx, 0);
}

TEST_F(Engine, BlockLenOneRollsOverEveryFrame) {
    writeModels(0, {-50});
    start(1, 3, unsmoothed());
    const int32_t llrs[] = {10, -10, 10, 10, -10};
    for (int n = 0; n < 5; ++n) {
        SCOPED_TRACE(n);
        setSpeechLlr(llrs[n]);
        frame();
        EXPECT_EQ(a->frameIdx, 0);
        // With blockLen 1 every frame rolls over, so block n % 3 summarises frame n - 1.
        EXPECT_EQ(a->blockIdx, n % 3);  // starts at 2, the first frame moves it to 0
        if (n > 0) {
            // The block just written summarises the previous frame.
            const bool wasSpeech = llrs[n - 1] > 0;
            EXPECT_EQ(a->blockSpeechFrames[a->blockIdx], wasSpeech ? 1 : 0);
            EXPECT_EQ(a->blockNonspeechFrames[a->blockIdx], wasSpeech ? 0 : 1);
            EXPECT_EQ(a->blockBgLlr[a->blockIdx][0], wasSpeech ? 0 : -50);
        }
    }
    EXPECT_EQ(audioClassifierGetNumSpeechFrms(a), 2);  // frames 1, 2, 3 in history: -10, 10, 10
}

TEST_F(Engine, ThresholdComparisonsAreStrict) {
    struct Case {
        const char* what;
        int32_t llr, thresholdSpeech, thresholdNonspeech;
        int32_t wantState;
        bool wantNonspeech;
    };
    const Case cases[] = {
        {"0 with defaults is neither", 0, 0, -1, -1, false},
        {"-1 with defaults is neither", -1, 0, -1, -1, false},
        {"1 is speech", 1, 0, -1, 1, false},
        {"-2 is non-speech", -2, 0, -1, -1, true},
        {"equal to the speech threshold is not speech", 300, 300, -1, -1, false},
        {"equal to the non-speech threshold is not non-speech", -300, 0, -300, -1, false},
        {"both when the thresholds overlap", 50, 0, 100, 1, true},
    };
    writeModels(0, {-7, 9});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        modelio::TuningValues t = unsmoothed();
        t.thresholdSpeech = c.thresholdSpeech;
        t.thresholdNonspeech = c.thresholdNonspeech;
        audioClassifierFree(a);
        start(2, 2, t);
        setSpeechLlr(c.llr);
        const std::string printed = frame();
        EXPECT_EQ(audioClassifierGetSpeechState(a), c.wantState);
        EXPECT_EQ(printed, c.wantState == 1 ? "." : "");
        EXPECT_EQ(a->frameBgLlr[0][0], c.wantNonspeech ? -7 : 0);
        EXPECT_EQ(a->frameBgLlr[0][1], c.wantNonspeech ? 9 : 0);
        // The rollover judges the stored value with the same comparisons.
        frame();
        frame();
        EXPECT_EQ(a->blockSpeechFrames[1], c.wantState == 1 ? 2 : 0);
        EXPECT_EQ(a->blockNonspeechFrames[1], c.wantNonspeech ? 2 : 0);
        EXPECT_EQ(a->blockBgLlr[1][1], c.wantNonspeech ? 18 : 0);
    }
}

TEST_F(Engine, SmoothingRoundsTowardMinusInfinity) {
    struct Case {
        const char* what;
        std::vector<int32_t> raw;
        std::vector<int32_t> want;
    };
    // Decay: 838656 + 15564 * 51 = 1632420 >> 14 = 99, then 838656 + 15564 * 99 = 2379492 >> 14 =
    // 145. Negative: -838656 >> 14 = -52 (floor of -51.2), then 15564 * -52 >> 14 = -50.
    const Case cases[] = {
        {"1024 after 0 gives 51", {1024}, {51}},
        {"-1 after 0 gives -1", {-1}, {-1}},
        {"decay toward the raw value", {1024, 1024, 1024}, {51, 99, 145}},
        {"a negative weighted sum", {-1024, 0}, {-52, -50}},
    };
    writeModels(0, {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        audioClassifierFree(a);
        // Without tuning, alpha is 0.95, which the expected values below are worked with.
        start(4, 2);
        for (size_t n = 0; n < c.raw.size(); ++n) {
            setSpeechLlr(c.raw[n]);
            frame();
            EXPECT_EQ(a->smoothedLlr, c.want[n]) << "frame " << n;
            // The ring slot holds the smoothed value, not the raw one.
            EXPECT_EQ(a->frameLlr[a->frameIdx], c.want[n]);
        }
    }
    // alpha 1.0: the smoothed value never leaves 0.
    audioClassifierFree(a);
    modelio::TuningValues t;
    t.alpha = 1.0f;
    // alpha 1.0 gives a new-value weight of 0, so even 2^20 leaves the value at 0. Since 0 is not
    // above the speech threshold, nothing prints.
    start(4, 2, t);
    setSpeechLlr(1 << 20);
    EXPECT_EQ(frame(), "");
    EXPECT_EQ(a->smoothedLlr, 0);
}

TEST_F(Engine, SpeechFramesPrintStarAboveTheMarkLevelElseDot) {
    writeModels(0, {});
    modelio::TuningValues t = unsmoothed();
    t.dBOffset = 4000.0f;
    start(8, 2, t);
    setSpeechLlr(100);
    EXPECT_EQ(frame(506), "*");  // 10 log10(1000) + 4000 > 4000
    // Amplitude 16 gives 256 >> 8 = 1, which is 0 dB, so the sum is exactly 4000 and the strict
    // comparison fails.
    EXPECT_EQ(frame(16), ".");   // energy 1: exactly 4000 is not above
    EXPECT_EQ(frame(0), ".");    // energy 0: minus infinity
    setSpeechLlr(-100);
    EXPECT_EQ(frame(506), "");  // not speech: nothing
    // An offset that brings only loud frames above the mark level.
    audioClassifierFree(a);
    t.dBOffset = 3950.0f;
    start(8, 2, t);
    setSpeechLlr(100);
    // 32767^2 >> 8 = 4194048, about 66.2 dB; with offset 3950 that is above 4000. Energy 1000
    // gives only 3980.
    EXPECT_EQ(frame(32767), "*");  // 10 log10(32767^2 >> 8) = 66.2 dB
    EXPECT_EQ(frame(506), ".");    // 30 dB
    audioClassifierFree(a);
    start(8, 2, unsmoothed());
    setSpeechLlr(100);
    EXPECT_EQ(frame(32767), ".");  // default offset: far below 4000 dB
}

TEST_F(Engine, FrameVadComparesWithZero) {
    writeModels(0, {});
    modelio::TuningValues t = unsmoothed();
    t.thresholdSpeech = 5;
    // Speech threshold 5: LLR 1 is not speech, yet its VAD entry is 1 because the VAD compares
    // with 0.
    start(3, 2, t);
    setSpeechLlr(1);
    EXPECT_EQ(frame(), "");
    EXPECT_EQ(audioClassifierGetSpeechState(a), -1);
    setSpeechLlr(0);
    frame();
    setSpeechLlr(7);
    frame();
    int32_t vad[3] = {9, 9, 9};
    audioClassifierGetFrameVad(a, vad);
    // The three frames fill slots 0, 1 and 2 with LLRs 1, 0 and 7.
    EXPECT_THAT(vad, ::testing::ElementsAre(1, 0, 1));
}

TEST_F(Engine, LevelsRightAfterSetUp) {
    writeModels(0, {4, 5});
    start(4, 3);
    float levels[4];
    audioClassifierGetFrameLevel(a, levels);
    // Every energy is still 0, giving minus infinity. The speech and non-speech counts are 0, so
    // those getters return -900 instead.
    EXPECT_THAT(levels, ::testing::Each(kMinusInf));
    EXPECT_EQ(audioClassifierGetOverallLevel(a), kMinusInf);
    EXPECT_EQ(audioClassifierGetSpeechLevel(a), kNoLevel);
    EXPECT_EQ(audioClassifierGetNonspeechLevel(a), kNoLevel);
    EXPECT_THAT(bgLlr(), ::testing::ElementsAre(0, 0));
}

TEST_F(Engine, FrameAndHistoryLevels) {
    writeModels(0, {});
    start(2, 2, unsmoothed());
    setSpeechLlr(100);
    frame(506);  // energy 1000
    frame(0);
    float levels[2];
    audioClassifierGetFrameLevel(a, levels);
    // 10 log10(1000) + 21 = 51 exactly; the second frame had energy 0.
    EXPECT_EQ(levels[0], 51.0f);
    EXPECT_EQ(levels[1], kMinusInf);
    setSpeechLlr(-100);
    // This rollover puts frames {1000, 0}, both speech, into a block: the speech mean is 500, and
    // the overall mean is 1000 over the 4 frames of the history. minNonspeechFrames is 30 * 2 * 2
    // / 100 = 1, but there are no non-speech frames, so that level is -900.
    frame(0);  // summarises {1000, 0} as speech
    EXPECT_EQ(audioClassifierGetSpeechLevel(a), static_cast<float>(10.0 * std::log10(500.0) + 21.0));
    // Overall: 1000 over the 4 frames the history holds.
    EXPECT_EQ(audioClassifierGetOverallLevel(a), static_cast<float>(10.0 * std::log10(250.0) + 21.0));
    EXPECT_EQ(audioClassifierGetNonspeechLevel(a), kNoLevel);
}

TEST_F(Engine, SpeechFramesWithoutEnergyGiveMinusInfinity) {
    writeModels(100, {});
    start(2, 2, unsmoothed());
    frame(0);
    frame(0);
    frame(0);
    EXPECT_EQ(audioClassifierGetNumSpeechFrms(a), 2);
    // The count is nonzero, so the mean energy of 0 gives log10(0), not the -900 of an empty
    // count.
    EXPECT_EQ(audioClassifierGetSpeechLevel(a), kMinusInf);
}

TEST_F(Engine, NonspeechGatesDifferByOneFrame) {
    // blockLen 10, numBlocks 10: minNonspeechFrames 30. The level needs at least
    // 30 non-speech frames, the background ratios more than 30.
    struct Case {
        int nonspeech;
        bool wantLevel;
        int32_t wantLlr;
    };
    const Case cases[] = {{29, false, 0}, {30, true, 0}, {31, true, -40}};
    writeModels(0, {-40});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nonspeech);
        audioClassifierFree(a);
        start(10, 10, unsmoothed());
        ASSERT_EQ(a->minNonspeechFrames, 30);
        // The 40 frames fill blocks 1 to 4 in turn, and block 0 keeps the initial zeros, whose LLR
        // 0 counts as neither speech nor non-speech. After the extra frame the history therefore
        // holds exactly c.nonspeech non-speech frames.
        for (int n = 0; n < 40; ++n) {
            setSpeechLlr(n < c.nonspeech ? -100 : 100);
            frame();
        }
        frame();  // the fourth block enters the history
        const float level = audioClassifierGetNonspeechLevel(a);
        if (c.wantLevel) {
            EXPECT_EQ(level, static_cast<float>(10.0 * std::log10(1000.0) + 21.0));
        } else {
            EXPECT_EQ(level, kNoLevel);
        }
        // 31 frames of -40 average to -40; at 30 the ratios still report 0.
        EXPECT_THAT(bgLlr(), ::testing::ElementsAre(c.wantLlr));
    }
}

TEST_F(Engine, BackgroundMeanTruncatesTowardZero) {
    writeModels(-100, {0, 0});
    start(2, 2, unsmoothed());
    // 30 * 2 * 2 / 100 = 1.2 truncates to 1, so two non-speech frames pass the strict gate of the
    // ratios.
    ASSERT_EQ(a->minNonspeechFrames, 1);
    setBgLlr(0, -3);
    setBgLlr(1, 3);
    frame();
    setBgLlr(0, -4);
    setBgLlr(1, 4);
    frame();
    frame();
    EXPECT_THAT(bgLlr(), ::testing::ElementsAre(-3, 3));  // -7 / 2 and 7 / 2
}

TEST_F(Engine, TinyHistoryWithoutNonspeechHasNoLevel) {
    // blockLen 1, numBlocks 3: minNonspeechFrames 0, and no non-speech frame.
    writeModels(100, {});
    start(1, 3, unsmoothed());
    frame();
    frame();
    // 30 * 1 * 3 / 100 = 0.9 truncates to 0. The level still reports -900, because the non-speech
    // count is 0.
    EXPECT_EQ(a->minNonspeechFrames, 0);
    EXPECT_EQ(audioClassifierGetNonspeechLevel(a), kNoLevel);
}

// Every set-up failure prints its message and ends the process with status 3.
TEST_F(Engine, SetUpFailuresExitWithStatus3) {
    writeModels(0, {1});
    // Dimension 25 is one above the 24 features of 12 cepstra.
    modelio::writeGmmFile(scratch.path("wide.gmm"), [] {
        modelio::GmmModel m;
        m.numMix = 1;
        m.dim = 25;
        m.means.assign(25, 0);
        m.precisions.assign(25, 0);
        m.consts = {0};
        return m;
    }());
    modelio::writeClassifierParamFile(scratch.path("wide.txt"), {{{"w", "wide.gmm"}}, "zero.gmm"});
    modelio::writeClassifierParamFile(scratch.path("two.txt"), {{{"a", "zero.gmm"}, {"b", "zero.gmm"}}, "zero.gmm"});
    modelio::writeClassifierParamFile(scratch.path("none.txt"), {{}, "zero.gmm"});
    // Written by hand, since the class count is negative.
    modelio::writeText(scratch.path("neg.txt"), "n -2\nbg zero.gmm\n");
    struct Case {
        const char* what;
        std::string config;  // models configuration text
        std::string params;  // parameter file text
        int32_t blockLen;
        std::string message;  // regular expression
    };
    const Case cases[] = {
        {"no background keyword", "SpeechClassifier speech.txt", "", 4, "Missing BackgroundClassifier in .*models.txt\n"},
        {"no speech keyword", "BackgroundClassifier sounds.txt", "", 4, "Missing SpeechClassifier in .*models.txt\n"},
        {"model wider than the features", modelio::formatModelsConfig("speech.txt", "wide.txt"), "", 4,
         "Model w of the background classifier has dimension 25, above the feature width 24\n"},
        {"speech classifier with two classes", modelio::formatModelsConfig("two.txt", "sounds.txt"), "", 4,
         "The speech classifier has 2 classes; it needs exactly one\n"},
        {"speech classifier without classes", modelio::formatModelsConfig("none.txt", "sounds.txt"), "", 4,
         "The speech classifier has 0 classes; it needs exactly one\n"},
        {"negative class count", modelio::formatModelsConfig("speech.txt", "neg.txt"), "", 4,
         "Negative class count -2 in param file .*neg.txt\n"},
        {"overlong token in the models configuration", "x" + std::string(600, 'y'), "", 4,
         "Token too long in .*models.txt\n"},
        {"overlong token in the parameter file", modelio::formatModelsConfig("speech.txt", "sounds.txt"),
         std::string(512, 'z'), 4, "Token too long in .*p.txt\n"},
        {"block length 0", modelio::formatModelsConfig("speech.txt", "sounds.txt"), "", 0,
         "Invalid classifier geometry: frame 128, block 0, blocks 2, cepstra 12\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        modelio::writeText(scratch.path("models.txt"), c.config);
        modelio::writeText(scratch.path("p.txt"), c.params);
        const std::string dir = scratch.dir();
        // Each case runs in a child process. The message is moved from stdout to stderr, which is
        // the stream EXPECT_EXIT matches against the regular expression.
        EXPECT_EXIT(
            {
                stdoutToStderr();
                audioClassifierInit(&a, kFrameLen, c.blockLen, 2, kNumCeps, dir.c_str(), "models.txt", "p.txt");
            },
            ::testing::ExitedWithCode(3), c.message);
    }
    const std::string dir = scratch.dir();
    EXPECT_EXIT(
        {
            stdoutToStderr();
            audioClassifierInit(&a, kFrameLen, 4, 2, kNumCeps, dir.c_str(), "absent.txt", "p.txt");
        },
        ::testing::ExitedWithCode(3), "Cannot open models configuration .*absent.txt\n");
    // A name this long makes the joined path too long before any file is opened.
    const std::string longName(600, 'n');
    EXPECT_EXIT(
        {
            stdoutToStderr();
            audioClassifierInit(&a, kFrameLen, 4, 2, kNumCeps, dir.c_str(), longName.c_str(), "p.txt");
        },
        ::testing::ExitedWithCode(3), "Path too long: .*nnnn\n");
}

// The non-exiting set-up: every failure comes back as a status and the message
// the exiting set-up would print (without its line ends), with no state.
TEST_F(Engine, OpenReportsFailuresInsteadOfExiting) {
    writeModels(0, {1, 2, 3, 4});
    // Only 3 bytes, so reading the mixture file reaches its end early.
    modelio::writeBytes(scratch.path("short.gmm"), {1, 0, 0});
    modelio::writeClassifierParamFile(scratch.path("short.txt"), {{{"s", "short.gmm"}}, "zero.gmm"});
    // The header declares 2 classes, but the file holds one class line and no background line.
    modelio::writeText(scratch.path("cut.txt"), "head 2\nc 0 a zero.gmm\n");
    // A model name that climbs out of the directory is refused by name, even though the file it
    // points to exists.
    modelio::writeText(scratch.path("up.txt"), "head 1\nc 0 a ../zero.gmm\nbg zero.gmm\n");
    struct Case {
        const char* what;
        std::string directory;
        std::string config;  // models configuration text; "" leaves the file absent
        int32_t blockLen;
        int32_t numBlocks;
        int32_t numCeps;
        int32_t status;
        std::string message;  // exact; <dir> stands for the directory with its '/'
    };
    // The directory does not exist, so opening the models configuration fails first.
    const std::string absent = scratch.dir() + "absent/";
    const std::string both = modelio::formatModelsConfig("speech.txt", "sounds.txt");
    const Case cases[] = {
        {"missing directory", absent, both, 4, 2, kNumCeps, CLASSIFIER_FILE_CANNOT_OPEN,
         "Cannot open models configuration " + absent + "models.txt"},
        {"no background keyword", scratch.dir(), "SpeechClassifier speech.txt", 4, 2, kNumCeps,
         CLASSIFIER_FILE_MISSING_KEYWORD, "Missing BackgroundClassifier in <dir>models.txt"},
        {"truncated model file", scratch.dir(), modelio::formatModelsConfig("short.txt", "sounds.txt"), 4, 2,
         kNumCeps, CLASSIFIER_FILE_TRUNCATED, "Unexpected mixture file end"},
        {"param file short of its lines", scratch.dir(), modelio::formatModelsConfig("speech.txt", "cut.txt"), 4,
         2, kNumCeps, CLASSIFIER_FILE_MALFORMED, "Malformed param file <dir>cut.txt"},
        {"model name leaving the directory", scratch.dir(), modelio::formatModelsConfig("speech.txt", "up.txt"),
         4, 2, kNumCeps, CLASSIFIER_FILE_BAD_NAME,
         "File name ../zero.gmm in <dir>up.txt leaves the model directory"},
        {"block length 0", scratch.dir(), both, 0, 2, kNumCeps, CLASSIFIER_FILE_BAD_GEOMETRY,
         "Invalid classifier geometry: frame 128, block 0, blocks 2, cepstra 12"},
        {"cepstra 0", scratch.dir(), both, 4, 2, 0, CLASSIFIER_FILE_BAD_GEOMETRY,
         "Invalid classifier geometry: frame 128, block 4, blocks 2, cepstra 0"},
        {"cepstra one above the bound", scratch.dir(), both, 4, 2, 16384, CLASSIFIER_FILE_BAD_GEOMETRY,
         "Invalid classifier geometry: frame 128, block 4, blocks 2, cepstra 16384"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        modelio::writeText(scratch.path("models.txt"), c.config);
        std::string want = c.message;
        // Replaces the first <dir> only; each message holds at most one.
        if (const size_t at = want.find("<dir>"); at != std::string::npos) {
            want.replace(at, 5, scratch.dir());
        }
        audioclassifier stale{};
        // Starts non-null, so the test shows that a failed open writes null back.
        audioclassifier* opened = &stale;  // must come back null
        char message[512];
        // Filled with 'x' without a terminator, so the comparison passes only if Open writes and
        // ends the message.
        std::memset(message, 'x', sizeof message);
        EXPECT_EQ(audioClassifierOpen(&opened, kFrameLen, c.blockLen, c.numBlocks, c.numCeps,
                                      c.directory.c_str(), "models.txt", "params.txt", message,
                                      sizeof message),
                  c.status);
        EXPECT_EQ(opened, nullptr);
        EXPECT_EQ(std::string(message), want);
    }
}

// Models that score features were trained for one geometry: 2 * numCeps
// features of 128-sample frames. audioClassifierOpen refuses another number of
// cepstra or another frame length with a status; dimension-0 models score
// constants and fit any geometry. audioClassifierInit keeps the designed limit
// and takes every one of these sets, each model being no wider than the features.
TEST_F(Engine, OpenRefusesAGeometryTheModelsWereNotTrainedFor) {
    writeModels(0, {1});
    modelio::GmmModel scoring;
    scoring.numMix = 1;
    // Dimension 24 is 2 * 12, and the matching geometry is 12 cepstra of 128-sample frames.
    scoring.dim = 24;  // 12 cepstra and their deltas
    scoring.means.assign(24, 0);
    scoring.precisions.assign(24, -1);
    scoring.consts = {0};
    modelio::writeGmmFile(scratch.path("c12.gmm"), scoring);
    modelio::writeClassifierParamFile(scratch.path("c12.txt"), {{{"voice", "c12.gmm"}}, "zero.gmm"});
    const std::string trained = modelio::formatModelsConfig("c12.txt", "sounds.txt");
    const std::string constants = modelio::formatModelsConfig("speech.txt", "sounds.txt");
    struct Case {
        const char* what;
        const std::string& config;
        int32_t frameLen;
        int32_t numCeps;
        int32_t status;
        std::string message;
    };
    const Case cases[] = {
        {"the trained geometry", trained, 128, 12, CLASSIFIER_FILE_OK, ""},
        {"13 cepstra", trained, 128, 13, CLASSIFIER_FILE_BAD_DIMENSION,
         "Model voice of the speech classifier has dimension 24: trained on 12 cepstra, not the 13 asked for"},
        {"16 cepstra", trained, 128, 16, CLASSIFIER_FILE_BAD_DIMENSION,
         "Model voice of the speech classifier has dimension 24: trained on 12 cepstra, not the 16 asked for"},
        {"256-sample frames", trained, 256, 12, CLASSIFIER_FILE_BAD_GEOMETRY,
         "Model voice of the speech classifier scores features of 128-sample frames, not 256"},
        {"64-sample frames", trained, 64, 12, CLASSIFIER_FILE_BAD_GEOMETRY,
         "Model voice of the speech classifier scores features of 128-sample frames, not 64"},
        {"constant models, 16 cepstra", constants, 128, 16, CLASSIFIER_FILE_OK, ""},
        {"constant models, 256-sample frames", constants, 256, 12, CLASSIFIER_FILE_OK, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        modelio::writeText(scratch.path("models.txt"), c.config);
        audioclassifier* opened = nullptr;
        char message[256];
        EXPECT_EQ(audioClassifierOpen(&opened, c.frameLen, 4, 2, c.numCeps, scratch.dir().c_str(), "models.txt",
                                      "params.txt", message, sizeof message),
                  c.status);
        EXPECT_EQ(std::string(message), c.message);
        EXPECT_EQ(opened != nullptr, c.status == CLASSIFIER_FILE_OK);
        audioClassifierFree(opened);
        audioclassifier* built = nullptr;
        // The exiting set-up accepts every case here, since no model is wider than the features.
        audioClassifierInit(&built, c.frameLen, 4, 2, c.numCeps, scratch.dir().c_str(), "models.txt", "params.txt");
        EXPECT_NE(built, nullptr);
        audioClassifierFree(built);
    }
}

// Sizes whose arrays would overflow 32-bit products, or that exceed the stated
// bounds, are refused before anything is allocated for them.
TEST_F(Engine, OpenRefusesSizesBeyondTheBounds) {
    writeModels(0, {1, 2, 3, 4});
    struct Case {
        const char* what;
        int32_t blockLen;
        int32_t numBlocks;
        bool classTables;  // refused for the class tables, not for the history
    };
    // 2^30 times 4 classes needs 2^32, which overflows 32 bits. 67108865 * 4 = 268435460 is just
    // above the 268435456 ratios a table may hold.
    const Case cases[] = {
        {"block length overflowing rows of 4 classes in 32 bits", 1073741824, 1, false},
        {"history one frame beyond the bound", 71582789, 1, false},
        {"history one block beyond the bound", 1, 71582789, false},
        {"history product beyond 64 bits of 32-bit counts", INT32_MAX, INT32_MAX, false},
        {"history within bounds, block table of 4 classes beyond 2^28", 1, 67108865, true},
        {"history within bounds, frame table of 4 classes beyond 2^28", 67108865, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        audioclassifier* opened = nullptr;
        char message[256];
        EXPECT_EQ(audioClassifierOpen(&opened, kFrameLen, c.blockLen, c.numBlocks, kNumCeps,
                                      scratch.dir().c_str(), "configModels_16s.txt", "params.txt", message,
                                      sizeof message),
                  CLASSIFIER_FILE_BAD_GEOMETRY);
        EXPECT_EQ(opened, nullptr);
        const std::string text(message);
        if (c.classTables) {
            EXPECT_EQ(text, "Invalid classifier geometry: 4 background classes over blocks of " +
                                std::to_string(c.blockLen) + " frames and " + std::to_string(c.numBlocks) +
                                " blocks exceed 268435456 class ratios per table");
        } else {
            EXPECT_EQ(text, "Invalid classifier geometry: frame 128, block " + std::to_string(c.blockLen) +
                                ", blocks " + std::to_string(c.numBlocks) + ", cepstra 12");
        }
    }
    // The exiting set-up refuses the same sizes with the same message.
    const std::string dir = scratch.dir();
    EXPECT_EXIT(
        {
            stdoutToStderr();
            audioClassifierInit(&a, kFrameLen, 429496730, 1, kNumCeps, dir.c_str(), "configModels_16s.txt",
                                "params.txt");
        },
        ::testing::ExitedWithCode(3), "Invalid classifier geometry: frame 128, block 429496730, blocks 1, cepstra 12\n");
}

// A message buffer of any size is filled as far as it goes and always ended; a
// null one is left alone. Null arguments are a status of their own.
TEST_F(Engine, OpenMessageBufferAndNullArguments) {
    const std::string dir = scratch.dir();
    const std::string full = "Cannot open models configuration " + dir + "configModels_16s.txt";
    // Size 1 leaves only the terminator, and full.size() cuts the last character. Each buffer gets
    // one extra '#' byte past its stated size.
    for (const size_t size : {size_t{1}, size_t{2}, size_t{10}, full.size(), full.size() + 1, size_t{600}}) {
        SCOPED_TRACE(::testing::Message() << "buffer of " << size);
        std::vector<char> message(size + 1, '#');
        audioclassifier* opened = nullptr;
        EXPECT_EQ(audioClassifierOpen(&opened, kFrameLen, 4, 2, kNumCeps, dir.c_str(), "configModels_16s.txt",
                                      "params.txt", message.data(), static_cast<int32_t>(size)),
                  CLASSIFIER_FILE_CANNOT_OPEN);
        EXPECT_EQ(std::string(message.data()), full.substr(0, size - 1));
        EXPECT_EQ(message[size], '#');  // nothing written past the buffer
    }
    audioclassifier* opened = nullptr;
    // A null buffer with size 0 still yields the status.
    EXPECT_EQ(audioClassifierOpen(&opened, kFrameLen, 4, 2, kNumCeps, dir.c_str(), "configModels_16s.txt",
                                  "params.txt", nullptr, 0),
              CLASSIFIER_FILE_CANNOT_OPEN);
    char message[128];
    // A null directory and, below, a null state pointer each give BAD_ARGUMENT with their own
    // message.
    EXPECT_EQ(audioClassifierOpen(&opened, kFrameLen, 4, 2, kNumCeps, nullptr, "configModels_16s.txt",
                                  "params.txt", message, sizeof message),
              CLASSIFIER_FILE_BAD_ARGUMENT);
    EXPECT_STREQ(message, "No model directory given to the classifier");
    EXPECT_EQ(audioClassifierOpen(nullptr, kFrameLen, 4, 2, kNumCeps, dir.c_str(), "configModels_16s.txt",
                                  "params.txt", message, sizeof message),
              CLASSIFIER_FILE_BAD_ARGUMENT);
    EXPECT_STREQ(message, "No state pointer given to the classifier");
}

// The directory may be given with or without its final '/', to both set-ups,
// and the files found are the same.
TEST_F(Engine, DirectoryWithOrWithoutTrailingSlash) {
    writeModels(300, {7, 8});
    modelio::TuningValues t;
    t.thresholdSpeech = 123;
    modelio::writeParamFile(scratch.path("params.txt"), t);
    const std::string withSlash = scratch.dir();
    // scratch.dir() ends in '/', so dropping the last character gives the same directory without
    // it.
    const std::string withoutSlash = withSlash.substr(0, withSlash.size() - 1);
    for (const std::string& dir : {withSlash, withoutSlash}) {
        SCOPED_TRACE(dir);
        audioclassifier* opened = nullptr;
        char message[256] = "unchanged";
        ASSERT_EQ(audioClassifierOpen(&opened, kFrameLen, 4, 2, kNumCeps, dir.c_str(), "configModels_16s.txt",
                                      "params.txt", message, sizeof message),
                  CLASSIFIER_FILE_OK);
        EXPECT_STREQ(message, "");
        EXPECT_EQ(opened->numBgClasses, 2);
        EXPECT_EQ(opened->thresholdSpeech, 123);  // the parameter file was found too
        audioClassifierFree(opened);

        audioClassifierInit(&a, kFrameLen, 4, 2, kNumCeps, dir.c_str(), "configModels_16s.txt", "params.txt");
        EXPECT_EQ(a->numBgClasses, 2);
        EXPECT_EQ(a->thresholdSpeech, 123);
        audioClassifierFree(a);
        // Reset so that TearDown does not free this state a second time.
        a = nullptr;
    }
    // Without the slash a missing file is named with it.
    char message[256];
    audioclassifier* opened = nullptr;
    EXPECT_EQ(audioClassifierOpen(&opened, kFrameLen, 4, 2, kNumCeps, withoutSlash.c_str(), "absent.txt",
                                  "params.txt", message, sizeof message),
              CLASSIFIER_FILE_CANNOT_OPEN);
    // The slash is added when the path is built, so the reported name carries it.
    EXPECT_EQ(std::string(message), "Cannot open models configuration " + withSlash + "absent.txt");
}

// The marks are on by default and can be switched off and on again; the frame
// is judged the same either way.
TEST_F(Engine, FrameMarksSwitch) {
    writeModels(0, {});
    start(8, 2, unsmoothed());
    setSpeechLlr(100);
    EXPECT_EQ(a->frameMarks, 1);
    EXPECT_EQ(frame(506), ".");
    audioClassifierSetFrameMarks(a, 0);
    // Switching the marks off only suppresses the print; the speech state is still set.
    EXPECT_EQ(frame(506), "");
    EXPECT_EQ(audioClassifierGetSpeechState(a), 1);
    audioClassifierSetFrameMarks(a, 7);  // any nonzero value turns them on
    EXPECT_EQ(frame(506), ".");
    // A null state is accepted without effect.
    audioClassifierSetFrameMarks(nullptr, 0);  // ignored
}

}  // namespace
