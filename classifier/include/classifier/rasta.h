/* RASTA band-pass filter along time, one call per cepstral vector:
 * y[t] = 0.2 (x[t] - x[t-4]) + 0.1 (x[t-1] - x[t-3]) + 0.98 y[t-1] per coefficient,
 * Q15 coefficients, history zero at set-up, output wrapping to int16. */
#ifndef CLASSIFIER_RASTA_H
#define CLASSIFIER_RASTA_H

#include <stdint.h>

#include "classifier/export.h"

CLASSIFIER_EXTERN_C_BEGIN

typedef struct Mfcc_rasta_16s {
    int16_t* x0;       /* dim values: input of the current call */
    int16_t* x1;       /* input one call back */
    int16_t* x2;       /* input two calls back */
    int16_t* x3;       /* input three calls back */
    int16_t* x4;       /* input four calls back */
    int16_t* y1;       /* output of the previous call */
    int32_t poleQ15;   /* 32112: 0.98 in Q15 */
    int32_t outerQ15;  /* 6553: 0.2 in Q15 */
    int32_t innerQ15;  /* 3276: 0.1 in Q15 */
    int32_t dim;       /* vector length */
} Mfcc_rasta_16s;

/* Creates a filter for vectors of dim values with zeroed history. *out receives the
 * state, owned by the caller and released with mfccRastaFree, or null when memory
 * runs out. */
CLASSIFIER_API void mfccRastaInit(Mfcc_rasta_16s** out, int32_t dim);

/* in: dim values (Q10 cepstra), read. out: dim values, written; out may equal in.
 * The output keeps the low 16 bits of the filter value (no saturation). */
CLASSIFIER_API void mfccRastaCalc(const int16_t* in, int16_t* out, Mfcc_rasta_16s* r);

/* Releases the six vectors and the state. Null is ignored. */
CLASSIFIER_API void mfccRastaFree(Mfcc_rasta_16s* r);

CLASSIFIER_EXTERN_C_END

#endif
