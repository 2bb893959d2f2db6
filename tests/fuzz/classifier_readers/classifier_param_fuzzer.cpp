// Fuzzes the classifier parameter file reader; the inputs may name the valid
// model files of the fuzz directory.
#include <vector>

#include "classifier/gmm_classifier.h"
#include "fuzz_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const FuzzDir& fuzz = FuzzDir::get();
    fuzz.put("input.txt", data, size);
    GmmClassifier* c = nullptr;
    ClassifierFileError err{};
    const int32_t status = gmmClassifierLoad(&c, fuzz.dir().c_str(), "input.txt", &err);
    checkResult(status, err);
    if (status == CLASSIFIER_FILE_OK) {
        const std::vector<int16_t> x(3, -77);
        gmmClassifierCalcFrame(c, x.data(), 10);
        std::vector<int32_t> out(static_cast<size_t>(c->numClasses) + 1);
        gmmClassifierGetOutputVector(c, out.data());
    } else if (c != nullptr) {
        __builtin_trap();
    }
    gmmClassifierFree(c);
    classifierFileErrorClear(&err);
    return 0;
}
