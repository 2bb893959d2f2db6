/* Triangular mel filterbank over a magnitude spectrum. Bin boundaries and Q14
 * weights are built once in floating point; per frame each filter is one integer
 * dot product over its own bins. mel(f) = melScale * ln(1 + f / melBreak). */
#ifndef CLASSIFIER_MELFB_H
#define CLASSIFIER_MELFB_H

#include <stdint.h>

#include "classifier/export.h"

CLASSIFIER_EXTERN_C_BEGIN

typedef struct MelfbState_16s {
    int32_t* edges;       /* numFilters + 2 FFT-bin boundaries; filter j spans edges[j] ... edges[j + 2] */
    int32_t** weights;    /* numFilters rows of widths[j] Q14 weights; entry i applies to bin edges[j] + i */
    int32_t* widths;      /* numFilters entries: edges[j + 2] - edges[j] + 1 */
    int32_t nfft;         /* FFT size the bins refer to */
    int32_t log2nfft;     /* log2(nfft) */
    int32_t numFilters;   /* number of filters */
    float melScale;       /* multiplier of the mel formula */
    float melBreak;       /* break frequency of the mel formula, Hz */
    int32_t weightShift;  /* right shift of each weighted term: 14 (Q14 weights) */
} MelfbState_16s;

/* Builds the filterbank for an FFT of fftLen points (rounded up to a power of two,
 * at least 2) at sampleRate Hz, numFilters filters between lowFreq and highFreq Hz
 * (0 <= lowFreq < highFreq < sampleRate / 2). *out receives the state, owned by the
 * caller and released with melfbFree, or null when memory runs out; *log2Out
 * receives log2(nfft). */
CLASSIFIER_API void melfbStateInit(MelfbState_16s** out, int32_t* log2Out, int32_t fftLen,
                                   float sampleRate, float lowFreq, float highFreq,
                                   int32_t numFilters, float melScale, float melBreak);

/* energies[j] = sum over the bins of filter j of (weight * spectrum[bin]) >> 14.
 * spectrum: magnitudes (at least edges[numFilters + 1] + 1 values, below 2^17 so
 * the Q14 products fit in 32 bits), read only. energies: numFilters values, written. */
CLASSIFIER_API void melfbCalc(const int32_t* spectrum, int32_t* energies, const MelfbState_16s* s);

/* Releases every weight row, the row table, edges, widths and the state. Null is ignored. */
CLASSIFIER_API void melfbFree(MelfbState_16s* s);

CLASSIFIER_EXTERN_C_END

#endif
