// Fuzzes the parameter file reader.
#include "fuzz_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const FuzzDir& fuzz = FuzzDir::get();
    fuzz.put("params.txt", data, size);
    AudioClassifierTuning t;
    audioClassifierTuningDefaults(&t);
    ClassifierFileError err{};
    const int32_t status = audioClassifierReadParams(&t, fuzz.dir().c_str(), "params.txt", &err);
    checkResult(status, err);
    if (status != CLASSIFIER_FILE_OK && status != CLASSIFIER_FILE_TOKEN_TOO_LONG) {
        __builtin_trap();  // the directory and name fit: only a token can fail
    }
    classifierFileErrorClear(&err);
    return 0;
}
