// fp_ln of eight 32-bit lanes in AVX2 (private to libClassifier): for values of
// at least 1, lane by lane exactly what fpLnSteps gives.
#pragma once

#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>

#include "frontend/wrap.h"

namespace classifier::fixedpoint {

// 65536 ln(x / 65536) in Q16 of eight lanes x >= 1, as fpLnSteps:
// - e = 31 - clz(x) from the single-precision exponent of x, less one where the
//   conversion rounded up to the next power of two (then x >> e is 0);
// - the mantissa m = x << (15 - e) or x >> (e - 15) (a lane's shift of 32 or more
//   gives 0, so one of the two terms is 0 and the OR picks the other);
// - z from the quotient table, gathered as the aligned 32-bit word holding the
//   entry and cut to its half;
// - the series with 32-bit products, which are exact: z2 <= 7281 and p < 2^17;
// - the last product p * 2z, which needs up to 34 bits, as the middle 32 bits of
//   the signed 64-bit products of the even and of the odd lanes.
__attribute__((target("avx2"))) inline __m256i fpLnLanes(__m256i x) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi32(1);
    __m256i e = _mm256_sub_epi32(_mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(x)), 23),
                                 _mm256_set1_epi32(127));
    e = _mm256_add_epi32(e, _mm256_cmpeq_epi32(_mm256_srlv_epi32(x, e), zero));
    const __m256i fifteen = _mm256_set1_epi32(15);
    const __m256i m = _mm256_or_si256(_mm256_sllv_epi32(x, _mm256_sub_epi32(fifteen, e)),
                                      _mm256_srlv_epi32(x, _mm256_sub_epi32(e, fifteen)));
    const __m256i index = _mm256_sub_epi32(m, _mm256_set1_epi32(32768));
    const __m256i word = _mm256_i32gather_epi32(reinterpret_cast<const int*>(kLnQuotientQ16.data()),
                                                _mm256_srli_epi32(index, 1), 4);
    // Entry 2w is the low half of word w: move it up before the arithmetic shift down.
    const __m256i up = _mm256_slli_epi32(_mm256_xor_si256(_mm256_and_si256(index, one), one), 4);
    const __m256i z = _mm256_srai_epi32(_mm256_sllv_epi32(word, up), 16);
    const __m256i z2 = _mm256_srai_epi32(_mm256_mullo_epi32(z, z), 16);
    __m256i p = _mm256_add_epi32(_mm256_srai_epi32(_mm256_mullo_epi32(z2, _mm256_set1_epi32(kAtanhSeriesQ16[0])), 16),
                                 _mm256_set1_epi32(kAtanhSeriesQ16[1]));
    for (int32_t j = 2; j < 11; ++j) {
        p = _mm256_add_epi32(_mm256_srai_epi32(_mm256_mullo_epi32(z2, p), 16), _mm256_set1_epi32(kAtanhSeriesQ16[j]));
    }
    const __m256i twoZ = _mm256_add_epi32(z, z);
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epi32(p, twoZ), 16);
    const __m256i odd = _mm256_slli_epi64(
        _mm256_srli_epi64(_mm256_mul_epi32(_mm256_srli_epi64(p, 32), _mm256_srli_epi64(twoZ, 32)), 16), 32);
    const __m256i r = _mm256_blend_epi32(even, odd, 0xaa);
    return _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(e, fifteen), _mm256_set1_epi32(kLn2Q16)), r);
}

// fpLnLanes over x[0 ... count - 1] in place; count a multiple of 8, every value >= 1.
void fpLnBlockAvx2(int32_t* x, int32_t count);

}  // namespace classifier::fixedpoint

#endif
