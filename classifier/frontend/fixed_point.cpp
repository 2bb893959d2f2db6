// Fixed-point arithmetic kernels: square root, leading zeros, natural logarithm,
// dot product, frame mean and variance, and frame pre-processing.
#include "classifier/fixed_point.h"

#include <cstdint>

#include "frontend/cpu.h"
#include "frontend/frame_avx2.h"
#include "frontend/simd.h"
#include "frontend/wrap.h"

using namespace classifier::fixedpoint;

namespace {

// Overload guard and low-level boost thresholds of the pre-processing.
constexpr int32_t kOverloadLimit = 25000;  // PCM units
constexpr int32_t kOverloadShift = 3;      // divide an overloaded frame by 8
constexpr int64_t kQuietLevel = 1024;      // mean square, PCM units squared
constexpr int32_t kQuietBoost = 256;       // 2^8, low 16 bits kept

#if CLASSIFIER_FRONTEND_SSE2
// The samples an AVX2 loop of `lanes` per step takes: the leading multiple of
// lanes, none for a count of zero or less.
constexpr int32_t leadingMultiple(int32_t count, int32_t lanes) {
    return count > 0 ? count - count % lanes : 0;
}
#endif

}  // namespace

CLASSIFIER_EXTERN_C_BEGIN

int32_t isqrt(int32_t n) {
    return isqrtSteps(n);
}

int32_t clz(int32_t x) {
    return clzAbs(x);
}

int32_t fp_ln(int32_t x) {
    return fpLnSteps(x);
}

int32_t dotProduct(const int32_t* a, const int32_t* b, int32_t count, int32_t shift) {
    int32_t acc = 0;
    for (int32_t i = 0; i < count; ++i) {
        acc = addWrap32(acc, mulWrap32(a[i], b[i]) >> shift);
    }
    return acc;
}

int32_t mean(const int16_t* x, int32_t count) {
    int32_t sum = 0;
    int32_t i = 0;
#if CLASSIFIER_FRONTEND_SSE2
    if (classifier::haveAvx2()) {
        i = leadingMultiple(count, 16);
        sum = sumAvx2(x, i);
    }
    // Pairs of samples by pmaddwd (at most 2^16 in magnitude), then four wrapping
    // 32-bit lanes: sums modulo 2^32 do not depend on the order of addition.
    const __m128i ones = _mm_set1_epi16(1);
    __m128i sum4 = _mm_setzero_si128();
    for (; i + 8 <= count; i += 8) {
        sum4 = _mm_add_epi32(sum4, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i)), ones));
    }
    sum = addWrap32(sum, horizontalSum32(sum4));
#endif
    for (; i < count; ++i) {
        sum = addWrap32(sum, x[i]);
    }
    return sum / count;
}

uint32_t variance(const int16_t* x, int32_t count, int32_t shift) {
    const int32_t m = mean(x, count);
    int32_t acc = 0;
    int32_t i = 0;
#if CLASSIFIER_FRONTEND_SSE2
    if (classifier::haveAvx2()) {
        i = leadingMultiple(count, 8);
        acc = squaredDeviationsAvx2(x, i, m, shift);
    }
    // The deviations in 32-bit lanes (they need not fit 16 bits), their squares'
    // low 32 bits by pmuludq, each shifted on its own, then wrapping lane sums.
    const __m128i mv = _mm_set1_epi32(m);
    const __m128i count32 = _mm_cvtsi32_si128(shift);
    __m128i acc4 = _mm_setzero_si128();
    for (; i + 8 <= count; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
        const __m128i sign = _mm_srai_epi16(v, 15);
        const __m128i d0 = _mm_sub_epi32(_mm_unpacklo_epi16(v, sign), mv);
        const __m128i d1 = _mm_sub_epi32(_mm_unpackhi_epi16(v, sign), mv);
        acc4 = _mm_add_epi32(acc4, _mm_sra_epi32(mulLow32(d0, d0), count32));
        acc4 = _mm_add_epi32(acc4, _mm_sra_epi32(mulLow32(d1, d1), count32));
    }
    acc = addWrap32(acc, horizontalSum32(acc4));
#endif
    for (; i < count; ++i) {
        const int32_t d = subWrap32(x[i], m);
        // A square of 2^31 or more wraps negative and stays negative after the shift.
        acc = addWrap32(acc, mulWrap32(d, d) >> shift);
    }
    return static_cast<uint32_t>(acc) / static_cast<uint32_t>(count);
}

void mfccPreProcess(const int16_t* in, int16_t* out, int32_t count) {
    // The AVX2 steps take the leading multiple of 16 samples, the SSE2 and scalar
    // loops the rest.
#if CLASSIFIER_FRONTEND_SSE2
    const bool avx2 = classifier::haveAvx2();
    const int32_t wide = avx2 ? leadingMultiple(count, 16) : 0;
#else
    const int32_t wide = 0;
#endif
    int32_t i = wide;
    // 1. Overload guard.
    bool overload = false;
#if CLASSIFIER_FRONTEND_SSE2
    overload = avx2 && outsideAvx2(in, wide, kOverloadLimit);
    const __m128i high = _mm_set1_epi16(static_cast<int16_t>(kOverloadLimit));
    const __m128i low = _mm_set1_epi16(static_cast<int16_t>(-kOverloadLimit));
    __m128i outside = _mm_setzero_si128();
    for (; i + 8 <= count; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        outside = _mm_or_si128(outside, _mm_or_si128(_mm_cmpgt_epi16(v, high), _mm_cmplt_epi16(v, low)));
    }
    overload |= _mm_movemask_epi8(outside) != 0;
#endif
    for (; i < count; ++i) {
        overload |= in[i] < -kOverloadLimit || in[i] > kOverloadLimit;
    }
    const int32_t guardShift = overload ? kOverloadShift : 0;

    // 2. DC removal: int32 sum (wrapping), truncating mean, int16 differences.
    int32_t sum = 0;
    i = wide;
#if CLASSIFIER_FRONTEND_SSE2
    if (avx2) {
        sum = shiftAndSumAvx2(in, out, wide, guardShift);
    }
    const __m128i guard = _mm_cvtsi32_si128(guardShift);
    const __m128i ones = _mm_set1_epi16(1);
    __m128i sum4 = _mm_setzero_si128();
    for (; i + 8 <= count; i += 8) {
        const __m128i v = _mm_sra_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), guard);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
        sum4 = _mm_add_epi32(sum4, _mm_madd_epi16(v, ones));  // pairs of samples, wrapping adds
    }
    sum = addWrap32(sum, horizontalSum32(sum4));
#endif
    for (; i < count; ++i) {
        out[i] = static_cast<int16_t>(in[i] >> guardShift);
        sum = addWrap32(sum, out[i]);
    }
    const int32_t dc = sum / count;

    // 3. Level: sum of squares in 64 bits.
    int64_t energy = 0;
    i = wide;
#if CLASSIFIER_FRONTEND_SSE2
    if (avx2) {
        energy = removeDcAvx2(out, wide, static_cast<int16_t>(dc));
    }
    const __m128i dc8 = _mm_set1_epi16(static_cast<int16_t>(dc));
    const __m128i zero = _mm_setzero_si128();
    __m128i energy2 = _mm_setzero_si128();
    for (; i + 8 <= count; i += 8) {
        auto* p = reinterpret_cast<__m128i*>(out + i);
        // The int16 difference wraps exactly like the stored scalar difference.
        const __m128i v = _mm_sub_epi16(_mm_loadu_si128(p), dc8);
        _mm_storeu_si128(p, v);
        // Each pair of squares is at most 2^31: exact as an unsigned 32-bit value.
        const __m128i sq = _mm_madd_epi16(v, v);
        energy2 = _mm_add_epi64(energy2, _mm_unpacklo_epi32(sq, zero));
        energy2 = _mm_add_epi64(energy2, _mm_unpackhi_epi32(sq, zero));
    }
    alignas(16) int64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), energy2);
    energy += lanes[0] + lanes[1];
#endif
    for (; i < count; ++i) {
        out[i] = static_cast<int16_t>(out[i] - dc);  // low 16 bits
        energy += int64_t{out[i]} * out[i];
    }

    // 4. Low-level boost: times 256, low 16 bits, no saturation.
    if (energy / count < kQuietLevel) {
        i = wide;
#if CLASSIFIER_FRONTEND_SSE2
        if (avx2) {
            boostAvx2(out, wide);
        }
        for (; i + 8 <= count; i += 8) {
            auto* p = reinterpret_cast<__m128i*>(out + i);
            _mm_storeu_si128(p, _mm_slli_epi16(_mm_loadu_si128(p), 8));
        }
#endif
        for (; i < count; ++i) {
            out[i] = static_cast<int16_t>(out[i] * kQuietBoost);
        }
    }
}

CLASSIFIER_EXTERN_C_END
