// AVX2 instances of the FFT kernels: 16 lanes of int16 per stage vector, and the
// magnitudes by an exactly corrected single-precision root, 8 bins per vector.
// The whole unit is compiled for AVX2; fft.cpp calls into it only after checking
// the processor.
#include "frontend/fft_avx2.h"

#if CLASSIFIER_FRONTEND_SSE2
#include <immintrin.h>

#include <cstring>

// Everything defined below, the kernel templates included, is compiled for AVX2.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC target("avx2")
#endif

#include "frontend/fft_vector.h"
#include "frontend/sqrt_avx2.h"

namespace classifier::fftvec {
namespace {

// AVX2 operations for the vector stages. Unpacking, packing and 32-bit shuffles
// work within each 128-bit half, so for half = 4, 2, 1 each half does what the
// SSE2 version does; half = 8 swaps 128-bit halves between the two vectors.
struct Avx2 {
    using Reg = __m256i;
    using Count = __m128i;
    static constexpr int32_t kLanes = 16;
    static Count count(int32_t s) { return _mm_cvtsi32_si128(s); }
    static Reg load(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void store(int16_t* p, Reg v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    // The first `half` values at p (half = 1, 2, 4 or 8) repeated across the 16 lanes.
    static Reg repeat(const int16_t* p, int32_t half) {
        if (half == 8) {
            return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        }
        if (half == 4) {
            int64_t quad = 0;
            std::memcpy(&quad, p, sizeof(quad));
            return _mm256_set1_epi64x(quad);
        }
        if (half == 2) {
            int32_t pair = 0;
            std::memcpy(&pair, p, sizeof(pair));
            return _mm256_set1_epi32(pair);
        }
        return _mm256_set1_epi16(p[0]);
    }
    static Reg zero() { return _mm256_setzero_si256(); }
    // The even-indexed values of v0 then of v1, in order: packing works within
    // 128-bit halves, so the 64-bit quarters are put back in order afterwards.
    static Reg evens(Reg v0, Reg v1) {
        const Reg packed = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_slli_epi32(v0, 16), 16),
                                              _mm256_srai_epi32(_mm256_slli_epi32(v1, 16), 16));
        return _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0));
    }
    static Reg sll16(Reg v, Count c) { return _mm256_sll_epi16(v, c); }
    static Reg sra16(Reg v, Count c) { return _mm256_sra_epi16(v, c); }
    static Reg add16(Reg a, Reg b) { return _mm256_add_epi16(a, b); }
    static Reg sub16(Reg a, Reg b) { return _mm256_sub_epi16(a, b); }
    static Reg halve16(Reg v) { return _mm256_srai_epi16(v, 1); }
    static Reg sign16(Reg v) { return _mm256_srai_epi16(v, 15); }
    static Reg madd(Reg a, Reg b) { return _mm256_madd_epi16(a, b); }
    static Reg mulhi16(Reg a, Reg b) { return _mm256_mulhi_epi16(a, b); }
    static Reg unpacklo16(Reg a, Reg b) { return _mm256_unpacklo_epi16(a, b); }
    static Reg unpackhi16(Reg a, Reg b) { return _mm256_unpackhi_epi16(a, b); }
    static Reg packs32(Reg a, Reg b) { return _mm256_packs_epi32(a, b); }
    static Reg shift16Down32(Reg v) { return _mm256_srai_epi32(v, 16); }
    static Reg or_(Reg a, Reg b) { return _mm256_or_si256(a, b); }
    static Reg xor_(Reg a, Reg b) { return _mm256_xor_si256(a, b); }
    static void store32(int32_t* p, Reg v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    // re^2 + im^2 of kBins bins, 32-bit lanes in bin order.
    static constexpr int32_t kBins = 8;
    static Reg powers(const int16_t* re, const int16_t* im) {
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(re));
        const __m128i i = _mm_loadu_si128(reinterpret_cast<const __m128i*>(im));
        const Reg ri = _mm256_set_m128i(_mm_unpackhi_epi16(r, i), _mm_unpacklo_epi16(r, i));
        return _mm256_madd_epi16(ri, ri);
    }
    static int32_t horizontalOr16(Reg acc) {
        __m128i x = _mm_or_si128(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
        x = _mm_or_si128(x, _mm_srli_si128(x, 8));
        x = _mm_or_si128(x, _mm_srli_si128(x, 4));
        x = _mm_or_si128(x, _mm_srli_si128(x, 2));
        return _mm_cvtsi128_si32(x) & 0xffff;
    }
    static void split(int32_t half, Reg v0, Reg v1, Reg& a, Reg& b) {
        if (half == 8) {
            a = _mm256_permute2x128_si256(v0, v1, 0x20);
            b = _mm256_permute2x128_si256(v0, v1, 0x31);
        } else if (half == 4) {
            a = _mm256_unpacklo_epi64(v0, v1);
            b = _mm256_unpackhi_epi64(v0, v1);
        } else if (half == 2) {
            const Reg s0 = _mm256_shuffle_epi32(v0, _MM_SHUFFLE(3, 1, 2, 0));
            const Reg s1 = _mm256_shuffle_epi32(v1, _MM_SHUFFLE(3, 1, 2, 0));
            a = _mm256_unpacklo_epi64(s0, s1);
            b = _mm256_unpackhi_epi64(s0, s1);
        } else {
            a = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_slli_epi32(v0, 16), 16),
                                   _mm256_srai_epi32(_mm256_slli_epi32(v1, 16), 16));
            b = _mm256_packs_epi32(_mm256_srai_epi32(v0, 16), _mm256_srai_epi32(v1, 16));
        }
    }
    static void merge(int32_t half, Reg a, Reg b, Reg& v0, Reg& v1) {
        if (half == 8) {
            v0 = _mm256_permute2x128_si256(a, b, 0x20);
            v1 = _mm256_permute2x128_si256(a, b, 0x31);
        } else if (half == 4) {
            v0 = _mm256_unpacklo_epi64(a, b);
            v1 = _mm256_unpackhi_epi64(a, b);
        } else if (half == 2) {
            v0 = _mm256_shuffle_epi32(_mm256_unpacklo_epi64(a, b), _MM_SHUFFLE(3, 1, 2, 0));
            v1 = _mm256_shuffle_epi32(_mm256_unpackhi_epi64(a, b), _MM_SHUFFLE(3, 1, 2, 0));
        } else {
            v0 = _mm256_unpacklo_epi16(a, b);
            v1 = _mm256_unpackhi_epi16(a, b);
        }
    }
};

}  // namespace

int32_t vectorStagesAvx2(FftStruct* f, int32_t bits, const int16_t* real) {
    return vectorStages<Avx2>(f, bits, real);
}

void magnitudesAvx2(const int16_t* re, const int16_t* im, int32_t* out, int32_t left, int32_t right) {
    const __m128i leftCount = _mm_cvtsi32_si128(left);
    const __m128i rightCount = _mm_cvtsi32_si128(right);
    for (int32_t v = 0; v < 4; ++v) {
        const __m256i root = floorSqrt32(Avx2::powers(re + Avx2::kBins * v, im + Avx2::kBins * v));
        Avx2::store32(out + Avx2::kBins * v, _mm256_sra_epi32(_mm256_sll_epi32(root, leftCount), rightCount));
    }
}

}  // namespace classifier::fftvec

#if defined(__clang__)
#pragma clang attribute pop
#endif
#endif
