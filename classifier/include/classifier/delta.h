/* Delta (slope) filter along time, one call per cepstral vector: the regression
 * slope over the last five inputs, (2 (x[t] - x[t-4]) + (x[t-1] - x[t-3])) / 10,
 * Q15 weights, history zero at set-up. The slope belongs to frame t - 2. */
#ifndef CLASSIFIER_DELTA_H
#define CLASSIFIER_DELTA_H

#include <stdint.h>

#include "classifier/export.h"

CLASSIFIER_EXTERN_C_BEGIN

typedef struct Mfcc_delta_16s {
    int16_t** hist;           /* row table of 5 vectors of dim values, newest first (hist[0] = current input) */
    int16_t deltaWeights[4];  /* Q15 weights of hist[0], hist[1], hist[3], hist[4]: 6553, 3276, -3276, -6553 */
    int32_t dim;              /* vector length */
} Mfcc_delta_16s;

/* Creates a delta filter for vectors of dim values with zeroed history. *out
 * receives the state, owned by the caller and released with mfccDeltaFree, or
 * null when memory runs out. */
CLASSIFIER_API void mfccDeltaInit(Mfcc_delta_16s** out, int32_t dim);

/* in: dim values (Q10 cepstra), read. out: dim deltas, same format, written;
 * out must not overlap in. */
CLASSIFIER_API void mfccDeltaCalc(const int16_t* in, int16_t* out, Mfcc_delta_16s* d);

/* Releases the five vectors, the row table and the state. Null is ignored. */
CLASSIFIER_API void mfccDeltaFree(Mfcc_delta_16s* d);

CLASSIFIER_EXTERN_C_END

#endif
