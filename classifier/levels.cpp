// Level and background-ratio reports over the engine's frame and block rings.
// Floating point is confined to these reports; they change nothing in the state.
#include <cmath>
#include <limits>

#include "classifier/audio_classifier.h"
#include "classifier/level_dbfs.h"
#include "frontend/wrap.h"

using classifier::fixedpoint::addWrap32;

namespace {

// Reported when too few frames of the kind asked for exist.
constexpr float kNoLevel = -900.0f;

float levelOf(double meanEnergy, float offset) {
    return static_cast<float>(10.0 * std::log10(meanEnergy) + offset);
}

// Single-precision sum of unsigned energies, block by block.
float sumEnergies(const uint32_t* energies, int32_t count) {
    float sum = 0.0f;
    for (int32_t b = 0; b < count; ++b) {
        sum += static_cast<float>(energies[b]);
    }
    return sum;
}

int32_t sumCounts(const int32_t* counts, int32_t count) {
    int32_t sum = 0;
    for (int32_t b = 0; b < count; ++b) {
        sum = addWrap32(sum, counts[b]);
    }
    return sum;
}

}  // namespace

void audioClassifierGetFrameLevel(const audioclassifier* a, float* out) {
    for (int32_t f = 0; f < a->blockLen; ++f) {
        out[f] = levelOf(static_cast<double>(a->frameEnergy[f]), a->dB_offset);
    }
}

float audioClassifierGetOverallLevel(const audioclassifier* a) {
    const float sum = sumEnergies(a->blockEnergy, a->numBlocks);
    // Divided by every frame the history can hold, filled or not.
    // Set-up bounds the history, so the 64-bit product is the 32-bit one.
    const float capacity = static_cast<float>(static_cast<int64_t>(a->numBlocks) * a->blockLen);
    return levelOf(static_cast<double>(sum / capacity), a->dB_offset);
}

float audioClassifierGetSpeechLevel(const audioclassifier* a) {
    if (a->numBlocks <= 0) {
        return kNoLevel;
    }
    const float sum = sumEnergies(a->blockSpeechEnergy, a->numBlocks);
    const int32_t frames = sumCounts(a->blockSpeechFrames, a->numBlocks);
    if (frames == 0) {
        return kNoLevel;
    }
    return levelOf(static_cast<double>(sum) / frames, a->dB_offset);
}

float audioClassifierGetNonspeechLevel(const audioclassifier* a) {
    const float sum = sumEnergies(a->blockNonspeechEnergy, a->numBlocks);
    const int32_t frames = sumCounts(a->blockNonspeechFrames, a->numBlocks);
    // No frames at all is no level even when the gate is 0 (tiny histories),
    // rather than the logarithm of 0 / 0.
    if (frames < a->minNonspeechFrames || frames == 0) {
        return kNoLevel;
    }
    return levelOf(static_cast<double>(sum) / frames, a->dB_offset);
}

void audioClassifierGetBackgroundLlr(int32_t* out, const audioclassifier* a) {
    for (int32_t j = 0; j < a->numBgClasses; ++j) {
        out[j] = 0;
    }
    int32_t total = 0;
    for (int32_t b = 0; b < a->numBlocks; ++b) {
        for (int32_t j = 0; j < a->numBgClasses; ++j) {
            out[j] = addWrap32(out[j], a->blockBgLlr[b][j]);
        }
        total = addWrap32(total, a->blockNonspeechFrames[b]);
    }
    // Reported only above the gate; the division truncates toward zero.
    for (int32_t j = 0; j < a->numBgClasses; ++j) {
        out[j] = total > a->minNonspeechFrames ? out[j] / total : 0;
    }
}

float classifierLevelDbfs(float engineDb, float dbOffset) {
    if (engineDb == kNoLevel) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    return static_cast<float>(static_cast<double>(engineDb) - dbOffset + CLASSIFIER_DBFS_SHIFT);
}
