// ClassifierCPP: one audio classifier engine as the Java audio provider uses it,
// with the per-frame result arrays the getters hand back to Java. Its address is
// the handle Java keeps. Internal to libClassifier (nothing here is exported).
//
// Every call on one object is serialised by the object's own lock, so several
// threads may share a handle; different objects share nothing and run in
// parallel.
#ifndef CLASSIFIER_JNI_CLASSIFIER_CPP_H
#define CLASSIFIER_JNI_CLASSIFIER_CPP_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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
    // Why open() failed: a ClassifierFileStatus and its message (no line end).
    struct Failure {
        int32_t status = CLASSIFIER_FILE_OK;
        std::string message;
    };

    // Creates the engine from directory (with or without its final separator)
    // for blocks of blockLen frames and a history of numBlocks blocks. A null
    // directory is treated as one without model files. Like the engine, ends the
    // process with exit status 3 and a message on standard output when a file is
    // missing or broken, the geometry is unusable or memory runs out.
    ClassifierCPP(const char* directory, int32_t blockLen, int32_t numBlocks);

    // As the constructor, but never exits: null with failure filled instead.
    static std::unique_ptr<ClassifierCPP> open(const char* directory, int32_t blockLen, int32_t numBlocks,
                                               Failure& failure);

    ClassifierCPP(const ClassifierCPP&) = delete;
    ClassifierCPP& operator=(const ClassifierCPP&) = delete;

    // Processes the whole frames of samples[0 .. count): count / 128 frames; a
    // remainder of fewer than 128 samples is ignored, never read. Returns how
    // many of those frames were judged speech; 0 for null samples or count <= 0.
    int32_t calculateBlock(const int16_t* samples, int32_t count);

    // n + 3 values for n background classes: the classes' mean LLRs in
    // natural-log units, then the overall, speech and non-speech levels in dB.
    std::vector<float> results();

    // Runs f(values, numFrames) on the block's per-frame levels in dB or voice
    // activity values while the object is locked, so the buffer stays the one
    // this call filled until f returns.
    template <typename F>
    void withFrameLevels(F&& f) {
        const std::lock_guard<std::mutex> hold(m_lock);
        audioClassifierGetFrameLevel(classifier.get(), frameLevels.get());
        f(frameLevels.get(), numFrames);
    }
    template <typename F>
    void withFrameVad(F&& f) {
        const std::lock_guard<std::mutex> hold(m_lock);
        audioClassifierGetFrameVad(classifier.get(), frameVad.get());
        f(frameVad.get(), numFrames);
    }

    // Switches the engine's per-frame marks on standard output.
    void setFrameMarks(bool on);

    // audioClassifierSetSensitivity under the object's lock: 0, or its status.
    int32_t setSensitivity(int32_t level);

    // Number of background classes and their names, in the order of results().
    // Fixed at set-up, so these need no lock.
    int32_t numClasses() const;
    std::vector<std::string> classNames() const;

    // The engine state, created by audioClassifierInit or audioClassifierOpen.
    std::unique_ptr<audioclassifier, AudioClassifierDeleter> classifier;
    // Frames per block: the length of the two arrays below.
    int32_t numFrames;
    // Per-frame voice activity and levels in dB of the current block, filled
    // when Java asks for them.
    std::unique_ptr<int32_t[]> frameVad;
    std::unique_ptr<float[]> frameLevels;

private:
    using Engine = std::unique_ptr<audioclassifier, AudioClassifierDeleter>;
    // Takes over a created engine and allocates the per-frame arrays.
    explicit ClassifierCPP(Engine engine);
    // Whether the per-frame arrays were allocated.
    bool complete() const;

    std::mutex m_lock;
};

#endif
