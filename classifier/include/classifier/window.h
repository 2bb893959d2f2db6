/* Hanning window for the audio front-end: a Q`bits` coefficient table built once
 * in double precision and applied per frame in integer arithmetic. */
#ifndef CLASSIFIER_WINDOW_H
#define CLASSIFIER_WINDOW_H

#include <stdint.h>

#include "classifier/export.h"

CLASSIFIER_EXTERN_C_BEGIN

typedef struct WinHanning {
    int32_t length;  /* window length in samples */
    int32_t bits;    /* coefficient scale (Q`bits`) and right shift per weighted sample */
    int16_t* table;  /* `length` coefficients, Q`bits`; owned by the state */
} WinHanning;

/* Creates a window of `length` >= 2 coefficients in Q`bits` (bits <= 15):
 * table[i] = round((1 - cos(2 pi i / (length - 1))) * (2^bits - 1) / 2), halves
 * away from zero. *out receives the new state, owned by the caller and released
 * with winHanningFree, or null when memory runs out. */
CLASSIFIER_API void winHanningInit(WinHanning** out, int32_t length, int32_t bits);

/* out[i] = (in[i] * table[i]) >> bits for i < length, stored as int16.
 * in, out: `length` samples, PCM units; out may equal in. */
CLASSIFIER_API void winHanningCalc(const int16_t* in, int16_t* out, const WinHanning* w);

/* Releases the table and the state. Null is ignored. */
CLASSIFIER_API void winHanningFree(WinHanning* w);

CLASSIFIER_EXTERN_C_END

#endif
