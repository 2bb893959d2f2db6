// Fuzzes the parameter file reader, the level cue's keys included.
#include <cmath>

#include "fuzz_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const FuzzDir& fuzz = FuzzDir::get();
    fuzz.put("params.txt", data, size);
    AudioClassifierTuning t;
    audioClassifierTuningDefaults(&t);
    LevelCueSettings cue;
    levelCueSettingsDefaults(&cue);
    ClassifierFileError err{};
    const int32_t status = audioClassifierReadSettings(&t, &cue, fuzz.dir().c_str(), "params.txt", &err);
    checkResult(status, err);
    // The directory and name fit: only a token or a value can fail.
    if (status != CLASSIFIER_FILE_OK && status != CLASSIFIER_FILE_TOKEN_TOO_LONG &&
        status != CLASSIFIER_FILE_BAD_VALUE) {
        __builtin_trap();
    }
    // What was taken lies in its range.
    if (status == CLASSIFIER_FILE_OK &&
        (!(t.alpha >= 0.0f && t.alpha <= 1.0f) || !std::isfinite(t.dB_offset) || !(cue.margin >= 0.0f) ||
         !(cue.rise > 0.0f) || !(cue.typicalTime > 0.0f) || cue.hangover < 0 || cue.hangoverAfter < 1)) {
        __builtin_trap();
    }
    classifierFileErrorClear(&err);
    return 0;
}
