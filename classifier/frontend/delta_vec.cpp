// Delta filter, the vector kernel: ages each coefficient's history and weights
// it as mfccDeltaReference does, a whole vector of coefficients at a time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "frontend/delta_vec.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "frontend/lanes-inl.h"
#include "frontend/reference.h"
#include "simd/targets.h"

HWY_BEFORE_NAMESPACE();
namespace classifier::frontend::HWY_NAMESPACE {

void deltaKernel(const int16_t* in, int16_t* out, Mfcc_delta_16s* d) {
#if CLASSIFIER_SIMD_REFERENCE_TARGET
    mfccDeltaReference(in, out, d);
#else
    int16_t* const* hist = d->hist;
    const int16_t* weights = d->deltaWeights;
    const size_t dim = static_cast<size_t>(d->dim > 0 ? d->dim : 0);
    const size_t done = forWholeVectors<4>(hn::ScalableTag<int16_t>(), 0, dim, [&](auto dv, size_t i) {
        const auto h0 = hn::LoadU(dv, in + i);
        const auto h1 = hn::LoadU(dv, hist[0] + i);
        const auto h2 = hn::LoadU(dv, hist[1] + i);
        const auto h3 = hn::LoadU(dv, hist[2] + i);
        const auto h4 = hn::LoadU(dv, hist[3] + i);
        hn::StoreU(h4, dv, hist[4] + i);
        hn::StoreU(h3, dv, hist[3] + i);
        hn::StoreU(h2, dv, hist[2] + i);
        hn::StoreU(h1, dv, hist[1] + i);
        hn::StoreU(h0, dv, hist[0] + i);
        // (Q15 * Q10) >> 15 = Q10 per term; int16 sums wrap as the narrowed int32 sum.
        const auto term = [&](decltype(h0) h, int16_t w) { return mulShiftRight16(h, hn::Set(dv, w), 15); };
        hn::StoreU(hn::Add(hn::Add(term(h0, weights[0]), term(h1, weights[1])),
                           hn::Add(term(h3, weights[2]), term(h4, weights[3]))),
                   dv, out + i);
    });
    mfccDeltaReference(in, out, d, static_cast<int32_t>(done));
#endif
}

}  // namespace classifier::frontend::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace classifier::frontend {
HWY_EXPORT(deltaKernel);
}  // namespace classifier::frontend

CLASSIFIER_EXTERN_C_BEGIN

void mfccDeltaCalc(const int16_t* in, int16_t* out, Mfcc_delta_16s* d) {
    using namespace classifier::frontend;
    CLASSIFIER_DISPATCH(deltaKernel)(in, out, d);
}

CLASSIFIER_EXTERN_C_END
#endif
