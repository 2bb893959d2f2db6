// The engine with small models written in the binary format. Models of
// dimension 0 score their constants whatever the audio, so the speech LLR and
// the background LLRs of a frame are set exactly by the test (and changed
// between frames through the public records).
#include <cmath>
#include <cstdint>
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
        f[i] = static_cast<int16_t>(i % 2 == 0 ? amplitude : -amplitude);
    }
    return f;
}

class Engine : public ::testing::Test {
protected:
    ScratchDir scratch;
    audioclassifier* a = nullptr;

    void SetUp() override { useThreadsafeDeathTests(); }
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
        std::vector<int32_t> out(static_cast<size_t>(a->numBgClasses), 12345);
        audioClassifierGetBackgroundLlr(out.data(), a);
        return out;
    }
};

TEST_F(Engine, SetUpStateAndDefaults) {
    writeModels(100, {1, 2});
    start(4, 3);
    EXPECT_EQ(a->frameLen, kFrameLen);
    EXPECT_EQ(a->frameIdx, 3);
    EXPECT_EQ(a->blockIdx, 2);
    EXPECT_EQ(a->smoothedLlr, 0);
    EXPECT_EQ(a->thresholdSpeech, 0);
    EXPECT_EQ(a->thresholdNonspeech, -1);
    EXPECT_EQ(a->dB_offset, 21.0f);
    EXPECT_EQ(a->markLevel, 4000.0f);
    EXPECT_EQ(a->alpha, 0.95f);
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
        {"alpha far above 1 saturates", "alpha 1e12\n", INT32_MAX, INT32_MIN},
        {"alpha nan converts to 0", "alpha nan\n", 0, 0},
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
        start(4, 2);
        for (size_t n = 0; n < c.raw.size(); ++n) {
            setSpeechLlr(c.raw[n]);
            frame();
            EXPECT_EQ(a->smoothedLlr, c.want[n]) << "frame " << n;
            EXPECT_EQ(a->frameLlr[a->frameIdx], c.want[n]);
        }
    }
    // alpha 1.0: the smoothed value never leaves 0.
    audioClassifierFree(a);
    modelio::TuningValues t;
    t.alpha = 1.0f;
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
    EXPECT_EQ(frame(16), ".");   // energy 1: exactly 4000 is not above
    EXPECT_EQ(frame(0), ".");    // energy 0: minus infinity
    setSpeechLlr(-100);
    EXPECT_EQ(frame(506), "");  // not speech: nothing
    audioClassifierFree(a);
    start(8, 2, unsmoothed());
    setSpeechLlr(100);
    EXPECT_EQ(frame(32767), ".");  // default offset: far below 4000 dB
}

TEST_F(Engine, FrameVadComparesWithZero) {
    writeModels(0, {});
    modelio::TuningValues t = unsmoothed();
    t.thresholdSpeech = 5;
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
    EXPECT_THAT(vad, ::testing::ElementsAre(1, 0, 1));
}

TEST_F(Engine, LevelsRightAfterSetUp) {
    writeModels(0, {4, 5});
    start(4, 3);
    float levels[4];
    audioClassifierGetFrameLevel(a, levels);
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
    EXPECT_EQ(levels[0], 51.0f);
    EXPECT_EQ(levels[1], kMinusInf);
    setSpeechLlr(-100);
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
        EXPECT_THAT(bgLlr(), ::testing::ElementsAre(c.wantLlr));
    }
}

TEST_F(Engine, BackgroundMeanTruncatesTowardZero) {
    writeModels(-100, {0, 0});
    start(2, 2, unsmoothed());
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
    EXPECT_EQ(a->minNonspeechFrames, 0);
    EXPECT_EQ(audioClassifierGetNonspeechLevel(a), kNoLevel);
}

// Every set-up failure prints its message and ends the process with status 3.
TEST_F(Engine, SetUpFailuresExitWithStatus3) {
    writeModels(0, {1});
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
    const std::string longName(600, 'n');
    EXPECT_EXIT(
        {
            stdoutToStderr();
            audioClassifierInit(&a, kFrameLen, 4, 2, kNumCeps, dir.c_str(), longName.c_str(), "p.txt");
        },
        ::testing::ExitedWithCode(3), "Path too long: .*nnnn\n");
}

}  // namespace
