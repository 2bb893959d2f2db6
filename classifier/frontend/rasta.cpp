// RASTA band-pass filter along time, per cepstral coefficient:
// y[t] = 0.2 (x[t] - x[t-4]) + 0.1 (x[t-1] - x[t-3]) + 0.98 y[t-1], Q15 (the
// vector kernel is rasta_vec.cpp).
#include "classifier/rasta.h"

#include <cstdlib>

#include "frontend/reference.h"
#include "frontend/wrap.h"

using namespace classifier::fixedpoint;

namespace {

constexpr int32_t kPoleQ15 = 32112;   // 0.98 in Q15
constexpr int32_t kOuterQ15 = 6553;   // 0.2 in Q15
constexpr int32_t kInnerQ15 = 3276;   // 0.1 in Q15

int16_t* zeroedVector(int32_t dim) {
    return static_cast<int16_t*>(std::calloc(static_cast<size_t>(dim > 0 ? dim : 1), sizeof(int16_t)));
}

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

namespace classifier::frontend {

void mfccRastaReference(const int16_t* in, int16_t* out, Mfcc_rasta_16s* r, int32_t from) {
    // Each coefficient's history is aged and filtered in one pass: coefficient i
    // only ever touches index i, so this equals ageing whole vectors first. in[i]
    // is read before out[i] is written, so out may be in.
    for (int32_t i = from; i < r->dim; ++i) {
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

}  // namespace classifier::frontend
