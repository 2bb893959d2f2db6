// Fuzzes the models configuration reader; the inputs may name the classifier
// parameter files of the fuzz directory.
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
    return 0;
}
