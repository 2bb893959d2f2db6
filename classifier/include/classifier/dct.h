/* DCT-II over a short vector of 32-bit values with block normalisation, producing
 * the coefficients first ... last as saturated int16. */
#ifndef CLASSIFIER_DCT_H
#define CLASSIFIER_DCT_H

#include <stdint.h>

#include "classifier/export.h"

CLASSIFIER_EXTERN_C_BEGIN

typedef struct DctStruct {
    int32_t first;      /* index k of the first coefficient produced */
    int32_t last;       /* index k of the last coefficient produced */
    int32_t numInputs;  /* N, the number of input values */
    int32_t shift;      /* table scale 2^(shift - 1); right shift of each product */
    int16_t* cosTable;  /* (last - first + 1) rows of N: trunc(2^(shift-1) cos(pi k (n + 1/2) / N)) */
    int32_t* work;      /* N values: normalised copy of the input */
} DctStruct;

/* Creates the DCT for coefficients first ... last over numInputs values, the
 * table in Q(shift - 1) (the system uses shift 15: a Q14 table; shift <= 15).
 * *out receives the state, owned by the caller and released with dctFree, or null
 * when memory runs out. */
CLASSIFIER_API void dctInit(DctStruct** out, int32_t first, int32_t last, int32_t numInputs, int32_t shift);

/* in: numInputs values, read only (Q16 log energies in the MFCC).
 * out: last - first + 1 values, written, saturated to -32767 ... 32767; with
 * shift 15 out[k - first] is about (sum_n in[n] cos(pi k (n + 1/2) / N)) / 64, so
 * Q16 inputs give Q10 outputs. Uses the state's work array: one thread at a time. */
CLASSIFIER_API void dctCalc(DctStruct* d, const int32_t* in, int16_t* out);

/* Releases the table, the work array and the state. Null is ignored. */
CLASSIFIER_API void dctFree(DctStruct* d);

CLASSIFIER_EXTERN_C_END

#endif
