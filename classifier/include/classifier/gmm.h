/* Gaussian mixture models with diagonal covariance, scored in fixed point.
 * A Gmm_16s is one class model; log-likelihoods are int32 in Q`shift`
 * natural-log units (every caller uses shift 10: 1024 = one natural-log unit).
 * Scoring is integer only: a 64-bit accumulator per component and a 128-entry
 * table to add log-probabilities. */
#ifndef CLASSIFIER_GMM_H
#define CLASSIFIER_GMM_H

#include <stdint.h>

#include "classifier/export.h"

CLASSIFIER_EXTERN_C_BEGIN

typedef struct Gmm_16s {
    char* name;           /* class name, zero-terminated, owned */
    int16_t* means;       /* numMix rows of dimPadded values; row m is component m */
    int16_t* precisions;  /* inverse variances, same layout as means; non-negative */
    int32_t* consts;      /* numMix values: log weight plus log normalisation, Q10 */
    int32_t numMix;       /* number of components, at least 1 */
    int32_t dim;          /* feature dimension D; only the first D values of a row are used */
    int32_t dimPadded;    /* row stride: D rounded up to a multiple of 4 */
    /* Private to the library: the means and precisions rearranged for the
     * vector scoring, made by gmmInit (so they must not change afterwards; the
     * constants may) and released by gmmFree. Null in a model built by hand,
     * which is then scored from the rows above. The results are the same. */
    struct GmmScoringLayout* scoring;
} Gmm_16s;

/* logAddTable[k] = round(1024 * ln(1 + exp(-k / 16))), Q10, k = 0 ... 127. */
CLASSIFIER_API extern const int16_t logAddTable[128];

/* Log-likelihood of one diagonal Gaussian component:
 * constant - (sum over d < D of ((((x[d] >> 1) - (mean[d] >> 1))^2 >> (shift - 1)) * precision[d]) >> shift),
 * floored at -2147483647. x, mean, precision: D values each, read only.
 * shift: 1 ... 31 (10 throughout the system). *out receives the score, Q`shift`. */
CLASSIFIER_API void logGaussSingle_16s32s(const int16_t* x, const int16_t* mean,
                                          const int16_t* precision, int32_t D, int32_t* out,
                                          int32_t constant, int32_t shift);

/* b[i] = ln(exp(a[i]) + exp(b[i])) for i < n, by table: the larger value plus
 * logAddTable[(larger - smaller) >> (shift - 4)], nothing once that index
 * reaches 128. a: n values, read. b: n values, read and written. shift: 4 ... 35. */
CLASSIFIER_API void logAdd_32s(const int32_t* a, int32_t* b, int32_t n, int32_t shift);

/* Reads one GMM model file (binary, little-endian) into a new model named
 * className (copied). *out receives the model, owned by the caller and released
 * with gmmFree. A file that cannot be opened, is too short for its header and
 * arrays, or has a component count below 1 or a negative dimension prints a
 * message to standard output and ends the process with exit status 3. */
CLASSIFIER_API void gmmInit(Gmm_16s** out, const char* className, const char* path);

/* Log-likelihood of x under the model, Q`shift`: the component scores added with
 * logAdd_32s in component order. x: at least `dim` values, read only. */
CLASSIFIER_API int32_t gmmCalcFrame(const Gmm_16s* gmm, const int16_t* x, int32_t shift);

/* Copies the class name with its terminating zero into out (large enough). */
CLASSIFIER_API void gmmGetClassName(const Gmm_16s* gmm, char* out);

/* Releases the arrays, the name and the model. Null is ignored. */
CLASSIFIER_API void gmmFree(Gmm_16s* gmm);

CLASSIFIER_EXTERN_C_END

#endif
