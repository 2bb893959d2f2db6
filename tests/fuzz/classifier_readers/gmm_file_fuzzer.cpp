// Fuzzes the GMM model file reader, then scores a frame with every model it accepts.
#include <vector>

#include "classifier/gmm.h"
#include "fuzz_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const FuzzDir& fuzz = FuzzDir::get();
    fuzz.put("input.gmm", data, size);
    Gmm_16s* g = nullptr;
    ClassifierFileError err{};
    // The model is read back from the file the input was written to.
    const int32_t status = gmmLoad(&g, "fuzz", (fuzz.dir() + "input.gmm").c_str(), &err);
    checkResult(status, err);
    if (status == CLASSIFIER_FILE_OK) {
        // An accepted model needs at least one mixture and a padded dimension that is at least dim
        // and a multiple of 4.
        if (g->numMix < 1 || g->dim < 0 || g->dimPadded < g->dim || g->dimPadded % 4 != 0) {
            __builtin_trap();
        }
        std::vector<int16_t> x(static_cast<size_t>(g->dim), 1234);
        (void)gmmCalcFrame(g, x.data(), 10);
    } else if (g != nullptr) {
        __builtin_trap();
    }
    gmmFree(g);
    classifierFileErrorClear(&err);
    return 0;
}
