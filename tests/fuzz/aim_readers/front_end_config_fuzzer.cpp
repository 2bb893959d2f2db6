// Fuzzes the front-end configuration reader. Whatever it accepts must build; a
// small enough front-end is built and run on a few frames.
#include <vector>

#include "classifier/mfcc_full.h"
#include "fuzz_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* f = openInput("front_end.txt", data, size);
    MfccFullConfig c{};
    ClassifierFileError err{};
    const int32_t status = mfccFullReadConfig(&c, f, "front_end.txt", &err);
    std::fclose(f);
    checkResult(status, err);
    classifierFileErrorClear(&err);
    // Accepted sizes can reach gigabytes of tables; build only those a frame
    // costs little for.
    if (status != CLASSIFIER_FILE_OK || c.numCeps > 64 || c.numFilters > 256 || c.fftLen > 4096) {
        return 0;
    }
    Mfcc_full_16s* s = nullptr;
    if (mfccFullLoad(&s, (FuzzDir::get().dir() + "front_end.txt").c_str(), &err) != CLASSIFIER_FILE_OK) {
        __builtin_trap();  // the reader accepted it
    }
    const std::vector<int16_t> signal = testSignal(static_cast<size_t>(s->frameLen) * 3);
    std::vector<int16_t> out(static_cast<size_t>(mfccFullGetOutputWidth_16s(s)));
    for (int frame = 0; frame < 3; ++frame) {
        mfccFullCalc_16s(signal.data() + frame * s->frameLen, out.data(), s);
    }
    mfccFullFree_16s(s);
    return 0;
}
