// Plain re-computation of GMM scores for the differential tests, written from the
// formulas in 64-bit arithmetic without sharing code with the library.
#ifndef TESTS_CLASSIFIER_ENGINE_REFERENCE_SCORING_H
#define TESTS_CLASSIFIER_ENGINE_REFERENCE_SCORING_H

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "classifier/gmm.h"
#include "modelio/model_writer.h"

namespace reference {

// Halves x and the mean by arithmetic shift before subtracting, then squares, shifts right by
// shift-1 and weights by precision. The sum, shifted by shift, comes off the constant, clamped at
// -2147483647. With shift 4, x 100, mean 0, precision 1000 and constant -70000: 2500 >> 3 = 312,
// times 1000 is 312000, and >> 4 is 19500, giving -89500.
inline int32_t component(const int16_t* x, const int16_t* mean, const int16_t* prec, int D,
                         int32_t constant, int shift) {
    int64_t acc = 0;
    for (int d = 0; d < D; ++d) {
        const int64_t h = static_cast<int64_t>(x[d] >> 1) - (mean[d] >> 1);
        acc += ((h * h) >> (shift - 1)) * prec[d];
    }
    const int64_t v = constant - (acc >> shift);
    return v < -2147483647 ? -2147483647 : static_cast<int32_t>(v);
}

// k is the 32-bit gap shifted right by shift-4, so shift must be at least 4. hi gains
// round(1024*ln(1+e^(-k/16))) when k < 128; equal inputs add 710.
inline int32_t logAdd(int32_t a, int32_t b, int shift) {
    const int64_t hi = std::max<int64_t>(a, b);
    const int64_t lo = std::min<int64_t>(a, b);
    const uint64_t k = static_cast<uint64_t>(static_cast<uint32_t>(hi - lo)) >> (shift - 4);
    const int64_t table =
        k < 128 ? static_cast<int64_t>(std::floor(1024.0 * std::log1p(std::exp(-static_cast<double>(k) / 16.0)) + 0.5))
                : 0;
    return static_cast<int32_t>(static_cast<uint32_t>(hi + table));
}

// Each later component is logAdd-ed onto the running result, and only dim values per padded row
// are read; no components gives 0.
inline int32_t model(const Gmm_16s& g, const int16_t* x, int shift) {
    int32_t result = 0;
    for (int32_t m = 0; m < g.numMix; ++m) {
        const size_t row = static_cast<size_t>(m) * g.dimPadded;
        const int32_t t = component(x, g.means + row, g.precisions + row, g.dim, g.consts[m], shift);
        result = m == 0 ? t : logAdd(t, result, shift);
    }
    return result;
}

// The same over a model as the writer holds it (rows of dim values, no padding).
inline int32_t model(const modelio::GmmModel& g, const int16_t* x, int shift) {
    int32_t result = 0;
    for (int32_t m = 0; m < g.numMix; ++m) {
        const size_t row = static_cast<size_t>(m) * g.dim;
        const int32_t t = component(x, g.means.data() + row, g.precisions.data() + row, g.dim,
                                    g.consts[static_cast<size_t>(m)], shift);
        result = m == 0 ? t : logAdd(t, result, shift);
    }
    return result;
}

}  // namespace reference

#endif
