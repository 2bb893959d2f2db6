// Mel filterbank: bin boundaries and Q14 triangle weights built once in floating
// point, applied per frame as one integer dot product per filter.
//
// The set-up mixes single and double precision step by step; the boundaries and
// weights are integers truncated from those values, so each intermediate is kept
// in exactly the precision stated at its step.
#include "classifier/melfb.h"

#include <cmath>
#include <cstdlib>

#include "classifier/fixed_point.h"
#include "frontend/exact_setup.h"
#include "frontend/mfcc_steps.h"
#include "frontend/wrap.h"

using namespace classifier::fixedpoint;
using classifier::frontend::kWeightRowPad;

namespace {

constexpr int32_t kWeightShift = 14;   // weights are Q14
constexpr float kWeightOne = 16384.0f;  // 1.0 in Q14

// Zeroed array of count values, at least one; null only when the allocation fails.
template <typename T>
T* allocArray(int64_t count) {
    return static_cast<T*>(std::calloc(static_cast<size_t>(count > 0 ? count : 1), sizeof(T)));
}

// melScale * ln(q + 1) where q = f / melBreak is single precision; the addition,
// the logarithm and the product are double precision, rounded to single at the end.
float melOfQuotient(float quotient, float melScale) {
    return static_cast<float>(static_cast<double>(melScale) * std::log(static_cast<double>(quotient) + 1.0));
}

}  // namespace

CLASSIFIER_EXTERN_C_BEGIN

void melfbStateInit(MelfbState_16s** out, int32_t* log2Out, int32_t fftLen, float sampleRate,
                    float lowFreq, float highFreq, int32_t numFilters, float melScale, float melBreak) {
    *out = nullptr;
    auto* s = allocArray<MelfbState_16s>(1);
    if (s == nullptr) {
        return;
    }
    int32_t nfft = 2;
    int32_t log2nfft = 1;
    while (nfft < fftLen) {
        nfft *= 2;
        ++log2nfft;
    }
    s->nfft = nfft;
    s->log2nfft = log2nfft;
    *log2Out = log2nfft;
    s->numFilters = numFilters;
    s->melScale = melScale;
    s->melBreak = melBreak;
    s->weightShift = kWeightShift;

    // Band edges in mel: the quotient and the + 1 in single precision (hence the
    // float literal), the logarithm and the product in double.
    const float lowQ = lowFreq / melBreak + 1.0f;
    const float highQ = highFreq / melBreak + 1.0f;
    const float melLow = static_cast<float>(static_cast<double>(melScale) * std::log(static_cast<double>(lowQ)));
    const float melHigh = static_cast<float>(static_cast<double>(melScale) * std::log(static_cast<double>(highQ)));

    // Centres, single precision: the difference, then product, quotient and sum.
    const int64_t numCentres = static_cast<int64_t>(numFilters) + 2;
    float* centre = allocArray<float>(numCentres);
    s->edges = allocArray<int32_t>(numCentres);
    s->widths = allocArray<int32_t>(numFilters);
    s->weights = allocArray<int32_t*>(numFilters);
    if (centre == nullptr || s->edges == nullptr || s->widths == nullptr || s->weights == nullptr) {
        std::free(centre);
        melfbFree(s);
        return;
    }
    const float span = melHigh - melLow;
    const float divisions = static_cast<float>(numFilters + 1);
    for (int64_t c = 0; c < numCentres; ++c) {
        centre[c] = (static_cast<float>(c) * span) / divisions + melLow;
    }

    // Boundaries: the FFT bin at or below each centre's frequency.
    const float binsPerBreak = (static_cast<float>(nfft) / sampleRate) * melBreak;
    for (int64_t c = 0; c < numCentres; ++c) {
        const float ratio = centre[c] / melScale;
        const float expMinusOne = static_cast<float>(std::exp(static_cast<double>(ratio)) - 1.0);
        s->edges[c] = static_cast<int32_t>(binsPerBreak * expMinusOne);
    }

    // Triangle weights, Q14, truncated toward zero; entry 0 is always 0.
    const float hzPerBin = sampleRate / static_cast<float>(nfft);
    for (int32_t j = 0; j < numFilters; ++j) {
        const int32_t lo = s->edges[j];
        const int32_t mid = s->edges[j + 1];
        const int32_t hi = s->edges[j + 2];
        s->widths[j] = hi - lo + 1;
        // Zeros before and after, for the vector kernel (mfcc_steps.h).
        const int64_t padded = kWeightRowPad + (int64_t{s->widths[j]} + kWeightRowPad - 1) / kWeightRowPad * kWeightRowPad;
        int32_t* block = allocArray<int32_t>(padded);
        if (block == nullptr) {
            std::free(centre);
            melfbFree(s);
            return;
        }
        int32_t* row = block + kWeightRowPad;
        row[0] = 0;
        for (int32_t k = lo + 1; k <= hi; ++k) {
            const float melK = melOfQuotient((static_cast<float>(k) * hzPerBin) / melBreak, melScale);
            float w;
            if (k <= mid) {
                w = ((melK - centre[j]) * kWeightOne) / (centre[j + 1] - centre[j]);
            } else {
                w = ((centre[j + 2] - melK) * kWeightOne) / (centre[j + 2] - centre[j + 1]);
            }
            row[k - lo] = static_cast<int32_t>(w);
        }
        s->weights[j] = row;
    }
    std::free(centre);
    *out = s;
}

void melfbFree(MelfbState_16s* s) {
    if (s == nullptr) {
        return;
    }
    if (s->weights != nullptr) {
        for (int32_t j = 0; j < s->numFilters; ++j) {
            if (s->weights[j] != nullptr) {
                std::free(s->weights[j] - kWeightRowPad);
            }
        }
    }
    std::free(s->weights);
    std::free(s->edges);
    std::free(s->widths);
    std::free(s);
}

CLASSIFIER_EXTERN_C_END

namespace classifier::frontend {

void melfbReference(const int32_t* spectrum, int32_t* energies, const MelfbState_16s* s) {
    const int32_t shift = s->weightShift;
    for (int32_t j = 0; j < s->numFilters; ++j) {
        // (Q14 weight * magnitude) >> 14 per term, magnitude units.
        const int32_t* w = s->weights[j];
        const int32_t* x = spectrum + s->edges[j];
        int32_t acc = 0;
        for (int32_t i = 0; i < s->widths[j]; ++i) {
            acc = addWrap32(acc, mulWrap32(w[i], x[i]) >> shift);
        }
        energies[j] = acc;
    }
}

}  // namespace classifier::frontend
