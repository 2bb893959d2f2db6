// Integer square roots of eight 32-bit lanes in AVX2, exactly the restoring
// square root's results (isqrt), for the FFT magnitudes.
#pragma once

#if defined(__x86_64__)
#include <immintrin.h>

#include <cstdint>

namespace classifier::fftvec {

// The largest root whose successor's square still fits 31 bits: 46340^2 < 2^31.
inline constexpr int32_t kRootCeiling = 46339;

// floor(sqrt(n)) of eight lanes, and 0 for a negative n (the wrapped power 2^31),
// as the restoring square root gives. The single-precision root of n < 2^31 is
// within 0.005 of the exact one (n rounds by at most 2^-24 relative, the root by
// half an ulp more, and the root is below 46341), so its truncation r is the
// floor, one above it or one below it. With r capped at kRootCeiling (which only
// turns a floor of 46340 into "one below"), r^2 and (r + 1)^2 fit 31 bits, and two
// exact integer comparisons pick the floor: r - 1 when r^2 > n, r + 1 when
// (r + 1)^2 <= n, else r.
__attribute__((target("avx2"))) inline __m256i floorSqrt32(__m256i n) {
    n = _mm256_max_epi32(n, _mm256_setzero_si256());
    __m256i r = _mm256_cvttps_epi32(_mm256_sqrt_ps(_mm256_cvtepi32_ps(n)));
    r = _mm256_min_epi32(r, _mm256_set1_epi32(kRootCeiling));
    const __m256i square = _mm256_mullo_epi32(r, r);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i nextSquare = _mm256_add_epi32(_mm256_add_epi32(square, one), _mm256_add_epi32(r, r));
    const __m256i tooHigh = _mm256_cmpgt_epi32(square, n);     // all ones: r - 1
    const __m256i keepLow = _mm256_cmpgt_epi32(nextSquare, n);  // all ones: r + 1 is too high
    return _mm256_add_epi32(_mm256_add_epi32(r, one), _mm256_add_epi32(tooHigh, keepLow));
}

}  // namespace classifier::fftvec

#endif
