// ClassifierCPP: one audio classifier engine as the Java audio provider uses it,
// with the per-frame result arrays the getters hand back to Java. Its address is
// the handle Java keeps. Internal to libClassifier (nothing here is exported).
#ifndef CLASSIFIER_JNI_CLASSIFIER_CPP_H
#define CLASSIFIER_JNI_CLASSIFIER_CPP_H

#include <cstdint>
#include <memory>

#include "classifier/audio_classifier.h"

// Geometry of the audio path: frames of 128 samples (16 ms at 8000 Hz),
// consecutive and not overlapping, 12 cepstra (24 features with their deltas).
constexpr int32_t kClassifierFrameLen = 128;
constexpr int32_t kClassifierNumCeps = 12;
// Files read from the model directory.
constexpr const char* kClassifierModelsConfig = "configModels_16s.txt";
constexpr const char* kClassifierParamsFile = "params.txt";

struct AudioClassifierDeleter {
    void operator()(audioclassifier* a) const { audioClassifierFree(a); }
};

class ClassifierCPP {
public:
    // Creates the engine from directory (ends with a path separator) for blocks
    // of blockLen frames and a history of numBlocks blocks. A null directory is
    // treated as one without model files. Like the engine, ends the process with
    // exit status 3 and a message on standard output when a file is missing or
    // broken or the geometry is unusable.
    ClassifierCPP(const char* directory, int32_t blockLen, int32_t numBlocks);
    ClassifierCPP(const ClassifierCPP&) = delete;
    ClassifierCPP& operator=(const ClassifierCPP&) = delete;

    // Processes the whole frames of samples[0 .. count): count / 128 frames; a
    // remainder of fewer than 128 samples is ignored, never read. Returns how
    // many of those frames were judged speech; 0 for null samples or count <= 0.
    int32_t calculateBlock(const int16_t* samples, int32_t count);

    // The engine state, created by audioClassifierInit.
    std::unique_ptr<audioclassifier, AudioClassifierDeleter> classifier;
    // Frames per block: the length of the two arrays below.
    int32_t numFrames;
    // Per-frame voice activity and levels in dB of the current block, filled
    // when Java asks for them.
    std::unique_ptr<int32_t[]> frameVad;
    std::unique_ptr<float[]> frameLevels;
};

#endif
