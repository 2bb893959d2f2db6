// Fuzzes the block classifier file reader. Inputs may name the fuzz directory's
// front-end configuration and classifier files; whatever loads is run on a block.
#include <cstring>
#include <vector>

#include "classifier/aim.h"
#include "fuzz_frames.h"

namespace {

// The engine's front-end settings with a frame shift of 64, written once.
const bool kFrontEndWritten = [] {
    const char text[] =
        "rate 8000 len 128 shift 64 fft 128 ceps 12 delta 1 rasta 1 low 64 high 3840 filters 24 "
        "scale 1127 break 700\n";
    // sizeof text - 1 leaves out the terminating NUL, so the file holds only the settings line.
    FuzzDir::get().put("frontend.txt", reinterpret_cast<const uint8_t*>(text), sizeof text - 1);
    return true;
}();

// memchr looks at no more than AIM_PATH_SIZE bytes, so a field without a NUL in that span is
// reported and never read past.
bool terminatedWithin(const char* field) { return std::memchr(field, '\0', AIM_PATH_SIZE) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)kFrontEndWritten;
    const std::string& dir = FuzzDir::get().dir();
    std::FILE* f = openInput("block.txt", data, size);
    AimState fields{};
    ClassifierFileError err{};
    // The directory is passed so the reader can resolve the file names inside block.txt against
    // the fuzz directory.
    const int32_t status = aimReadFile(&fields, f, dir.c_str(), "block.txt", &err);
    std::fclose(f);
    checkResult(status, err);
    classifierFileErrorClear(&err);
    // On success, both path fields must be C strings within their size, and the config path must
    // start with the fuzz directory. quietPercent is tested as !(x >= 0) so that NaN traps as
    // well.
    if (status == CLASSIFIER_FILE_OK &&
        (!terminatedWithin(fields.mfccConfigPath) || !terminatedWithin(fields.classifierFile) ||
         std::strncmp(fields.mfccConfigPath, dir.c_str(), dir.size()) != 0 || !(fields.quietPercent >= 0.0f))) {
        __builtin_trap();
    }

    AimState* s = nullptr;
    // aimLoad reads block.txt again by name and builds the whole state. It must return a state
    // exactly on success and may succeed only when the plain read did.
    const int32_t loaded = aimLoad(&s, dir.c_str(), "block.txt", &err);
    checkResult(loaded, err);
    if ((loaded == CLASSIFIER_FILE_OK) != (s != nullptr) || (loaded == CLASSIFIER_FILE_OK && status != loaded)) {
        __builtin_trap();
    }
    classifierFileErrorClear(&err);
    if (s != nullptr) {
        const std::vector<int16_t> block = testSignal(1000);
        // One more score slot than the state's class count.
        std::vector<int32_t> scores(static_cast<size_t>(gmmClassifierGetNumClasses(s->gmm)) + 1);
        int32_t numActive = 0;
        float level = 0.0f;
        // Runs the loaded classifier over 1000 samples of the shared test signal.
        aimCalc(scores.data(), &numActive, &level, block.data(), static_cast<int32_t>(block.size()), s);
        aimFree(s);
    }
    return 0;
}
