// Hanning window: a table built once in double precision, applied per frame
// with one 32-bit product and an arithmetic shift per sample (the vector kernel
// is window_vec.cpp).
#include "classifier/window.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "frontend/round.h"
#include "frontend/reference.h"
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

void winHanningFree(WinHanning* w) {
    if (w == nullptr) {
        return;
    }
    std::free(w->table);
    std::free(w);
}

CLASSIFIER_EXTERN_C_END

namespace classifier::frontend {

void winHanningReference(const int16_t* in, int16_t* out, const WinHanning* w, int32_t from) {
    const int16_t* table = w->table;
    const int32_t bits = w->bits;
    for (int32_t i = from; i < w->length; ++i) {
        out[i] = static_cast<int16_t>((in[i] * table[i]) >> bits);  // (PCM * Q`bits`) >> bits = PCM
    }
}

}  // namespace classifier::frontend
