// Selects the SSE2 paths of the front-end (private to libClassifier).
//
// SSE2 is part of every x86-64 target. Each vector path computes exactly what the
// scalar path computes, lane by lane, and the scalar path stays in the build for
// other targets; defining CLASSIFIER_FRONTEND_SCALAR forces it on x86-64 too, so a
// scalar build can run the same tests.
#pragma once

#if defined(__SSE2__) && !defined(CLASSIFIER_FRONTEND_SCALAR)
#define CLASSIFIER_FRONTEND_SSE2 1
#include <emmintrin.h>
#else
#define CLASSIFIER_FRONTEND_SSE2 0
#endif
