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

#if CLASSIFIER_FRONTEND_SSE2
#include <cstdint>

namespace classifier::fixedpoint {

// Eight int16 values at p, or four (the low half, zeros above) when Half.
template <bool Half>
inline __m128i loadLanes16(const int16_t* p) {
    return Half ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))
                : _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Stores the eight int16 lanes of v at p, or the low four when Half.
template <bool Half>
inline void storeLanes16(int16_t* p, __m128i v) {
    if (Half) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    }
}

}  // namespace classifier::fixedpoint
#endif
