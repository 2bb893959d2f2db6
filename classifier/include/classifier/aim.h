/* Block classifier: classifies a whole block of 16-bit PCM at once. The block is
 * cut into frames of the front-end's frame length, one every frame shift; each
 * frame's level in dB is measured, the block's noise floor is estimated from its
 * quietest frames, and only frames rising above the floor by a configured margin
 * are scored with one GMM classifier. Per call: the mean log-likelihood ratio of
 * each class over the active frames (Q10), their count, and their mean level
 * above the floor (dB).
 *
 * Block classifier file, tokens separated by any white space:
 *   1 file name of the front-end configuration (joined to the directory)
 *   2 file name of the classifier parameter file (joined to the directory)
 *   3 a label and quietPercent (0 ... 100)
 *   4 a label and marginDb (integer dB)
 * Labels are one word of at most 99 characters and are never compared. */
#ifndef CLASSIFIER_AIM_H
#define CLASSIFIER_AIM_H

#include <stdint.h>
#include <stdio.h>

#include "classifier/classifier_files.h"
#include "classifier/export.h"
#include "classifier/gmm_classifier.h"
#include "classifier/mfcc_full.h"

CLASSIFIER_EXTERN_C_BEGIN

/* Room of each path field: at most 99 characters and the terminating zero. */
#define AIM_PATH_SIZE 100

typedef struct AimState {
    char mfccConfigPath[AIM_PATH_SIZE];  /* directory + front-end configuration file name */
    char classifierFile[AIM_PATH_SIZE];  /* classifier parameter file name (without directory) */
    float quietPercent;                  /* share of a block's frames taken as its quietest, % */
    int32_t halfQuiet;                   /* numQuiet / 2 for the latest block */
    int32_t numQuiet;                    /* quietest frames of the latest block (0 or less: none) */
    int32_t marginDb;                    /* dB an active frame must exceed the noise floor by */
    Mfcc_full_16s* front;                /* the feature front-end; owned */
    GmmClassifier* gmm;                  /* the classifier; owned */
    float* quietest;                     /* numQuiet lowest levels: scratch of one aimCalc, null between calls */
    int32_t* classLlr;                   /* one frame's output vector, one value per class (Q10) */
    int16_t* features;                   /* one feature vector of the front-end's width */
} AimState;

/* Reads the block classifier file from an open text stream into s's mfccConfigPath
 * (directory + entry 1), classifierFile (entry 2), quietPercent and marginDb; nothing
 * else of s is touched. directory may end with a path separator or not; name is the file's
 * name for messages. A file name or label too long for its field, a joined path
 * over 99 characters, a missing or unconvertible entry, or a quietPercent that is
 * negative, above 100 or not a number, or a file name with a ".." component (which
 * would lead out of the directory) is a failure: the result says which and err
 * holds a message naming the file and the entry. */
CLASSIFIER_API int32_t aimReadFile(AimState* s, FILE* f, const char* directory, const char* name,
                                   ClassifierFileError* err);

/* Builds a block classifier from directory + fileName: reads the file, builds the
 * front-end from its configuration file (whose frame shift must be at least 1)
 * and the classifier from its parameter file (no model wider than the front-end's
 * feature vector). On success *out receives the state (owned by the caller,
 * aimFree) and the result is OK; on failure *out is null, nothing stays allocated
 * and err holds the failure. */
CLASSIFIER_API int32_t aimLoad(AimState** out, const char* directory, const char* fileName,
                               ClassifierFileError* err);

/* As aimLoad; every failure prints its message to standard output and ends the
 * process with exit status 3. *out receives the state, owned by the caller and
 * released with aimFree. */
CLASSIFIER_API void aimInit(AimState** out, const char* directory, const char* fileName);

/* Classifies one block of numSamples samples (read only). classScores: one value
 * per class, written: the mean LLR over the active frames, Q10, truncated toward
 * zero, 0 when no frame is active. *numActive: written. *level: the active frames'
 * mean level above the noise floor in dB, written only when a frame is active.
 * The front-end's delta and RASTA histories carry over from call to call.
 * Allocates two scratch arrays for the block's frames and releases them before
 * returning; a block of frameLen samples or fewer has no frame and allocates
 * nothing. When those arrays cannot be allocated no frame is analysed, the class
 * scores are 0, *level is untouched and *numActive is -1. One thread at a time
 * per state. */
CLASSIFIER_API void aimCalc(int32_t* classScores, int32_t* numActive, float* level,
                            const int16_t* samples, int32_t numSamples, AimState* s);

/* The k lowest of the n values of in, ascending, into out (k values; out must not
 * overlap in). A value that occurs several times fills as many entries. k <= 0:
 * nothing is written; 1 <= n < k: every entry is the minimum of in; n <= 0: nothing
 * is written. O(n log k) comparisons. */
CLASSIFIER_API void findSmallest(float* out, int32_t k, const float* in, int32_t n);

/* Releases the front-end, the classifier, the buffers and the state. Null is ignored. */
CLASSIFIER_API void aimFree(AimState* s);

CLASSIFIER_EXTERN_C_END

#endif
