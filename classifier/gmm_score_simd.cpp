// Vectorised quadratic form of a GMM component. The integer steps are the scalar
// ones lane by lane, and the 64-bit sum of exact integer products does not depend
// on the order of addition, so the result equals quadraticFormScalar bit for bit.
#include "gmm_score.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace classifier_detail {

#if defined(__x86_64__)

namespace {

__attribute__((target("avx2"))) int64_t quadraticFormAvx2(const int16_t* x, const int16_t* mean,
                                                          const int16_t* precision, int32_t D,
                                                          int32_t shift) {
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
    alignas(32) int64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), acc);
    int64_t sum = lanes[0] + lanes[1] + lanes[2] + lanes[3];
    if (d < D) {
        sum += quadraticFormScalar(x + d, mean + d, precision + d, D - d, shift);
    }
    return sum;
}

}  // namespace

QuadraticForm quadraticFormFor(int32_t D) {
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    return hasAvx2 && D >= 8 ? &quadraticFormAvx2 : &quadraticFormScalar;
}

#else

QuadraticForm quadraticFormFor(int32_t) { return &quadraticFormScalar; }

#endif

}  // namespace classifier_detail
