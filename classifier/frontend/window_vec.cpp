// Hanning window, the vector kernel: per sample (x * table) >> bits cut to 16
// bits, as winHanningReference computes it.
#undef HWY_TARGET_INCLUDE
// Highway's foreach_target re-includes this file once per compiled target, each copy under its own
// HWY_NAMESPACE.
#define HWY_TARGET_INCLUDE "frontend/window_vec.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "frontend/lanes-inl.h"
#include "frontend/reference.h"
#include "simd/targets.h"

HWY_BEFORE_NAMESPACE();
namespace classifier::frontend::HWY_NAMESPACE {

void windowKernel(const int16_t* in, int16_t* out, const WinHanning* w) {
#if CLASSIFIER_SIMD_REFERENCE_TARGET
    winHanningReference(in, out, w);
#else
    const int32_t bits = w->bits;
    size_t i = 0;
    // Vector lanes are used only for a non-empty table and a shift of 0 to 16; otherwise i stays 0
    // and the reference computes the whole frame.
    if (w->length > 0 && bits >= 0 && bits <= 16) {
        const int16_t* table = w->table;
        // The shift picks the form of the product once, outside the loop.
        const auto run = [&](const auto& product) {
            // The returned index is where the whole-vector part stops, and the reference finishes
            // the row from there.
            return forWholeVectors<4>(hn::ScalableTag<int16_t>(), 0, static_cast<size_t>(w->length),
                                      [&](auto d, size_t at) {
                                          hn::StoreU(product(hn::LoadU(d, in + at), hn::LoadU(d, table + at)), d,
                                                     out + at);
                                      });
        };
        if (bits == 0) {
            // With no shift the result is the low 16 bits of the product, which is what a 16-bit
            // lane multiply keeps.
            i = run([](auto x, auto c) { return hn::Mul(x, c); });
        } else if (bits == 16) {
            // A shift of 16 keeps the high half of the 32-bit product: x = 1000, c = 32767 gives
            // 32767000 >> 16 = 499.
            i = run([](auto x, auto c) { return hn::MulHigh(x, c); });
        } else {
            i = run([bits](auto x, auto c) { return mulShiftRight16Inner(x, c, bits); });
        }
    }
    winHanningReference(in, out, w, static_cast<int32_t>(i));
#endif
}

}  // namespace classifier::frontend::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace classifier::frontend {
HWY_EXPORT(windowKernel);
}  // namespace classifier::frontend

CLASSIFIER_EXTERN_C_BEGIN

void winHanningCalc(const int16_t* in, int16_t* out, const WinHanning* w) {
    using namespace classifier::frontend;
    // Runs the kernel for the vector level chosen for the process.
    CLASSIFIER_DISPATCH(windowKernel)(in, out, w);
}

CLASSIFIER_EXTERN_C_END
#endif
