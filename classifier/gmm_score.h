// Building blocks of GMM scoring shared by the public entry points: the quadratic
// form of one component, the floor at -(2^31 - 1), one log-add, and the whole-model
// score (the readable scalar loop, and the vector loops giving exactly its integers).
#ifndef CLASSIFIER_GMM_SCORE_H
#define CLASSIFIER_GMM_SCORE_H

#include <cstdint>

#include "classifier/gmm.h"

// The model with its components side by side, for the vector scoring: groups of
// kLayoutWidth components and, in a group, per pair of dimensions (2 j, 2 j + 1),
// the values of every component, component k's two in 16-bit lanes 2 k and
// 2 k + 1. A vector of any width then holds whole pairs of several components,
// and a pairwise multiply-add leaves each component's sum in its own 32-bit
// lane, with no sums across lanes. Means are stored halved, as the scoring
// uses them. Components past numMix and the dimension past an odd D have
// precision 0 and add nothing. The constants stay in the model. One 64-byte
// aligned allocation.
struct GmmScoringLayout {
    int32_t groups;       // ceil(numMix / kLayoutWidth)
    int32_t pairs;        // ceil(dim / 2)
    int32_t windowPairs;  // 1 ... pairs (1 when pairs is 0): pairs summed in 32 bits
                          // before a 64-bit join; see kLaneSumBound
    bool wholeRowsNonNegative;  // windowPairs == pairs and no precision is negative:
                                // a component's sums never need 64 bits
    int16_t* halfMeans;   // [groups][pairs][2 kLayoutWidth]: mean >> 1
    int16_t* precisions;  // [groups][pairs][2 kLayoutWidth]
};

namespace classifier_detail {

// Components per group of the layout: a 512-bit vector of 32-bit sums.
inline constexpr int32_t kLayoutWidth = 16;

// The vector scoring sums, per component and dimension, products of a precision
// with a factor below 2^14 in 32-bit lanes (gmm_score_simd.cpp). A run of
// dimensions whose precisions' magnitudes add up to at most this bound keeps
// every such sum within int32, in any order: 16383 * 131080 < 2^31. Any two
// pairs of dimensions fit (4 * 32768), so a window always holds two pairs.
inline constexpr int64_t kLaneSumBound = 131080;

// The layout of gmm's rows (set-up; allocates), or null when memory runs out.
// Owned by the caller, released with freeScoringLayout (null is ignored).
// Exported for the tests, which lay out models they build by hand.
CLASSIFIER_API GmmScoringLayout* makeScoringLayout(const Gmm_16s* gmm);
CLASSIFIER_API void freeScoringLayout(GmmScoringLayout* layout);

// Sum over d < D of (((x[d] >> 1) - (mean[d] >> 1))^2 >> (shift - 1)) * precision[d],
// exact in 64 bits: each term is below 2^36 in magnitude, so up to 2^26 terms
// (model dimensions stop at 32767) cannot overflow.
int64_t quadraticFormScalar(const int16_t* x, const int16_t* mean, const int16_t* precision,
                            int32_t D, int32_t shift);

// Log-likelihood of x under a whole model (the components log-added in order),
// Q`shift`. x: at least gmm->dim values.
int32_t modelScoreScalar(const Gmm_16s* gmm, const int16_t* x, int32_t shift);

// *firstOut = the same result for first (when not null), then out[i] for
// models[i], i < count, by the vector loops of the target chosen for this
// process (the scalar loop on the scalar target); one dispatch for them all.
// x: at least the widest model's dim values. Any thread.
void modelScores(const Gmm_16s* first, int32_t* firstOut, const Gmm_16s* const* models, int32_t count,
                 const int16_t* x, int32_t shift, int32_t* out);

// constant - (acc >> shift) in 64 bits, floored at -2147483647, as int32 (Q`shift`).
// Non-negative precisions keep the value at or below the constant; a negative one
// may push it above, and it then keeps its low 32 bits.
inline int32_t finishComponent(int64_t acc, int32_t constant, int32_t shift) {
    constexpr int64_t kFloor = -2147483647;  // not INT32_MIN
    const int64_t v = static_cast<int64_t>(constant) - (acc >> shift);
    return v < kFloor ? static_cast<int32_t>(kFloor) : static_cast<int32_t>(v);
}

// ln(e^a + e^b) by the log-add table, Q`shift`: the larger value plus the table
// term of the difference in steps of 2^(shift - 4), 1/16 of a natural-log unit.
inline int32_t logAddOne(int32_t a, int32_t b, int32_t shift) {
    const int32_t hi = a > b ? a : b;  // equal values: hi is b
    const int32_t lo = a > b ? b : a;
    const uint32_t k = (static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo)) >> (shift - 4);
    return k < 128 ? static_cast<int32_t>(static_cast<uint32_t>(hi) +
                                          static_cast<uint32_t>(logAddTable[k]))
                   : hi;
}

// From this index on every log-add table entry is 0: values whose difference is
// at least kLogAddZeroFrom << (shift - 4) log-add to the larger one.
inline constexpr int32_t kLogAddZeroFrom = 122;

// logAddOne for a chain over a model's components, the same value. Most pairs lie
// so far apart that the table adds nothing; for them a (well predicted) branch
// leaves only a max on the chain through the running result, instead of the
// subtraction, shift and table look-up, so successive components overlap.
inline int32_t logAddChained(int32_t t, int32_t result, int32_t shift) {
    const int64_t diff = static_cast<int64_t>(t) - result;
    const int64_t far = int64_t{kLogAddZeroFrom} << (shift - 4);
    if (__builtin_expect(diff >= far || diff <= -far, 1)) {
        return t > result ? t : result;
    }
    return logAddOne(t, result, shift);
}

}  // namespace classifier_detail

#endif
