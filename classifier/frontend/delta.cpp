// Delta filter along time: (2 (x[t] - x[t-4]) + (x[t-1] - x[t-3])) / 10 per
// coefficient with Q15 weights, each term shifted on its own.
#include "classifier/delta.h"

#include <cstdlib>
#include <cstring>

#include "frontend/simd.h"

namespace {

constexpr int32_t kHistory = 5;
constexpr int16_t kDeltaWeightsQ15[4] = {6553, 3276, -3276, -6553};  // 0.2, 0.1, -0.1, -0.2

#if CLASSIFIER_FRONTEND_SSE2
// (w * h) >> 15 modulo 2^16 of eight lanes: for the product P = hi * 2^16 + lo
// (pmulhw, pmullw) it is 2 hi + bit 15 of lo. Sums modulo 2^16 are what the int32
// sum narrowed to int16 gives.
inline __m128i weighted(__m128i h, __m128i w) {
    return _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epi16(h, w), 1), _mm_srli_epi16(_mm_mullo_epi16(h, w), 15));
}

// Ages lanes i ... i + 7 (or i ... i + 3 with 8-byte loads) of the history and
// writes their deltas.
template <bool Half>
inline void deltaLanes(const int16_t* in, int16_t* out, int16_t* const* hist, int32_t i, const __m128i (&w)[4]) {
    const auto load = [&](const int16_t* p) { return classifier::fixedpoint::loadLanes16<Half>(p + i); };
    const auto store = [&](int16_t* p, __m128i v) { classifier::fixedpoint::storeLanes16<Half>(p + i, v); };
    const __m128i h0 = load(in);
    const __m128i h1 = load(hist[0]);
    const __m128i h2 = load(hist[1]);
    const __m128i h3 = load(hist[2]);
    const __m128i h4 = load(hist[3]);
    store(hist[4], h4);
    store(hist[3], h3);
    store(hist[2], h2);
    store(hist[1], h1);
    store(hist[0], h0);
    store(out, _mm_add_epi16(_mm_add_epi16(weighted(h0, w[0]), weighted(h1, w[1])),
                             _mm_add_epi16(weighted(h3, w[2]), weighted(h4, w[3]))));
}
#endif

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

void mfccDeltaCalc(const int16_t* in, int16_t* out, Mfcc_delta_16s* d) {
    int16_t* const* hist = d->hist;
    const int32_t w0 = d->deltaWeights[0];
    const int32_t w1 = d->deltaWeights[1];
    const int32_t w3 = d->deltaWeights[2];
    const int32_t w4 = d->deltaWeights[3];
    // Each coefficient's history is aged and weighted in one pass: coefficient i
    // only ever touches index i, so this equals ageing whole vectors first.
    int32_t i = 0;
#if CLASSIFIER_FRONTEND_SSE2
    const __m128i w[4] = {_mm_set1_epi16(d->deltaWeights[0]), _mm_set1_epi16(d->deltaWeights[1]),
                          _mm_set1_epi16(d->deltaWeights[2]), _mm_set1_epi16(d->deltaWeights[3])};
    for (; i + 8 <= d->dim; i += 8) {
        deltaLanes<false>(in, out, hist, i, w);
    }
    if (i + 4 <= d->dim) {
        deltaLanes<true>(in, out, hist, i, w);
        i += 4;
    }
#endif
    for (; i < d->dim; ++i) {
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
