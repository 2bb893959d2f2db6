// Hanning window: a table built once in double precision, applied per frame
// with one 32-bit product and an arithmetic shift per sample.
#include "classifier/window.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "frontend/round.h"
#include "frontend/simd.h"
#include "frontend/exact_setup.h"

using classifier::fixedpoint::roundHalfAway;

CLASSIFIER_EXTERN_C_BEGIN

void winHanningInit(WinHanning** out, int32_t length, int32_t bits) {
    auto* w = static_cast<WinHanning*>(std::malloc(sizeof(WinHanning)));
    w->length = length;
    w->bits = bits;
    w->table = static_cast<int16_t*>(std::malloc(sizeof(int16_t) * static_cast<size_t>(length)));
    const double halfScale = (std::ldexp(1.0, bits) - 1.0) * 0.5;  // (2^bits - 1) / 2, Q`bits`
    for (int32_t i = 0; i < length; ++i) {
        // Evaluated as written, (i * 2 pi) / (length - 1): where the cosine is
        // about 0 or +-1/2 the rounding of the entry depends on the order.
        const double angle = i * (2.0 * std::numbers::pi) / (length - 1);
        w->table[i] = static_cast<int16_t>(roundHalfAway((1.0 - std::cos(angle)) * halfScale));
    }
    *out = w;
}

void winHanningCalc(const int16_t* in, int16_t* out, const WinHanning* w) {
    const int16_t* table = w->table;
    const int32_t bits = w->bits;
    int32_t i = 0;
#if CLASSIFIER_FRONTEND_SSE2
    // pmullw / pmulhw give the exact 32-bit products; after the arithmetic shift
    // the low 16 bits are kept exactly (shift up and back before packing).
    const __m128i count = _mm_cvtsi32_si128(bits);
    for (; i + 8 <= w->length; i += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + i));
        const __m128i lo = _mm_mullo_epi16(x, c);
        const __m128i hi = _mm_mulhi_epi16(x, c);
        const __m128i p0 = _mm_sra_epi32(_mm_unpacklo_epi16(lo, hi), count);
        const __m128i p1 = _mm_sra_epi32(_mm_unpackhi_epi16(lo, hi), count);
        const __m128i low0 = _mm_srai_epi32(_mm_slli_epi32(p0, 16), 16);
        const __m128i low1 = _mm_srai_epi32(_mm_slli_epi32(p1, 16), 16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(low0, low1));
    }
#endif
    for (; i < w->length; ++i) {
        out[i] = static_cast<int16_t>((in[i] * table[i]) >> bits);  // (PCM * Q`bits`) >> bits = PCM
    }
}

void winHanningFree(WinHanning* w) {
    if (w == nullptr) {
        return;
    }
    std::free(w->table);
    std::free(w);
}

CLASSIFIER_EXTERN_C_END
