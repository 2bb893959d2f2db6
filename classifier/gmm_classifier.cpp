// Scoring side of a GMM classifier: per-class log-likelihood ratios against the
// background model. Loading lives in classifier_files.cpp.
#include "classifier/gmm_classifier.h"

#include <cstdlib>

#include "frontend/wrap.h"
#include "gmm_score.h"

void gmmClassifierCalcFrame(GmmClassifier* c, const int16_t* x, int32_t shift) {
    // The background first, then the classes, with one dispatch.
    classifier_detail::modelScores(c->background, &c->backgroundScore, c->classes, c->numClasses, x, shift,
                                   c->scores);
}

void gmmClassifierGetOutputVector(const GmmClassifier* c, int32_t* out) {
    for (int32_t k = 0; k < c->numClasses; ++k) {
        out[k] = classifier::fixedpoint::subWrap32(c->scores[k], c->backgroundScore);
    }
}

int32_t gmmClassifierGetNumClasses(const GmmClassifier* c) { return c->numClasses; }

void gmmClassifierGetClassName(const GmmClassifier* c, int32_t k, char* out) {
    gmmGetClassName(c->classes[k], out);
}

void gmmClassifierFree(GmmClassifier* c) {
    if (c == nullptr) {
        return;
    }
    if (c->classes != nullptr) {
        for (int32_t k = 0; k < c->numClasses; ++k) {
            gmmFree(c->classes[k]);
        }
    }
    std::free(c->classes);
    gmmFree(c->background);
    std::free(c->scores);
    std::free(c);
}
