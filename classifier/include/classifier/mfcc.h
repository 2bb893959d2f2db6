/* Mel-frequency cepstral coefficients of one magnitude spectrum: normalisation,
 * mel filterbank, fixed-point logarithm and DCT, in integer arithmetic per frame.
 * Coefficients c1 ... cN come out as int16 in Q10 natural-log units; c0 is not computed. */
#ifndef CLASSIFIER_MFCC_H
#define CLASSIFIER_MFCC_H

#include <stdint.h>

#include "classifier/dct.h"
#include "classifier/export.h"
#include "classifier/melfb.h"

CLASSIFIER_EXTERN_C_BEGIN

typedef struct Mfcc_16s {
    MelfbState_16s* melfb;  /* the filterbank, owned */
    DctStruct* dct;         /* DCT of coefficients 1 ... numCeps over numFilters inputs, owned */
    int32_t* melEnergy;     /* numFilters filter energies, then their logarithms (Q16) */
    int32_t numBins;        /* spectrum values examined by the normalisation: fftLen / 2 */
    int32_t numFilters;     /* number of mel filters */
    int32_t numCeps;        /* number of coefficients produced */
} Mfcc_16s;

/* Creates the MFCC state: a filterbank from melfbStateInit with the same
 * arguments (frequencies in Hz) and a Q14 DCT of coefficients 1 ... numCeps
 * (numCeps >= 1, numFilters >= 1). *out receives the state, owned by the caller and
 * released with mfccFree, or null when memory runs out. */
CLASSIFIER_API void mfccInit(Mfcc_16s** out, int32_t fftLen, float sampleRate, float lowFreq,
                             float highFreq, int32_t numFilters, float melScale, float melBreak,
                             int32_t numCeps);

/* spectrum: fftLen / 2 magnitudes (fftMagReal output), normalised in place to 17 bits.
 * out: numCeps values, written: out[i] is coefficient i + 1, Q10,
 * about 1024 * sum_j ln(E_j / 65536) cos(pi (i + 1)(j + 1/2) / numFilters),
 * saturated to +-32767. Uses the state's buffers: one thread at a time. */
CLASSIFIER_API void mfccCalc(int32_t* spectrum, int16_t* out, Mfcc_16s* m);

/* Releases the energies, the filterbank, the DCT and the state. Null is ignored. */
CLASSIFIER_API void mfccFree(Mfcc_16s* m);

CLASSIFIER_EXTERN_C_END

#endif
