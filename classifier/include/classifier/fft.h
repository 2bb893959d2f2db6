/* 16-bit fixed-point radix-2 decimation-in-frequency FFT with block floating point:
 * before every stage the block is rescaled so its peak lies in [2^13, 2^14), and
 * the scaling is counted in a block exponent. fftMagReal wraps it for real input. */
#ifndef CLASSIFIER_FFT_H
#define CLASSIFIER_FFT_H

#include <stdint.h>

#include "classifier/export.h"

CLASSIFIER_EXTERN_C_BEGIN

typedef struct FftStruct {
    int32_t n;            /* transform size, a power of two from 2 to 32768 */
    int32_t twiddleBits;  /* twiddle magnitude is 2^twiddleBits - 1 */
    int16_t log2n;        /* number of radix-2 stages */
    int16_t* cosTable;    /* n/2 entries: -(2^twiddleBits - 1) * cos(2 pi i / n); for n = 128
                             followed by the same twiddles reordered for each later stage */
    int16_t* sinTable;    /* n/2 entries: -(2^twiddleBits - 1) * sin(2 pi i / n); as cosTable */
    int16_t* re;          /* n real parts; the transform works in place here */
    int16_t* im;          /* n imaginary parts, in place */
} FftStruct;

/* Creates an FFT of n points (power of two, 2 ... 32768) with twiddles scaled to
 * 2^twiddleBits - 1 (the system uses 15). *out receives the new state, owned by the
 * caller and released with fftFree, or null when memory runs out. */
CLASSIFIER_API void fftInit(FftStruct** out, int32_t n, int32_t twiddleBits);

/* Transforms re/im in place, result in bit-reversed order. Every stage halves the
 * data; *exponent receives the block exponent E of the rescaling, so that with
 * twiddleBits 15 bin k holds about X[k] * 2^E / n (X the unnormalised DFT). */
CLASSIFIER_API void fftDif(FftStruct* f, int16_t* exponent);

/* Reorders re/im from bit-reversed to natural order. */
CLASSIFIER_API void fftShuffle(FftStruct* f);

/* Magnitude spectrum of one real frame.
 * in: n samples, PCM units, read only. out: n/2 magnitudes |X[k]|, k = 0 ... n/2 - 1,
 * in PCM units (unnormalised DFT), int32.
 * Uses the state's work arrays: one frame at a time per state. */
CLASSIFIER_API void fftMagReal(const int16_t* in, int32_t* out, FftStruct* f);

/* Releases both tables, both work arrays and the state. Null is ignored. */
CLASSIFIER_API void fftFree(FftStruct* f);

CLASSIFIER_EXTERN_C_END

#endif
