/* A complete feature front-end set up from a small text file: window, FFT, MFCC,
 * deltas and RASTA, turning one frame of 16-bit PCM into one feature vector per
 * call. Unlike the classifier engine's fixed set-up it allows a frame shorter than
 * the FFT (zero-padded), any sampling rate and filterbank, and switches for the
 * deltas and the RASTA filter.
 *
 * Configuration file: twelve entries in a fixed order, each a label (one word of
 * at most 99 characters, never compared) followed by a value; tokens are separated
 * by any white space and anything after the twelfth value is not read:
 *   1 sampleRate (Hz)   2 frameLen   3 frameShift   4 fftLen   5 numCeps
 *   6 useDelta   7 useRasta   8 lowFreq (Hz)   9 highFreq (Hz)   10 numFilters
 *   11 melScale   12 melBreak (Hz) */
#ifndef CLASSIFIER_MFCC_FULL_H
#define CLASSIFIER_MFCC_FULL_H

#include <stdint.h>
#include <stdio.h>

#include "classifier/classifier_files.h"
#include "classifier/delta.h"
#include "classifier/export.h"
#include "classifier/fft.h"
#include "classifier/mfcc.h"
#include "classifier/rasta.h"
#include "classifier/window.h"

CLASSIFIER_EXTERN_C_BEGIN

typedef struct Mfcc_full_16s {
    WinHanning* win;        /* window of frameLen samples, Q14; owned */
    FftStruct* fft;         /* FFT of fftLen points, twiddles Q15; owned */
    Mfcc_16s* mfcc;         /* filterbank, logarithm and DCT; owned */
    Mfcc_delta_16s* delta;  /* delta history of numCeps values; owned */
    Mfcc_rasta_16s* rasta;  /* RASTA history of numCeps values; owned */
    int16_t* frameBuf;      /* fftLen values: pre-processed, windowed, zero-padded frame */
    int32_t* spectrum;      /* fftLen / 2 magnitudes of the frame */
    float sampleRate;       /* Hz */
    int32_t frameLen;       /* samples per frame, 2 ... fftLen */
    int32_t frameShift;     /* samples between frame starts; used only by the block classifier */
    int32_t fftLen;         /* FFT size, a power of two from 2 to 32768 */
    int32_t numCeps;        /* cepstra per frame (c1 ... cnumCeps) */
    int32_t useDelta;       /* non-zero: numCeps deltas follow the cepstra */
    int32_t useRasta;       /* non-zero: the cepstra are RASTA-filtered */
    float lowFreq;          /* lower filterbank edge, Hz */
    float highFreq;         /* upper filterbank edge, Hz */
    float melScale;         /* multiplier of the mel formula */
    float melBreak;         /* break frequency of the mel formula, Hz */
    int32_t numFilters;     /* number of mel filters */
} Mfcc_full_16s;

/* The twelve values of a configuration file, in file order. */
typedef struct MfccFullConfig {
    float sampleRate;
    int32_t frameLen;
    int32_t frameShift;
    int32_t fftLen;
    int32_t numCeps;
    int32_t useDelta;
    int32_t useRasta;
    float lowFreq;
    float highFreq;
    int32_t numFilters;
    float melScale;
    float melBreak;
} MfccFullConfig;

/* Reads the twelve entries from an open text stream and checks that the front-end
 * can be built from them: 2 <= frameLen <= fftLen; fftLen a power of two from 2 to
 * 32768; numCeps >= 1 and numFilters >= 1 (with 2 * numCeps and numCeps * numFilters
 * within int32); 0 <= lowFreq < highFreq < sampleRate / 2 with a finite sampleRate;
 * melScale and melBreak finite and positive. name is the file's name for messages.
 * Returns CLASSIFIER_FILE_OK and fills *cfg, or the failure with err filled (a
 * message naming the file and the entry). Reads nothing after the twelfth value. */
CLASSIFIER_API int32_t mfccFullReadConfig(MfccFullConfig* cfg, FILE* f, const char* name,
                                          ClassifierFileError* err);

/* Builds a front-end from the configuration file at path. On success *out receives
 * the state (owned by the caller, mfccFullFree_16s) and the result is OK; on failure
 * *out is null, nothing stays allocated and err holds the failure. */
CLASSIFIER_API int32_t mfccFullLoad(Mfcc_full_16s** out, const char* path, ClassifierFileError* err);

/* Builds a front-end from the configuration file at path; *out receives the state,
 * owned by the caller and released with mfccFullFree_16s. A file that cannot be
 * opened, ends early or holds a value the front-end cannot accept prints a message
 * naming the file and the entry to standard output and ends the process with exit
 * status 3. */
CLASSIFIER_API void mfccFullInit_16s(Mfcc_full_16s** out, const char* path);

/* One frame: pre-processing, window, zero padding to fftLen, magnitude spectrum,
 * MFCC; then, when switched on, the deltas of the unfiltered cepstra behind them and
 * the RASTA filter over the cepstra in place. A switch that is off leaves its
 * history untouched.
 * in: frameLen PCM samples, read only. out: mfccFullGetOutputWidth_16s(s) values,
 * Q10, written. Frames in time order; one thread at a time per state. */
CLASSIFIER_API void mfccFullCalc_16s(const int16_t* in, int16_t* out, Mfcc_full_16s* s);

/* Width of the feature vector: 2 * numCeps with deltas, numCeps without. */
CLASSIFIER_API int32_t mfccFullGetOutputWidth_16s(const Mfcc_full_16s* s);

/* Releases the window, FFT, MFCC, delta and RASTA states, the buffers and the
 * state. Null is ignored. */
CLASSIFIER_API void mfccFullFree_16s(Mfcc_full_16s* s);

CLASSIFIER_EXTERN_C_END

#endif
