// Vectorised scoring of a GMM. The integer steps are the scalar
// ones lane by lane, and the 64-bit sum of exact integer products does not depend
// on the order of addition, so the result equals quadraticFormScalar bit for bit.
#include "gmm_score.h"

#include <cstddef>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace classifier_detail {

#if defined(__x86_64__)

namespace {

// Quadratic form of one component over rows of D >= 8 values, 8 dimensions per step.
__attribute__((target("avx2"), always_inline)) inline int64_t quadraticFormAvx2Inline(
    const int16_t* x, const int16_t* mean, const int16_t* precision, int32_t D, int32_t shift) {
    const __m128i squareShift = _mm_cvtsi32_si128(shift - 1);
    __m256i acc = _mm256_setzero_si256();  // four signed 64-bit partial sums
    int32_t d = 0;
    for (; d + 8 <= D; d += 8) {
        const __m128i xv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + d));
        const __m128i mv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mean + d));
        const __m128i pv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(precision + d));
        // (x >> 1) - (mean >> 1) lies in -32767 ... 32767: no 16-bit wrap.
        const __m128i h16 = _mm_sub_epi16(_mm_srai_epi16(xv, 1), _mm_srai_epi16(mv, 1));
        const __m256i h = _mm256_cvtepi16_epi32(h16);
        const __m256i q = _mm256_sra_epi32(_mm256_mullo_epi32(h, h), squareShift);
        const __m256i p = _mm256_cvtepi16_epi32(pv);
        // Signed 32 x 32 -> 64-bit products of the even lanes, then of the odd lanes.
        const __m256i even = _mm256_mul_epi32(q, p);
        const __m256i odd = _mm256_mul_epi32(_mm256_srli_epi64(q, 32), _mm256_srli_epi64(p, 32));
        acc = _mm256_add_epi64(acc, _mm256_add_epi64(even, odd));
    }
    const __m128i pair = _mm_add_epi64(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    int64_t sum = _mm_cvtsi128_si64(pair) + _mm_extract_epi64(pair, 1);
    if (d < D) {
        sum += quadraticFormScalar(x + d, mean + d, precision + d, D - d, shift);
    }
    return sum;
}

// Whole model in one function, so the per-component loop has no indirect call.
__attribute__((target("avx2"))) int32_t modelScoreAvx2(const Gmm_16s* gmm, const int16_t* x,
                                                       int32_t shift) {
    int32_t result = 0;
    for (int32_t m = 0; m < gmm->numMix; ++m) {
        const size_t row = static_cast<size_t>(m) * static_cast<size_t>(gmm->dimPadded);
        const int32_t t = finishComponent(
            quadraticFormAvx2Inline(x, gmm->means + row, gmm->precisions + row, gmm->dim, shift),
            gmm->consts[m], shift);
        result = m == 0 ? t : logAddOne(t, result, shift);
    }
    return result;
}

}  // namespace

bool hasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

ModelScore modelScoreFor(int32_t D) {
    return hasAvx2() && D >= 8 ? &modelScoreAvx2 : &modelScoreScalar;
}

#else

ModelScore modelScoreFor(int32_t) { return &modelScoreScalar; }

#endif

}  // namespace classifier_detail
