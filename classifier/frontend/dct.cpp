// DCT-II with a Q(shift - 1) cosine table and block normalisation: the input is
// shifted down until it fits in 16 bits, the products are formed in 32 bits, and
// the shift is restored on the result.
#include "classifier/dct.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>

#include "classifier/fixed_point.h"
#include "frontend/cpu.h"
#include "frontend/dct_scale.h"
#include "frontend/frame_avx2.h"
#include "frontend/simd.h"
#include "frontend/wrap.h"
#include "frontend/exact_setup.h"

using namespace classifier::fixedpoint;

CLASSIFIER_EXTERN_C_BEGIN

void dctInit(DctStruct** out, int32_t first, int32_t last, int32_t numInputs, int32_t shift) {
    *out = nullptr;
    auto* d = static_cast<DctStruct*>(std::calloc(1, sizeof(DctStruct)));
    if (d == nullptr) {
        return;
    }
    d->first = first;
    d->last = last;
    d->numInputs = numInputs;
    d->shift = shift;
    // Sizes in 64 bits; at least one value each, so that null means only a
    // failed allocation.
    const int64_t rows = std::max<int64_t>(static_cast<int64_t>(last) - first + 1, 1);
    const int64_t inputs = std::max<int64_t>(numInputs, 1);
    d->cosTable = static_cast<int16_t*>(std::malloc(sizeof(int16_t) * static_cast<size_t>(rows * inputs)));
    d->work = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * static_cast<size_t>(inputs)));
    if (d->cosTable == nullptr || d->work == nullptr) {
        dctFree(d);
        return;
    }
    const double scale = std::ldexp(1.0, shift - 1);  // 2^(shift - 1): Q14 for shift 15
    for (int32_t k = first; k <= last; ++k) {
        int16_t* row = d->cosTable + static_cast<size_t>(k - first) * static_cast<size_t>(numInputs);
        for (int32_t n = 0; n < numInputs; ++n) {
            // Grouped as (n + 1 - 0.5) * (k * pi) / N: where the cosine is exactly
            // +-1/2 in theory, the truncated entry depends on this order.
            const double angle = ((n + 1 - 0.5) * (k * std::numbers::pi)) / numInputs;
            row[n] = static_cast<int16_t>(static_cast<int32_t>(scale * std::cos(angle)));
        }
    }
    *out = d;
}

void dctCalc(DctStruct* d, const int32_t* in, int16_t* out) {
    const int32_t n = d->numInputs;
#if CLASSIFIER_FRONTEND_SSE2
    if (n % 8 == 0 && n >= 0 && n <= kDctAvx2MaxInputs && classifier::haveAvx2() && dctAvx2(d, in, out)) {
        return;
    }
#endif
    const int32_t mc = minClzAbs(in, n);  // 32 when n <= 0
    const int32_t s = dctInputShift(mc);
    int32_t* work = d->work;
    const int32_t shift = d->shift;
    const int16_t* row = d->cosTable;
#if CLASSIFIER_FRONTEND_SSE2
    // The normalised inputs fit in 16 bits (unless an input is INT32_MIN, whose
    // clz does not count), so pmullw / pmulhw give each 32-bit product exactly and
    // each is shifted on its own before the 32-bit sum, as in the scalar loop.
    constexpr int32_t kVectorMax = 256;
    alignas(16) int16_t narrow[kVectorMax];
    bool fits = n % 8 == 0 && n <= kVectorMax;
    if (fits) {
        // Shift and narrow 8 inputs at a time, noting any that leaves the 16-bit range.
        const __m128i inputShift = _mm_cvtsi32_si128(s);
        const __m128i high = _mm_set1_epi32(32767);
        const __m128i low = _mm_set1_epi32(-32768);
        __m128i outside = _mm_setzero_si128();
        for (int32_t i = 0; i < n; i += 8) {
            const __m128i w0 = _mm_sra_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), inputShift);
            const __m128i w1 = _mm_sra_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 4)), inputShift);
            outside = _mm_or_si128(outside, _mm_or_si128(_mm_cmpgt_epi32(w0, high), _mm_cmplt_epi32(w0, low)));
            outside = _mm_or_si128(outside, _mm_or_si128(_mm_cmpgt_epi32(w1, high), _mm_cmplt_epi32(w1, low)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(work + i), w0);  // the state's copy, as below
            _mm_storeu_si128(reinterpret_cast<__m128i*>(work + i + 4), w1);
            _mm_store_si128(reinterpret_cast<__m128i*>(narrow + i), _mm_packs_epi32(w0, w1));
        }
        fits = _mm_movemask_epi8(outside) == 0;
    }
    if (fits) {
        const __m128i count = _mm_cvtsi32_si128(shift);
        for (int32_t k = d->first; k <= d->last; ++k, row += n) {
            __m128i acc4 = _mm_setzero_si128();
            for (int32_t i = 0; i < n; i += 8) {
                const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
                const __m128i w = _mm_load_si128(reinterpret_cast<const __m128i*>(narrow + i));
                const __m128i lo = _mm_mullo_epi16(c, w);
                const __m128i hi = _mm_mulhi_epi16(c, w);
                acc4 = _mm_add_epi32(acc4, _mm_sra_epi32(_mm_unpacklo_epi16(lo, hi), count));
                acc4 = _mm_add_epi32(acc4, _mm_sra_epi32(_mm_unpackhi_epi16(lo, hi), count));
            }
            acc4 = _mm_add_epi32(acc4, _mm_srli_si128(acc4, 8));
            acc4 = _mm_add_epi32(acc4, _mm_srli_si128(acc4, 4));
            out[k - d->first] = finishCoefficient(_mm_cvtsi128_si32(acc4), s);
        }
        return;
    }
#endif
    for (int32_t i = 0; i < n; ++i) {
        work[i] = in[i] >> s;  // (again, when the vector path found a value beyond 16 bits)
    }
    for (int32_t k = d->first; k <= d->last; ++k, row += n) {
        int32_t acc = 0;
        for (int32_t i = 0; i < n; ++i) {
            acc = addWrap32(acc, mulWrap32(row[i], work[i]) >> shift);  // (Q14 * x) >> 15 = x / 2
        }
        out[k - d->first] = finishCoefficient(acc, s);
    }
}

void dctFree(DctStruct* d) {
    if (d == nullptr) {
        return;
    }
    std::free(d->cosTable);
    std::free(d->work);
    std::free(d);
}

CLASSIFIER_EXTERN_C_END
