// MFCC of one magnitude spectrum: normalise to 17 bits, mel filterbank, Q16 log
// energies, DCT rows 1 ... numCeps giving Q10 cepstra. mfccCalc itself is the
// vector kernel's dispatch (mfcc_vec.cpp); the plain steps are here.
#include "classifier/mfcc.h"

#include <cstdlib>

#include "classifier/fixed_point.h"
#include "frontend/mfcc_steps.h"
#include "frontend/wrap.h"

using classifier::fixedpoint::fpLnBlock;
using classifier::fixedpoint::minClzAbs;

namespace {

constexpr int32_t kDctShift = 15;  // Q14 cosine table, each product >> 15

}  // namespace

CLASSIFIER_EXTERN_C_BEGIN

void mfccInit(Mfcc_16s** out, int32_t fftLen, float sampleRate, float lowFreq, float highFreq,
              int32_t numFilters, float melScale, float melBreak, int32_t numCeps) {
    *out = nullptr;
    auto* m = static_cast<Mfcc_16s*>(std::calloc(1, sizeof(Mfcc_16s)));
    if (m == nullptr) {
        return;
    }
    m->numBins = fftLen / 2;
    m->numFilters = numFilters;
    m->numCeps = numCeps;
    int32_t log2Unused = 0;
    melfbStateInit(&m->melfb, &log2Unused, fftLen, sampleRate, lowFreq, highFreq, numFilters, melScale,
                   melBreak);
    dctInit(&m->dct, 1, numCeps, numFilters, kDctShift);
    // Whole vectors of energies for the vector kernel (mfcc_steps.h).
    const int64_t energies = (int64_t{numFilters > 0 ? numFilters : 1} + classifier::frontend::kMelEnergyPad - 1) /
                             classifier::frontend::kMelEnergyPad * classifier::frontend::kMelEnergyPad;
    m->melEnergy = static_cast<int32_t*>(std::calloc(static_cast<size_t>(energies), sizeof(int32_t)));
    if (m->melfb == nullptr || m->dct == nullptr || m->melEnergy == nullptr) {
        mfccFree(m);
        return;
    }
    *out = m;
}

void mfccFree(Mfcc_16s* m) {
    if (m == nullptr) {
        return;
    }
    std::free(m->melEnergy);
    melfbFree(m->melfb);
    dctFree(m->dct);
    std::free(m);
}

CLASSIFIER_EXTERN_C_END

namespace classifier::frontend {

void mfccReference(int32_t* spectrum, int16_t* out, Mfcc_16s* m) {
    // The normalising shift is not recorded: it adds the same constant to every
    // log energy, which the DCT rows k >= 1 (each summing to zero) cancel.
    const int32_t mc = minClzAbs(spectrum, m->numBins);
    if (mc < kMagnitudeClz) {
        const int32_t s = kMagnitudeClz - mc;
        for (int32_t k = 0; k < m->numBins; ++k) {
            spectrum[k] >>= s;
        }
    }
    melfbReference(spectrum, m->melEnergy, m->melfb);
    // ln(E / 65536) in Q16; an empty filter counts as energy 1.
    for (int32_t j = 0; j < m->numFilters; ++j) {
        m->melEnergy[j] = m->melEnergy[j] > 0 ? m->melEnergy[j] : 1;
    }
    fpLnBlock(m->melEnergy, m->numFilters);
    dctReference(m->dct, m->melEnergy, out);  // Q16 / 64 = Q10
}

}  // namespace classifier::frontend
