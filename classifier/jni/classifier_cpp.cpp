// ClassifierCPP: the engine with the fixed geometry and file names of the audio
// path, fed in whole frames.
#include "jni/classifier_cpp.h"

#include <string>

#include "classifier/classifier_files.h"

namespace {

audioclassifier* createEngine(const char* directory, int32_t blockLen, int32_t numBlocks) {
    if (directory == nullptr) {
        // No directory holds no model files: the same end as a missing models
        // configuration, rather than reading files relative to the working directory.
        std::string message = std::string("Cannot open models configuration ") +
                              kClassifierModelsConfig + ": no model directory given\n";
        const ClassifierFileError err{CLASSIFIER_FILE_CANNOT_OPEN, message.data()};
        classifierFileFail(&err);
    }
    audioclassifier* a = nullptr;
    audioClassifierInit(&a, kClassifierFrameLen, blockLen, numBlocks, kClassifierNumCeps, directory,
                        kClassifierModelsConfig, kClassifierParamsFile);
    return a;
}

}  // namespace

// audioClassifierInit has already ended the process for a blockLen below 1, so
// the arrays are never sized from a non-positive count.
ClassifierCPP::ClassifierCPP(const char* directory, int32_t blockLen, int32_t numBlocks)
    : classifier(createEngine(directory, blockLen, numBlocks)),
      numFrames(blockLen),
      frameVad(new int32_t[static_cast<size_t>(blockLen)]()),
      frameLevels(new float[static_cast<size_t>(blockLen)]()) {}

int32_t ClassifierCPP::calculateBlock(const int16_t* samples, int32_t count) {
    if (samples == nullptr || count <= 0) {
        return 0;
    }
    // Only whole frames: the last frame never reaches past the samples given.
    const int32_t frames = count / kClassifierFrameLen;
    int32_t speechFrames = 0;
    for (int32_t f = 0; f < frames; ++f) {
        audioClassifierCalcFrm(samples + static_cast<size_t>(f) * kClassifierFrameLen, classifier.get());
        if (audioClassifierGetSpeechState(classifier.get()) == 1) {
            ++speechFrames;
        }
    }
    return speechFrames;
}
