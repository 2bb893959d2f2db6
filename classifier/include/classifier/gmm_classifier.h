/* A set of class GMMs scored against one background GMM: per frame, each class's
 * log-likelihood ratio against the background, int32 in Q`shift` natural-log units. */
#ifndef CLASSIFIER_GMM_CLASSIFIER_H
#define CLASSIFIER_GMM_CLASSIFIER_H

#include <stdint.h>

#include "classifier/export.h"
#include "classifier/gmm.h"

CLASSIFIER_EXTERN_C_BEGIN

typedef struct GmmClassifier {
    Gmm_16s** classes;        /* numClasses class models, in the order of the parameter file; owned */
    Gmm_16s* background;      /* background model, named "Background"; owned */
    int32_t numClasses;       /* number of class models */
    int32_t* scores;          /* numClasses log-likelihoods of the last frame scored */
    int32_t backgroundScore;  /* background log-likelihood of the last frame scored */
} GmmClassifier;

/* Reads the classifier parameter file directory + paramFile and every GMM model
 * file it names (each joined to the same directory). *out receives the
 * classifier, owned by the caller and released with gmmClassifierFree. A file
 * that cannot be opened, a malformed or truncated file, a token or path that does
 * not fit, or a negative class count prints a message to standard output and ends
 * the process with exit status 3. */
CLASSIFIER_API void gmmClassifierInit(GmmClassifier** out, const char* directory,
                                      const char* paramFile);

/* Scores x with the background model, then with every class model.
 * x: at least as many values as the widest model's dimension, read only. */
CLASSIFIER_API void gmmClassifierCalcFrame(GmmClassifier* c, const int16_t* x, int32_t shift);

/* out[k] = scores[k] - backgroundScore (32-bit, wrapping) for k < numClasses. */
CLASSIFIER_API void gmmClassifierGetOutputVector(const GmmClassifier* c, int32_t* out);

CLASSIFIER_API int32_t gmmClassifierGetNumClasses(const GmmClassifier* c);

/* Copies the name of class k (k < numClasses) with its terminating zero into out. */
CLASSIFIER_API void gmmClassifierGetClassName(const GmmClassifier* c, int32_t k, char* out);

/* Releases the class models, the background model, the arrays and the record.
 * Null is ignored. */
CLASSIFIER_API void gmmClassifierFree(GmmClassifier* c);

CLASSIFIER_EXTERN_C_END

#endif
