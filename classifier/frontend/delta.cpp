// Delta filter along time: (2 (x[t] - x[t-4]) + (x[t-1] - x[t-3])) / 10 per
// coefficient with Q15 weights, each term shifted on its own (the vector kernel
// is delta_vec.cpp).
#include "classifier/delta.h"

#include <cstdlib>
#include <cstring>

#include "frontend/reference.h"

namespace {

constexpr int32_t kHistory = 5;
constexpr int16_t kDeltaWeightsQ15[4] = {6553, 3276, -3276, -6553};  // 0.2, 0.1, -0.1, -0.2

}  // namespace

CLASSIFIER_EXTERN_C_BEGIN

void mfccDeltaInit(Mfcc_delta_16s** out, int32_t dim) {
    *out = nullptr;
    auto* d = static_cast<Mfcc_delta_16s*>(std::malloc(sizeof(Mfcc_delta_16s)));
    if (d == nullptr) {
        return;
    }
    std::memcpy(d->deltaWeights, kDeltaWeightsQ15, sizeof(kDeltaWeightsQ15));
    d->dim = dim;
    d->hist = static_cast<int16_t**>(std::calloc(kHistory, sizeof(int16_t*)));
    bool complete = d->hist != nullptr;
    for (int32_t h = 0; complete && h < kHistory; ++h) {
        d->hist[h] = static_cast<int16_t*>(std::calloc(static_cast<size_t>(dim > 0 ? dim : 1), sizeof(int16_t)));
        complete = d->hist[h] != nullptr;
    }
    if (!complete) {
        mfccDeltaFree(d);
        return;
    }
    *out = d;
}

void mfccDeltaFree(Mfcc_delta_16s* d) {
    if (d == nullptr) {
        return;
    }
    if (d->hist != nullptr) {
        for (int32_t h = 0; h < kHistory; ++h) {
            std::free(d->hist[h]);
        }
    }
    std::free(d->hist);
    std::free(d);
}

CLASSIFIER_EXTERN_C_END

namespace classifier::frontend {

void mfccDeltaReference(const int16_t* in, int16_t* out, Mfcc_delta_16s* d, int32_t from) {
    int16_t* const* hist = d->hist;
    const int32_t w0 = d->deltaWeights[0];
    const int32_t w1 = d->deltaWeights[1];
    const int32_t w3 = d->deltaWeights[2];
    const int32_t w4 = d->deltaWeights[3];
    // Each coefficient's history is aged and weighted in one pass: coefficient i
    // only ever touches index i, so this equals ageing whole vectors first (and
    // lets the vector kernel hand a row's last coefficients over).
    for (int32_t i = from; i < d->dim; ++i) {
        hist[4][i] = hist[3][i];
        hist[3][i] = hist[2][i];
        hist[2][i] = hist[1][i];
        hist[1][i] = hist[0][i];
        hist[0][i] = in[i];
        // (Q15 * Q10) >> 15 = Q10 per term. Accumulating in int16 wraps modulo
        // 2^16, so one int32 sum narrowed at the end gives the same value.
        const int32_t sum = ((w0 * hist[0][i]) >> 15) + ((w1 * hist[1][i]) >> 15) +
                            ((w3 * hist[3][i]) >> 15) + ((w4 * hist[4][i]) >> 15);
        out[i] = static_cast<int16_t>(sum);
    }
}

}  // namespace classifier::frontend
