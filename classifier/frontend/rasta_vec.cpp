// RASTA filter, the vector kernel: ages each coefficient's history and filters
// it as mfccRastaReference does, in 32-bit lanes (the products wrap there just
// as in the reference, whatever the coefficients), then keeps the low 16 bits.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "frontend/rasta_vec.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "frontend/lanes-inl.h"
#include "frontend/reference.h"
#include "simd/targets.h"

HWY_BEFORE_NAMESPACE();
namespace classifier::frontend::HWY_NAMESPACE {

void rastaKernel(const int16_t* in, int16_t* out, Mfcc_rasta_16s* r) {
#if CLASSIFIER_SIMD_REFERENCE_TARGET
    mfccRastaReference(in, out, r);
#else
    const size_t dim = static_cast<size_t>(r->dim > 0 ? r->dim : 0);
    const int32_t inner = r->innerQ15;
    const int32_t outer = r->outerQ15;
    const int32_t pole = r->poleQ15;
    // Every in[i] is read before out[i] is written, so out may be in.
    const size_t done = forWholeVectors<2>(hn::ScalableTag<int32_t>(), 0, dim, [&](auto d32, size_t i) {
        const hn::Rebind<int16_t, decltype(d32)> d16;
        const auto x0 = hn::LoadU(d16, in + i);
        const auto x1 = hn::LoadU(d16, r->x0 + i);
        const auto x2 = hn::LoadU(d16, r->x1 + i);
        const auto x3 = hn::LoadU(d16, r->x2 + i);
        const auto x4 = hn::LoadU(d16, r->x3 + i);
        const auto y1 = hn::LoadU(d16, r->y1 + i);
        hn::StoreU(x4, d16, r->x4 + i);
        hn::StoreU(x3, d16, r->x3 + i);
        hn::StoreU(x2, d16, r->x2 + i);
        hn::StoreU(x1, d16, r->x1 + i);
        hn::StoreU(x0, d16, r->x0 + i);
        const auto wide = [&](decltype(x0) v) { return hn::PromoteTo(d32, v); };
        // Q10 * Q15 = Q25 per term, wrapping sums.
        auto acc = hn::Mul(hn::Sub(wide(x1), wide(x3)), hn::Set(d32, inner));
        acc = hn::Add(acc, hn::Mul(hn::Sub(wide(x0), wide(x4)), hn::Set(d32, outer)));
        acc = hn::Add(acc, hn::Mul(wide(y1), hn::Set(d32, pole)));
        // Q25 >> 15 = Q10, low 16 bits kept (sign-extended, so the narrowing is exact).
        const auto y = hn::DemoteTo(d16, hn::ShiftRight<16>(hn::ShiftLeft<16>(hn::ShiftRight<15>(acc))));
        hn::StoreU(y, d16, out + i);
        hn::StoreU(y, d16, r->y1 + i);
    });
    mfccRastaReference(in, out, r, static_cast<int32_t>(done));
#endif
}

}  // namespace classifier::frontend::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace classifier::frontend {
HWY_EXPORT(rastaKernel);
}  // namespace classifier::frontend

CLASSIFIER_EXTERN_C_BEGIN

void mfccRastaCalc(const int16_t* in, int16_t* out, Mfcc_rasta_16s* r) {
    using namespace classifier::frontend;
    CLASSIFIER_DISPATCH(rastaKernel)(in, out, r);
}

CLASSIFIER_EXTERN_C_END
#endif
