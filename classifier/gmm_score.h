// Building blocks of GMM scoring shared by the public entry points: the quadratic
// form of one component (a scalar loop and, where the processor has it, an AVX2
// loop giving exactly the same integer), the floor at -(2^31 - 1), and one log-add.
#ifndef CLASSIFIER_GMM_SCORE_H
#define CLASSIFIER_GMM_SCORE_H

#include <cstdint>

namespace classifier_detail {

// Sum over d < D of (((x[d] >> 1) - (mean[d] >> 1))^2 >> (shift - 1)) * precision[d],
// exact in 64 bits: each term is below 2^36 in magnitude, so up to 2^26 terms
// (model dimensions stop at 32767) cannot overflow.
using QuadraticForm = int64_t (*)(const int16_t* x, const int16_t* mean,
                                  const int16_t* precision, int32_t D, int32_t shift);

int64_t quadraticFormScalar(const int16_t* x, const int16_t* mean, const int16_t* precision,
                            int32_t D, int32_t shift);

// The fastest loop this processor runs for rows of D values; every loop returns
// the scalar result bit for bit.
QuadraticForm quadraticFormFor(int32_t D);

// constant - (acc >> shift) in 64 bits, floored at -2147483647, as int32 (Q`shift`).
int32_t finishComponent(int64_t acc, int32_t constant, int32_t shift);

// ln(e^a + e^b) by the log-add table, Q`shift`.
int32_t logAddOne(int32_t a, int32_t b, int32_t shift);

}  // namespace classifier_detail

#endif
