// Fuzzes the models configuration reader, and the engine's non-exiting set-up
// over it; the inputs may name the classifier parameter files of the fuzz
// directory.
#include <cstring>

#include "classifier/audio_classifier.h"
#include "classifier/gmm_classifier.h"
#include "fuzz_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const FuzzDir& fuzz = FuzzDir::get();
    fuzz.put("models.txt", data, size);
    GmmClassifier* speech = nullptr;
    GmmClassifier* background = nullptr;
    ClassifierFileError err{};
    const int32_t status = audioClassifierReadModels(&speech, &background, fuzz.dir().c_str(), "models.txt", &err);
    checkResult(status, err);
    if ((status == CLASSIFIER_FILE_OK) != (speech != nullptr && background != nullptr) ||
        (status != CLASSIFIER_FILE_OK && (speech != nullptr || background != nullptr))) {
        __builtin_trap();
    }
    gmmClassifierFree(speech);
    gmmClassifierFree(background);
    classifierFileErrorClear(&err);

    // The engine reads the same file: a reader's failure is its failure too, a
    // state comes back exactly on success, and the message stays in its buffer.
    audioclassifier* a = nullptr;
    char message[48];
    std::memset(message, 'x', sizeof message);
    const int32_t opened = audioClassifierOpen(&a, 128, 2, 2, 12, fuzz.dir().c_str(), "models.txt", "params.txt",
                                               message, sizeof message);
    if ((opened == CLASSIFIER_FILE_OK) != (a != nullptr) || (status != CLASSIFIER_FILE_OK && opened != status) ||
        std::memchr(message, '\0', sizeof message) == nullptr) {
        __builtin_trap();
    }
    if (a != nullptr) {
        audioClassifierSetFrameMarks(a, 0);
        const int16_t frame[128] = {1, -1, 300, -300};
        audioClassifierCalcFrm(frame, a);
        audioClassifierCalcFrm(frame, a);
        audioClassifierFree(a);
    }
    return 0;
}
