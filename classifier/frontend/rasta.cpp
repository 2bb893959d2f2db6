// RASTA band-pass filter along time, per cepstral coefficient:
// y[t] = 0.2 (x[t] - x[t-4]) + 0.1 (x[t-1] - x[t-3]) + 0.98 y[t-1], Q15.
#include "classifier/rasta.h"

#include <cstdlib>

#include "frontend/simd.h"
#include "frontend/wrap.h"

using namespace classifier::fixedpoint;

namespace {

constexpr int32_t kPoleQ15 = 32112;   // 0.98 in Q15
constexpr int32_t kOuterQ15 = 6553;   // 0.2 in Q15
constexpr int32_t kInnerQ15 = 3276;   // 0.1 in Q15

int16_t* zeroedVector(int32_t dim) {
    return static_cast<int16_t*>(std::calloc(static_cast<size_t>(dim > 0 ? dim : 1), sizeof(int16_t)));
}

#if CLASSIFIER_FRONTEND_SSE2
// The filter on lanes i ... i + 7 (or i ... i + 3 with 8-byte loads). With every
// coefficient c in -32767 ... 32767, pmaddwd of the pairs (a, b) and (c, -c)
// gives a * c - b * c, below 2^31 in magnitude, so each of the three terms is
// exact in 32 bits and their wrapping sum is the scalar one. The output keeps
// the low 16 bits of acc >> 15 (shifted up and back before packing).
template <bool Half>
inline void rastaLanes(const int16_t* in, int16_t* out, Mfcc_rasta_16s* r, int32_t i, __m128i inner,
                       __m128i outer, __m128i pole) {
    const auto load = [&](const int16_t* p) { return classifier::fixedpoint::loadLanes16<Half>(p + i); };
    const auto store = [&](int16_t* p, __m128i v) { classifier::fixedpoint::storeLanes16<Half>(p + i, v); };
    const __m128i x0 = load(in);
    const __m128i x1 = load(r->x0);
    const __m128i x2 = load(r->x1);
    const __m128i x3 = load(r->x2);
    const __m128i x4 = load(r->x3);
    const __m128i y1 = load(r->y1);
    store(r->x4, x4);
    store(r->x3, x3);
    store(r->x2, x2);
    store(r->x1, x1);
    store(r->x0, x0);
    // The intrinsics are only ever inlined, so the two halves are picked by a flag
    // rather than by passing the unpack functions themselves.
    const auto terms = [&](bool high) {
        const auto unpack = [high](__m128i a, __m128i b) {
            return high ? _mm_unpackhi_epi16(a, b) : _mm_unpacklo_epi16(a, b);
        };
        const __m128i acc = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(unpack(x1, x3), inner),
                                                        _mm_madd_epi16(unpack(x0, x4), outer)),
                                          _mm_madd_epi16(unpack(y1, _mm_setzero_si128()), pole));
        return _mm_srai_epi32(_mm_slli_epi32(_mm_srai_epi32(acc, 15), 16), 16);
    };
    const __m128i y = _mm_packs_epi32(terms(false), terms(true));
    store(out, y);
    store(r->y1, y);
}

// (c, -c) in every pair of 16-bit lanes.
inline __m128i pairWithNegation(int32_t c) {
    return _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(-c) << 16) | (static_cast<uint32_t>(c) & 0xffff)));
}

bool fitsPairs(int32_t c) { return c >= -32767 && c <= 32767; }
#endif

}  // namespace

CLASSIFIER_EXTERN_C_BEGIN

void mfccRastaInit(Mfcc_rasta_16s** out, int32_t dim) {
    *out = nullptr;
    auto* r = static_cast<Mfcc_rasta_16s*>(std::malloc(sizeof(Mfcc_rasta_16s)));
    if (r == nullptr) {
        return;
    }
    r->x0 = zeroedVector(dim);
    r->x1 = zeroedVector(dim);
    r->x2 = zeroedVector(dim);
    r->x3 = zeroedVector(dim);
    r->x4 = zeroedVector(dim);
    r->y1 = zeroedVector(dim);
    r->poleQ15 = kPoleQ15;
    r->outerQ15 = kOuterQ15;
    r->innerQ15 = kInnerQ15;
    r->dim = dim;
    if (r->x0 == nullptr || r->x1 == nullptr || r->x2 == nullptr || r->x3 == nullptr || r->x4 == nullptr ||
        r->y1 == nullptr) {
        mfccRastaFree(r);
        return;
    }
    *out = r;
}

void mfccRastaCalc(const int16_t* in, int16_t* out, Mfcc_rasta_16s* r) {
    // Each coefficient's history is aged and filtered in one pass: coefficient i
    // only ever touches index i, so this equals ageing whole vectors first. in[i]
    // is read before out[i] is written, so out may be in.
    int32_t i = 0;
#if CLASSIFIER_FRONTEND_SSE2
    if (fitsPairs(r->innerQ15) && fitsPairs(r->outerQ15) && fitsPairs(r->poleQ15)) {
        const __m128i inner = pairWithNegation(r->innerQ15);
        const __m128i outer = pairWithNegation(r->outerQ15);
        const __m128i pole = _mm_set1_epi32(r->poleQ15 & 0xffff);  // (y1, 0) times (pole, 0)
        for (; i + 8 <= r->dim; i += 8) {
            rastaLanes<false>(in, out, r, i, inner, outer, pole);
        }
        if (i + 4 <= r->dim) {
            rastaLanes<true>(in, out, r, i, inner, outer, pole);
            i += 4;
        }
    }
#endif
    for (; i < r->dim; ++i) {
        r->x4[i] = r->x3[i];
        r->x3[i] = r->x2[i];
        r->x2[i] = r->x1[i];
        r->x1[i] = r->x0[i];
        r->x0[i] = in[i];
        int32_t acc = mulWrap32(r->x1[i] - r->x3[i], r->innerQ15);  // Q10 * Q15 = Q25
        acc = addWrap32(acc, mulWrap32(r->x0[i] - r->x4[i], r->outerQ15));
        acc = addWrap32(acc, mulWrap32(r->y1[i], r->poleQ15));
        // Q25 >> 15 = Q10, low 16 bits kept: the wrapped value is what feeds back.
        out[i] = static_cast<int16_t>(acc >> 15);
        r->y1[i] = out[i];
    }
}

void mfccRastaFree(Mfcc_rasta_16s* r) {
    if (r == nullptr) {
        return;
    }
    std::free(r->x0);
    std::free(r->x1);
    std::free(r->x2);
    std::free(r->x3);
    std::free(r->x4);
    std::free(r->y1);
    std::free(r);
}

CLASSIFIER_EXTERN_C_END
