// Block classifier: frame levels, a noise floor from the quietest frames, and GMM
// scores averaged over the frames that rise above the floor by the margin.
#include "classifier/aim.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "classifier/fixed_point.h"
#include "file_reading.h"
#include "labelled_entry.h"
#include "frontend/wrap.h"

using namespace classifier_detail;
using classifier::fixedpoint::addWrap32;

namespace {

// Each path field holds at most 99 characters and its terminating zero.
constexpr size_t kMaxAimPathChars = AIM_PATH_SIZE - 1;
constexpr int32_t kVarianceShift = 8;  // each squared deviation >> 8 before summing
constexpr int32_t kScoreShift = 10;    // GMM scores in Q10 natural-log units
constexpr double kLevelFloor = 1e-20;  // keeps log10 finite: a constant frame is -200 dB
constexpr float kMaxQuietPercent = 100.0f;

struct AimDeleter {
    void operator()(AimState* s) const { aimFree(s); }
};

// Saturating conversion of a truncated double: only a nonsensical negative block
// size can leave the int32 range.
int32_t truncToInt32(double v) {
    if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(v);
}

// Failure messages of the block classifier file name the file and the entry.
const char* const kEntryNames[] = {"", "front-end configuration file name",
                                   "classifier parameter file name", "quietPercent", "marginDb"};

int32_t entryFailure(ClassifierFileError* err, int32_t status, const char* name, int entry,
                     const char* what) {
    return setFailure(err, status, "Block classifier file %s: entry %d (%s) %s\n", name, entry,
                      kEntryNames[entry], what);
}

// Reads a file-name entry into a path field; false with err filled when it is
// missing, does not fit or leads out of the directory.
bool readFileName(std::FILE* f, char (&field)[AIM_PATH_SIZE], const char* name, int entry,
                  ClassifierFileError* err) {
    switch (readToken(f, field)) {
    case TokenRead::kToken:
        // Both names are joined to the model directory and must stay inside it.
        if (leavesDirectory(field)) {
            entryFailure(err, CLASSIFIER_FILE_BAD_NAME, name, entry, "leaves the directory through '..'");
            return false;
        }
        return true;
    case TokenRead::kTooLong:
        entryFailure(err, CLASSIFIER_FILE_TOKEN_TOO_LONG, name, entry, "is longer than 99 characters");
        return false;
    case TokenRead::kEnd:
        break;
    }
    entryFailure(err, CLASSIFIER_FILE_MALFORMED, name, entry, "is missing");
    return false;
}

bool acceptEntry(EntryRead r, const char* name, int entry, ClassifierFileError* err) {
    switch (r) {
    case EntryRead::kOk:
        return true;
    case EntryRead::kLabelTooLong:
        entryFailure(err, CLASSIFIER_FILE_TOKEN_TOO_LONG, name, entry, "has a label longer than 99 characters");
        return false;
    case EntryRead::kMissing:
        entryFailure(err, CLASSIFIER_FILE_MALFORMED, name, entry, "is missing or not a number");
        return false;
    case EntryRead::kOutOfRange:
        entryFailure(err, CLASSIFIER_FILE_MALFORMED, name, entry, "is beyond the 32-bit range");
        return false;
    }
    return false;
}

// Largest of out[0 ... size - 1] kept at out[0]: moves out[i] down to its place.
// Only `<` is used, so values that are not numbers cannot break the bounds.
void siftDown(float* heap, int32_t size, int32_t i) {
    for (;;) {
        const int32_t left = 2 * i + 1;
        if (left >= size) {
            return;
        }
        int32_t larger = left;
        if (left + 1 < size && heap[left] < heap[left + 1]) {
            larger = left + 1;
        }
        if (!(heap[i] < heap[larger])) {
            return;
        }
        std::swap(heap[i], heap[larger]);
        i = larger;
    }
}

}  // namespace

CLASSIFIER_EXTERN_C_BEGIN

static int32_t unguardedAimReadFile(AimState* s, FILE* f, const char* directory, const char* name,
                                    ClassifierFileError* err) {
    char configName[AIM_PATH_SIZE];
    if (!readFileName(f, configName, name, 1, err)) {
        return err->status;
    }
    std::string configPath;
    joinDirectory(configPath, directory, configName);
    if (configPath.size() > kMaxAimPathChars) {
        return setFailure(err, CLASSIFIER_FILE_PATH_TOO_LONG,
                          "Block classifier file %s: entry 1 (%s) gives the path %s, longer than 99 characters\n",
                          name, kEntryNames[1], configPath.c_str());
    }
    char classifierFile[AIM_PATH_SIZE];
    if (!readFileName(f, classifierFile, name, 2, err)) {
        return err->status;
    }
    float quietPercent = 0.0f;
    int32_t marginDb = 0;
    if (!acceptEntry(readLabelledFloat(f, quietPercent), name, 3, err)) {
        return err->status;
    }
    // Written so that a value that is not a number fails too. Above 100 % the
    // count of quietest frames would exceed the block and could overflow.
    if (!(quietPercent >= 0.0f && quietPercent <= kMaxQuietPercent)) {
        return entryFailure(err, CLASSIFIER_FILE_BAD_GEOMETRY, name, 3, "must lie from 0 to 100");
    }
    if (!acceptEntry(readLabelledInt32(f, marginDb), name, 4, err)) {
        return err->status;
    }
    std::memcpy(s->mfccConfigPath, configPath.c_str(), configPath.size() + 1);
    std::memcpy(s->classifierFile, classifierFile, sizeof classifierFile);
    s->quietPercent = quietPercent;
    s->marginDb = marginDb;
    return CLASSIFIER_FILE_OK;
}

int32_t aimReadFile(AimState* s, FILE* f, const char* directory, const char* name, ClassifierFileError* err) {
    return guardAllocation(err, [&] { return unguardedAimReadFile(s, f, directory, name, err); });
}

static int32_t unguardedAimLoad(AimState** out, const char* directory, const char* fileName, ClassifierFileError* err) {
    *out = nullptr;
    std::string path;
    joinDirectory(path, directory, fileName);
    if (path.size() > kMaxAimPathChars) {
        return setFailure(err, CLASSIFIER_FILE_PATH_TOO_LONG,
                          "Block classifier file %s: path longer than 99 characters\n", path.c_str());
    }
    std::unique_ptr<AimState, AimDeleter> s(static_cast<AimState*>(std::calloc(1, sizeof(AimState))));
    if (!s) {
        return setFailure(err, CLASSIFIER_FILE_OUT_OF_MEMORY, "Out of memory for the block classifier of %s\n",
                          path.c_str());
    }
    {
        const FilePtr file = openRegularFile(path.c_str(), "r");
        if (!file) {
            return setFailure(err, CLASSIFIER_FILE_CANNOT_OPEN, "Cannot open block classifier file %s\n",
                              path.c_str());
        }
        if (aimReadFile(s.get(), file.get(), directory, path.c_str(), err) != CLASSIFIER_FILE_OK) {
            return err->status;
        }
    }
    if (mfccFullLoad(&s->front, s->mfccConfigPath, err) != CLASSIFIER_FILE_OK) {
        return err->status;
    }
    // Frames are stepped by the shift: a shift below 1 would never advance.
    if (s->front->frameShift < 1) {
        return setFailure(err, CLASSIFIER_FILE_BAD_GEOMETRY,
                          "Front-end configuration %s: entry 3 (frameShift) must be at least 1 for the "
                          "block classifier of %s\n",
                          s->mfccConfigPath, path.c_str());
    }
    if (gmmClassifierLoad(&s->gmm, directory, s->classifierFile, err) != CLASSIFIER_FILE_OK) {
        return err->status;
    }
    // Every model reads its dimension's worth of the feature vector.
    const int32_t width = mfccFullGetOutputWidth_16s(s->front);
    const int32_t numClasses = gmmClassifierGetNumClasses(s->gmm);
    for (int32_t k = -1; k < numClasses; ++k) {
        const Gmm_16s* model = k < 0 ? s->gmm->background : s->gmm->classes[k];
        if (model->dim > width) {
            return setFailure(err, CLASSIFIER_FILE_BAD_DIMENSION,
                              "Classifier parameter file %s%s: model %s has %d features, the front-end of %s "
                              "gives %d\n",
                              directory, s->classifierFile, model->name, model->dim, s->mfccConfigPath, width);
        }
    }
    // One entry at least, so that a classifier without classes still gets a real buffer.
    s->classLlr = static_cast<int32_t*>(std::calloc(numClasses > 0 ? static_cast<size_t>(numClasses) : 1,
                                                    sizeof(int32_t)));
    s->features = static_cast<int16_t*>(std::calloc(static_cast<size_t>(width), sizeof(int16_t)));
    if (s->classLlr == nullptr || s->features == nullptr) {
        return setFailure(err, CLASSIFIER_FILE_OUT_OF_MEMORY, "Out of memory for the block classifier of %s\n",
                          path.c_str());
    }
    *out = s.release();
    return CLASSIFIER_FILE_OK;
}

int32_t aimLoad(AimState** out, const char* directory, const char* fileName, ClassifierFileError* err) {
    *out = nullptr;
    return guardAllocation(err, [&] { return unguardedAimLoad(out, directory, fileName, err); });
}

void aimInit(AimState** out, const char* directory, const char* fileName) {
    ClassifierFileError err{};
    if (aimLoad(out, directory, fileName, &err) != CLASSIFIER_FILE_OK) {
        classifierFileFail(&err);
    }
}

void aimCalc(int32_t* classScores, int32_t* numActive, float* level, const int16_t* samples,
             int32_t numSamples, AimState* s) {
    const int64_t frameLen = s->front->frameLen;
    const int64_t shift = s->front->frameShift;
    const int32_t numClasses = gmmClassifierGetNumClasses(s->gmm);
    const int64_t span = static_cast<int64_t>(numSamples) - frameLen;

    // F counts the frames whose levels the noise floor is chosen from: one less
    // than the frames analysed when the shift does not divide the span.
    const int64_t floorFrames = span / shift;
    const float product = static_cast<float>(floorFrames) * s->quietPercent;  // single precision
    s->numQuiet = truncToInt32(static_cast<double>(product) / 100.0);         // double division
    s->halfQuiet = s->numQuiet / 2;

    *numActive = 0;
    for (int32_t c = 0; c < numClasses; ++c) {
        classScores[c] = 0;
    }
    if (span <= 0) {
        return;  // no frame: nothing to allocate, level untouched
    }
    const int64_t numFrames = (span + shift - 1) / shift;  // frames start at t < numSamples - L
    // numFrames < 2^31 and numQuiet <= numFrames, so the byte counts fit size_t.
    const std::unique_ptr<float[]> levels(new (std::nothrow) float[static_cast<size_t>(numFrames)]);
    const std::unique_ptr<float[]> quietest(
        s->numQuiet > 0 ? new (std::nothrow) float[static_cast<size_t>(s->numQuiet)] : nullptr);
    if (!levels || (s->numQuiet > 0 && !quietest)) {
        *numActive = -1;  // no room to analyse the block: nothing scored
        return;
    }
    s->quietest = quietest.get();

    for (int64_t i = 0; i < numFrames; ++i) {
        const uint32_t v = variance(samples + i * shift, static_cast<int32_t>(frameLen), kVarianceShift);
        levels[i] = static_cast<float>(10.0 * std::log10(static_cast<double>(v) + kLevelFloor));
    }
    findSmallest(s->quietest, s->numQuiet, levels.get(), static_cast<int32_t>(floorFrames));

    // Noise floor: the mean of the upper half of the quietest levels, summed in
    // index order in single precision. With none selected it is not a number and
    // no frame can pass the test below.
    float floorDb = std::numeric_limits<float>::quiet_NaN();
    const int32_t floorCount = s->numQuiet - s->halfQuiet;
    if (floorCount > 0) {
        float sum = 0.0f;
        for (int32_t i = s->halfQuiet; i < s->numQuiet; ++i) {
            sum += s->quietest[i];
        }
        floorDb = sum / static_cast<float>(floorCount);
    }

    const float margin = static_cast<float>(s->marginDb);
    float levelSum = 0.0f;
    for (int64_t i = 0; i < numFrames; ++i) {
        // Every frame goes through the front-end so its histories see consecutive frames.
        mfccFullCalc_16s(samples + i * shift, s->features, s->front);
        if (levels[i] - margin > floorDb) {
            *numActive += 1;
            levelSum += levels[i];
            gmmClassifierCalcFrame(s->gmm, s->features, kScoreShift);
            gmmClassifierGetOutputVector(s->gmm, s->classLlr);
            for (int32_t c = 0; c < numClasses; ++c) {
                classScores[c] = addWrap32(classScores[c], s->classLlr[c]);  // Q10, wraps in 32 bits
            }
        }
    }
    if (*numActive > 0) {
        for (int32_t c = 0; c < numClasses; ++c) {
            classScores[c] /= *numActive;  // truncates toward zero
        }
        *level = levelSum / static_cast<float>(*numActive) - floorDb;
    }
    s->quietest = nullptr;  // released with the call's scratch
}

void findSmallest(float* out, int32_t k, const float* in, int32_t n) {
    if (k <= 0 || n <= 0) {
        return;
    }
    if (n < k) {
        float lowest = in[0];
        for (int32_t i = 1; i < n; ++i) {
            if (in[i] < lowest) {
                lowest = in[i];
            }
        }
        for (int32_t i = 0; i < k; ++i) {
            out[i] = lowest;
        }
        return;
    }
    // A max-heap of the k lowest values so far: each later value that is lower
    // than the largest kept replaces it. O(n log k).
    for (int32_t i = 0; i < k; ++i) {
        out[i] = in[i];
    }
    for (int32_t i = k / 2; i-- > 0;) {
        siftDown(out, k, i);
    }
    for (int32_t i = k; i < n; ++i) {
        if (in[i] < out[0]) {
            out[0] = in[i];
            siftDown(out, k, 0);
        }
    }
    // Heap sort: the largest goes to the back, one at a time, leaving ascending order.
    for (int32_t end = k - 1; end > 0; --end) {
        std::swap(out[0], out[end]);
        siftDown(out, end, 0);
    }
}

void aimFree(AimState* s) {
    if (s == nullptr) {
        return;
    }
    mfccFullFree_16s(s->front);
    gmmClassifierFree(s->gmm);
    std::free(s->classLlr);
    std::free(s->features);
    std::free(s);
}

CLASSIFIER_EXTERN_C_END
