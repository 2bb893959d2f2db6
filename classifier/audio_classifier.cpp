// The audio classifier engine: set-up from the model directory, the per-frame
// pipeline (energy, features, speech score, smoothing, speech and non-speech
// decisions) and the frame and block rings.
#include "classifier/audio_classifier.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "classifier/classifier_files.h"
#include "classifier/fixed_point.h"
#include "file_reading.h"
#include "frontend/frame_steps.h"
#include "frontend/wrap.h"

using classifier::fixedpoint::addWrap32;
using classifier::fixedpoint::mulWrap32;

using classifier_detail::setFailure;

namespace {

// Every log-likelihood of the engine is scored in Q10.
constexpr int32_t kScoreShift = 10;
// Right shift of each squared deviation in the frame energy.
constexpr int32_t kEnergyShift = 8;
// Front-end set-up: 8000 Hz audio, a Q14 window, 15-bit twiddles, 24 mel filters
// over 64 ... 3840 Hz with mel = 1127 ln(1 + f / 700).
constexpr int32_t kWindowBits = 14;
constexpr int32_t kTwiddleBits = 15;
constexpr float kSampleRate = 8000.0f;
constexpr float kLowFreq = 64.0f;
constexpr float kHighFreq = 3840.0f;
constexpr int32_t kNumFilters = 24;
constexpr float kMelScale = 1127.0f;
constexpr float kMelBreak = 700.0f;
// Share of the history's frames that must be non-speech before the
// background-class ratios are reported, in percent.
constexpr int32_t kMinNonspeechPercent = 30;
constexpr float kMarkLevel = 4000.0f;
constexpr int32_t kOneQ14 = 16384;  // 1.0 in Q14
// Above every frame level before the offset: 10 log10(2^32 - 1) = 96.33 dB.
constexpr double kLevelCeiling = 96.4;

// float -> int32 truncating toward zero, saturating outside the int32 range and
// giving 0 for NaN, so a smoothing weight outside 0 ... 1 in the parameter file
// cannot make the conversion undefined.
int32_t truncateToInt32(float v) {
    if (std::isnan(v)) {
        return 0;
    }
    if (v >= 2147483648.0f) {
        return INT32_MAX;
    }
    if (v <= -2147483648.0f) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(v);
}

// Zeroed array of count values (count >= 1); null when it cannot be allocated.
// The byte count is formed in size_t from 64-bit bounded counts.
template <typename T>
T* zeroed(int64_t count) {
    return static_cast<T*>(std::calloc(static_cast<size_t>(count > 0 ? count : 1), sizeof(T)));
}

// rows row pointers into one zeroed block of rows * cols values; rows[0] owns it.
// Null, with nothing left allocated, when either allocation fails.
int32_t** zeroedRows(int64_t rows, int64_t cols) {
    int32_t** table = zeroed<int32_t*>(rows);
    int32_t* block = table != nullptr ? zeroed<int32_t>(rows * cols) : nullptr;
    if (block == nullptr) {
        std::free(table);
        return nullptr;
    }
    for (int64_t r = 0; r < rows; ++r) {
        table[r] = block + r * cols;
    }
    return table;
}

void freeRows(int32_t** table) {
    if (table != nullptr) {
        std::free(table[0]);
    }
    std::free(table);
}

struct StateDeleter {
    void operator()(audioclassifier* a) const { audioClassifierFree(a); }
};
using StatePtr = std::unique_ptr<audioclassifier, StateDeleter>;

int32_t outOfMemory(ClassifierFileError* err, const char* what) {
    return setFailure(err, CLASSIFIER_FILE_OUT_OF_MEMORY, "Out of memory for the classifier's %s\n", what);
}

bool isPowerOfTwo(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

// Every model of the classifier must fit the feature vector it is scored on.
int32_t checkDimensions(const GmmClassifier* c, const char* which, int32_t width,
                        ClassifierFileError* err) {
    for (int32_t k = -1; k < c->numClasses; ++k) {
        const Gmm_16s* g = k < 0 ? c->background : c->classes[k];
        if (g->dim > width) {
            return setFailure(err, CLASSIFIER_FILE_BAD_DIMENSION,
                              "Model %s of the %s classifier has dimension %d, above the feature width %d\n",
                              g->name, which, static_cast<int>(g->dim), static_cast<int>(width));
        }
    }
    return CLASSIFIER_FILE_OK;
}

// Frame length of the features the model files hold: the trainer computes them
// with this front-end on 16 ms frames at 8000 Hz.
constexpr int32_t kModelFrameLen = 128;

// The models must have been trained on the features this geometry computes. A
// model file does not say its frame length or cepstra, but a model that scores
// features (dimension above 0; a dimension-0 model scores a constant) shows
// them: its dimension is 2 * numCeps of the cepstra it was trained on, and the
// feature values depend on the frame length. Anything else would score
// features of another kind and give other results without a word.
int32_t checkModelGeometry(const GmmClassifier* c, const char* which, int32_t frameLen, int32_t numCeps,
                           ClassifierFileError* err) {
    for (int32_t k = -1; k < c->numClasses; ++k) {
        const Gmm_16s* g = k < 0 ? c->background : c->classes[k];
        if (g->dim == 0) {
            continue;
        }
        if (g->dim != 2 * numCeps) {
            return setFailure(err, CLASSIFIER_FILE_BAD_DIMENSION,
                              "Model %s of the %s classifier has dimension %d: trained on %d cepstra, not the "
                              "%d asked for\n",
                              g->name, which, static_cast<int>(g->dim), static_cast<int>(g->dim / 2),
                              static_cast<int>(numCeps));
        }
        if (frameLen != kModelFrameLen) {
            return setFailure(err, CLASSIFIER_FILE_BAD_GEOMETRY,
                              "Model %s of the %s classifier scores features of %d-sample frames, not %d\n",
                              g->name, which, static_cast<int>(kModelFrameLen), static_cast<int>(frameLen));
        }
    }
    return CLASSIFIER_FILE_OK;
}

// Summarises the finished block of the frame ring into the next block position
// and restarts the frame ring at position 0.
void rollOverBlock(audioclassifier* a) {
    a->frameIdx = 0;
    a->blockIdx = a->blockIdx == a->numBlocks - 1 ? 0 : a->blockIdx + 1;
    const int32_t b = a->blockIdx;
    uint32_t speechEnergy = 0;
    uint32_t nonspeechEnergy = 0;
    uint32_t energy = 0;
    int32_t speechFrames = 0;
    int32_t nonspeechFrames = 0;
    int32_t* bgRow = a->blockBgLlr[b];
    for (int32_t j = 0; j < a->numBgClasses; ++j) {
        bgRow[j] = 0;
    }
    for (int32_t f = 0; f < a->blockLen; ++f) {
        // The stored smoothed LLRs are judged again with the same thresholds.
        if (a->frameLlr[f] > a->thresholdSpeech) {
            speechEnergy += a->frameEnergy[f];  // unsigned, wraps
            ++speechFrames;
        }
        if (a->frameLlr[f] < a->thresholdNonspeech) {
            nonspeechEnergy += a->frameEnergy[f];
            ++nonspeechFrames;
            for (int32_t j = 0; j < a->numBgClasses; ++j) {
                bgRow[j] = addWrap32(bgRow[j], a->frameBgLlr[f][j]);
            }
        }
        energy += a->frameEnergy[f];
    }
    a->blockSpeechEnergy[b] = speechEnergy;
    a->blockNonspeechEnergy[b] = nonspeechEnergy;
    a->blockEnergy[b] = energy;
    a->blockSpeechFrames[b] = speechFrames;
    a->blockNonspeechFrames[b] = nonspeechFrames;
}

}  // namespace

namespace {

// Geometry the engine accepts; see audio_classifier.h for why each bound holds.
int32_t checkGeometry(int32_t frameLen, int32_t blockLen, int32_t numBlocks, int32_t numCeps,
                      ClassifierFileError* err) {
    const int64_t historyFrames = static_cast<int64_t>(blockLen) * numBlocks;
    if (blockLen < 1 || numBlocks < 1 || numCeps < 1 || numCeps > AUDIO_CLASSIFIER_MAX_CEPS ||
        !isPowerOfTwo(frameLen) || frameLen < 4 || frameLen > 32768 ||
        historyFrames > AUDIO_CLASSIFIER_MAX_HISTORY_FRAMES) {
        return setFailure(err, CLASSIFIER_FILE_BAD_GEOMETRY,
                          "Invalid classifier geometry: frame %d, block %d, blocks %d, cepstra %d\n",
                          static_cast<int>(frameLen), static_cast<int>(blockLen),
                          static_cast<int>(numBlocks), static_cast<int>(numCeps));
    }
    return CLASSIFIER_FILE_OK;
}

// The class-ratio tables hold one row per frame of a block and one per block of
// the history.
int32_t checkClassTables(int32_t blockLen, int32_t numBlocks, int32_t numClasses, ClassifierFileError* err) {
    const int64_t rows = std::max(blockLen, numBlocks);
    if (rows * numClasses > AUDIO_CLASSIFIER_MAX_TABLE_VALUES) {
        return setFailure(err, CLASSIFIER_FILE_BAD_GEOMETRY,
                          "Invalid classifier geometry: %d background classes over blocks of %d frames "
                          "and %d blocks exceed %lld class ratios per table\n",
                          static_cast<int>(numClasses), static_cast<int>(blockLen), static_cast<int>(numBlocks),
                          static_cast<long long>(AUDIO_CLASSIFIER_MAX_TABLE_VALUES));
    }
    return CLASSIFIER_FILE_OK;
}

// Which models a set-up accepts. audioClassifierInit keeps the designed limit:
// any model no wider than the features, scored on their first dim values (a
// model of the cepstra alone, say). audioClassifierOpen, the entry point of the
// tools and the examples, also refuses models trained for another geometry.
enum class ModelFit { withinFeatureWidth, trainedGeometry };

// Builds a complete state into *out, or leaves *out null with nothing allocated
// and err filled.
int32_t buildClassifier(audioclassifier** out, int32_t frameLen, int32_t blockLen, int32_t numBlocks,
                        int32_t numCeps, const char* directory, const char* modelsConfig,
                        const char* paramsFile, ModelFit fit, ClassifierFileError* err) {
    *out = nullptr;
    if (checkGeometry(frameLen, blockLen, numBlocks, numCeps, err) != CLASSIFIER_FILE_OK) {
        return err->status;
    }
    StatePtr a(static_cast<audioclassifier*>(std::calloc(1, sizeof(audioclassifier))));
    if (!a) {
        return outOfMemory(err, "state");
    }
    a->frameLen = frameLen;
    a->numCeps = numCeps;
    a->blockLen = blockLen;
    a->numBlocks = numBlocks;
    a->frameMarks = 1;

    // Each part's set-up leaves its pointer null when it cannot allocate.
    winHanningInit(&a->win, frameLen, kWindowBits);
    fftInit(&a->fft, frameLen, kTwiddleBits);
    mfccInit(&a->mfcc, frameLen, kSampleRate, kLowFreq, kHighFreq, kNumFilters, kMelScale,
             kMelBreak, numCeps);
    mfccDeltaInit(&a->delta, numCeps);
    mfccRastaInit(&a->rasta, numCeps);
    if (a->win == nullptr || a->fft == nullptr || a->mfcc == nullptr || a->delta == nullptr ||
        a->rasta == nullptr) {
        return outOfMemory(err, "front-end");
    }

    const int64_t featureWidth = 2 * static_cast<int64_t>(numCeps);
    a->frameBuf = zeroed<int16_t>(frameLen);
    a->features = zeroed<int16_t>(featureWidth);
    a->spectrum = zeroed<int32_t>(frameLen / 2);
    if (a->frameBuf == nullptr || a->features == nullptr || a->spectrum == nullptr) {
        return outOfMemory(err, "frame buffers");
    }

    if (audioClassifierReadModels(&a->speechClassifier, &a->backgroundClassifier, directory,
                                  modelsConfig, err) != CLASSIFIER_FILE_OK) {
        return err->status;
    }
    // The speech classifier's output vector lands in one frameLlr entry.
    if (a->speechClassifier->numClasses != 1) {
        return setFailure(err, CLASSIFIER_FILE_BAD_CLASS_COUNT,
                          "The speech classifier has %d classes; it needs exactly one\n",
                          static_cast<int>(a->speechClassifier->numClasses));
    }
    if (checkDimensions(a->speechClassifier, "speech", static_cast<int32_t>(featureWidth), err) !=
            CLASSIFIER_FILE_OK ||
        checkDimensions(a->backgroundClassifier, "background", static_cast<int32_t>(featureWidth), err) !=
            CLASSIFIER_FILE_OK) {
        return err->status;
    }
    if (fit == ModelFit::trainedGeometry &&
        (checkModelGeometry(a->speechClassifier, "speech", frameLen, numCeps, err) != CLASSIFIER_FILE_OK ||
         checkModelGeometry(a->backgroundClassifier, "background", frameLen, numCeps, err) != CLASSIFIER_FILE_OK)) {
        return err->status;
    }
    a->numBgClasses = gmmClassifierGetNumClasses(a->backgroundClassifier);
    if (checkClassTables(blockLen, numBlocks, a->numBgClasses, err) != CLASSIFIER_FILE_OK) {
        return err->status;
    }

    a->frameEnergy = zeroed<uint32_t>(blockLen);
    a->frameLlr = zeroed<int32_t>(blockLen);
    a->frameBgLlr = zeroedRows(blockLen, a->numBgClasses);
    a->frameIdx = blockLen - 1;
    if (a->frameEnergy == nullptr || a->frameLlr == nullptr || a->frameBgLlr == nullptr) {
        return outOfMemory(err, "frame ring");
    }

    a->blockSpeechEnergy = zeroed<uint32_t>(numBlocks);
    a->blockNonspeechEnergy = zeroed<uint32_t>(numBlocks);
    a->blockEnergy = zeroed<uint32_t>(numBlocks);
    a->blockSpeechFrames = zeroed<int32_t>(numBlocks);
    a->blockNonspeechFrames = zeroed<int32_t>(numBlocks);
    a->blockBgLlr = zeroedRows(numBlocks, a->numBgClasses);
    if (a->blockSpeechEnergy == nullptr || a->blockNonspeechEnergy == nullptr || a->blockEnergy == nullptr ||
        a->blockSpeechFrames == nullptr || a->blockNonspeechFrames == nullptr || a->blockBgLlr == nullptr) {
        return outOfMemory(err, "block history");
    }

    // The history bound keeps 30 * blockLen * numBlocks within 32 bits, so the
    // wrapping product is the exact one.
    a->minNonspeechFrames =
        mulWrap32(mulWrap32(kMinNonspeechPercent, blockLen), numBlocks) / 100;
    a->blockIdx = numBlocks - 1;
    a->smoothedLlr = 0;
    a->speechState = -1;

    AudioClassifierTuning tuning;
    audioClassifierTuningDefaults(&tuning);
    LevelCueSettings cue;
    levelCueSettingsDefaults(&cue);
    audioClassifierSensitivityNone(&a->sensitivityPoints);
    if (audioClassifierReadSensitivity(&tuning, &cue, &a->sensitivityPoints, directory, paramsFile, err) !=
        CLASSIFIER_FILE_OK) {
        return err->status;
    }
    if (cue.enabled != 0) {
        a->levelCue = static_cast<LevelCue*>(std::calloc(1, sizeof(LevelCue)));
        a->frameLevel = zeroed<int32_t>(blockLen);
        if (a->levelCue == nullptr || a->frameLevel == nullptr) {
            return outOfMemory(err, "level cue");
        }
        levelCueInit(a->levelCue, &cue, frameLen);
    }
    a->thresholdSpeech = tuning.thresholdSpeech;
    a->thresholdNonspeech = tuning.thresholdNonspeech;
    a->tunedThresholdSpeech = tuning.thresholdSpeech;
    a->tunedThresholdNonspeech = tuning.thresholdNonspeech;
    a->sensitivity = AUDIO_CLASSIFIER_SENSITIVITY_TUNED;
    a->dB_offset = tuning.dB_offset;
    a->markLevel = kMarkLevel;
    a->alpha = tuning.alpha;
    // Single precision, truncated: 0.95 gives 15564 and 819 (sum 16383).
    a->alphaQ14 = truncateToInt32(a->alpha * static_cast<float>(kOneQ14));
    a->oneMinusAlphaQ14 = truncateToInt32((1.0f - a->alpha) * static_cast<float>(kOneQ14));
    *out = a.release();
    return CLASSIFIER_FILE_OK;
}

// buildClassifier with the readers' own buffers (paths, the model list) running
// out of memory reported like every other allocation.
int32_t buildGuarded(audioclassifier** out, int32_t frameLen, int32_t blockLen, int32_t numBlocks,
                     int32_t numCeps, const char* directory, const char* modelsConfig, const char* paramsFile,
                     ModelFit fit, ClassifierFileError* err) {
    try {
        return buildClassifier(out, frameLen, blockLen, numBlocks, numCeps, directory, modelsConfig, paramsFile,
                               fit, err);
    } catch (const std::bad_alloc&) {
        *out = nullptr;
        return outOfMemory(err, "set-up");
    }
}

// Fallback texts for a failure whose message could not be allocated.
const char* statusText(int32_t status) {
    switch (status) {
    case CLASSIFIER_FILE_CANNOT_OPEN:
        return "A model file cannot be opened";
    case CLASSIFIER_FILE_TRUNCATED:
        return "A model file ends early";
    case CLASSIFIER_FILE_TOKEN_TOO_LONG:
        return "A token of a model file is too long";
    case CLASSIFIER_FILE_PATH_TOO_LONG:
        return "A model path is too long";
    case CLASSIFIER_FILE_MALFORMED:
        return "A model file is malformed";
    case CLASSIFIER_FILE_BAD_CLASS_COUNT:
        return "A classifier has an unusable class count";
    case CLASSIFIER_FILE_MISSING_KEYWORD:
        return "The models configuration lacks a classifier";
    case CLASSIFIER_FILE_BAD_DIMENSION:
        return "A model is wider than the features";
    case CLASSIFIER_FILE_BAD_GEOMETRY:
        return "Invalid classifier geometry";
    case CLASSIFIER_FILE_BAD_NAME:
        return "A file name leaves the model directory";
    case CLASSIFIER_FILE_OUT_OF_MEMORY:
        return "Out of memory";
    case CLASSIFIER_FILE_BAD_ARGUMENT:
        return "A required argument is null";
    default:
        return "Classifier set-up failed";
    }
}

// Copies the failure's message into message[size] without its surrounding line
// ends and blanks, truncated to fit and always terminated.
void copyMessage(const ClassifierFileError& err, char* message, int32_t size) {
    if (message == nullptr || size <= 0) {
        return;
    }
    std::string_view text = err.message != nullptr ? err.message : statusText(err.status);
    const auto isBlank = [](char c) { return c == '\n' || c == ' ' || c == '\r' || c == '\t'; };
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    const size_t length = std::min(text.size(), static_cast<size_t>(size) - 1);
    std::memcpy(message, text.data(), length);
    message[length] = '\0';
}

// A speech frame's mark: '*' when its level is above the mark level. No level
// exceeds kLevelCeiling + dB_offset (rounding keeps that order), so when that sum
// is not above the mark level, as with the default tuning, the mark is '.' without
// the logarithm.
char speechMark(uint32_t energy, const audioclassifier* a) {
    if (kLevelCeiling + a->dB_offset <= a->markLevel) {
        return '.';
    }
    const double level = 10.0 * std::log10(static_cast<double>(energy)) + a->dB_offset;
    return level > a->markLevel ? '*' : '.';
}

// The level cue's decision for frame position i, given the frame's unshifted
// energy: records the frame's level and returns the value frame i stores, its
// smoothed ratio moved across the thresholds where the cue overrules it
// (audio_classifier.h says how). The decision the rest of the frame step and the
// rollover read from that value is the cue's.
int32_t levelCueDecision(audioclassifier* a, uint64_t levelEnergy, int32_t i) {
    const int32_t level = levelCueLevelQ8(levelEnergy, a->frameLen);
    a->frameLevel[i] = level;
    const int64_t smoothed = a->smoothedLlr;
    const bool ratioSaysSpeech = smoothed > a->thresholdSpeech;
    const bool speech = levelCueStepRatio(a->levelCue, level, a->smoothedLlr, a->thresholdSpeech) != 0;
    int64_t stored = smoothed;
    if (speech) {
        stored = std::max({smoothed, int64_t{a->thresholdSpeech} + 1, int64_t{a->thresholdNonspeech}});
    } else if (ratioSaysSpeech) {
        stored = std::min({smoothed, int64_t{a->thresholdSpeech}, int64_t{a->thresholdNonspeech} - 1});
    }
    return static_cast<int32_t>(std::clamp<int64_t>(stored, INT32_MIN, INT32_MAX));
}

}  // namespace

void audioClassifierInit(audioclassifier** out, int32_t frameLen, int32_t blockLen,
                         int32_t numBlocks, int32_t numCeps, const char* directory,
                         const char* modelsConfig, const char* paramsFile) {
    ClassifierFileError err{};
    if (buildGuarded(out, frameLen, blockLen, numBlocks, numCeps, directory, modelsConfig, paramsFile,
                     ModelFit::withinFeatureWidth, &err) != CLASSIFIER_FILE_OK) {
        classifierFileFail(&err);
    }
}

int32_t audioClassifierOpen(audioclassifier** out, int32_t frameLen, int32_t blockLen, int32_t numBlocks,
                            int32_t numCeps, const char* directory, const char* modelsConfig,
                            const char* paramsFile, char* message, int32_t messageSize) {
    ClassifierFileError err{};
    if (out == nullptr || directory == nullptr || modelsConfig == nullptr || paramsFile == nullptr) {
        if (out != nullptr) {
            *out = nullptr;
        }
        setFailure(&err, CLASSIFIER_FILE_BAD_ARGUMENT, "No %s given to the classifier\n",
                   out == nullptr         ? "state pointer"
                   : directory == nullptr ? "model directory"
                   : modelsConfig == nullptr ? "models configuration name"
                                             : "parameter file name");
    } else if (buildGuarded(out, frameLen, blockLen, numBlocks, numCeps, directory, modelsConfig, paramsFile,
                            ModelFit::trainedGeometry, &err) == CLASSIFIER_FILE_OK) {
        if (message != nullptr && messageSize > 0) {
            message[0] = '\0';
        }
        return CLASSIFIER_FILE_OK;
    }
    copyMessage(err, message, messageSize);
    const int32_t status = err.status;
    classifierFileErrorClear(&err);
    return status;
}

void audioClassifierSetFrameMarks(audioclassifier* a, int32_t on) {
    if (a != nullptr) {
        a->frameMarks = on != 0 ? 1 : 0;
    }
}

void audioClassifierFree(audioclassifier* a) {
    if (a == nullptr) {
        return;
    }
    winHanningFree(a->win);
    fftFree(a->fft);
    mfccFree(a->mfcc);
    mfccDeltaFree(a->delta);
    mfccRastaFree(a->rasta);
    gmmClassifierFree(a->speechClassifier);
    gmmClassifierFree(a->backgroundClassifier);
    std::free(a->frameBuf);
    std::free(a->spectrum);
    std::free(a->features);
    std::free(a->frameEnergy);
    std::free(a->frameLlr);
    freeRows(a->frameBgLlr);
    std::free(a->blockNonspeechFrames);
    std::free(a->blockSpeechFrames);
    std::free(a->blockSpeechEnergy);
    std::free(a->blockNonspeechEnergy);
    std::free(a->blockEnergy);
    freeRows(a->blockBgLlr);
    std::free(a->levelCue);
    std::free(a->frameLevel);
    std::free(a);
}

void audioClassifierCalcFrm(const int16_t* frame, audioclassifier* a) {
    if (a->frameIdx == a->blockLen - 1) {
        rollOverBlock(a);
    } else {
        ++a->frameIdx;
    }
    const int32_t i = a->frameIdx;
    // variance(frame) and mfccPreProcess(frame, frameBuf), sharing the mean; with
    // the level cue also the frame's unshifted energy, summed on the way.
    uint64_t levelEnergy = 0;
    a->frameEnergy[i] = classifier::frontend::frameVarianceAndPreProcess(
        frame, a->frameBuf, a->frameLen, kEnergyShift, a->levelCue != nullptr ? &levelEnergy : nullptr);
    winHanningCalc(a->frameBuf, a->frameBuf, a->win);
    fftMagReal(a->frameBuf, a->spectrum, a->fft);
    mfccCalc(a->spectrum, a->features, a->mfcc);
    mfccDeltaCalc(a->features, a->features + a->numCeps, a->delta);
    mfccRastaCalc(a->features, a->features, a->rasta);

    gmmClassifierCalcFrame(a->speechClassifier, a->features, kScoreShift);
    gmmClassifierGetOutputVector(a->speechClassifier, &a->frameLlr[i]);

    // (Q14 * Q10 + Q14 * Q10) >> 14 = Q10; the shift rounds toward minus infinity.
    a->smoothedLlr = addWrap32(mulWrap32(a->oneMinusAlphaQ14, a->frameLlr[i]),
                               mulWrap32(a->alphaQ14, a->smoothedLlr)) >> 14;
    a->frameLlr[i] = a->smoothedLlr;
    if (a->levelCue != nullptr) {
        a->frameLlr[i] = levelCueDecision(a, levelEnergy, i);
    }

    if (a->frameLlr[i] > a->thresholdSpeech) {
        a->speechState = 1;
        if (a->frameMarks != 0) {
            std::fputc(speechMark(a->frameEnergy[i], a), stdout);
        }
    } else {
        a->speechState = -1;
    }

    if (a->frameLlr[i] < a->thresholdNonspeech) {
        gmmClassifierCalcFrame(a->backgroundClassifier, a->features, kScoreShift);
        gmmClassifierGetOutputVector(a->backgroundClassifier, a->frameBgLlr[i]);
    } else {
        for (int32_t j = 0; j < a->numBgClasses; ++j) {
            a->frameBgLlr[i][j] = 0;
        }
    }
}

int32_t audioClassifierSetSensitivity(audioclassifier* a, int32_t level) {
    if (a == nullptr) {
        return CLASSIFIER_FILE_BAD_ARGUMENT;
    }
    if (level == AUDIO_CLASSIFIER_SENSITIVITY_TUNED) {
        a->thresholdSpeech = a->tunedThresholdSpeech;
        a->thresholdNonspeech = a->tunedThresholdNonspeech;
    } else if (level < 0 || level >= AUDIO_CLASSIFIER_SENSITIVITY_LEVELS) {
        return AUDIO_CLASSIFIER_NO_SUCH_LEVEL;
    } else if (audioClassifierHasSensitivity(a, level) == 0) {
        return AUDIO_CLASSIFIER_NO_OPERATING_POINT;
    } else {
        a->thresholdSpeech = a->sensitivityPoints.thresholdSpeech[level];
        a->thresholdNonspeech = a->sensitivityPoints.thresholdNonspeech[level];
    }
    a->sensitivity = level;
    return CLASSIFIER_FILE_OK;
}

int32_t audioClassifierGetSensitivity(const audioclassifier* a) {
    return a != nullptr ? a->sensitivity : AUDIO_CLASSIFIER_SENSITIVITY_TUNED;
}

int32_t audioClassifierHasSensitivity(const audioclassifier* a, int32_t level) {
    if (a == nullptr || level < 0 || level >= AUDIO_CLASSIFIER_SENSITIVITY_LEVELS) {
        return 0;
    }
    return (a->sensitivityPoints.given >> level) & 1;
}

int32_t audioClassifierGetSpeechState(const audioclassifier* a) { return a->speechState; }

void audioClassifierGetFrameVad(const audioclassifier* a, int32_t* out) {
    // Against 0, not against thresholdSpeech; the level cue reports its decisions.
    const int32_t boundary = a->levelCue != nullptr ? a->thresholdSpeech : 0;
    for (int32_t f = 0; f < a->blockLen; ++f) {
        out[f] = a->frameLlr[f] > boundary ? 1 : 0;
    }
}

int32_t audioClassifierGetNumSpeechFrms(const audioclassifier* a) {
    int32_t total = 0;
    for (int32_t b = 0; b < a->numBlocks; ++b) {
        total = addWrap32(total, a->blockSpeechFrames[b]);
    }
    return total;
}

int32_t audioClassifierGetNumClasses(const audioclassifier* a) {
    return gmmClassifierGetNumClasses(a->backgroundClassifier);
}

void audioClassifierGetClassName(int32_t k, char* out, const audioclassifier* a) {
    gmmClassifierGetClassName(a->backgroundClassifier, k, out);
}
