// Set-up when memory runs out. This program defines malloc, calloc and realloc,
// which libClassifier and the C++ runtime bind to, passing every call on to the
// C library except the one allocation a test arms to fail. Each test fails the
// first, second, third ... allocation of one set-up in turn until a set-up
// completes without reaching the armed one: every failure must come back as a
// status and a message with nothing built, never as a crash.
//
// Not built with the sanitizers, whose runtime owns these functions.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "aim_files.h"
#include "classifier/aim.h"
#include "classifier/audio_classifier.h"
#include "classifier/classifier_files.h"
#include "classifier/mfcc_full.h"
#include "modelio/model_writer.h"
#include "test_files.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
}

namespace {

// Allocations still to pass before the armed one fails; negative: none armed.
// Set-up runs on the test's own thread, so a plain counter serves.
thread_local long t_passesLeft = -1;

bool failThisOne() {
    if (t_passesLeft < 0) {
        return false;
    }
    if (t_passesLeft-- == 0) {
        errno = ENOMEM;
        return true;  // t_passesLeft is now -1: only this allocation fails
    }
    return false;
}

}  // namespace

extern "C" {
void* malloc(size_t size) { return failThisOne() ? nullptr : __libc_malloc(size); }
void* calloc(size_t count, size_t size) { return failThisOne() ? nullptr : __libc_calloc(count, size); }
void* realloc(void* p, size_t size) { return failThisOne() ? nullptr : __libc_realloc(p, size); }
}

namespace {

constexpr int32_t kFrameLen = 128;
constexpr int32_t kNumCeps = 12;

struct Outcome {
    int32_t status;
    bool reachedArmed;  // the armed allocation was among the set-up's
};

// Runs setUp with its passes-th allocation failing.
template <typename F>
Outcome withFailingAllocation(long passes, F setUp) {
    t_passesLeft = passes;
    const int32_t status = setUp();
    const bool reached = t_passesLeft < 0;
    t_passesLeft = -1;
    return {status, reached};
}

// Fails each allocation of setUp in turn; setUp returns its status and checks
// that it built its object exactly when that is OK. A failure may surface as out
// of memory or, where the C library's own fopen could not allocate, as a file
// that cannot be opened. Returns how many set-ups ran out of memory before one
// completed without reaching the armed allocation.
template <typename F>
int countOutOfMemory(F setUp) {
    int outOfMemory = 0;
    for (long passes = 0; passes < 100000; ++passes) {
        SCOPED_TRACE(::testing::Message() << "allocation " << passes + 1 << " fails");
        const Outcome o = withFailingAllocation(passes, setUp);
        if (!o.reachedArmed) {
            EXPECT_EQ(o.status, CLASSIFIER_FILE_OK);
            return outOfMemory;
        }
        // OK is possible too: the failed allocation was one set-up can do
        // without (a stdio buffer).
        EXPECT_TRUE(o.status == CLASSIFIER_FILE_OK || o.status == CLASSIFIER_FILE_OUT_OF_MEMORY ||
                    o.status == CLASSIFIER_FILE_CANNOT_OPEN)
            << "status " << o.status;
        outOfMemory += o.status == CLASSIFIER_FILE_OUT_OF_MEMORY ? 1 : 0;
    }
    ADD_FAILURE() << "set-up never completed";
    return outOfMemory;
}

class AllocationFailure : public ::testing::Test {
protected:
    ScratchDir scratch;

    void writeEngineModels() {
        modelio::writeGmmFile(scratch.path("zero.gmm"), aim_test::constantModel(0));
        modelio::writeGmmFile(scratch.path("speech.gmm"), aim_test::constantModel(100));
        modelio::writeClassifierParamFile(scratch.path("speech.txt"), {{{"speech", "speech.gmm"}}, "zero.gmm"});
        modelio::writeClassifierParamFile(scratch.path("sounds.txt"),
                                          {{{"a", "zero.gmm"}, {"b", "speech.gmm"}}, "zero.gmm"});
        modelio::writeModelsConfig(scratch.path("configModels_16s.txt"), "speech.txt", "sounds.txt");
        modelio::writeParamFile(scratch.path("params.txt"), {});
    }
};

TEST_F(AllocationFailure, EngineSetUpReportsEveryFailedAllocation) {
    writeEngineModels();
    const std::string dir = scratch.dir();
    const int outOfMemory = countOutOfMemory([&] {
        audioclassifier* a = nullptr;
        char message[256] = "";
        const int32_t status = audioClassifierOpen(&a, kFrameLen, 4, 3, kNumCeps, dir.c_str(),
                                                   "configModels_16s.txt", "params.txt", message, sizeof message);
        EXPECT_EQ(a != nullptr, status == CLASSIFIER_FILE_OK);
        EXPECT_EQ(message[0] == '\0', status == CLASSIFIER_FILE_OK) << message;
        audioClassifierFree(a);
        return status;
    });
    // The state's arrays, the front-end's and the models' were among them.
    EXPECT_GT(outOfMemory, 20);
}

TEST_F(AllocationFailure, FrontEndAndBlockClassifierSetUpReportEveryFailedAllocation) {
    modelio::writeText(scratch.path("frontend.txt"), aim_test::formatFrontEnd(aim_test::FrontEndValues{}));
    aim_test::writeConstantClassifier(scratch.dir(), "classes.txt", {1, 2});
    modelio::writeText(scratch.path("aim.txt"), aim_test::formatBlockFile(aim_test::BlockFileValues{}));
    const std::string dir = scratch.dir();
    const std::string frontEndPath = dir + "frontend.txt";

    const int frontOutOfMemory = countOutOfMemory([&] {
        Mfcc_full_16s* front = nullptr;
        ClassifierFileError err{};
        const int32_t status = mfccFullLoad(&front, frontEndPath.c_str(), &err);
        EXPECT_EQ(front != nullptr, status == CLASSIFIER_FILE_OK);
        mfccFullFree_16s(front);
        classifierFileErrorClear(&err);
        return status;
    });
    EXPECT_GT(frontOutOfMemory, 10);

    const int aimOutOfMemory = countOutOfMemory([&] {
        AimState* s = nullptr;
        ClassifierFileError err{};
        const int32_t status = aimLoad(&s, dir.c_str(), "aim.txt", &err);
        EXPECT_EQ(s != nullptr, status == CLASSIFIER_FILE_OK);
        aimFree(s);
        classifierFileErrorClear(&err);
        return status;
    });
    EXPECT_GT(aimOutOfMemory, frontOutOfMemory);
}

}  // namespace
