// ClassifierCPP: the engine with the fixed geometry and file names of the audio
// path, fed in whole frames, one call at a time per object.
#include "jni/classifier_cpp.h"

#include <new>
#include <string>
#include <utility>

#include "classifier/classifier_files.h"

namespace {

// No directory holds no model files: the same end as a missing models
// configuration, rather than reading files relative to the working directory.
std::string noDirectoryMessage() {
    // The message has no line end: createEngine appends one before classifierFileFail, while
    // open() stores it as it is, since Failure messages carry none.
    return std::string("Cannot open models configuration ") + kClassifierModelsConfig +
           ": no model directory given";
}

// A null directory is reported through classifierFileFail with the cannot-open status, so
// audioClassifierInit is only reached with a real directory. Its own failures end the process as
// the constructor's comment describes.
audioclassifier* createEngine(const char* directory, int32_t blockLen, int32_t numBlocks) {
    if (directory == nullptr) {
        std::string message = noDirectoryMessage() + "\n";
        // err points into message, which outlives the classifierFileFail call below.
        const ClassifierFileError err{CLASSIFIER_FILE_CANNOT_OPEN, message.data()};
        classifierFileFail(&err);
    }
    audioclassifier* a = nullptr;
    audioClassifierInit(&a, kClassifierFrameLen, blockLen, numBlocks, kClassifierNumCeps, directory,
                        kClassifierModelsConfig, kClassifierParamsFile);
    return a;
}

// Shared by both set-up paths: the constructor adds a line end before failing, while open() keeps
// it bare for Failure.
constexpr const char* kOutOfMemory = "Out of memory for the classifier's per-frame results";

}  // namespace

// The engine has refused a blockLen below 1 before the arrays are sized from it.
// Arrays that cannot be allocated stay null; complete() tells.
ClassifierCPP::ClassifierCPP(Engine engine)
    : classifier(std::move(engine)),
      numFrames(classifier->blockLen),
      frameVad(new (std::nothrow) int32_t[static_cast<size_t>(numFrames)]()),
      frameLevels(new (std::nothrow) float[static_cast<size_t>(numFrames)]()) {}

bool ClassifierCPP::complete() const { return frameVad != nullptr && frameLevels != nullptr; }

// The delegated constructor creates the engine first and then sizes the arrays from its blockLen.
// Only the arrays can still be missing here, so the failure is always out of memory.
ClassifierCPP::ClassifierCPP(const char* directory, int32_t blockLen, int32_t numBlocks)
    : ClassifierCPP(Engine(createEngine(directory, blockLen, numBlocks))) {
    if (!complete()) {
        std::string message = std::string(kOutOfMemory) + "\n";
        const ClassifierFileError err{CLASSIFIER_FILE_OUT_OF_MEMORY, message.data()};
        classifierFileFail(&err);
    }
}

// Unlike the constructor, every failure comes back in failure. The engine's message is copied from
// the 1024-byte buffer only when its status is not OK.
std::unique_ptr<ClassifierCPP> ClassifierCPP::open(const char* directory, int32_t blockLen, int32_t numBlocks,
                                                   Failure& failure) {
    if (directory == nullptr) {
        failure = {CLASSIFIER_FILE_CANNOT_OPEN, noDirectoryMessage()};
        return nullptr;
    }
    audioclassifier* a = nullptr;
    char message[1024];
    failure.status = audioClassifierOpen(&a, kClassifierFrameLen, blockLen, numBlocks, kClassifierNumCeps,
                                         directory, kClassifierModelsConfig, kClassifierParamsFile, message,
                                         sizeof message);
    if (failure.status != CLASSIFIER_FILE_OK) {
        failure.message = message;
        return nullptr;
    }
    std::unique_ptr<ClassifierCPP> object(new (std::nothrow) ClassifierCPP(Engine(a)));
    // Returning null destroys an object with missing arrays, and its deleter releases the engine.
    if (!object || !object->complete()) {
        failure = {CLASSIFIER_FILE_OUT_OF_MEMORY, kOutOfMemory};
        return nullptr;
    }
    // Resetting failure ensures a Failure reused from an earlier failed call reads OK with an
    // empty message.
    failure = {};
    return object;
}

// Arguments are checked before locking, so a rejected call never waits for another thread.
int32_t ClassifierCPP::calculateBlock(const int16_t* samples, int32_t count) {
    if (samples == nullptr || count <= 0) {
        return 0;
    }
    const std::lock_guard<std::mutex> hold(m_lock);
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

// The class count is fixed at set-up, so the vectors are sized before taking the lock, keeping
// allocation out of the locked section.
std::vector<float> ClassifierCPP::results() {
    audioclassifier* a = classifier.get();
    const int32_t n = audioClassifierGetNumClasses(a);
    std::vector<int32_t> meansQ10(static_cast<size_t>(n));
    std::vector<float> values(static_cast<size_t>(n) + 3);
    const std::lock_guard<std::mutex> hold(m_lock);
    audioClassifierGetBackgroundLlr(meansQ10.data(), a);
    for (int32_t j = 0; j < n; ++j) {
        // Q10 -> natural-log units, divided in double precision.
        values[static_cast<size_t>(j)] = static_cast<float>(static_cast<double>(meansQ10[static_cast<size_t>(j)]) / 1024.0);
    }
    // These are engine levels that include the model set's dB_offset. classifierLevelDbfs turns
    // them into dBFS.
    values[static_cast<size_t>(n)] = audioClassifierGetOverallLevel(a);
    values[static_cast<size_t>(n) + 1] = audioClassifierGetSpeechLevel(a);
    values[static_cast<size_t>(n) + 2] = audioClassifierGetNonspeechLevel(a);
    return values;
}

void ClassifierCPP::setFrameMarks(bool on) {
    const std::lock_guard<std::mutex> hold(m_lock);
    // The engine takes the switch as an int32 0 or 1.
    audioClassifierSetFrameMarks(classifier.get(), on ? 1 : 0);
}

int32_t ClassifierCPP::setSensitivity(int32_t level) {
    const std::lock_guard<std::mutex> hold(m_lock);
    return audioClassifierSetSensitivity(classifier.get(), level);
}

int32_t ClassifierCPP::numClasses() const { return audioClassifierGetNumClasses(classifier.get()); }

std::vector<std::string> ClassifierCPP::classNames() const {
    std::vector<std::string> names;
    const GmmClassifier* background = classifier->backgroundClassifier;
    for (int32_t k = 0; k < background->numClasses; ++k) {
        // Each name is copied into a std::string, so the list does not point into the engine's
        // memory.
        names.emplace_back(background->classes[k]->name);
    }
    return names;
}
