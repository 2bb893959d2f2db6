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
    *out = nullptr;
    auto* w = static_cast<WinHanning*>(std::malloc(sizeof(WinHanning)));
    if (w == nullptr) {
        return;
    }
    w->length = length;
    w->bits = bits;
    w->table = static_cast<int16_t*>(std::malloc(sizeof(int16_t) * static_cast<size_t>(length > 0 ? length : 1)));
    if (w->table == nullptr) {
        std::free(w);
        return;
    }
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
    // The low 16 bits of P >> bits for the 32-bit product P = hi * 2^16 + lo
    // (pmulhw, pmullw) are bits `bits` ... bits + 15 of P: hi shifted up by
    // 16 - bits joined with lo shifted down by bits (a 16-bit shift by 16 gives 0,
    // so bits = 0 keeps lo alone).
    if (bits >= 0 && bits <= 16) {
        const __m128i up = _mm_cvtsi32_si128(16 - bits);
        const __m128i down = _mm_cvtsi32_si128(bits);
        for (; i + 8 <= w->length; i += 8) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + i));
            const __m128i hi = _mm_sll_epi16(_mm_mulhi_epi16(x, c), up);
            const __m128i lo = _mm_srl_epi16(_mm_mullo_epi16(x, c), down);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(hi, lo));
        }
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
