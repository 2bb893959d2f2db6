// ClassifierCPP without a Java VM (so it also runs under the sanitizers): the
// engine it creates, and calculateBlock against the engine's own C API fed the
// same frames. Sample buffers hold exactly the count passed, so a read past the
// last whole frame shows up under AddressSanitizer.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "classifier/audio_classifier.h"
#include "jni/classifier_cpp.h"
#include "test_files.h"
#include "test_models.h"

namespace {

using classifier_test::kFrameLen;

// The engine's frame and block rings, compared between two states.
void expectSameRings(const audioclassifier* got, const audioclassifier* want) {
    ASSERT_EQ(got->blockLen, want->blockLen);
    ASSERT_EQ(got->numBlocks, want->numBlocks);
    EXPECT_EQ(got->frameIdx, want->frameIdx);
    EXPECT_EQ(got->blockIdx, want->blockIdx);
    EXPECT_EQ(got->smoothedLlr, want->smoothedLlr);
    const auto same = [](const auto* l, const auto* r, int32_t n) { return std::equal(l, l + n, r); };
    EXPECT_TRUE(same(got->frameLlr, want->frameLlr, got->blockLen));
    EXPECT_TRUE(same(got->frameEnergy, want->frameEnergy, got->blockLen));
    EXPECT_TRUE(same(got->blockEnergy, want->blockEnergy, got->numBlocks));
    EXPECT_TRUE(same(got->blockSpeechFrames, want->blockSpeechFrames, got->numBlocks));
}

class ClassifierCppTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_models = new ScratchDir;
        classifier_test::writeTrainedModels(s_models->dir());
    }
    static void TearDownTestSuite() {
        delete s_models;
        s_models = nullptr;
    }
    void SetUp() override { useThreadsafeDeathTests(); }

    static const std::string& modelDir() { return s_models->dir(); }

    // A reference engine with the geometry ClassifierCPP uses.
    static audioclassifier* referenceEngine(int32_t blockLen, int32_t numBlocks) {
        audioclassifier* a = nullptr;
        audioClassifierInit(&a, kClassifierFrameLen, blockLen, numBlocks, kClassifierNumCeps,
                            modelDir().c_str(), kClassifierModelsConfig, kClassifierParamsFile);
        return a;
    }

    // Feeds frames [first, first + count) of samples to the engine; returns how
    // many were judged speech.
    static int32_t feedReference(audioclassifier* a, const int16_t* samples, int32_t frames) {
        int32_t speech = 0;
        for (int32_t f = 0; f < frames; ++f) {
            audioClassifierCalcFrm(samples + f * kFrameLen, a);
            speech += audioClassifierGetSpeechState(a) == 1 ? 1 : 0;
        }
        return speech;
    }

private:
    static ScratchDir* s_models;
};

ScratchDir* ClassifierCppTest::s_models = nullptr;

TEST_F(ClassifierCppTest, CreatesTheEngineWithTheAudioPathGeometry) {
    struct Case {
        int32_t blockLen, numBlocks;
    };
    for (const Case c : {Case{1, 1}, Case{10, 10}, Case{7, 3}}) {
        SCOPED_TRACE(::testing::Message() << c.blockLen << " x " << c.numBlocks);
        ClassifierCPP cpp(modelDir().c_str(), c.blockLen, c.numBlocks);
        const audioclassifier* a = cpp.classifier.get();
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->frameLen, 128);
        EXPECT_EQ(a->numCeps, 12);
        EXPECT_EQ(a->blockLen, c.blockLen);
        EXPECT_EQ(a->numBlocks, c.numBlocks);
        EXPECT_EQ(audioClassifierGetNumClasses(a), 2);  // hiss, rumble
        EXPECT_EQ(cpp.numFrames, c.blockLen);
        EXPECT_EQ(a->frameIdx, c.blockLen - 1);  // no frame processed
    }
}

// Every count, whole frames or not, against the engine fed count / 128 frames;
// then one aligned block more, which must find both in the same place.
TEST_F(ClassifierCppTest, CalculateBlockProcessesOnlyWholeFrames) {
    struct Case {
        int32_t count;
        int32_t frames;
    };
    const Case cases[] = {
        {0, 0},    {-1, 0},   {1, 0},    {127, 0},  {128, 1},
        {255, 1},  {256, 2},  {1280, 10}, {1300, 10}, {1407, 10}, {3840, 30},
    };
    constexpr int32_t kBlockLen = 10;
    const std::vector<int16_t> audio = classifier_test::speechLike(60, 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "count " << c.count);
        ClassifierCPP cpp(modelDir().c_str(), kBlockLen, 5);
        audioclassifier* ref = referenceEngine(kBlockLen, 5);
        // Exactly count samples on the heap.
        std::vector<int16_t> block(audio.begin(), audio.begin() + std::max(c.count, 0));

        ::testing::internal::CaptureStdout();
        const int32_t speech = cpp.calculateBlock(block.data(), c.count);
        const std::string printed = ::testing::internal::GetCapturedStdout();
        ::testing::internal::CaptureStdout();
        const int32_t want = feedReference(ref, audio.data(), c.frames);
        ::testing::internal::GetCapturedStdout();

        EXPECT_EQ(speech, want);
        EXPECT_GE(speech, 0);
        EXPECT_LE(speech, c.frames);
        EXPECT_EQ(printed.size(), static_cast<size_t>(speech));  // one mark per speech frame
        expectSameRings(cpp.classifier.get(), ref);

        const std::vector<int16_t> next(audio.end() - kBlockLen * kFrameLen, audio.end());
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(cpp.calculateBlock(next.data(), kBlockLen * kFrameLen),
                  feedReference(ref, next.data(), kBlockLen));
        ::testing::internal::GetCapturedStdout();
        expectSameRings(cpp.classifier.get(), ref);
        audioClassifierFree(ref);
    }
}

TEST_F(ClassifierCppTest, NullSamplesProcessNothing) {
    ClassifierCPP cpp(modelDir().c_str(), 4, 2);
    EXPECT_EQ(cpp.calculateBlock(nullptr, 512), 0);
    EXPECT_EQ(cpp.classifier->frameIdx, 3);
    EXPECT_EQ(cpp.classifier->blockIdx, 1);
}

TEST_F(ClassifierCppTest, MissingModelsEndTheProcessWithStatus3) {
    struct Case {
        const char* what;
        bool nullDirectory;
        std::string directory;
        std::string message;
    };
    // Fixed, since a threadsafe death test runs in a re-started test program.
    const std::string absent =
        (std::filesystem::temp_directory_path() / "classifier_cpp_test_no_such_dir").string() + "/";
    const Case cases[] = {
        {"directory without the files", false, absent,
         "Cannot open models configuration " + absent + "configModels_16s.txt"},
        {"null directory", true, "",
         "Cannot open models configuration configModels_16s.txt: no model directory given"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                stdoutToStderr();
                ClassifierCPP cpp(c.nullDirectory ? nullptr : c.directory.c_str(), 10, 10);
            },
            ::testing::ExitedWithCode(3), ::testing::HasSubstr(c.message));
    }
}

// open() reports what the constructor would end the process for, and accepts
// the directory with or without its final '/'.
TEST_F(ClassifierCppTest, OpenReportsFailuresInsteadOfExiting) {
    const std::string absent = modelDir() + "absent/";
    const std::string withoutSlash = modelDir().substr(0, modelDir().size() - 1);
    struct Case {
        const char* what;
        const char* directory;
        int32_t blockLen;
        int32_t numBlocks;
        int32_t status;
        std::string message;
    };
    const Case cases[] = {
        {"directory without the files", absent.c_str(), 10, 10, CLASSIFIER_FILE_CANNOT_OPEN,
         "Cannot open models configuration " + absent + "configModels_16s.txt"},
        {"null directory", nullptr, 10, 10, CLASSIFIER_FILE_CANNOT_OPEN,
         "Cannot open models configuration configModels_16s.txt: no model directory given"},
        {"no blocks", modelDir().c_str(), 10, 0, CLASSIFIER_FILE_BAD_GEOMETRY,
         "Invalid classifier geometry: frame 128, block 10, blocks 0, cepstra 12"},
        {"history beyond the bound", modelDir().c_str(), 65536, 65536, CLASSIFIER_FILE_BAD_GEOMETRY,
         "Invalid classifier geometry: frame 128, block 65536, blocks 65536, cepstra 12"},
        {"directory with its '/'", modelDir().c_str(), 4, 2, CLASSIFIER_FILE_OK, ""},
        {"directory without its '/'", withoutSlash.c_str(), 4, 2, CLASSIFIER_FILE_OK, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClassifierCPP::Failure failure{-1, "stale"};
        const std::unique_ptr<ClassifierCPP> cpp = ClassifierCPP::open(c.directory, c.blockLen, c.numBlocks, failure);
        EXPECT_EQ(failure.status, c.status);
        EXPECT_EQ(failure.message, c.message);
        EXPECT_EQ(cpp != nullptr, c.status == CLASSIFIER_FILE_OK);
        if (cpp) {
            EXPECT_EQ(cpp->numFrames, c.blockLen);
            EXPECT_EQ(cpp->numClasses(), 2);
            EXPECT_EQ(cpp->classNames(), (std::vector<std::string>{"hiss", "rumble"}));
        }
    }
}

// Several threads on one object, each feeding runs of the same block and
// reading every getter in between: the calls run one at a time, so the engine
// ends exactly where one thread feeding all those blocks leaves it.
TEST_F(ClassifierCppTest, SeveralThreadsOnOneObject) {
    constexpr int32_t kBlockLen = 4;
    constexpr int32_t kNumBlocks = 3;
    constexpr int32_t kThreads = 4;
    constexpr int32_t kCallsEach = 40;
    constexpr int32_t kBlocksPerCall = 8;
    const std::vector<int16_t> block = classifier_test::speechLike(kBlockLen, 5);
    const std::vector<int16_t> run = classifier_test::repeated(block, kBlocksPerCall);
    audioclassifier* ref = referenceEngine(kBlockLen, kNumBlocks);
    audioClassifierSetFrameMarks(ref, 0);
    int32_t wantSpeech = 0;
    for (int32_t b = 0; b < kThreads * kCallsEach * kBlocksPerCall; ++b) {
        wantSpeech += feedReference(ref, block.data(), kBlockLen);
    }
    ClassifierCPP::Failure failure;
    const std::unique_ptr<ClassifierCPP> cpp = ClassifierCPP::open(modelDir().c_str(), kBlockLen, kNumBlocks, failure);
    ASSERT_TRUE(cpp) << failure.message;
    cpp->setFrameMarks(false);
    std::atomic<int32_t> speech{0};
    std::atomic<int32_t> ready{0};
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            // All threads start together, so their calls overlap.
            ++ready;
            while (ready.load() < kThreads) {
            }
            for (int32_t c = 0; c < kCallsEach; ++c) {
                speech += cpp->calculateBlock(run.data(), static_cast<int32_t>(run.size()));
                EXPECT_EQ(cpp->results().size(), 5u);
                cpp->withFrameLevels([&](const float*, int32_t count) { EXPECT_EQ(count, kBlockLen); });
                cpp->withFrameVad([](const int32_t* vad, int32_t count) {
                    for (int32_t f = 0; f < count; ++f) {
                        EXPECT_TRUE(vad[f] == 0 || vad[f] == 1);
                    }
                });
                cpp->setFrameMarks(false);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(speech.load(), wantSpeech);
    expectSameRings(cpp->classifier.get(), ref);
    audioClassifierFree(ref);
}

}  // namespace
