// The audio classifier engine: set-up from the model directory, the per-frame
// pipeline (energy, features, speech score, smoothing, speech and non-speech
// decisions) and the frame and block rings.
#include "classifier/audio_classifier.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "classifier/classifier_files.h"
#include "classifier/fixed_point.h"
#include "file_reading.h"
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

template <typename T>
T* zeroed(int32_t count) {
    return static_cast<T*>(std::calloc(static_cast<size_t>(count > 0 ? count : 1), sizeof(T)));
}

// rows row pointers into one zeroed block of rows * cols values; rows[0] owns it.
int32_t** zeroedRows(int32_t rows, int32_t cols) {
    int32_t** table = zeroed<int32_t*>(rows);
    int32_t* block = zeroed<int32_t>(rows * cols);
    for (int32_t r = 0; r < rows; ++r) {
        table[r] = block + static_cast<size_t>(r) * static_cast<size_t>(cols);
    }
    return table;
}

void freeRows(int32_t** table) {
    if (table != nullptr) {
        std::free(table[0]);
    }
    std::free(table);
}

// Records a set-up failure and hands it to the one place that prints and exits.
template <typename... Args>
[[noreturn]] void failSetUp(ClassifierFileError* err, int32_t status, const char* format, Args... args) {
    setFailure(err, status, format, args...);
    classifierFileFail(err);
}

bool isPowerOfTwo(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

// Every model of the classifier must fit the feature vector it is scored on.
void checkDimensions(const GmmClassifier* c, const char* which, int32_t width,
                     ClassifierFileError* err) {
    for (int32_t k = -1; k < c->numClasses; ++k) {
        const Gmm_16s* g = k < 0 ? c->background : c->classes[k];
        if (g->dim > width) {
            failSetUp(err, CLASSIFIER_FILE_BAD_DIMENSION,
                      "Model %s of the %s classifier has dimension %d, above the feature width %d\n",
                      g->name, which, static_cast<int>(g->dim), static_cast<int>(width));
        }
    }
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

void audioClassifierInit(audioclassifier** out, int32_t frameLen, int32_t blockLen,
                         int32_t numBlocks, int32_t numCeps, const char* directory,
                         const char* modelsConfig, const char* paramsFile) {
    ClassifierFileError err{};
    // The rings, the feature vector and the FFT are sized from these; values they
    // cannot hold would have every frame write outside its arrays.
    if (blockLen < 1 || numBlocks < 1 || numCeps < 1 || !isPowerOfTwo(frameLen) || frameLen < 4 ||
        frameLen > 32768) {
        failSetUp(&err, CLASSIFIER_FILE_BAD_GEOMETRY,
                  "Invalid classifier geometry: frame %d, block %d, blocks %d, cepstra %d\n",
                  static_cast<int>(frameLen), static_cast<int>(blockLen),
                  static_cast<int>(numBlocks), static_cast<int>(numCeps));
    }
    auto* a = static_cast<audioclassifier*>(std::calloc(1, sizeof(audioclassifier)));
    *out = a;
    a->frameLen = frameLen;
    a->numCeps = numCeps;
    a->blockLen = blockLen;
    a->numBlocks = numBlocks;

    winHanningInit(&a->win, frameLen, kWindowBits);
    fftInit(&a->fft, frameLen, kTwiddleBits);
    mfccInit(&a->mfcc, frameLen, kSampleRate, kLowFreq, kHighFreq, kNumFilters, kMelScale,
             kMelBreak, numCeps);
    mfccDeltaInit(&a->delta, numCeps);
    mfccRastaInit(&a->rasta, numCeps);

    a->frameBuf = zeroed<int16_t>(frameLen);
    a->features = zeroed<int16_t>(2 * numCeps);
    a->spectrum = zeroed<int32_t>(frameLen / 2);

    if (audioClassifierReadModels(&a->speechClassifier, &a->backgroundClassifier, directory,
                                  modelsConfig, &err) != CLASSIFIER_FILE_OK) {
        classifierFileFail(&err);
    }
    // The speech classifier's output vector lands in one frameLlr entry.
    if (a->speechClassifier->numClasses != 1) {
        failSetUp(&err, CLASSIFIER_FILE_BAD_CLASS_COUNT,
                  "The speech classifier has %d classes; it needs exactly one\n",
                  static_cast<int>(a->speechClassifier->numClasses));
    }
    checkDimensions(a->speechClassifier, "speech", 2 * numCeps, &err);
    checkDimensions(a->backgroundClassifier, "background", 2 * numCeps, &err);
    a->numBgClasses = gmmClassifierGetNumClasses(a->backgroundClassifier);

    a->frameEnergy = zeroed<uint32_t>(blockLen);
    a->frameLlr = zeroed<int32_t>(blockLen);
    a->frameBgLlr = zeroedRows(blockLen, a->numBgClasses);
    a->frameIdx = blockLen - 1;

    a->blockSpeechEnergy = zeroed<uint32_t>(numBlocks);
    a->blockNonspeechEnergy = zeroed<uint32_t>(numBlocks);
    a->blockEnergy = zeroed<uint32_t>(numBlocks);
    a->blockSpeechFrames = zeroed<int32_t>(numBlocks);
    a->blockNonspeechFrames = zeroed<int32_t>(numBlocks);
    a->blockBgLlr = zeroedRows(numBlocks, a->numBgClasses);

    a->minNonspeechFrames =
        mulWrap32(mulWrap32(kMinNonspeechPercent, blockLen), numBlocks) / 100;
    a->blockIdx = numBlocks - 1;
    a->smoothedLlr = 0;
    a->speechState = -1;

    AudioClassifierTuning tuning;
    audioClassifierTuningDefaults(&tuning);
    if (audioClassifierReadParams(&tuning, directory, paramsFile, &err) != CLASSIFIER_FILE_OK) {
        classifierFileFail(&err);
    }
    a->thresholdSpeech = tuning.thresholdSpeech;
    a->thresholdNonspeech = tuning.thresholdNonspeech;
    a->dB_offset = tuning.dB_offset;
    a->markLevel = kMarkLevel;
    a->alpha = tuning.alpha;
    // Single precision, truncated: 0.95 gives 15564 and 819 (sum 16383).
    a->alphaQ14 = truncateToInt32(a->alpha * static_cast<float>(kOneQ14));
    a->oneMinusAlphaQ14 = truncateToInt32((1.0f - a->alpha) * static_cast<float>(kOneQ14));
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
    std::free(a);
}

void audioClassifierCalcFrm(const int16_t* frame, audioclassifier* a) {
    if (a->frameIdx == a->blockLen - 1) {
        rollOverBlock(a);
    } else {
        ++a->frameIdx;
    }
    const int32_t i = a->frameIdx;
    a->frameEnergy[i] = variance(frame, a->frameLen, kEnergyShift);

    mfccPreProcess(frame, a->frameBuf, a->frameLen);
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

    if (a->smoothedLlr > a->thresholdSpeech) {
        a->speechState = 1;
        const double level = 10.0 * std::log10(static_cast<double>(a->frameEnergy[i])) + a->dB_offset;
        std::fputc(level > a->markLevel ? '*' : '.', stdout);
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

int32_t audioClassifierGetSpeechState(const audioclassifier* a) { return a->speechState; }

void audioClassifierGetFrameVad(const audioclassifier* a, int32_t* out) {
    // Against 0, not against thresholdSpeech.
    for (int32_t f = 0; f < a->blockLen; ++f) {
        out[f] = a->frameLlr[f] > 0 ? 1 : 0;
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
